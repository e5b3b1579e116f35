// A page's title row: title and muted subtitle at the left, the devices badge at the right.
import QtQuick
import QtQuick.Layouts
import Tervane.App

RowLayout {
    property alias title: titleText.text
    property alias subtitle: subtitleText.text

    spacing: 12

    ColumnLayout {
        Layout.fillWidth: true
        Layout.topMargin: 12
        Layout.bottomMargin: 24
        spacing: 5

        AppText {
            id: titleText
            Layout.fillWidth: true
            color: Theme.text
            font.pixelSize: 26
            font.weight: Font.ExtraBold
            font.letterSpacing: -0.8
            elide: Text.ElideRight
        }
        AppText {
            id: subtitleText
            Layout.fillWidth: true
            color: Theme.muted
            font.pixelSize: Theme.mutedSize
            wrapMode: Text.Wrap
        }
    }

    IconBadge {
        icon: "devices"
    }
}
