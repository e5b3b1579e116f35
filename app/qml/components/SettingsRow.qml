// One tappable row of a list: a leading icon, a title with an optional one-line subtitle, and at
// the right a chevron, a check mark or a small spinner; a divider under it, indented past the
// icon. Tab reaches it, Enter or Space activates it, and assistive technology reads its title,
// subtitle and state.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tervane.App

AbstractButton {
    id: row

    property string iconName
    property string title
    property string subtitle
    property color titleColor: Theme.text
    property color iconColor: Theme.primary
    // "chevron", "check" or "none".
    property string trailing: "chevron"
    property bool busy: false
    property bool divider: true

    implicitWidth: 300
    implicitHeight: Math.max(52, content.implicitHeight + 6 + (divider ? 1 : 0))
    opacity: enabled ? 1 : 0.45
    focusPolicy: Qt.StrongFocus
    // One of a sheet's choices: read out as checked at the current value.
    property bool choice: false
    Accessible.role: Accessible.Button
    Accessible.name: subtitle !== "" ? title + ", " + subtitle : title
    Accessible.checkable: choice
    Accessible.checked: choice && trailing === "check"
    Accessible.onPressAction: if (enabled) row.clicked()
    Keys.onReturnPressed: row.clicked()
    Keys.onEnterPressed: row.clicked()

    contentItem: Item {}
    background: Rectangle {
        color: row.pressed ? Theme.adapt("#FFF0F5FF", Theme.dark) : "transparent"
        radius: 12
    }

    RowLayout {
        id: content
        x: 14
        width: parent.width - 28
        height: parent.height - (row.divider ? 1 : 0)
        spacing: 14

        MaterialIcon {
            Layout.preferredWidth: 28
            name: row.iconName
            size: 21
            color: row.iconColor
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.topMargin: 3
            Layout.bottomMargin: 3
            spacing: 2

            AppText {
                Layout.fillWidth: true
                text: row.title
                color: row.titleColor
                font.pixelSize: 14
                font.weight: Font.DemiBold
                elide: Text.ElideRight
            }
            AppText {
                Layout.fillWidth: true
                visible: row.subtitle !== ""
                text: row.subtitle
                color: Theme.muted
                font.pixelSize: Theme.mutedSize
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
        Spinner {
            visible: row.busy
            running: row.busy && row.visible
            Layout.preferredWidth: 18
            Layout.preferredHeight: 18
        }
        MaterialIcon {
            visible: !row.busy && row.trailing === "chevron"
            name: "chevron_right"
            size: 20
            color: Theme.muted
        }
        MaterialIcon {
            visible: !row.busy && row.trailing === "check"
            name: "check"
            size: 20
            color: Theme.primary
        }
    }

    Rectangle {
        visible: row.divider
        x: 56
        y: parent.height - 1
        width: parent.width - 56
        height: 1
        color: Theme.outline
    }

    FocusRing {}
}
