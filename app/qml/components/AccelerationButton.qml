// The page's main button: connect, disconnect or retry, with its state's look.
import QtQuick
import QtQuick.Controls
import Tervane.App

AppButton {
    id: button

    required property AcceleratePageModel model
    property bool animationsRunning: false

    readonly property string look: model.buttonLook
    readonly property color foreground: look === "muted" ? Theme.muted
                                        : look === "outlinedGreen" ? "#FF17876B" : "#FFFFFFFF"

    implicitHeight: 46
    enabled: model.buttonEnabled
    text: model.buttonLabel
    focusRadius: 23
    onClicked: model.pressMainButton()

    background: Rectangle {
        radius: 23
        color: button.look === "muted" ? Theme.adapt("#FFE9EDF4", Theme.dark)
             : button.look === "outlinedGreen" ? "transparent"
             : button.look === "filledOrange" ? "#FFB65B27" : "#FF3869ED"
        border.width: button.look === "outlinedGreen" ? 2 : 0
        border.color: "#FF17876B"
        opacity: button.down ? 0.85 : 1
    }

    contentItem: Item {
        Row {
            anchors.centerIn: parent
            spacing: 8

            Spinner {
                visible: button.model.buttonSpinner
                anchors.verticalCenter: parent.verticalCenter
                color: button.foreground
                running: button.animationsRunning
            }
            MaterialIcon {
                visible: !button.model.buttonSpinner
                anchors.verticalCenter: parent.verticalCenter
                name: button.model.buttonIcon
                size: 20
                color: button.foreground
            }
            AppText {
                anchors.verticalCenter: parent.verticalCenter
                text: button.text
                color: button.foreground
                font.pixelSize: 16
                font.bold: true
            }
        }
    }
}
