// The update dialog: a thin view over an UpdateDialogModel, which holds every text and decides
// when the dialog may close. The view closes itself when the model asks and reports any other
// close (back navigation, a tap outside) to the model.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Dialog {
    id: dialog

    // The UpdateDialogModel shown.
    required property var updateModel
    property color mutedColor: "#75839B"
    property color errorColor: "#B3261E"

    modal: true
    anchors.centerIn: parent
    width: Math.min(updateModel.maxWidth, parent ? parent.width - 32 : updateModel.maxWidth)
    title: updateModel.title
    closePolicy: (updateModel.outsideDismissible ? Popup.CloseOnPressOutside : Popup.NoAutoClose)
                 | (updateModel.backDismissible ? Popup.CloseOnEscape : Popup.NoAutoClose)

    contentItem: ColumnLayout {
        spacing: 12

        Label {
            Layout.fillWidth: true
            text: dialog.updateModel.versionLine
            color: dialog.mutedColor
            wrapMode: Text.Wrap
        }
        Label {
            Layout.fillWidth: true
            text: dialog.updateModel.notes
            wrapMode: Text.Wrap
        }
        Label {
            Layout.fillWidth: true
            visible: dialog.updateModel.error !== ""
            text: dialog.updateModel.error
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
            onClicked: dialog.updateModel.later()
        }
        Button {
            Layout.rightMargin: 12
            Layout.bottomMargin: 12
            text: dialog.updateModel.mainText
            enabled: dialog.updateModel.mainEnabled
            highlighted: true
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
}
