// The three tabs: the selected one in the primary colour, the others muted.
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tervane.App

Rectangle {
    id: navigation

    property int current: 0
    signal selected(int index)

    color: Theme.navigationBackground

    Behavior on color {
        ColorAnimation { duration: Theme.changeMilliseconds }
    }

    Rectangle {
        width: parent.width
        height: 1
        color: Theme.outline
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Repeater {
            id: tabRepeater
            model: [
                { icon: "rocket", label: Texts.tabAccelerate },
                { icon: "speed", label: Texts.tabSpeed },
                { icon: "person", label: Texts.tabMe }
            ]

            // One Tab stop, the current tab; the arrow keys move to a neighbour and select it.
            delegate: T.TabButton {
                id: item

                required property var modelData
                required property int index
                readonly property bool current: index === navigation.current
                readonly property color tint: current ? Theme.primary : Theme.muted

                Layout.fillWidth: true
                Layout.fillHeight: true
                text: modelData.label
                focusPolicy: current ? Qt.StrongFocus : Qt.ClickFocus
                checked: current
                Accessible.name: text
                onClicked: navigation.selected(index)
                Accessible.onPressAction: navigation.selected(index)
                Keys.onReturnPressed: navigation.selected(index)
                Keys.onEnterPressed: navigation.selected(index)
                Keys.onLeftPressed: navigation._step(index, -1)
                Keys.onRightPressed: navigation._step(index, 1)

                Column {
                    anchors.centerIn: parent
                    spacing: 1

                    MaterialIcon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        name: item.modelData.icon
                        size: 22
                        color: item.tint
                    }
                    AppText {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: item.modelData.label
                        color: item.tint
                        font.pixelSize: 11
                        font.weight: item.current ? Font.DemiBold : Font.Normal
                    }
                }

                FocusRing {}
            }
        }
    }

    function _step(from, by) {
        const to = from + by
        if (to < 0 || to >= tabRepeater.count)
            return
        // The focus moves first: the item it leaves then drops out of the Tab order.
        tabRepeater.itemAt(to).forceActiveFocus(Qt.TabFocusReason)
        selected(to)
    }
}
