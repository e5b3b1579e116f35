// A sheet from the bottom edge of the window: a bold title and the caller's rows. It takes the
// keyboard focus when it opens (its first enabled row), closes on Escape or a tap outside, and
// gives the focus back where it was. `choose(value)` closes it first; `chosen` follows once it
// has closed.
import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Tervane.App

Popup {
    id: sheet

    // The bold title; none when empty.
    property string title
    // What assistive technology calls the sheet; the title by default.
    property string accessibleName: title
    default property alias rows: column.data
    property var pendingChoice
    property bool hasChoice: false
    property Item returnFocus: null
    signal chosen(var value)

    parent: Overlay.overlay
    width: parent ? Math.min(parent.width, Theme.contentMaxWidth) : 400
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height : 0
    modal: true
    focus: true
    padding: 0
    topPadding: 20
    bottomPadding: 24
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    background: Rectangle {
        Accessible.role: Accessible.Dialog
        Accessible.name: sheet.accessibleName
        color: Theme.surface
        radius: 24
        // Square at the bottom edge.
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 24
            color: parent.color
        }
    }

    function choose(value) {
        pendingChoice = value
        hasChoice = true
        close()
    }

    onAboutToShow: {
        hasChoice = false
        returnFocus = sheet.parent && sheet.parent.Window.window
                ? sheet.parent.Window.window.activeFocusItem : null
    }
    onOpened: {
        for (let i = 0; i < column.children.length; ++i) {
            const row = column.children[i]
            if (row.visible && row.enabled && row.activeFocusOnTab !== undefined
                    && row.focusPolicy !== undefined) {
                row.forceActiveFocus(Qt.TabFocusReason)
                return
            }
        }
        column.forceActiveFocus()
    }
    onClosed: {
        if (returnFocus)
            returnFocus.forceActiveFocus()
        if (hasChoice) {
            hasChoice = false
            chosen(pendingChoice)
        }
    }

    contentItem: Column {
        id: column
        spacing: 0

        AppText {
            x: 20
            width: parent.width - 40
            visible: sheet.title !== ""
            text: sheet.title
            color: Theme.text
            font.pixelSize: 17
            font.bold: true
            bottomPadding: 12
            Accessible.role: Accessible.Heading
        }
    }
}
