// The profile tab: the account row and its sheet, the quota and official routes sections, the
// settings rows with the update row, the theme and language sheets and the deletion dialog.
// Everything it shows comes from `ProfilePageModel`; pages it opens are the frame's (signals).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tervane.App

Rectangle {
    id: page
    objectName: "profilePage"

    signal subscriptionsRequested()
    signal devicesRequested()
    signal historyRequested()
    signal privacyRequested()
    signal termsRequested()
    // The login screen in `mode` (LoginPageModel.Bind or LoginPageModel.SwitchAccount).
    signal loginRequested(int mode)

    readonly property color errorColor: Theme.dark ? "#FFFFB4AB" : "#FFBA1A1A"

    color: Theme.pageBackground

    ProfilePageModel {
        id: profile
    }

    function openAccountSheet() {
        accountSheet.open()
    }

    FixedHeaderPage {
        anchors.fill: parent

        header: AppText {
            text: profile.title
            color: Theme.text
            font.pixelSize: 20
            font.bold: true
            Accessible.role: Accessible.Heading
        }

        // Account row.
        AbstractButton {
            id: accountRow
            objectName: "accountRow"
            width: parent.width
            implicitHeight: accountContent.implicitHeight + 24
            focusPolicy: Qt.StrongFocus
            Accessible.role: Accessible.Button
            Accessible.name: profile.userIdText + ", " + profile.accountSubtitle
            Accessible.onPressAction: clicked()
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            onClicked: page.openAccountSheet()
            contentItem: Item {}
            background: Rectangle {
                radius: 16
                color: accountRow.pressed ? Theme.adapt("#FFF0F5FF", Theme.dark) : "transparent"
            }

            RowLayout {
                id: accountContent
                y: 8
                width: parent.width
                spacing: 14

                Rectangle {
                    width: 54
                    height: 54
                    radius: 27
                    color: Theme.badgeFill
                    MaterialIcon {
                        anchors.centerIn: parent
                        name: "person"
                        size: 28
                        color: Theme.primary
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 3
                    AppText {
                        objectName: "userIdText"
                        Layout.fillWidth: true
                        text: profile.userIdText
                        color: Theme.text
                        font.pixelSize: 20
                        font.bold: true
                        elide: Text.ElideRight
                    }
                    AppText {
                        objectName: "accountSubtitle"
                        Layout.fillWidth: true
                        text: profile.accountSubtitle
                        color: Theme.muted
                        font.pixelSize: Theme.mutedSize
                        elide: Text.ElideRight
                    }
                }
                MaterialIcon {
                    name: "chevron_right"
                    size: 20
                    color: Theme.muted
                }
            }
            FocusRing {}
        }
        Item { width: 1; height: 16 }

        // Quota section.
        Panel {
            objectName: "quotaPanel"
            width: parent.width
            background: "#FFFFFFFF"
            border: "#FFE6EBF4"

            ColumnLayout {
                width: parent.width
                spacing: 8

                RowLayout {
                    Layout.fillWidth: true
                    AppText {
                        Layout.fillWidth: true
                        text: profile.quotaHeading
                        color: Theme.text
                        font.pixelSize: 15
                        font.bold: true
                        Accessible.role: Accessible.Heading
                    }
                    AppText {
                        visible: profile.hasQuota
                        text: profile.quotaBadge
                        color: Theme.primary
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                    }
                }

                // With a reported quota.
                AppText {
                    objectName: "quotaAmount"
                    Layout.fillWidth: true
                    visible: profile.hasQuota
                    text: profile.quotaAmount
                    color: Theme.text
                    font.pixelSize: 21
                    font.bold: true
                    wrapMode: Text.Wrap
                }
                Rectangle {
                    objectName: "quotaBar"
                    Layout.fillWidth: true
                    visible: profile.hasQuota && !profile.unlimited
                    height: 5
                    radius: 3
                    color: Theme.badgeFill
                    Accessible.role: Accessible.ProgressBar
                    Accessible.name: profile.usedLine
                    Rectangle {
                        width: parent.width * profile.usedFraction
                        height: parent.height
                        radius: 3
                        color: Theme.primary
                    }
                }
                AppText {
                    Layout.fillWidth: true
                    visible: profile.hasQuota && !profile.unlimited
                    text: profile.usedLine
                    color: Theme.muted
                    font.pixelSize: Theme.mutedSize
                }
                Rectangle {
                    Layout.fillWidth: true
                    visible: profile.hasQuota && !profile.unlimited
                    height: 1
                    color: Theme.outline
                }
                AppText {
                    objectName: "resetLine"
                    Layout.fillWidth: true
                    visible: profile.hasQuota
                    text: profile.resetLine
                    color: profile.unlimited ? Theme.muted : Theme.text
                    font.pixelSize: profile.unlimited ? Theme.mutedSize : 14
                    font.weight: profile.unlimited ? Font.Normal : Font.DemiBold
                    wrapMode: Text.Wrap
                }
                AppText {
                    Layout.fillWidth: true
                    visible: profile.hasQuota && !profile.unlimited
                    text: profile.monthlyResetNote
                    color: Theme.muted
                    font.pixelSize: Theme.mutedSize
                    wrapMode: Text.Wrap
                }

                // Without one.
                AppText {
                    Layout.fillWidth: true
                    visible: !profile.hasQuota
                    text: profile.quotaPending
                    color: Theme.muted
                    font.pixelSize: Theme.mutedSize
                }
                AppText {
                    Layout.fillWidth: true
                    visible: !profile.hasQuota
                    text: profile.resetPending
                    color: Theme.muted
                    font.pixelSize: Theme.mutedSize
                }

                RowLayout {
                    Layout.fillWidth: true
                    visible: profile.quotaMessage !== ""
                    AppText {
                        objectName: "quotaMessage"
                        Layout.fillWidth: true
                        text: profile.quotaMessage
                        color: Theme.muted
                        font.pixelSize: Theme.mutedSize
                        wrapMode: Text.Wrap
                    }
                    TextAction {
                        objectName: "retryQuota"
                        visible: profile.hasQuota
                        text: profile.retryText
                        enabled: profile.retryEnabled
                        Accessible.role: Accessible.Button
                        onClicked: profile.retryQuota()
                    }
                }
                TextAction {
                    objectName: "syncQuota"
                    Layout.leftMargin: -10
                    visible: !profile.hasQuota
                    text: profile.syncQuotaText
                    enabled: profile.syncQuotaEnabled
                    Accessible.role: Accessible.Button
                    onClicked: profile.refreshRoutes()
                }
            }
        }

        // Official routes section.
        Panel {
            objectName: "routesPanel"
            width: parent.width
            background: "#FFFFFFFF"
            border: "#FFE6EBF4"

            RowLayout {
                width: parent.width
                spacing: 8

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    AppText {
                        Layout.fillWidth: true
                        text: profile.routesHeading
                        color: Theme.text
                        font.pixelSize: 15
                        font.bold: true
                        Accessible.role: Accessible.Heading
                    }
                    AppText {
                        objectName: "routesSubtitle"
                        Layout.fillWidth: true
                        text: profile.routesSubtitle
                        color: Theme.muted
                        font.pixelSize: Theme.mutedSize
                        wrapMode: Text.Wrap
                    }
                    AppText {
                        Layout.fillWidth: true
                        visible: text !== ""
                        text: profile.routesMessage
                        color: Theme.primary
                        font.pixelSize: 12
                        wrapMode: Text.Wrap
                    }
                }
                TextAction {
                    id: updateRoutes
                    objectName: "updateRoutes"
                    text: profile.updateRoutesText
                    iconName: profile.refreshingRoutes ? "" : "refresh"
                    enabled: !profile.refreshingRoutes
                    Accessible.role: Accessible.Button
                    onClicked: profile.refreshRoutes()
                    Spinner {
                        visible: profile.refreshingRoutes
                        running: visible
                        width: 14
                        height: 14
                        x: 6
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
        }

        // Settings rows and the update row.
        Panel {
            objectName: "settingsPanel"
            width: parent.width
            padding: 4
            background: "#FFFFFFFF"
            border: "#FFE6EBF4"

            Column {
                width: parent.width
                topPadding: 4
                bottomPadding: 4

                SettingsRow {
                    objectName: "subscriptionsRow"
                    width: parent.width
                    iconName: "link"
                    title: profile.subscriptionsTitle
                    subtitle: profile.subscriptionsSubtitle
                    onClicked: page.subscriptionsRequested()
                }
                SettingsRow {
                    objectName: "themeRow"
                    width: parent.width
                    iconName: "palette"
                    title: profile.themeTitle
                    subtitle: profile.themeSubtitle
                    onClicked: themeSheet.open()
                }
                SettingsRow {
                    objectName: "languageRow"
                    width: parent.width
                    iconName: "language"
                    title: profile.languageTitle
                    subtitle: profile.languageSubtitle
                    onClicked: languageSheet.open()
                }
                SettingsRow {
                    objectName: "devicesRow"
                    width: parent.width
                    iconName: "devices"
                    title: profile.devicesTitle
                    subtitle: profile.devicesSubtitle
                    onClicked: page.devicesRequested()
                }
                SettingsRow {
                    objectName: "historyRow"
                    width: parent.width
                    iconName: "history"
                    title: profile.historyTitle
                    subtitle: profile.historySubtitle
                    onClicked: page.historyRequested()
                }
                SettingsRow {
                    objectName: "privacyRow"
                    width: parent.width
                    iconName: "privacy_tip"
                    title: profile.privacyTitle
                    onClicked: page.privacyRequested()
                }
                SettingsRow {
                    objectName: "termsRow"
                    width: parent.width
                    iconName: "description"
                    title: profile.termsTitle
                    onClicked: page.termsRequested()
                }
                // The update row: a spinner in place of the chevron while a check runs.
                SettingsRow {
                    objectName: "updateRow"
                    width: parent.width
                    iconName: "system_update"
                    title: profile.updateTitle
                    subtitle: profile.updateSubtitle
                    busy: profile.checkingUpdates
                    divider: false
                    onClicked: if (!profile.checkingUpdates) profile.checkForUpdates()
                }
            }
        }
    }

    AppSheet {
        id: accountSheet
        objectName: "accountSheet"
        accessibleName: profile.userIdText

        SettingsRow {
            objectName: "bindEntry"
            width: parent.width
            visible: profile.bindEntryVisible
            enabled: profile.entriesEnabled
            iconName: "mail"
            title: profile.bindText
            trailing: "none"
            divider: false
            onClicked: accountSheet.choose("bind")
        }
        SettingsRow {
            objectName: "switchEntry"
            width: parent.width
            enabled: profile.entriesEnabled
            iconName: "login"
            title: profile.switchText
            trailing: "none"
            divider: false
            onClicked: accountSheet.choose("switch")
        }
        SettingsRow {
            objectName: "deviceEntry"
            width: parent.width
            visible: profile.deviceEntryVisible
            enabled: profile.entriesEnabled
            iconName: "logout"
            title: profile.deviceText
            trailing: "none"
            divider: false
            onClicked: accountSheet.choose("device")
        }
        SettingsRow {
            objectName: "deleteEntry"
            width: parent.width
            enabled: profile.entriesEnabled
            iconName: "person_remove"
            iconColor: page.errorColor
            title: profile.deleteText
            titleColor: page.errorColor
            trailing: "none"
            divider: false
            onClicked: accountSheet.choose("delete")
        }
        AppText {
            objectName: "reconnectNote"
            x: 20
            width: parent.width - 40
            visible: profile.reconnectNoteVisible
            text: profile.reconnectNote
            color: Theme.muted
            font.pixelSize: Theme.mutedSize
            wrapMode: Text.Wrap
            topPadding: 8
        }

        // The page may have gone from the screen meanwhile: then the choice is dropped.
        onChosen: entry => {
            if (!page.visible)
                return
            if (entry === "bind")
                page.loginRequested(LoginPageModel.Bind)
            else if (entry === "switch")
                page.loginRequested(LoginPageModel.SwitchAccount)
            else if (entry === "delete")
                deleteDialog.open()
            else if (entry === "device")
                profile.switchToDeviceAccount()
        }
    }

    AppSheet {
        id: themeSheet
        objectName: "themeSheet"
        title: profile.themeTitle

        Repeater {
            model: profile.themeChoices
            SettingsRow {
                required property var modelData
                objectName: "themeChoice_" + modelData.value
                width: themeSheet.availableWidth
                choice: true
                iconName: modelData.icon
                title: modelData.label
                trailing: modelData.current ? "check" : "none"
                divider: false
                onClicked: themeSheet.choose(modelData.value)
            }
        }
        onChosen: value => profile.chooseTheme(value)
    }

    AppSheet {
        id: languageSheet
        objectName: "languageSheet"
        title: profile.languageTitle

        Repeater {
            model: profile.languageChoices
            SettingsRow {
                required property var modelData
                objectName: "languageChoice_" + modelData.value
                width: languageSheet.availableWidth
                choice: true
                iconName: modelData.icon
                title: modelData.label
                trailing: modelData.current ? "check" : "none"
                divider: false
                onClicked: languageSheet.choose(modelData.value)
            }
        }
        onChosen: value => profile.chooseLanguage(value)
    }

    ConfirmDialog {
        id: deleteDialog
        objectName: "deleteDialog"
        title: profile.deleteText
        text: profile.deleteBody
        cancelText: profile.cancelText
        confirmText: profile.deletePermanentlyText
        destructive: true
        initialFocus: profile.hasEmail ? passwordField : null

        TextField {
            id: passwordField
            objectName: "deletePassword"
            Layout.fillWidth: true
            visible: profile.hasEmail
            placeholderText: profile.confirmPasswordLabel
            placeholderTextColor: Theme.muted
            echoMode: TextInput.Password
            passwordCharacter: "•"
            inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
                              | Qt.ImhNoAutoUppercase | Qt.ImhHiddenText
            color: Theme.text
            font.pixelSize: 15
            padding: 14
            Accessible.name: profile.confirmPasswordLabel
            Accessible.passwordEdit: true
            background: Rectangle {
                radius: 14
                color: Theme.surface
                border.width: passwordField.activeFocus ? 1.5 : 1
                border.color: passwordField.activeFocus ? Theme.primary : Theme.outline
            }
        }

        onAccepted: {
            // Read once, then the field lets the text go.
            const password = passwordField.text
            passwordField.clear()
            profile.deleteAccount(password)
        }
        onRejected: passwordField.clear()
    }
}
