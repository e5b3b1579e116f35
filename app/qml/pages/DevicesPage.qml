// The devices page: the devices signed in to the account, this one first, each other one with a
// button that signs it out after a question. A thin view over `DevicesPageModel`; pulling the
// list down reloads it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tervane.App

Rectangle {
    id: page
    objectName: "devicesPage"

    signal closeRequested()

    color: Theme.pageBackground

    DevicesPageModel {
        id: devices
        Component.onCompleted: devices.load()
    }

    property string pendingDevice

    function askSignOut(deviceId) {
        pendingDevice = deviceId
        signOutDialog.text = devices.confirmBody(deviceId)
        signOutDialog.open()
    }

    Item {
        width: Math.min(parent.width, Theme.contentMaxWidth)
        height: parent.height
        anchors.horizontalCenter: parent.horizontalCenter

        PageTitleBar {
            id: titleBar
            x: 20
            y: 8
            width: parent.width - 40
            title: devices.title
            backText: devices.backText
            onBackClicked: page.closeRequested()
        }

        Flickable {
            id: list
            anchors.top: titleBar.bottom
            anchors.topMargin: 12
            anchors.bottom: parent.bottom
            width: parent.width
            clip: true
            contentWidth: width
            contentHeight: column.implicitHeight + 20
            ScrollBar.vertical: ScrollBar {}
            // Pulled down past the top: a reload.
            onDragEnded: if (contentY < -70 && !devices.loading) devices.load()

            Column {
                id: column
                x: 20
                width: parent.width - 40
                spacing: 0

                PageHeading {
                    width: parent.width
                    title: devices.heading
                    subtitle: devices.headingLine
                }

                BusyIndicator {
                    objectName: "devicesLoading"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: devices.loading
                    running: visible
                    Accessible.role: Accessible.ProgressBar
                    Accessible.name: devices.title
                }

                Rectangle {
                    objectName: "devicesError"
                    width: parent.width
                    visible: devices.error !== ""
                    height: visible ? errorColumn.implicitHeight + 24 : 0
                    radius: 14
                    color: Theme.adapt("#FFFAEEDA", Theme.dark)

                    ColumnLayout {
                        id: errorColumn
                        x: 12
                        y: 12
                        width: parent.width - 24
                        spacing: 6
                        AppText {
                            objectName: "devicesErrorText"
                            Layout.fillWidth: true
                            text: devices.error
                            color: Theme.adapt("#FF633806", Theme.dark)
                            font.pixelSize: 13
                            wrapMode: Text.Wrap
                            Accessible.role: Accessible.AlertMessage
                            Accessible.name: text
                        }
                        TextAction {
                            objectName: "reloadDevices"
                            Layout.leftMargin: -10
                            text: devices.reloadText
                            iconName: "refresh"
                            enabled: !devices.loading
                            Accessible.role: Accessible.Button
                            onClicked: devices.load()
                        }
                    }
                }
                Item { width: 1; height: devices.error !== "" ? 12 : 0 }

                AppText {
                    objectName: "noDevices"
                    width: parent.width
                    visible: devices.emptyVisible
                    text: devices.emptyText
                    color: Theme.muted
                    font.pixelSize: 14
                    horizontalAlignment: Text.AlignHCenter
                    topPadding: 24
                }

                Repeater {
                    model: devices.devices

                    Panel {
                        id: card
                        required property var modelData
                        objectName: "device_" + modelData.id
                        width: column.width
                        padding: 16
                        background: "#FFFFFFFF"
                        border: "#FFE6EBF4"
                        Accessible.role: Accessible.ListItem
                        Accessible.name: modelData.current
                                         ? modelData.name + ", " + modelData.currentText
                                         : modelData.name

                        ColumnLayout {
                            width: parent.width
                            spacing: 4

                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 8
                                AppText {
                                    Layout.fillWidth: true
                                    text: card.modelData.name
                                    color: Theme.text
                                    font.pixelSize: 15
                                    font.bold: true
                                    elide: Text.ElideRight
                                }
                                AppText {
                                    visible: card.modelData.current
                                    text: card.modelData.currentText
                                    color: Theme.primary
                                    font.pixelSize: 13
                                    font.weight: Font.DemiBold
                                }
                            }
                            AppText {
                                Layout.fillWidth: true
                                visible: text !== ""
                                text: card.modelData.type
                                color: Theme.muted
                                font.pixelSize: 12
                                elide: Text.ElideRight
                            }
                            AppText {
                                Layout.fillWidth: true
                                visible: text !== ""
                                text: card.modelData.times
                                color: Theme.muted
                                font.pixelSize: 12
                                wrapMode: Text.Wrap
                            }
                            TextAction {
                                objectName: "signOut_" + card.modelData.id
                                Layout.alignment: Qt.AlignRight
                                visible: !card.modelData.current
                                text: card.modelData.signOutText
                                enabled: devices.signOutEnabled
                                Accessible.role: Accessible.Button
                                Accessible.name: text + ", " + card.modelData.name
                                onClicked: page.askSignOut(card.modelData.id)
                            }
                        }
                    }
                }
            }
        }
    }

    ConfirmDialog {
        id: signOutDialog
        objectName: "signOutDialog"
        title: devices.confirmTitle
        cancelText: devices.cancelText
        confirmText: devices.confirmText
        destructive: true
        onAccepted: devices.signOut(page.pendingDevice)
    }
}
