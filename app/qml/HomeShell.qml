// The frame: the error banner, the three tab pages kept alive in the centred content column, and
// the bottom navigation.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Tervane.App

Item {
    id: shell

    HomeShellModel {
        id: frame

        onMessageShown: text => {
            toast.text = text
            toast.open()
            toastTimer.restart()
        }
        onUpdateDialogRequested: model => {
            const dialog = updateDialog.createObject(shell, {
                updateModel: model,
                mutedColor: Theme.muted
            })
            dialog.closed.connect(() => dialog.destroy())
            dialog.open()
        }
    }

    // The automatic update check waits for the first frame on screen.
    Connections {
        target: shell.Window.window
        enabled: target !== null
        function onFrameSwapped() {
            enabled = false
            frame.firstFrameDrawn()
        }
    }

    Component {
        id: updateDialog
        UpdateDialog {}
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ErrorBanner {
            Layout.fillWidth: true
            visible: Controller.error !== ""
            text: Controller.error
            closeText: Texts.close
            onCloseClicked: frame.dismissError()
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Item {
                width: Math.min(parent.width, Theme.contentMaxWidth)
                height: parent.height
                anchors.horizontalCenter: parent.horizontalCenter

                AcceleratePage {
                    anchors.fill: parent
                    visible: frame.tab === HomeShellModel.AccelerateTab
                    animationsRunning: visible && frame.shown
                }
                SpeedPage {
                    anchors.fill: parent
                    visible: frame.tab === HomeShellModel.SpeedTab
                }
                ProfilePage {
                    anchors.fill: parent
                    visible: frame.tab === HomeShellModel.ProfileTab
                }
            }
        }

        BottomNavigation {
            Layout.fillWidth: true
            Layout.preferredHeight: Theme.navigationHeight
            current: frame.tab
            onSelected: index => frame.selectTab(index)
        }
    }

    // Short messages at the bottom, for 4 seconds.
    Popup {
        id: toast

        property alias text: toastText.text

        x: (shell.width - width) / 2
        y: shell.height - Theme.navigationHeight - height - 16
        width: Math.min(shell.width - 32, toastText.implicitWidth + 32)
        padding: 12
        closePolicy: Popup.NoAutoClose
        background: Rectangle {
            radius: 12
            color: Theme.dark ? "#FFE6EDF8" : "#FF172744"
        }
        contentItem: Text {
            id: toastText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: Theme.dark ? "#FF172744" : "#FFFFFFFF"
            font.pixelSize: 14
        }

        Timer {
            id: toastTimer
            interval: 4000
            onTriggered: toast.close()
        }
    }
}
