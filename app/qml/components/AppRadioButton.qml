// The base of the app's choices (segments, choice cards): a radio button to screen readers, checked
// by its owner's binding, activated by Space, Enter and the accessible press and toggle actions
// alike (each does what a click does), and ringed while the keyboard has its focus. Its siblings
// form one exclusive group.
import QtQuick
import QtQuick.Templates as T
import Tervane.App

T.RadioButton {
    id: choice

    // The corner radius the focus ring follows.
    property real focusRadius: 12

    focusPolicy: Qt.StrongFocus
    Accessible.name: text
    // Qt's own press and toggle actions of a control do not click it.
    Accessible.onPressAction: if (enabled) clicked()
    Accessible.onToggleAction: if (enabled) clicked()

    Keys.onReturnPressed: event => choice._activate(event)
    Keys.onEnterPressed: event => choice._activate(event)

    function _activate(event) {
        event.accepted = true
        if (enabled)
            clicked()
    }

    FocusRing {
        controlRadius: choice.focusRadius
    }
}
