// The frame: the error banner, the three tab pages kept alive in the centred content column, the
// bottom navigation, and the pages opened over the tabs (nodes, subscriptions, journeys, legal,
// devices, login).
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
            // The focus goes back where it was when the dialog closes.
            const window = shell.Window.window
            const before = window ? window.activeFocusItem : null
            dialog.closed.connect(() => {
                if (before)
                    before.forceActiveFocus(Qt.OtherFocusReason)
                dialog.destroy()
            })
            dialog.open()
        }
    }

    // The automatic update check waits for the first frame on screen. The window's first focus is
    // the main button (given once the stack has settled its own focus).
    Connections {
        target: shell.Window.window
        enabled: target !== null
        function onFrameSwapped() {
            enabled = false
            acceleratePage.focusMainButton()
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
            text: Texts.message(Controller.error, Texts.english)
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
                // The other tabs' pages are made when first shown, then kept.
                Loader {
                    id: speedTab
                    property bool shownOnce: false
                    anchors.fill: parent
                    visible: frame.tab === HomeShellModel.SpeedTab
                    active: visible || shownOnce
                    onVisibleChanged: if (visible) shownOnce = true
                    sourceComponent: SpeedPage {
                        objectName: "speedPage"
                        animationsRunning: speedTab.visible && frame.shown && stack.depth === 1
                    }
                }
                Loader {
                    id: profileTab
                    property bool shownOnce: false
                    anchors.fill: parent
                    visible: frame.tab === HomeShellModel.ProfileTab
                    active: visible || shownOnce
                    onVisibleChanged: if (visible) shownOnce = true
                    sourceComponent: ProfilePage {
                        onSubscriptionsRequested: shell.openSubscriptions()
                        onDevicesRequested: shell.openDevices()
                        onHistoryRequested: shell.openJourneys()
                        onPrivacyRequested: shell.openLegal("privacy")
                        onTermsRequested: shell.openLegal("terms")
                        onLoginRequested: mode => shell.openLogin(mode)
                    }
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

    // Where the focus was when each open page was pushed, to return it there.
    property var _focusBeforePages: []

    // A page that is busy (the login screen while submitting) says so through `canClose`.
    function closePage() {
        if (stack.depth <= 1)
            return
        const current = stack.currentItem
        if (current && current.canClose === false)
            return
        stack.pop()
        const before = _focusBeforePages.pop()
        if (before)
            before.forceActiveFocus(Qt.OtherFocusReason)
    }

    function _open(component, properties) {
        const window = shell.Window.window
        _focusBeforePages.push(window ? window.activeFocusItem : null)
        const page = stack.push(component, properties || {})
        if (page && typeof page.focusFirst === "function")
            page.focusFirst()
    }

    function openNodes() {
        _open(nodesPage)
    }

    function openSubscriptions() {
        _open(subscriptionsPage)
    }

    function openJourneys() {
        _open(journeysPage)
    }

    // `kind`: "privacy" or "terms".
    function openLegal(kind) {
        _open(legalPage, { kind: kind })
    }

    function openDevices() {
        _open(devicesPage)
    }

    // `mode`: LoginPageModel.Bind or LoginPageModel.SwitchAccount.
    function openLogin(mode) {
        _open(loginPage, { startMode: mode })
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
        id: journeysPage
        JourneysPage {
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
        id: legalPage
        LegalPage {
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
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Timer {
            id: toastTimer
            interval: 4000
            onTriggered: toast.close()
        }
    }
}
