// A page whose header stays while the content below it scrolls; the content follows the keyboard
// focus, so that Tab never moves it to a control out of sight.
import QtQuick
import QtQuick.Controls
import QtQuick.Window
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
        id: flick
        anchors.top: headerArea.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        contentWidth: width
        contentHeight: column.implicitHeight + 20
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            Accessible.name: Texts.scrollPage
        }

        Column {
            id: column
            x: 20
            width: parent.width - 40
            spacing: 0
        }
    }

    Connections {
        target: page.Window.window
        enabled: target !== null && page.visible
        function onActiveFocusItemChanged() {
            page._reveal(target.activeFocusItem)
        }
    }

    function _reveal(item) {
        let inside = item
        while (inside && inside !== column)
            inside = inside.parent
        if (!inside)
            return
        const top = item.mapToItem(column, 0, 0).y
        const bottom = top + item.height
        const margin = 8
        if (top - margin < flick.contentY)
            flick.contentY = Math.max(0, top - margin)
        else if (bottom + margin > flick.contentY + flick.height)
            flick.contentY = Math.min(flick.contentHeight - flick.height, bottom + margin - flick.height)
    }
}
