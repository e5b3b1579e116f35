// A small rounded latency label: warning colours when timed out or slow, blue otherwise.
import QtQuick
import Tervane.App

Rectangle {
    id: pill

    property alias text: label.text
    property bool warm: false

    implicitWidth: label.implicitWidth + 16
    implicitHeight: label.implicitHeight + 6
    radius: height / 2
    color: Theme.adapt(warm ? "#FFFAEEDA" : "#FFE9F0FF", Theme.dark)

    AppText {
        id: label
        anchors.centerIn: parent
        color: Theme.adapt(pill.warm ? "#FF633806" : "#FF244DA8", Theme.dark)
        font.pixelSize: 12
        font.weight: Font.DemiBold
    }
}
