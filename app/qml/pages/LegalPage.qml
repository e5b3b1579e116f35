// One legal document read from the files beside the program: a spinner while it loads, its
// titled sections, or a failure with a reload. Everything it shows comes from `LegalPageModel`.
import QtQuick
import QtQuick.Controls
import Tervane.App

Rectangle {
    id: page

    // "privacy" or "terms".
    property alias kind: legal.kind
    signal closeRequested()

    color: Theme.surface

    LegalPageModel {
        id: legal
        objectName: "legalModel"
    }

    Item {
        width: Math.min(parent.width, 640)
        height: parent.height
        anchors.horizontalCenter: parent.horizontalCenter

        PageTitleBar {
            id: bar
            x: 20
            y: 8
            width: parent.width - 40
            title: legal.title
            backText: Texts.close
            onBackClicked: page.closeRequested()
        }

        Spinner {
            objectName: "legalSpinner"
            anchors.centerIn: parent
            width: 32
            height: 32
            visible: legal.loading
            color: Theme.primary
        }

        Column {
            objectName: "legalFailure"
            anchors.centerIn: parent
            width: parent.width - 48
            visible: legal.failed
            spacing: 12

            AppText {
                width: parent.width
                text: legal.failureText
                color: Theme.text
                font.pixelSize: 14
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            TextAction {
                id: reloadAction
                objectName: "legalReload"
                anchors.horizontalCenter: parent.horizontalCenter
                text: legal.reloadText
                focus: visible
                Accessible.role: Accessible.Button
                onClicked: legal.reload()
            }
        }

        Flickable {
            id: document
            objectName: "legalDocument"
            anchors.top: bar.bottom
            anchors.bottom: parent.bottom
            width: parent.width
            visible: legal.loaded
            clip: true
            contentWidth: width
            contentHeight: sections.implicitHeight + 12 + 40
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            // Reached with Tab; the arrow and page keys scroll it.
            activeFocusOnTab: true
            Accessible.role: Accessible.Document
            Accessible.name: legal.title
            Keys.onUpPressed: scrollBy(-40)
            Keys.onDownPressed: scrollBy(40)
            Keys.onPressed: event => {
                if (event.key === Qt.Key_PageUp) {
                    scrollBy(-height * 0.9)
                    event.accepted = true
                } else if (event.key === Qt.Key_PageDown || event.key === Qt.Key_Space) {
                    scrollBy(height * 0.9)
                    event.accepted = true
                }
            }

            function scrollBy(delta) {
                contentY = Math.max(0, Math.min(contentHeight - height, contentY + delta))
            }

            Column {
                id: sections
                x: 24
                y: 12
                width: parent.width - 48

                AppText {
                    objectName: "legalUpdated"
                    width: parent.width
                    text: legal.updatedText
                    color: Theme.muted
                    font.pixelSize: Theme.mutedSize
                    wrapMode: Text.Wrap
                }
                Item { width: 1; height: 24 }

                Repeater {
                    model: legal.sections

                    delegate: Column {
                        required property var modelData

                        width: parent.width

                        AppText {
                            width: parent.width
                            text: modelData.title
                            color: Theme.text
                            font.pixelSize: 17
                            font.bold: true
                            lineHeight: 1.5
                            wrapMode: Text.Wrap
                            Accessible.role: Accessible.Heading
                        }
                        Item { width: 1; height: 10 }
                        // Selectable, so an editable text item in plain form; it never reads markup.
                        TextEdit {
                            width: parent.width
                            text: modelData.body
                            textFormat: TextEdit.PlainText
                            readOnly: true
                            selectByMouse: true
                            activeFocusOnPress: false
                            color: Theme.text
                            selectionColor: Theme.primary
                            font.pixelSize: 14
                            wrapMode: TextEdit.Wrap
                            Accessible.role: Accessible.StaticText
                            Accessible.name: modelData.body
                        }
                        Item { width: 1; height: 26 }
                    }
                }
            }
        }
    }
}
