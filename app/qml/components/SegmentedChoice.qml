// Two or more segments side by side; the chosen one filled in primary blue with white text.
import QtQuick
import QtQuick.Layouts
import Tervane.App

Rectangle {
    id: choice

    property var labels: []
    property int current: 0
    signal chosen(int index)

    implicitHeight: 44
    radius: 14
    color: Theme.adapt("#FFFFFFFF", Theme.dark)
    border.width: 1
    border.color: Theme.outline
    clip: true
    opacity: enabled ? 1 : 0.55

    RowLayout {
        anchors.fill: parent
        anchors.margins: 3
        spacing: 3

        Repeater {
            model: choice.labels

            delegate: Rectangle {
                id: segment

                required property string modelData
                required property int index
                readonly property bool selected: index === choice.current

                Layout.fillWidth: true
                Layout.fillHeight: true
                radius: 11
                color: selected ? "#FF3869ED" : "transparent"
                Accessible.role: Accessible.RadioButton
                Accessible.name: modelData
                Accessible.checked: selected

                AppText {
                    anchors.centerIn: parent
                    text: segment.modelData
                    color: segment.selected ? "#FFFFFFFF" : Theme.muted
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: choice.chosen(segment.index)
                }
            }
        }
    }
}
