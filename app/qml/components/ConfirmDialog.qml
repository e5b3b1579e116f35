// A question in a modal dialog: title, text, optional content of the caller, and two buttons. It
// takes the focus when it opens and gives it back when it closes; Escape or a tap outside counts
// as the cancel button. `accepted` only for the confirm button.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Tervane.App

Popup {
    id: dialog

    property string title
    property string text
    property string cancelText
    property string confirmText
    property bool destructive: false
    default property alias extra: extraColumn.data
    property Item returnFocus: null
    // Where the focus goes when it closes; by default where it was when it opened.
    property Item returnTo: null
    // The item focused first; the cancel button when none.
    property Item initialFocus: null
    readonly property color errorColor: Theme.dark ? "#FFFFB4AB" : "#FFBA1A1A"
    signal accepted()
    signal rejected()

    property bool confirmed: false

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(360, parent.width - 32) : 360
    modal: true
    focus: true
    padding: 20
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    background: Rectangle {
        Accessible.role: Accessible.Dialog
        Accessible.name: dialog.title
        radius: 20
        color: Theme.surface
        border.color: Theme.outline
    }

    onAboutToShow: {
        confirmed = false
        returnFocus = dialog.parent && dialog.parent.Window.window
                ? dialog.parent.Window.window.activeFocusItem : null
    }
    onOpened: (initialFocus ? initialFocus : cancelButton).forceActiveFocus(Qt.TabFocusReason)
    onClosed: {
        if (returnTo)
            returnTo.forceActiveFocus()
        else if (returnFocus)
            returnFocus.forceActiveFocus()
        if (confirmed)
            accepted()
        else
            rejected()
    }

    contentItem: ColumnLayout {
        spacing: 14

        AppText {
            Layout.fillWidth: true
            text: dialog.title
            color: Theme.text
            font.pixelSize: 18
            font.bold: true
            wrapMode: Text.Wrap
            Accessible.role: Accessible.Heading
        }
        AppText {
            Layout.fillWidth: true
            text: dialog.text
            color: Theme.text
            font.pixelSize: 14
            wrapMode: Text.Wrap
            lineHeight: 1.25
        }
        ColumnLayout {
            id: extraColumn
            Layout.fillWidth: true
            visible: children.length > 0
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            Item { Layout.fillWidth: true }
            Button {
                id: cancelButton
                objectName: "dialogCancel"
                text: dialog.cancelText
                flat: true
                Accessible.name: text
                Accessible.onPressAction: clicked()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                onClicked: dialog.close()
                contentItem: AppText {
                    text: cancelButton.text
                    color: Theme.text
                    font.pixelSize: 14
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    implicitWidth: 80
                    implicitHeight: 40
                    radius: 14
                    color: cancelButton.pressed ? Theme.adapt("#FFF0F5FF", Theme.dark)
                                                : "transparent"
                    FocusRing { control: cancelButton; controlRadius: 14 }
                }
            }
            Button {
                id: confirmButton
                objectName: "dialogConfirm"
                text: dialog.confirmText
                Accessible.name: text
                Accessible.onPressAction: clicked()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                onClicked: {
                    dialog.confirmed = true
                    dialog.close()
                }
                contentItem: AppText {
                    text: confirmButton.text
                    color: "#FFFFFFFF"
                    font.pixelSize: 14
                    font.bold: true
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    implicitWidth: 100
                    implicitHeight: 40
                    radius: 14
                    color: dialog.destructive ? dialog.errorColor : Theme.primary
                    FocusRing { control: confirmButton; controlRadius: 14 }
                }
            }
        }
    }
}
