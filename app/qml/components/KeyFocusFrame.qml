// The ring around a control that has the keyboard focus; put it inside the control (or inside
// its background, with `shown` bound to the control's `visualFocus`).
import QtQuick
import Tervane.App

Rectangle {
    property real radius_: 14
    property bool shown: parent.visualFocus === true

    anchors.fill: parent
    anchors.margins: -3
    radius: radius_ + 3
    color: "transparent"
    border.width: 2
    border.color: Theme.primary
    visible: shown
}
