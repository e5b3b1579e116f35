// The speed tab: latency, route and jitter above the gauge, the three figures, the route choice,
// the start/stop button and the recent results. Everything it shows comes from `SpeedPageModel`.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Tervane.App

FixedHeaderPage {
    id: page

    // The gauge's needle moves only while this is on (the tab is shown in a window on screen).
    property bool animationsRunning: false

    SpeedPageModel {
        id: speed
        objectName: "speedModel"
        shown: page.visible
    }

    header: AppText {
        text: speed.title
        color: Theme.text
        font.pixelSize: 20
        font.bold: true
        Accessible.role: Accessible.Heading
    }

    RowLayout {
        width: parent.width
        spacing: 8

        AppText {
            objectName: "latencyText"
            text: speed.latencyText
            color: Theme.muted
            font.pixelSize: Theme.mutedSize
        }
        AppText {
            objectName: "routeText"
            Layout.fillWidth: true
            text: speed.routeText
            color: Theme.muted
            font.pixelSize: Theme.mutedSize
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
        }
        AppText {
            objectName: "jitterText"
            text: speed.jitterText
            color: Theme.muted
            font.pixelSize: Theme.mutedSize
        }
    }

    Item {
        id: gauge
        width: parent.width
        height: (page.Window.height >= 740) ? 250 : 215
        Accessible.role: Accessible.Indicator
        Accessible.name: speed.gaugeText + " " + speed.gaugeCaption

        SpeedGaugeDrawing {
            objectName: "speedGauge"
            anchors.fill: parent
            value: speed.needleValue
            running: page.animationsRunning && page.visible && !Theme.reducedMotion
            trackColor: Theme.outline
            valueColor: "#FF3869ED"
            needleColor: Theme.text
            labelColor: Theme.muted
        }
        Column {
            // On the dial's centre, which sits at 55 % of the height.
            y: gauge.height * 0.55 - height / 2
            width: parent.width

            AppText {
                objectName: "gaugeNumber"
                width: parent.width
                text: speed.gaugeText
                color: Theme.text
                font.pixelSize: 34
                font.bold: true
                horizontalAlignment: Text.AlignHCenter
            }
            AppText {
                objectName: "gaugeCaption"
                width: parent.width
                text: speed.gaugeCaption
                color: Theme.muted
                font.pixelSize: Theme.mutedSize
                horizontalAlignment: Text.AlignHCenter
            }
        }
    }

    RowLayout {
        width: parent.width
        spacing: 10

        SpeedTile {
            objectName: "downloadTile"
            icon: "arrow_downward"
            figure: speed.downloadText
            label: speed.downloadLabel
            figureColor: "#FF3869ED"
        }
        SpeedTile {
            objectName: "uploadTile"
            icon: "arrow_upward"
            figure: speed.uploadText
            label: speed.uploadLabel
            figureColor: "#FF32A9B5"
        }
        SpeedTile {
            objectName: "pingTile"
            icon: "hourglass_empty"
            figure: speed.pingText
            label: speed.pingLabel
            figureColor: Theme.text
        }
    }

    // Via the tunnel or direct: the preference, changeable only between runs.
    Rectangle {
        width: parent.width
        height: 44
        radius: 14
        color: Theme.surface
        border.width: 1
        border.color: Theme.outline

        RowLayout {
            anchors.fill: parent
            anchors.margins: 3
            spacing: 3

            RouteSegment {
                objectName: "viaProxyChoice"
                text: speed.viaProxyLabel
                chosen: speed.viaProxyChosen
                enabled: speed.viaProxyEnabled
                onChoose: speed.chooseViaProxy(true)
            }
            RouteSegment {
                objectName: "directChoice"
                text: speed.directLabel
                chosen: !speed.viaProxyChosen
                enabled: speed.choiceEnabled
                onChoose: speed.chooseViaProxy(false)
            }
        }
    }
    Item { width: 1; height: 14 }

    FilledButton {
        id: startButton
        objectName: "speedStartButton"
        width: parent.width
        text: speed.buttonText
        Accessible.role: Accessible.Button
        Accessible.name: speed.buttonText
        onClicked: speed.toggle()

        contentItem: Row {
            spacing: 8

            // Centres the icon and label (the row's spacing comes after this spacer too).
            Item {
                width: Math.max(0, (startButton.availableWidth - icon.width - label.implicitWidth) / 2 - 12)
                height: 1
            }
            MaterialIcon {
                id: icon
                anchors.verticalCenter: parent.verticalCenter
                name: speed.buttonIcon
                size: 20
                color: Theme.onPrimary
            }
            AppText {
                id: label
                anchors.verticalCenter: parent.verticalCenter
                text: startButton.text
                color: Theme.onPrimary
                font.pixelSize: 15
                font.bold: true
            }
        }
    }

    AppText {
        objectName: "speedHint"
        width: parent.width
        text: speed.hint
        color: Theme.muted
        font.pixelSize: Theme.mutedSize
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        topPadding: 10
        bottomPadding: 10
    }

    ErrorText {
        objectName: "speedError"
        width: parent.width
        text: speed.error
        horizontalAlignment: Text.AlignHCenter
        bottomPadding: 10
    }

    Panel {
        objectName: "recentResults"
        width: parent.width
        visible: speed.recentResults.length > 0

        Column {
            width: parent.width
            spacing: 10

            AppText {
                text: speed.recentHeading
                color: Theme.text
                font.pixelSize: 15
                font.bold: true
                Accessible.role: Accessible.Heading
            }
            Repeater {
                model: speed.recentResults

                delegate: RowLayout {
                    required property var modelData

                    width: parent.width
                    spacing: 8

                    AppText {
                        Layout.fillWidth: true
                        text: modelData.title
                        color: Theme.text
                        font.pixelSize: 13
                        elide: Text.ElideRight
                    }
                    AppText {
                        text: modelData.figures
                        color: Theme.muted
                        font.pixelSize: 13
                    }
                }
            }
        }
    }

    // One figure under the gauge: icon, number and label on a panel.
    component SpeedTile: Panel {
        id: tile

        property string icon
        property string figure
        property string label
        property color figureColor

        Layout.fillWidth: true
        Layout.preferredWidth: 1
        padding: 14
        Accessible.role: Accessible.StaticText
        Accessible.name: label + " " + figure

        Column {
            width: parent.width
            spacing: 4

            MaterialIcon {
                name: tile.icon
                size: 20
                color: tile.figureColor
            }
            AppText {
                width: parent.width
                text: tile.figure
                color: tile.figureColor
                font.pixelSize: 20
                font.bold: true
                elide: Text.ElideRight
            }
            AppText {
                width: parent.width
                text: tile.label
                color: Theme.muted
                font.pixelSize: Theme.mutedSize
                // Narrow tiles shrink a long label a little before eliding it.
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 10
                elide: Text.ElideRight
            }
        }
    }

    // One side of the route choice, a radio button to the keyboard and screen readers.
    // The page decides what is chosen: a press asks, it does not toggle.
    component RouteSegment: RadioButton {
        id: segment

        property bool chosen
        signal choose()

        Layout.fillWidth: true
        Layout.fillHeight: true
        checkable: false
        autoExclusive: false
        checked: chosen
        indicator: null
        padding: 0
        focusPolicy: Qt.StrongFocus
        opacity: enabled ? 1 : 0.45
        Accessible.role: Accessible.RadioButton
        Accessible.name: text
        Accessible.onPressAction: act()
        Keys.onReturnPressed: act()
        Keys.onEnterPressed: act()
        onClicked: act()

        function act() {
            if (enabled)
                choose()
        }

        contentItem: AppText {
            text: segment.text
            color: segment.chosen ? "#FFFFFFFF" : Theme.muted
            font.pixelSize: 13
            font.weight: Font.DemiBold
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        background: Rectangle {
            radius: 11
            color: segment.chosen ? "#FF3869ED" : "transparent"

            FocusRing {
                control: segment
                controlRadius: 11
            }
        }
    }
}
