// The failure of the last action, until the user closes it or another replaces it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tervane.App

Rectangle {
    id: banner

    property alias text: message.text
    property string closeText
    signal closeClicked

    implicitHeight: row.implicitHeight + 16
    color: Theme.adapt("#FFFAEEDA", Theme.dark)

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 4
        spacing: 8

        AppText {
            id: message
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            color: Theme.adapt("#FF633806", Theme.dark)
            font.pixelSize: 14
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }

        ToolButton {
            id: closeButton
            Layout.preferredWidth: 40
            Layout.preferredHeight: 40
            Accessible.name: banner.closeText
            ToolTip.visible: hovered
            ToolTip.text: banner.closeText
            onClicked: banner.closeClicked()
            Accessible.onPressAction: banner.closeClicked()
            Keys.onReturnPressed: banner.closeClicked()
            Keys.onEnterPressed: banner.closeClicked()
            FocusRing { controlRadius: 20 }
            contentItem: MaterialIcon {
                name: "close"
                size: 20
                color: Theme.adapt("#FF633806", Theme.dark)
            }
            background: Item {}
        }
    }
}
