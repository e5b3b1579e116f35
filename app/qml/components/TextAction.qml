// A flat text button in the primary colour with an optional icon; a small spinner replaces its
// text while `busy`.
import QtQuick
import QtQuick.Controls
import Tervane.App

AppButton {
    id: action

    property string iconName
    property bool busy: false

    implicitWidth: implicitContentWidth + 20
    implicitHeight: 40
    opacity: enabled ? 1 : 0.45

    contentItem: Item {
        implicitWidth: row.visible ? row.implicitWidth : spinner.width
        implicitHeight: 24

        Row {
            id: row
            anchors.centerIn: parent
            spacing: 4
            visible: !action.busy

            MaterialIcon {
                visible: action.iconName !== ""
                name: action.iconName
                size: 18
                color: Theme.primary
                anchors.verticalCenter: parent.verticalCenter
            }
            AppText {
                text: action.text
                color: Theme.primary
                font.pixelSize: 14
                font.weight: Font.DemiBold
                anchors.verticalCenter: parent.verticalCenter
            }
        }

        BusyIndicator {
            id: spinner
            anchors.centerIn: parent
            width: 20
            height: 20
            visible: action.busy
            running: action.busy
        }
    }
    background: Rectangle {
        radius: 12
        color: action.pressed ? Theme.adapt("#FFE9F0FF", Theme.dark) : "transparent"
    }

}
