// The update dialog: a thin view over an UpdateDialogModel, which holds every text and decides
// when the dialog may close. The view closes itself when the model asks and reports any other
// close (back navigation, a tap outside) to the model.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tervane.App

Dialog {
    id: dialog

    // The UpdateDialogModel shown.
    required property UpdateDialogModel updateModel
    property color mutedColor: "#75839B"
    property color errorColor: "#B3261E"

    modal: true
    // The keyboard focus lands on the main action (the dialog restores it when it closes).
    focus: true
    padding: 20
    background: Rectangle {
        radius: 20
        color: Theme.surface
        border.color: Theme.outline
    }
    header: AppText {
        text: dialog.title
        padding: 20
        bottomPadding: 0
        color: Theme.text
        font.pixelSize: 18
        font.bold: true
        wrapMode: Text.Wrap
    }
    palette.windowText: Theme.text
    palette.text: Theme.text
    palette.button: Theme.primary
    palette.buttonText: Theme.onPrimary
    palette.highlight: Theme.primary
    palette.highlightedText: Theme.onPrimary
    anchors.centerIn: parent
    width: Math.min(updateModel.maxWidth, parent ? parent.width - 32 : updateModel.maxWidth)
    title: updateModel.title
    closePolicy: (updateModel.outsideDismissible ? Popup.CloseOnPressOutside : Popup.NoAutoClose)
                 | (updateModel.backDismissible ? Popup.CloseOnEscape : Popup.NoAutoClose)

    contentItem: ColumnLayout {
        spacing: 12

        AppText {
            Layout.fillWidth: true
            text: dialog.updateModel.versionLine
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            color: dialog.mutedColor
            wrapMode: Text.Wrap
        }
        AppText {
            Layout.fillWidth: true
            text: dialog.updateModel.notes
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            color: Theme.text
            wrapMode: Text.Wrap
        }
        AppText {
            Layout.fillWidth: true
            visible: dialog.updateModel.error !== ""
            text: dialog.updateModel.error
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
            color: dialog.errorColor
            wrapMode: Text.Wrap
        }
    }

    footer: RowLayout {
        spacing: 8

        Item {
            Layout.fillWidth: true
        }
        Button {
            visible: dialog.updateModel.laterVisible
            text: dialog.updateModel.laterText
            flat: true
            Accessible.onPressAction: clicked()
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            FocusRing { controlRadius: 14 }
            contentItem: AppText {
                text: parent.text
                color: Theme.text
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            onClicked: dialog.updateModel.later()
        }
        Button {
            Layout.rightMargin: 12
            Layout.bottomMargin: 12
            text: dialog.updateModel.mainText
            enabled: dialog.updateModel.mainEnabled
            highlighted: true
            focus: true
            Accessible.onPressAction: if (enabled) clicked()
            Keys.onReturnPressed: if (enabled) clicked()
            Keys.onEnterPressed: if (enabled) clicked()
            FocusRing { controlRadius: 14 }
            contentItem: AppText {
                text: parent.text
                color: "#FFFFFFFF"
                font.bold: true
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                implicitWidth: 100
                implicitHeight: 40
                radius: 14
                color: parent.enabled ? Theme.primary : Theme.muted
            }
            onClicked: dialog.updateModel.openLink()
        }
    }

    Connections {
        target: dialog.updateModel
        function onCloseRequested() {
            dialog.close()
        }
    }

    onClosed: updateModel.dismiss()
    // A view that goes without closing (the scene ends) releases its waiter too.
    Component.onDestruction: if (updateModel) updateModel.dismiss()
}
