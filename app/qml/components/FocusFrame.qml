// The ring drawn around a control that has the keyboard focus; placed as a child of the control.
import QtQuick
import Tervane.App

Rectangle {
    property real inset: -2

    anchors.fill: parent
    anchors.margins: inset
    radius: 12
    color: "transparent"
    border.width: 2
    border.color: Theme.primary
    visible: parent.visualFocus !== undefined ? parent.visualFocus : parent.activeFocus
}
