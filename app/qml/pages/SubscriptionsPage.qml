// The subscriptions page: which source the routes come from, reloading the app routes, and the
// link subscription's import, update and removal. Everything it shows comes from
// `SubscriptionsPageModel`.
import QtQuick
import QtQuick.Controls
import Tervane.App

Rectangle {
    id: page

    signal closeRequested()

    color: Theme.pageBackground

    // Where the focus lands when the page opens.
    function focusFirst() {
        titleBar.focusBack()
    }

    SubscriptionsPageModel {
        id: subscriptions
    }

    FixedHeaderPage {
        width: Math.min(parent.width, Theme.contentMaxWidth)
        height: parent.height
        anchors.horizontalCenter: parent.horizontalCenter

        header: PageTitleBar {
            id: titleBar
            width: parent.width
            title: subscriptions.title
            backText: Texts.close
            onBackClicked: page.closeRequested()
        }

        AppText {
            width: parent.width
            text: subscriptions.sourceHeading
            color: Theme.text
            font.pixelSize: 16
            font.bold: true
            bottomPadding: 12
        }

        ChoiceCard {
            objectName: "appRoutesTile"
            width: parent.width
            leadingIcon: "cloud"
            title: subscriptions.appRoutesTitle
            subtitle: subscriptions.appRoutesSubtitle
            checked: subscriptions.appRoutesActive
            enabled: !subscriptions.locked
            onClicked: subscriptions.useAppRoutes()
        }

        TextAction {
            objectName: "reloadAction"
            x: -10
            iconName: "refresh"
            text: subscriptions.reloadText
            enabled: subscriptions.reloadEnabled
            onClicked: subscriptions.reload()
        }
        AppText {
            width: parent.width
            visible: text !== ""
            text: subscriptions.routesMessage
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            color: Theme.muted
            font.pixelSize: Theme.mutedSize
            wrapMode: Text.Wrap
            topPadding: 4
            bottomPadding: 8
        }
        Item { width: 1; height: 8 }

        ChoiceCard {
            objectName: "linkTile"
            width: parent.width
            visible: subscriptions.hasLink
            leadingIcon: "link"
            title: subscriptions.linkTitle
            subtitle: subscriptions.linkSubtitle
            checked: subscriptions.linkActive
            enabled: !subscriptions.locked
            onClicked: subscriptions.useLink()
        }
        Row {
            x: -10
            visible: subscriptions.hasLink
            spacing: 8

            TextAction {
                objectName: "updateAction"
                iconName: "refresh"
                text: subscriptions.updateText
                enabled: !subscriptions.locked
                onClicked: subscriptions.update()
            }
            TextAction {
                objectName: "removeAction"
                text: subscriptions.removeText
                enabled: !subscriptions.locked
                onClicked: subscriptions.remove()
            }
        }

        Item { width: 1; height: 12 }
        Rectangle {
            width: parent.width
            height: 1
            color: Theme.outline
        }
        Item { width: 1; height: 20 }

        AppText {
            width: parent.width
            text: subscriptions.importHeading
            color: Theme.text
            font.pixelSize: 16
            font.bold: true
            bottomPadding: 12
        }
        AppText {
            width: parent.width
            text: subscriptions.addressLabel
            color: Theme.muted
            font.pixelSize: 13
            bottomPadding: 6
        }
        TextField {
            id: addressField
            objectName: "addressField"
            width: parent.width
            enabled: !subscriptions.locked
            text: subscriptions.address
            onTextEdited: subscriptions.address = text
            placeholderText: subscriptions.addressHint
            placeholderTextColor: Theme.muted
            echoMode: TextInput.Password
            passwordCharacter: "•"
            inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoPredictiveText
                              | Qt.ImhSensitiveData | Qt.ImhNoAutoUppercase
            color: Theme.text
            font.pixelSize: 15
            padding: 18
            Accessible.name: subscriptions.addressLabel
            Accessible.description: subscriptions.addressHint
            // Enter in the field imports, as the button below does.
            Keys.onReturnPressed: if (!subscriptions.locked) subscriptions.importAddress()
            Keys.onEnterPressed: if (!subscriptions.locked) subscriptions.importAddress()
            background: Rectangle {
                radius: 18
                color: Theme.surface
                border.width: addressField.activeFocus ? 1.5 : 1
                border.color: addressField.activeFocus ? Theme.primary : Theme.outline
                opacity: addressField.enabled ? 1 : 0.6
            }
        }
        Item { width: 1; height: 16 }

        FilledButton {
            objectName: "importButton"
            width: parent.width
            text: subscriptions.importText
            enabled: !subscriptions.locked
            onClicked: subscriptions.importAddress()
        }

        ErrorText {
            objectName: "pageError"
            width: parent.width
            text: subscriptions.error
            topPadding: 12
        }
        Item { width: 1; height: 20 }

        AppText {
            width: parent.width
            text: subscriptions.explanation
            color: Theme.muted
            font.pixelSize: Theme.mutedSize
            wrapMode: Text.Wrap
            lineHeight: 1.3
            bottomPadding: 10
        }
        AppText {
            width: parent.width
            text: subscriptions.supportedNote
            color: Theme.muted
            font.pixelSize: Theme.mutedSize
            wrapMode: Text.Wrap
            lineHeight: 1.3
        }
    }
}
