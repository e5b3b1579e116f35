// The title row of a pushed page: a back arrow at the left, the title centred, and the page's
// actions at the right.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tervane.App

Item {
    id: bar

    property string title
    property string backText
    // The back button is shown only while leaving is possible.
    property bool backEnabled: true
    default property alias actions: actionRow.data
    signal backClicked

    implicitHeight: 48

    // Where the focus lands when the page opens.
    function focusBack() {
        back.forceActiveFocus()
    }

    ToolButton {
        id: back
        anchors.left: parent.left
        anchors.leftMargin: -8
        anchors.verticalCenter: parent.verticalCenter
        width: 44
        height: 44
        visible: bar.backEnabled
        Accessible.name: bar.backText
        onClicked: bar.backClicked()
        Accessible.onPressAction: bar.backClicked()
        Keys.onReturnPressed: bar.backClicked()
        Keys.onEnterPressed: bar.backClicked()
        FocusRing { controlRadius: 22 }
        contentItem: MaterialIcon {
            name: "arrow_back"
            size: 24
            color: Theme.text
        }
        background: Item {}
    }

    // Centred on the bar when it fits there, else moved aside for the actions; elided last.
    AppText {
        readonly property real leftEnd: back.x + back.width + 4
        readonly property real rightEnd: actionRow.x - 4
        readonly property real room: Math.max(0, rightEnd - leftEnd)

        width: Math.min(implicitWidth, room)
        x: Math.max(leftEnd, Math.min((bar.width - width) / 2, rightEnd - width))
        anchors.verticalCenter: parent.verticalCenter
        text: bar.title
        color: Theme.text
        font.pixelSize: 18
        font.bold: true
        elide: Text.ElideRight
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    Row {
        id: actionRow
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 0
    }
}
