// The node in use, or automatic choice, with the way into the nodes page.
import QtQuick
import QtQuick.Controls
import Tervane.App

AppButton {
    id: row

    required property AcceleratePageModel model

    padding: 14
    focusRadius: 18
    Accessible.name: model.nodeTitle
    Accessible.description: model.nodeSubtitle

    background: Rectangle {
        radius: 18
        color: Theme.surface
        border.width: 1
        border.color: Theme.outline
        opacity: row.down ? 0.85 : 1
    }

    contentItem: Row {
        spacing: 12

        Rectangle {
            width: 40
            height: 40
            radius: 12
            color: Theme.badgeFill
            anchors.verticalCenter: parent.verticalCenter

            MaterialIcon {
                anchors.centerIn: parent
                name: row.model.nodeIcon
                size: 22
                color: Theme.primary
            }
        }
        Column {
            width: row.availableWidth - 40 - 24 - 2 * 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2

            AppText {
                width: parent.width
                text: row.model.nodeTitle
                color: Theme.text
                font.pixelSize: 16
                font.bold: true
                elide: Text.ElideRight
            }
            AppText {
                width: parent.width
                text: row.model.nodeSubtitle
                color: Theme.muted
                font.pixelSize: Theme.mutedSize
                elide: Text.ElideRight
            }
        }
        MaterialIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron_right"
            size: 24
            color: Theme.muted
        }
    }
}
