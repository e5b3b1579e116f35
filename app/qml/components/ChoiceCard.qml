// A tappable card for one choice: a leading flag or icon, a title with an optional subtitle and
// an optional one-line detail that elides (a name is never broken across lines), an optional
// latency pill, and a check mark when checked (the card is highlighted then).
import QtQuick
import QtQuick.Layouts
import Tervane.App

AppRadioButton {
    id: card

    property string leadingText
    property string leadingIcon
    property string title
    property string subtitle
    property string detail
    // Read out instead of title, subtitle and detail when set.
    property string accessibleName
    property bool showPill: false
    property string pillText
    property bool pillWarm: false

    implicitHeight: panel.implicitHeight
    opacity: enabled ? 1 : 0.55
    focusRadius: 18
    Accessible.name: accessibleName !== "" ? accessibleName
                     : [title, subtitle, detail].filter(part => part !== "").join(", ")

    Panel {
        id: panel
        width: parent.width
        padding: 16
        background: card.checked ? "#FFF0F5FF" : "#FFFFFFFF"
        border: card.checked ? "#FFD2DDFA" : "#FFE6EBF4"

        RowLayout {
            width: parent.width
            spacing: 12

            AppText {
                visible: card.leadingText !== ""
                text: card.leadingText
                font.pixelSize: 22
            }
            IconBadge {
                visible: card.leadingIcon !== ""
                icon: card.leadingIcon
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 3

                AppText {
                    Layout.fillWidth: true
                    text: card.title
                    color: Theme.text
                    font.pixelSize: 15
                    font.bold: card.checked
                    elide: Text.ElideRight
                }
                AppText {
                    Layout.fillWidth: true
                    visible: card.subtitle !== ""
                    text: card.subtitle
                    color: Theme.muted
                    font.pixelSize: Theme.mutedSize
                    wrapMode: Text.Wrap
                }
                AppText {
                    objectName: "detail"
                    Layout.fillWidth: true
                    visible: card.detail !== ""
                    text: card.detail
                    color: Theme.muted
                    font.pixelSize: Theme.mutedSize
                    elide: Text.ElideRight
                }
            }
            LatencyPill {
                visible: card.showPill
                text: card.pillText
                warm: card.pillWarm
            }
            MaterialIcon {
                visible: card.checked
                name: "check_circle"
                size: 22
                color: Theme.primary
            }
        }
    }
}
