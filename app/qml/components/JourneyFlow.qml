// While connected: the bytes sent and received so far, each beside a small moving stream.
import QtQuick
import QtQuick.Layouts
import Tervane.App

RowLayout {
    id: flow

    required property AcceleratePageModel model
    property bool animationsRunning: false
    // One phase shared by both streams.
    readonly property real phase: streamPhase.phase

    spacing: 0

    SteppedPhase {
        id: streamPhase
        objectName: "journeyPhase"
        duration: 1600
        running: flow.visible && flow.animationsRunning
    }

    component Half: Item {
        id: half

        property bool upward
        property color tint
        property string label
        property string value

        Layout.fillWidth: true
        Layout.preferredWidth: 1
        Layout.fillHeight: true

        Row {
            anchors.centerIn: parent
            spacing: 6

            // On the card's colour, opaque, so that a step draws the stream and nothing under it.
            Rectangle {
                width: 22
                height: 42
                anchors.verticalCenter: parent.verticalCenter
                color: Theme.surface

                Behavior on color {
                    ColorAnimation { duration: Theme.changeMilliseconds }
                }

                JourneyStreamDrawing {
                    anchors.fill: parent
                    phase: flow.phase
                    color: half.tint
                    upward: half.upward
                }
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                Accessible.role: Accessible.StaticText
                Accessible.name: half.label + " " + half.value

                AppText {
                    text: half.label
                    color: Theme.muted
                    font.pixelSize: Theme.mutedSize
                }
                AppText {
                    width: Math.min(implicitWidth, half.width - 28)
                    text: half.value
                    color: half.tint
                    font.pixelSize: 15
                    font.bold: true
                    font.family: "DejaVu Sans Mono"
                    elide: Text.ElideRight
                }
            }
        }
    }

    Half {
        upward: true
        tint: Theme.primary
        label: flow.model.uploadJourneyLabel
        value: flow.model.totalUp
    }
    Half {
        upward: false
        tint: "#FF28A4B4"
        label: flow.model.downloadJourneyLabel
        value: flow.model.totalDown
    }
}
