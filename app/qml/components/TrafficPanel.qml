// Live traffic: the current rates and the chart of the connection's last hours.
import QtQuick
import QtQuick.Layouts
import Tervane.App

Panel {
    id: panel

    required property AcceleratePageModel model
    readonly property color downColor: Theme.primary
    readonly property color upColor: Theme.adapt("#FF32A9B5", Theme.dark)

    implicitHeight: content.implicitHeight + 2 * padding + 12

    ColumnLayout {
        id: content
        width: parent.width
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            AppText {
                Layout.fillWidth: true
                text: panel.model.trafficTitle
                color: Theme.text
                font.pixelSize: 16
                font.bold: true
            }
            AppText {
                text: panel.model.trafficNote
                color: Theme.muted
                font.pixelSize: Theme.mutedSize
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 16
            TrafficRate {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                label: panel.model.downloadLabel
                value: panel.model.downloadRate
                tint: panel.downColor
                icon: "arrow_downward"
            }
            TrafficRate {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                label: panel.model.uploadLabel
                value: panel.model.uploadRate
                tint: panel.upColor
                icon: "arrow_upward"
            }
        }

        TrafficChartDrawing {
            objectName: "trafficChart"
            Layout.fillWidth: true
            Layout.preferredHeight: 92
            downColor: panel.downColor
            upColor: panel.upColor
            gridColor: Theme.outline
            labelColor: Theme.muted
        }

        // The legend: a dot in each series' colour before its label.
        Row {
            Layout.fillWidth: true
            spacing: 14

            Repeater {
                model: [
                    { tint: panel.downColor, label: panel.model.downloadLabel },
                    { tint: panel.upColor, label: panel.model.uploadLabel }
                ]
                delegate: Row {
                    id: entry
                    required property var modelData
                    spacing: 4

                    AppText {
                        text: "●"
                        color: entry.modelData.tint
                        font.pixelSize: Theme.mutedSize
                    }
                    AppText {
                        text: entry.modelData.label
                        color: Theme.muted
                        font.pixelSize: Theme.mutedSize
                    }
                }
            }
        }
    }
}
