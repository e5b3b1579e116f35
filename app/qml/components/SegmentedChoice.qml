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
    opacity: enabled ? 1 : 0.55

    RowLayout {
        anchors.fill: parent
        anchors.margins: 3
        spacing: 3

        Repeater {
            id: segments
            model: choice.labels

            // A radio group: one Tab stop, the chosen segment; the arrow keys choose a neighbour.
            delegate: AppRadioButton {
                id: segment

                required property string modelData
                required property int index
                readonly property bool selected: index === choice.current

                Layout.fillWidth: true
                Layout.fillHeight: true
                text: modelData
                focusRadius: 11
                focusPolicy: selected ? Qt.StrongFocus : Qt.ClickFocus
                checked: selected
                onClicked: choice.chosen(index)
                Keys.onLeftPressed: choice._step(index, -1)
                Keys.onRightPressed: choice._step(index, 1)
                Keys.onUpPressed: choice._step(index, -1)
                Keys.onDownPressed: choice._step(index, 1)

                background: Rectangle {
                    radius: 11
                    color: segment.selected ? "#FF3869ED" : "transparent"
                }
                contentItem: AppText {
                    text: segment.modelData
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    color: segment.selected ? "#FFFFFFFF" : Theme.muted
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                }
            }
        }
    }

    function _step(from, by) {
        const to = from + by
        if (!enabled || to < 0 || to >= segments.count)
            return
        // The focus moves first: the item it leaves then drops out of the Tab order.
        segments.itemAt(to).forceActiveFocus(Qt.TabFocusReason)
        chosen(to)
    }
}
