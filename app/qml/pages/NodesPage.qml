// The nodes page: automatic choice or one node by hand, in either direction; measuring on
// request; the way to the subscriptions page. Everything it shows comes from `NodesPageModel`.
import QtQuick
import QtQuick.Layouts
import Tervane.App

Rectangle {
    id: page

    signal closeRequested()
    signal subscriptionsRequested()

    color: Theme.pageBackground

    // Where the focus lands when the page opens.
    function focusFirst() {
        titleBar.focusBack()
    }

    NodesPageModel {
        id: nodes
        onCloseRequested: page.closeRequested()
    }

    FixedHeaderPage {
        width: Math.min(parent.width, Theme.contentMaxWidth)
        height: parent.height
        anchors.horizontalCenter: parent.horizontalCenter

        header: PageTitleBar {
            id: titleBar
            width: parent.width
            title: nodes.title
            backText: Texts.close
            onBackClicked: page.closeRequested()

            TextAction {
                objectName: "subscribeAction"
                text: nodes.subscribeText
                onClicked: page.subscriptionsRequested()
            }
            TextAction {
                objectName: "pingAction"
                text: nodes.pingText
                busy: nodes.measuring
                enabled: nodes.pingEnabled
                onClicked: nodes.ping()
            }
        }

        AppText {
            objectName: "summary"
            width: parent.width
            text: nodes.summary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            color: Theme.muted
            font.pixelSize: Theme.mutedSize
            wrapMode: Text.Wrap
        }
        Item { width: 1; height: 12 }

        SegmentedChoice {
            width: parent.width
            labels: [nodes.outLabel, nodes.homeLabel]
            current: nodes.browsingHome ? 1 : 0
            onChosen: index => nodes.setBrowseDirection(index === 1 ? "home" : "out")
        }
        Item { width: 1; height: 12 }

        AppText {
            width: parent.width
            visible: nodes.connectedNote !== ""
            text: nodes.connectedNote
            color: Theme.muted
            font.pixelSize: Theme.mutedSize
            wrapMode: Text.Wrap
            bottomPadding: 12
        }
        ErrorText {
            objectName: "pageError"
            width: parent.width
            text: nodes.error
            bottomPadding: 12
        }

        ChoiceCard {
            objectName: "autoCard"
            width: parent.width
            leadingIcon: "bolt"
            title: nodes.autoTitle
            subtitle: nodes.autoDescription
            detail: nodes.autoCurrent
            accessibleName: nodes.autoTitle + ", " + nodes.autoSubtitle
            checked: nodes.autoSelected
            enabled: nodes.autoEnabled
            onClicked: nodes.selectAuto()
        }

        AppText {
            width: parent.width
            text: nodes.manualHeading
            color: Theme.muted
            font.pixelSize: 13
            font.weight: Font.DemiBold
            topPadding: 4
            bottomPadding: 10
        }

        AppText {
            objectName: "emptyMessage"
            width: parent.width
            visible: nodes.emptyMessage !== ""
            text: nodes.emptyMessage
            color: Theme.muted
            font.pixelSize: 14
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            topPadding: 32
            bottomPadding: 32
        }

        Repeater {
            model: nodes.rows

            delegate: ChoiceCard {
                required property string nodeId
                required property string flag
                required property string name
                required property bool selected
                required property bool hasLatency
                required property string latencyText
                required property bool latencyWarm

                width: parent ? parent.width : 0
                leadingText: flag
                title: name
                checked: selected
                showPill: hasLatency
                pillText: latencyText
                pillWarm: latencyWarm
                enabled: nodes.rowsEnabled
                onClicked: nodes.selectNode(nodeId)
            }
        }
    }
}
