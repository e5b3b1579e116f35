// A small turning ring for work in progress; it turns only while allowed to animate.
import QtQuick
import Tervane.App

ProgressRingDrawing {
    id: spinner

    property bool running: true

    implicitWidth: 18
    implicitHeight: 18

    NumberAnimation on phase {
        from: 0
        to: 1
        duration: 1000
        loops: Animation.Infinite
        running: spinner.visible && spinner.running
    }
}
