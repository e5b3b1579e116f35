// One glyph of the Material Design icon font, by the font's icon name.
import QtQuick
import Tervane.App

AppText {
    property string name
    property real size: 24

    text: Theme.icon(name)
    font.family: Theme.iconFont
    font.pixelSize: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
}
