// The three tabs: the selected one in the primary colour, the others muted.
import QtQuick
import QtQuick.Layouts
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
            model: [
                { icon: "rocket", label: Texts.tabAccelerate },
                { icon: "speed", label: Texts.tabSpeed },
                { icon: "person", label: Texts.tabMe }
            ]

            delegate: Item {
                id: item

                required property var modelData
                required property int index
                readonly property color tint: index === navigation.current ? Theme.primary : Theme.muted

                Layout.fillWidth: true
                Layout.fillHeight: true
                Accessible.role: Accessible.PageTab
                Accessible.name: modelData.label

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
                        font.weight: item.index === navigation.current ? Font.DemiBold : Font.Normal
                    }
                }

                MouseArea {
                    anchors.fill: parent
                    onClicked: navigation.selected(item.index)
                }
            }
        }
    }
}
