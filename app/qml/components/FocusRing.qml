// The keyboard focus indicator: a ring just outside its control while the control holds the focus
// that the keyboard gave it (Tab, Shift+Tab, arrows), in the text colour of either theme, which
// stands out from the page and from controls filled with the primary colour alike. A pointer press
// does not show it.
import QtQuick
import Tervane.App

Rectangle {
    // The control the ring surrounds; its parent unless set.
    property Item control: parent
    // The control's own corner radius; the ring follows it at its distance.
    property real controlRadius: 12
    readonly property real gap: 3

    x: -gap
    y: -gap
    width: control ? control.width + 2 * gap : 0
    height: control ? control.height + 2 * gap : 0
    z: 100
    radius: controlRadius + gap
    color: "transparent"
    border.width: 2
    border.color: Theme.text
    visible: control !== null && control.enabled
             && (control.visualFocus !== undefined ? control.visualFocus : control.activeFocus)
}
