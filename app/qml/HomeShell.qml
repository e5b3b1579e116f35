// The frame: the error banner, the three tab pages kept alive in the centred content column, and
// the bottom navigation.
import QtQuick
import QtQuick.Layouts
import Tervane.App

Item {
    id: shell

    HomeShellModel {
        id: frame
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ErrorBanner {
            Layout.fillWidth: true
            visible: Controller.error !== ""
            text: Controller.error
            closeText: Texts.close
            onCloseClicked: frame.dismissError()
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Item {
                width: Math.min(parent.width, Theme.contentMaxWidth)
                height: parent.height
                anchors.horizontalCenter: parent.horizontalCenter

                AcceleratePage {
                    anchors.fill: parent
                    visible: frame.tab === HomeShellModel.AccelerateTab
                    animationsRunning: visible && frame.shown
                }
                SpeedPage {
                    anchors.fill: parent
                    visible: frame.tab === HomeShellModel.SpeedTab
                }
                ProfilePage {
                    anchors.fill: parent
                    visible: frame.tab === HomeShellModel.ProfileTab
                }
            }
        }

        BottomNavigation {
            Layout.fillWidth: true
            Layout.preferredHeight: Theme.navigationHeight
            current: frame.tab
            onSelected: index => frame.selectTab(index)
        }
    }
}
