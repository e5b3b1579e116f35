// The app's own button base: in the Tab order, activated by Space, Enter and the accessible press
// action alike (each does what a click does), named by its text for screen readers, and ringed
// while the keyboard has its focus. Every custom control that acts on a click derives from it.
import QtQuick
import QtQuick.Controls
import Tervane.App

AbstractButton {
    id: button

    // The corner radius the focus ring follows.
    property real focusRadius: 12

    focusPolicy: Qt.StrongFocus
    Accessible.name: text
    // Qt's own press action of a control does not click it.
    Accessible.onPressAction: if (enabled) clicked()

    Keys.onReturnPressed: event => button._activate(event)
    Keys.onEnterPressed: event => button._activate(event)

    function _activate(event) {
        event.accepted = true
        if (enabled)
            clicked()
    }

    FocusRing {
        controlRadius: button.focusRadius
    }
}
