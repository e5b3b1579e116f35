// The speed tab: for now its header only.
import QtQuick
import Tervane.App

FixedHeaderPage {
    header: AppText {
        text: Texts.speedPageTitle
        color: Theme.text
        font.pixelSize: 20
        font.bold: true
    }
}
