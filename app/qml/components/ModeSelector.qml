// Three connected parts, one of them chosen.
import QtQuick
import QtQuick.Controls
import Tervane.App

Rectangle {
    id: selector

    property var labels: []
    property int current: 0
    signal chosen(int index)

    implicitHeight: 40
    radius: 20
    color: Theme.surface
    border.width: 1
    border.color: Theme.outline
    opacity: enabled ? 1 : 0.55

    Row {
        anchors.fill: parent
        anchors.margins: 3

        Repeater {
            model: selector.labels

            AbstractButton {
                id: part
                required property int index
                required property string modelData

                width: (selector.width - 6) / Math.max(1, selector.labels.length)
                height: parent.height
                checkable: false
                checked: index === selector.current
                text: modelData
                onClicked: selector.chosen(index)
                Accessible.role: Accessible.RadioButton
                Accessible.name: text
                Accessible.checked: checked

                background: Rectangle {
                    radius: height / 2
                    color: part.checked ? Theme.primary : "transparent"
                }
                contentItem: Text {
                    text: part.text
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    color: part.checked ? Theme.onPrimary : Theme.text
                    font.pixelSize: 14
                    font.bold: part.checked
                    elide: Text.ElideRight
                }
            }
        }
    }
}
