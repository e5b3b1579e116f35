// A page whose header stays while the content below it scrolls.
import QtQuick
import QtQuick.Controls
import Tervane.App

Item {
    id: page

    property alias header: headerSlot.data
    default property alias content: column.data

    Item {
        id: headerArea
        width: parent.width
        height: headerSlot.childrenRect.height + 8 + 12

        Item {
            id: headerSlot
            x: 20
            y: 8
            width: parent.width - 40
        }
    }

    Flickable {
        anchors.top: headerArea.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        contentWidth: width
        contentHeight: column.implicitHeight + 20
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: column
            x: 20
            width: parent.width - 40
            spacing: 0
        }
    }
}
