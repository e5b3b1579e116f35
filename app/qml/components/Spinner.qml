// A small turning ring for work in progress; it turns only while allowed to animate.
import QtQuick
import Tervane.App

ProgressRingDrawing {
    id: spinner

    property bool running: true

    implicitWidth: 18
    implicitHeight: 18
    phase: turning.phase

    SteppedPhase {
        id: turning
        duration: 1000
        running: spinner.visible && spinner.running
    }
}
