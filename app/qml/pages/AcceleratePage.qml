// The accelerate tab: the connection's state and node for now.
import QtQuick
import QtQuick.Layouts
import Tervane.App

FixedHeaderPage {
    id: page

    // Whether the page's drawings may animate (the tab is shown and the window visible).
    property bool animationsRunning: false

    header: Row {
        spacing: 10

        Image {
            width: 32
            height: 32
            source: "qrc:/Tervane/App/assets/tervane.png"
            sourceSize: Qt.size(64, 64)
            smooth: true
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: Texts.appTitle
            color: Theme.text
            font.pixelSize: 20
            font.bold: true
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    Panel {
        width: parent.width
        height: 120
        background: "#FFFFFFFF"
        border: "#FFE6EBF4"

        ColumnLayout {
            width: parent.width
            spacing: 6

            Text {
                objectName: "stateLabel"
                Layout.fillWidth: true
                text: Texts.stateLabel(Controller.state, Texts.english)
                color: Theme.text
                font.pixelSize: 22
                font.bold: true
            }
            Text {
                Layout.fillWidth: true
                text: Controller.displayNodeName
                color: Theme.muted
                font.pixelSize: Theme.mutedSize
                elide: Text.ElideRight
            }
        }
    }
}
