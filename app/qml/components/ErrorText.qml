// A failure's text in the theme's error colour; hidden when empty.
import QtQuick
import Tervane.App

AppText {
    visible: text !== ""
    color: Theme.dark ? "#FFFFB4AB" : "#FFBA1A1A"
    font.pixelSize: 13
    wrapMode: Text.Wrap
    Accessible.role: Accessible.AlertMessage
    Accessible.name: text
}
