// An icon in primary blue on a rounded square of the badge fill.
import QtQuick
import Tervane.App

Rectangle {
    property string icon

    width: 22 + 2 * 11
    height: width
    radius: 16
    color: Theme.badgeFill

    MaterialIcon {
        anchors.centerIn: parent
        name: parent.icon
        size: 22
        color: "#FF3869ED"
    }
}
