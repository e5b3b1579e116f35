// The main screen: the connection card (state, portal, details, main button), the mode selector,
// the node row and the live traffic. Every value comes from the page's model.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Tervane.App

FixedHeaderPage {
    id: page

    // Whether the page's drawings may animate (the tab is shown and the window visible).
    property bool animationsRunning: false
    readonly property bool motion: animationsRunning && !Theme.reducedMotion

    // The node row was tapped.
    signal nodesRequested()

    // A second passed while connected: the elapsed time moves on.
    function secondPassed() {
        pageModel.refresh()
    }

    // The window's first focus.
    function focusMainButton() {
        mainButton.forceActiveFocus()
    }

    AcceleratePageModel {
        id: pageModel
        windowHeight: page.Window.height > 0 ? page.Window.height : 890
    }

    header: Row {
        spacing: 10

        Image {
            width: 32
            height: 32
            source: "qrc:/Tervane/App/assets/tervane.png"
            sourceSize: Qt.size(64, 64)
            smooth: true
            anchors.verticalCenter: parent.verticalCenter
        }
        AppText {
            text: Texts.appTitle
            color: Theme.text
            font.pixelSize: 20
            font.bold: true
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    Panel {
        id: card
        width: parent.width
        implicitHeight: cardColumn.implicitHeight + 2 * padding + 12

        ColumnLayout {
            id: cardColumn
            width: parent.width
            spacing: 10

            RowLayout {
                Layout.fillWidth: true
                spacing: 8

                Rectangle {
                    width: 8
                    height: 8
                    radius: 4
                    color: pageModel.stateColor
                }
                AppText {
                    objectName: "stateLabel"
                    Layout.fillWidth: true
                    text: pageModel.stateLabel
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    color: Theme.text
                    font.pixelSize: 15
                    font.bold: true
                }
                AppText {
                    objectName: "elapsed"
                    visible: pageModel.elapsed !== ""
                    text: pageModel.elapsed
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    color: Theme.muted
                    font.pixelSize: 15
                    font.family: "DejaVu Sans Mono"
                }
            }

            ConnectionPortal {
                objectName: "portal"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: implicitWidth
                Layout.preferredHeight: implicitHeight
                model: pageModel
                animationsRunning: page.motion
            }

            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: 84

                JourneyFlow {
                    anchors.fill: parent
                    visible: pageModel.connected
                    model: pageModel
                    animationsRunning: page.motion
                }

                Column {
                    anchors.fill: parent
                    visible: !pageModel.connected
                    spacing: 6

                    AppText {
                        objectName: "detailsTitle"
                        width: parent.width
                        height: pageModel.detailsTitleSize + 8
                        text: pageModel.detailsTitle
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        horizontalAlignment: Text.AlignHCenter
                        color: Theme.text
                        font.pixelSize: pageModel.detailsTitleSize
                        font.bold: true
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: 12
                    }
                    AppText {
                        objectName: "detailsHint"
                        width: parent.width
                        text: pageModel.detailsHint
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        horizontalAlignment: Text.AlignHCenter
                        color: Theme.muted
                        font.pixelSize: 14
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                }
            }

            AppText {
                objectName: "leakLine"
                Layout.fillWidth: true
                visible: pageModel.connected && text.length > 0
                text: pageModel.leakLine
                horizontalAlignment: Text.AlignHCenter
                color: pageModel.leakWarning ? pageModel.leakWarningColor : Theme.muted
                font.pixelSize: 12
                elide: Text.ElideRight
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            AccelerationButton {
                id: mainButton
                objectName: "mainButton"
                Layout.fillWidth: true
                model: pageModel
                animationsRunning: page.motion
            }

            TextAction {
                objectName: "reloadLink"
                Layout.alignment: Qt.AlignHCenter
                visible: pageModel.reloadLink
                text: pageModel.reloadText
                onClicked: pageModel.reload()
            }

            AppText {
                Layout.fillWidth: true
                visible: pageModel.unsupportedNote
                text: pageModel.unsupportedText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                horizontalAlignment: Text.AlignHCenter
                color: "#FFB65B27"
                font.pixelSize: 13
                wrapMode: Text.Wrap
            }
        }
    }

    AppText {
        width: parent.width
        topPadding: 4
        bottomPadding: 8
        text: pageModel.modeHeading
        color: Theme.text
        font.pixelSize: 16
        font.bold: true
    }

    SegmentedChoice {
        objectName: "modeSelector"
        width: parent.width
        enabled: pageModel.modeEnabled
        labels: pageModel.modeLabels
        current: pageModel.modeIndex
        onChosen: index => pageModel.chooseMode(index)
    }

    Item {
        width: 1
        height: 16
    }

    NodeRow {
        objectName: "nodeRow"
        width: parent.width
        model: pageModel
        onClicked: page.nodesRequested()
    }

    Item {
        width: 1
        height: 16
    }

    TrafficPanel {
        width: parent.width
        model: pageModel
    }
}
