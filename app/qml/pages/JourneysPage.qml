// The connection history: the journeys as they were when the page opened, newest first, or an
// empty state. Everything it shows comes from `JourneysPageModel`.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tervane.App

Rectangle {
    id: page

    signal closeRequested()

    color: Theme.pageBackground

    JourneysPageModel {
        id: journeys
        objectName: "journeysModel"
    }

    FixedHeaderPage {
        width: Math.min(parent.width, Theme.contentMaxWidth)
        height: parent.height
        anchors.horizontalCenter: parent.horizontalCenter

        header: PageTitleBar {
            width: parent.width
            title: journeys.title
            backText: Texts.close
            onBackClicked: page.closeRequested()
        }

        Repeater {
            model: journeys.rows

            // The panel's own bottom margin is covered: entries stand 2 units apart.
            delegate: Item {
                required property var modelData

                width: parent ? parent.width : 0
                height: content.height + 2
                Accessible.role: Accessible.ListItem
                Accessible.name: modelData.title + ", " + modelData.subtitle + ", " + modelData.duration

                Panel {
                    width: parent.width
                    height: content.height + 12
                    padding: 0
                    background: "#FFFFFFFF"
                    border: "#FFE6EBF4"

                    Item {
                        id: content
                        width: parent.width
                        height: row.implicitHeight + 32

                        RowLayout {
                            id: row
                            anchors.fill: parent
                            anchors.margins: 16
                            spacing: 12

                            IconBadge {
                                icon: "route"
                            }
                            Column {
                                Layout.fillWidth: true
                                spacing: 3

                                AppText {
                                    width: parent.width
                                    text: modelData.title
                                    color: Theme.text
                                    font.pixelSize: 15
                                    font.weight: Font.DemiBold
                                    elide: Text.ElideRight
                                }
                                AppText {
                                    width: parent.width
                                    text: modelData.subtitle
                                    color: Theme.muted
                                    font.pixelSize: Theme.mutedSize
                                }
                            }
                            AppText {
                                text: modelData.duration
                                color: Theme.muted
                                font.pixelSize: Theme.mutedSize
                            }
                        }
                    }
                }
            }
        }
    }

    Column {
        objectName: "emptyJourneys"
        anchors.centerIn: parent
        width: Math.min(parent.width - 40, 360)
        visible: journeys.empty
        spacing: 0

        IconBadge {
            anchors.horizontalCenter: parent.horizontalCenter
            icon: "explore"
        }
        Item { width: 1; height: 18 }
        AppText {
            width: parent.width
            text: journeys.emptyTitle
            color: Theme.text
            font.pixelSize: 18
            font.bold: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Item { width: 1; height: 6 }
        AppText {
            width: parent.width
            text: journeys.emptyHint
            color: Theme.muted
            font.pixelSize: Theme.mutedSize
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
    }
}
