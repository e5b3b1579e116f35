// The app's root: title, theme and the frame. Every colour comes from `Theme`, which follows the
// user's choice and the system; colours fade over the theme's change time.
import QtQuick
import QtQuick.Window
import Tervane.App

Rectangle {
    id: root

    implicitWidth: 430
    implicitHeight: 890
    color: Theme.pageBackground

    Behavior on color {
        ColorAnimation { duration: Theme.changeMilliseconds }
    }

    Binding {
        target: root.Window.window
        when: root.Window.window !== null
        property: "title"
        value: Texts.appTitle
    }

    HomeShell {
        anchors.fill: parent
    }
}
