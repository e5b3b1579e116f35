// The login screen in its three modes: switching to a bound e-mail, binding an e-mail to the
// device account and resetting a password. A thin view over `LoginPageModel`; the frame closes
// it when the model says the task is done.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tervane.App

Rectangle {
    id: page
    objectName: "loginPage"

    // LoginPageModel.SwitchAccount or LoginPageModel.Bind.
    property int startMode: LoginPageModel.SwitchAccount
    // Back navigation is possible only while nothing is being submitted.
    readonly property bool canClose: !login.submitting
    readonly property color errorColor: Theme.dark ? "#FFFFB4AB" : "#FFBA1A1A"

    signal closeRequested()
    signal privacyRequested()
    signal termsRequested()

    color: Theme.pageBackground

    LoginPageModel {
        id: login
        Component.onCompleted: login.changeMode(page.startMode)
        onCloseRequested: page.closeRequested()
        onConfirmationRequested: confirmDialog.open()
    }

    function submit() {
        // The fields give up the keyboard (and the autofill popup) before the request.
        page.forceActiveFocus()
        login.submit()
    }

    FixedHeaderPage {
        width: Math.min(parent.width, Theme.contentMaxWidth)
        height: parent.height
        anchors.horizontalCenter: parent.horizontalCenter

        header: PageTitleBar {
            width: parent.width
            title: login.title
            backText: login.backText
            backEnabled: page.canClose
            onBackClicked: page.closeRequested()
        }

        // Greeting badge and heading.
        IconBadge {
            icon: "person"
        }
        AppText {
            objectName: "heading"
            width: parent.width
            topPadding: 14
            text: login.title
            color: Theme.text
            font.pixelSize: 26
            font.weight: Font.ExtraBold
            font.letterSpacing: -0.8
            wrapMode: Text.Wrap
            Accessible.role: Accessible.Heading
        }
        AppText {
            objectName: "subtitle"
            width: parent.width
            topPadding: 6
            text: login.subtitle
            color: Theme.muted
            font.pixelSize: 13
            wrapMode: Text.Wrap
            lineHeight: 1.3
        }
        AppText {
            objectName: "caution"
            width: parent.width
            visible: login.cautionVisible
            topPadding: 10
            text: login.caution
            color: Theme.adapt("#FF633806", Theme.dark)
            font.pixelSize: 13
            wrapMode: Text.Wrap
        }
        AppText {
            objectName: "notice"
            width: parent.width
            visible: login.notice !== ""
            topPadding: 10
            text: login.notice
            color: Theme.primary
            font.pixelSize: 13
            wrapMode: Text.Wrap
        }
        Item { width: 1; height: 14 }
        Rectangle {
            objectName: "errorBox"
            width: parent.width
            visible: login.error !== ""
            height: visible ? errorRow.implicitHeight + 24 : 0
            radius: 14
            color: Theme.adapt("#FFFAEEDA", Theme.dark)
            Accessible.role: Accessible.AlertMessage
            Accessible.name: login.error
            RowLayout {
                id: errorRow
                x: 12
                y: 12
                width: parent.width - 24
                spacing: 8
                MaterialIcon {
                    name: "warning_amber"
                    size: 18
                    color: Theme.adapt("#FF633806", Theme.dark)
                }
                AppText {
                    objectName: "errorText"
                    Layout.fillWidth: true
                    text: login.error
                    color: Theme.adapt("#FF633806", Theme.dark)
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                }
            }
        }
        Item { width: 1; height: login.error !== "" ? 14 : 0 }

        // The form.
        LoginField {
            id: emailField
            objectName: "emailField"
            width: parent.width
            label: login.emailLabel
            text: login.email
            message: login.emailError
            enabled: !login.submitting
            inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                              | Qt.ImhNoPredictiveText
            onEdited: value => login.email = value
            onAccepted: passwordField.focusField()
        }
        LoginField {
            id: passwordField
            objectName: "passwordField"
            width: parent.width
            label: login.passwordLabel
            text: login.password
            message: login.passwordError
            enabled: !login.submitting
            secret: login.hidePassword
            inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
            onEdited: value => login.password = value
            onAccepted: page.submit()

            ToolButton {
                id: visibilityButton
                objectName: "passwordVisibility"
                width: 40
                height: 40
                enabled: !login.submitting
                focusPolicy: Qt.StrongFocus
                Accessible.role: Accessible.Button
                Accessible.name: login.visibilityTooltip
                Accessible.onPressAction: if (enabled) clicked()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                ToolTip.visible: hovered || visualFocus
                ToolTip.text: login.visibilityTooltip
                onClicked: login.togglePasswordVisibility()
                contentItem: MaterialIcon {
                    name: login.hidePassword ? "visibility" : "visibility_off"
                    size: 20
                    color: Theme.muted
                }
                background: Item {}
                FocusRing { controlRadius: 20 }
            }
        }
        RowLayout {
            width: parent.width
            visible: login.codeVisible
            spacing: 10

            LoginField {
                id: codeField
                objectName: "codeField"
                Layout.fillWidth: true
                label: login.codeLabel
                text: login.code
                message: login.codeError
                enabled: !login.submitting
                inputMethodHints: Qt.ImhDigitsOnly
                onEdited: value => login.code = value
                onAccepted: page.submit()
            }
            Button {
                id: sendButton
                objectName: "sendCode"
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 22
                Layout.preferredHeight: 52
                text: login.sendText
                enabled: login.sendEnabled
                Accessible.name: text
                Accessible.onPressAction: if (enabled) clicked()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                onClicked: login.sendCode()
                contentItem: AppText {
                    text: sendButton.text
                    color: Theme.primary
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    opacity: sendButton.enabled ? 1 : 0.5
                }
                background: Rectangle {
                    implicitWidth: 104
                    radius: 16
                    color: Theme.badgeFill
                    FocusRing { control: sendButton; controlRadius: 18 }
                }
            }
        }
        Item { width: 1; height: 18 }

        FilledButton {
            id: submitButton
            objectName: "submitButton"
            width: parent.width
            text: login.submitText
            enabled: !login.submitting
            Accessible.role: Accessible.Button
            onClicked: page.submit()
            Spinner {
                visible: login.submitting
                running: visible
                width: 16
                height: 16
                x: 16
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        Item { width: 1; height: 10 }

        Flow {
            width: parent.width
            spacing: 4

            LinkButton {
                objectName: "privacyLink"
                text: login.privacyText
                enabled: !login.submitting
                onClicked: page.privacyRequested()
            }
            LinkButton {
                objectName: "termsLink"
                text: login.termsText
                enabled: !login.submitting
                onClicked: page.termsRequested()
            }
        }
        Flow {
            width: parent.width
            spacing: 4

            LinkButton {
                objectName: "switchLink"
                visible: login.switchLinkVisible
                text: login.switchLinkText
                enabled: login.switchLinkEnabled
                onClicked: login.changeMode(LoginPageModel.SwitchAccount)
            }
            LinkButton {
                objectName: "bindLink"
                visible: login.bindLinkVisible
                text: login.bindLinkText
                enabled: !login.submitting
                onClicked: login.changeMode(LoginPageModel.Bind)
            }
            LinkButton {
                objectName: "forgotLink"
                visible: login.forgotLinkVisible
                text: login.forgotLinkText
                enabled: !login.submitting
                onClicked: login.changeMode(LoginPageModel.Reset)
            }
        }
    }

    ConfirmDialog {
        id: confirmDialog
        objectName: "noBoundEmailDialog"
        title: login.confirmTitle
        text: login.confirmBody
        cancelText: login.confirmCancelText
        confirmText: login.confirmContinueText
        destructive: true
        // The form gave up the focus on submitting; back on the form, it is the submit button's.
        returnTo: submitButton
        onAccepted: login.answerConfirmation(true)
        onRejected: login.answerConfirmation(false)
    }

    component LinkButton: AbstractButton {
        id: link
        implicitWidth: linkText.implicitWidth + 16
        implicitHeight: 32
        focusPolicy: Qt.StrongFocus
        opacity: enabled ? 1 : 0.45
        Accessible.name: text
        Accessible.onPressAction: if (enabled) clicked()
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        contentItem: AppText {
            id: linkText
            text: link.text
            color: Theme.primary
            font.pixelSize: 13
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Item {}
        FocusRing { controlRadius: 8 }
    }

    // A labelled text field with its rule's message under it; extra children sit at its right.
    component LoginField: Column {
        id: field
        property string label
        property string text
        property string message
        property bool secret: false
        property int inputMethodHints: Qt.ImhNone
        default property alias trailing: trailingSlot.data
        signal edited(string value)
        signal accepted()

        function focusField() {
            input.forceActiveFocus(Qt.TabFocusReason)
        }

        spacing: 6
        bottomPadding: 12

        AppText {
            text: field.label
            color: Theme.muted
            font.pixelSize: 13
        }
        TextField {
            id: input
            width: parent.width
            text: field.text
            enabled: field.enabled
            echoMode: field.secret ? TextInput.Password : TextInput.Normal
            passwordCharacter: "•"
            inputMethodHints: field.inputMethodHints
            color: Theme.text
            font.pixelSize: 15
            padding: 16
            rightPadding: trailingSlot.children.length > 0 ? 52 : 16
            Accessible.name: field.label
            Accessible.description: field.message
            Accessible.passwordEdit: field.secret
            onTextEdited: field.edited(text)
            onAccepted: field.accepted()
            background: Rectangle {
                radius: 18
                color: Theme.surface
                border.width: input.activeFocus ? 1.5 : 1
                border.color: field.message !== "" ? page.errorColor
                              : input.activeFocus ? Theme.primary : Theme.outline
                opacity: input.enabled ? 1 : 0.6
            }
            Item {
                id: trailingSlot
                anchors.right: parent.right
                anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                width: childrenRect.width
                height: childrenRect.height
            }
        }
        ErrorText {
            width: parent.width
            text: field.message
            font.pixelSize: 12
        }
    }
}
