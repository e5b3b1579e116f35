// One rate readout: a small icon with the label above the value in large digits.
import QtQuick
import Tervane.App

Column {
    id: rate

    property string label
    property string value
    property color tint
    property string icon

    spacing: 4
    Accessible.role: Accessible.StaticText
    Accessible.name: label + " " + value

    Row {
        spacing: 4
        MaterialIcon {
            name: rate.icon
            size: 14
            color: rate.tint
            anchors.verticalCenter: parent.verticalCenter
        }
        AppText {
            text: rate.label
            color: Theme.muted
            font.pixelSize: Theme.mutedSize
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    AppText {
        width: rate.width
        text: rate.value
        color: rate.tint
        font.pixelSize: 24
        font.bold: true
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 12
    }
}
