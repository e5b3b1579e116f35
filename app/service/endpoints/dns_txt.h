// The DNS wire format as far as a DNS-over-HTTPS lookup of TXT records needs it: the query for one
// host name and the TXT texts of a response.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace tervane::app {

// A recursive query (identifier 0) for the TXT records (class IN) of `hostName`, one label per
// "." part, each label as its UTF-8 bytes.
QByteArray buildTxtQuery(const QString& hostName);

// The TXT answers of a response in message order, each one's character-strings joined and read
// as UTF-8 (malformed sequences replaced). Other answer types are skipped. Throws FormatFailure
// "DNS 响应错误" for a message shorter than a header or with a non-zero response code, and
// "DNS 响应被截断" for a message that ends inside a name, field or answer data.
QStringList parseTxtAnswers(QByteArrayView message);

// Base64url without "=" fill, the form of the "dns" query parameter.
QString base64UrlNoPadding(QByteArrayView bytes);

}  // namespace tervane::app
