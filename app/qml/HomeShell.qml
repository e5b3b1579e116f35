// The frame: the error banner, the three tab pages kept alive in the centred content column, the
// bottom navigation, and the pages opened over the tabs (nodes, subscriptions, devices, login).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Tervane.App

Item {
    id: shell
    objectName: "shell"

    HomeShellModel {
        id: frame

        // Off the screen (hidden, minimised, unmapped), the frame does no timed work and nothing
        // animates.
        window: shell.Window.window

        onSecondPassed: acceleratePage.secondPassed()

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

        StackView {
            id: stack
            objectName: "pageStack"
            Layout.fillWidth: true
            Layout.fillHeight: true
            initialItem: tabs
        }
    }

    // The tab pages and the navigation below them: the stack's first page (the stack takes the
    // item over).
    ColumnLayout {
        id: tabs
        spacing: 0

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Item {
                width: Math.min(parent.width, Theme.contentMaxWidth)
                height: parent.height
                anchors.horizontalCenter: parent.horizontalCenter

                AcceleratePage {
                    id: acceleratePage
                    objectName: "acceleratePage"
                    anchors.fill: parent
                    visible: frame.tab === HomeShellModel.AccelerateTab
                    animationsRunning: visible && frame.shown && stack.depth === 1
                    onNodesRequested: shell.openNodes()
                }
                SpeedPage {
                    anchors.fill: parent
                    visible: frame.tab === HomeShellModel.SpeedTab
                }
                ProfilePage {
                    anchors.fill: parent
                    visible: frame.tab === HomeShellModel.ProfileTab
                    onSubscriptionsRequested: shell.openSubscriptions()
                    onDevicesRequested: shell.openDevices()
                    onHistoryRequested: shell.openJourneys()
                    onPrivacyRequested: shell.openLegal("privacy")
                    onTermsRequested: shell.openLegal("terms")
                    onLoginRequested: mode => shell.openLogin(mode)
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

    // Escape or the back key closes the page opened over the tabs.
    Shortcut {
        sequences: [StandardKey.Back, "Escape"]
        enabled: stack.depth > 1
        onActivated: shell.closePage()
    }

    // A page that is busy (the login screen while submitting) says so through `canClose`.
    function closePage() {
        if (stack.depth <= 1)
            return
        const current = stack.currentItem
        if (current && current.canClose === false)
            return
        stack.pop()
    }

    function openNodes() {
        stack.push(nodesPage)
    }

    function openSubscriptions() {
        stack.push(subscriptionsPage)
    }

    function openDevices() {
        stack.push(devicesPage)
    }

    // `mode`: LoginPageModel.Bind or LoginPageModel.SwitchAccount.
    function openLogin(mode) {
        stack.push(loginPage, { startMode: mode })
    }

    Component {
        id: nodesPage
        NodesPage {
            onCloseRequested: shell.closePage()
            onSubscriptionsRequested: shell.openSubscriptions()
        }
    }

    Component {
        id: subscriptionsPage
        SubscriptionsPage {
            onCloseRequested: shell.closePage()
        }
    }

    Component {
        id: devicesPage
        DevicesPage {
            onCloseRequested: shell.closePage()
        }
    }

    Component {
        id: loginPage
        LoginPage {
            onCloseRequested: shell.closePage()
            onPrivacyRequested: shell.openLegal("privacy")
            onTermsRequested: shell.openLegal("terms")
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
        contentItem: AppText {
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
