// The page's main button: filled with the primary colour, white bold label, rounded.
import QtQuick
import QtQuick.Controls
import Tervane.App

AppButton {
    id: button

    implicitWidth: Math.max(48, label.implicitWidth + 48)
    implicitHeight: 54
    focusRadius: 18

    contentItem: AppText {
        id: label
        text: button.text
        color: Theme.onPrimary
        font.pixelSize: 15
        font.bold: true
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: 18
        color: Theme.primary
        opacity: button.enabled ? (button.pressed ? 0.85 : 1) : 0.4
    }
}
