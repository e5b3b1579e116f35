// The big tap target of the accelerate page: glow, orbits, progress ring, pulse, exhaust and the
// rocket, whose pose tells the state. Everything it shows comes from the page's model.
import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Tervane.App

Item {
    id: portal

    required property AcceleratePageModel model
    // Whether the drawings may animate (tab shown, window visible, motion allowed).
    property bool animationsRunning: false

    readonly property real rocketSize: model.rocketSize
    readonly property real pulseSize: model.portalHeight
    readonly property bool pulseRunning: model.pulseActive && animationsRunning

    implicitWidth: 226
    implicitHeight: model.portalHeight

    // A second way to the main button's action, in the Tab order before it.
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: model.portalLabel
    Accessible.description: model.portalTooltip
    Accessible.onPressAction: _press()
    Keys.onReturnPressed: _press()
    Keys.onEnterPressed: _press()
    Keys.onSpacePressed: _press()

    function _press() {
        if (model.portalEnabled)
            model.toggle()
    }

    FocusRing {
        controlRadius: Math.min(portal.width, portal.height) / 2
    }

    // The card's colour, opaque: the software renderer draws nothing under an opaque item, so
    // the card, its shadow and the page are not drawn again on each step of the drawings.
    Rectangle {
        anchors.fill: parent
        color: Theme.surface

        Behavior on color {
            ColorAnimation { duration: Theme.changeMilliseconds }
        }
    }

    // The soft glow: a few discs of the state colour, the outer ones fainter, kept as one image
    // (the pulse over it repaints this place on every step).
    Item {
        id: glow
        width: portal.model.glowSize
        height: width
        anchors.centerIn: parent
        layer.enabled: true

        Behavior on width {
            NumberAnimation { duration: 400; easing.type: Easing.OutCubic }
        }

        Repeater {
            model: [[1.0, 0.07], [0.82, 0.08], [0.64, 0.10]]
            Rectangle {
                required property var modelData
                anchors.centerIn: parent
                // Even sizes keep the centred discs at whole pixels.
                width: 2 * Math.round(glow.width * modelData[0] / 2)
                height: width
                radius: width / 2
                color: portal.model.stateColor
                opacity: modelData[1]
            }
        }
    }

    OrbitDrawing {
        anchors.fill: parent
        connected: portal.model.connected
        color: "#FF3869ED"
    }

    ProgressRingDrawing {
        id: progressRing
        width: portal.pulseSize
        height: width
        anchors.centerIn: parent
        visible: portal.model.progressRing
        color: portal.model.stateColor
        opacity: 0.5
        phase: progressPhase.phase

        SteppedPhase {
            id: progressPhase
            objectName: "progressPhase"
            duration: 1200
            running: progressRing.visible && portal.animationsRunning
        }
    }

    PulseDrawing {
        id: pulse
        width: portal.pulseSize
        height: width
        anchors.centerIn: parent
        visible: portal.model.pulseActive
        color: portal.model.stateColor
        phase: pulsePhase.phase

        SteppedPhase {
            id: pulsePhase
            objectName: "pulsePhase"
            from: 0.25
            to: 1.25
            duration: 2200
            running: portal.pulseRunning
        }
    }

    // The rocket and what moves with it, at whole pixels: the software renderer copies still
    // images placed so as they are, where a fraction of a pixel would resample them on every step
    // of the bob or the flame.
    Item {
        id: rocket
        width: portal.rocketSize
        height: width
        x: Math.round((portal.width - width) / 2 + portal.model.rocketOffsetX * width)
        y: Math.round((portal.height - height) / 2 + portal.model.rocketOffsetY * height
                      + (portal.model.pulseActive ? pulse.bob : 0))
        opacity: portal.model.rocketOpacity

        // The turn is drawn once into the rocket's layer and into the flame's own painting, so
        // neither is turned again on each step.
        property real turn: portal.model.rocketTurns * 360

        Behavior on x {
            NumberAnimation { duration: 450; easing.type: Easing.OutCubic }
        }
        Behavior on y {
            enabled: !portal.pulseRunning
            NumberAnimation { duration: 450; easing.type: Easing.OutCubic }
        }
        Behavior on turn {
            NumberAnimation { duration: 450; easing.type: Easing.OutCubic }
        }
        Behavior on opacity {
            NumberAnimation { duration: 350 }
        }

        // A round disc looks the same at any turn; kept as an image under the moving flame.
        Item {
            anchors.fill: parent
            layer.enabled: true

            Rectangle {
                width: 2 * Math.round(parent.width * 0.42)
                height: width
                radius: width / 2
                anchors.centerIn: parent
                color: Theme.dark ? "#FF1E2A40" : "#FFF4F7FF"
                border.width: 2
                border.color: portal.model.stateColor
            }
        }

        // The flame's glow over the disc, under the rocket's own flame.
        ExhaustDrawing {
            id: exhaust
            frameSize: Qt.size(rocket.width, rocket.height)
            x: reach.x
            y: reach.y
            width: reach.width
            height: reach.height
            visible: portal.model.exhaust
            turn: rocket.turn
            phase: exhaustPhase.phase

            SteppedPhase {
                id: exhaustPhase
                objectName: "exhaustPhase"
                from: 0.2
                to: 1.2
                duration: 900
                running: exhaust.visible && portal.animationsRunning
            }
        }

        Item {
            anchors.fill: parent
            layer.enabled: true

            Image {
                anchors.fill: parent
                rotation: rocket.turn
                source: "qrc:/Tervane/App/assets/tervane-launch.png"
                // Decoded at the size it is drawn, so that nothing is scaled per frame.
                sourceSize: Qt.size(width * Screen.devicePixelRatio, height * Screen.devicePixelRatio)
                smooth: true
            }
        }
    }

    // What a tap would do, at the lower right.
    Rectangle {
        visible: portal.model.badgeIcon !== ""
        width: 32
        height: 32
        radius: 16
        x: Math.round((portal.width + portal.rocketSize * 0.84) / 2 - width * 0.8)
        y: Math.round((portal.height + portal.rocketSize * 0.84) / 2 - height * 0.9)
        color: portal.model.stateColor
        border.width: 2
        border.color: Theme.surface

        MaterialIcon {
            anchors.centerIn: parent
            name: portal.model.badgeIcon
            size: 18
            color: "#FFFFFFFF"
        }
    }

    MouseArea {
        id: tapArea
        anchors.fill: parent
        enabled: portal.model.portalEnabled
        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: portal._press()
    }

    HoverHandler {
        id: hover
    }

    ToolTip.visible: hover.hovered
    ToolTip.text: model.portalTooltip
    ToolTip.delay: 600
}
