// The app's one text item. Plain text always: node names, service and subscription messages,
// update notes and addresses come from outside, and the toolkit's guess at rich text would fetch
// images and follow markup found in them.
import QtQuick

Text {
    textFormat: Text.PlainText
}
