// A full-width card: adapted background and border, rounded corners, a soft shadow below, and a
// bottom margin that the parent layout leaves free.
import QtQuick
import Tervane.App

Item {
    id: panel

    default property alias content: inner.data
    property color background: "#FFFFFFFF"
    property color border: "#FFE6EBF4"
    property real padding: 20

    implicitWidth: inner.childrenRect.width + 2 * padding
    implicitHeight: inner.childrenRect.height + 2 * padding + 12

    Rectangle {
        // The shadow: the card's shape, offset 6 down, in the shadow colour.
        x: 0
        y: 6
        width: parent.width
        height: card.height
        radius: 24
        color: Theme.panelShadow
    }

    Rectangle {
        id: card
        width: parent.width
        height: parent.height - 12
        radius: 24
        color: Theme.adapt(panel.background, Theme.dark)
        border.width: 1
        border.color: Theme.adapt(panel.border, Theme.dark)

        Behavior on color {
            ColorAnimation { duration: Theme.changeMilliseconds }
        }

        Item {
            id: inner
            anchors.fill: parent
            anchors.margins: panel.padding
        }
    }
}
