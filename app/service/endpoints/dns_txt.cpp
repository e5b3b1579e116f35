/*
 * Builds the query message for TXT records and extracts the texts from a response. Parsing goes
 * strictly forwards through a Reader: the header counts, the questions, which are skipped, then
 * the answers one by one. The data of a TXT answer gets a second Reader confined to that record,
 * so a string length inside it cannot reach into the next one.
 */
#include "service/endpoints/dns_txt.h"

#include "core/failures.h"

namespace tervane::app {

namespace {

constexpr int kHeaderSize = 12;
constexpr int kTypeTxt = 16;
constexpr int kClassIn = 1;

[[noreturn]] void truncated() {
  throw FormatFailure(QStringLiteral("DNS 响应被截断"));
}

// Reads a DNS message front to back; every read past its end is a truncation.
class Reader {
 public:
  explicit Reader(QByteArrayView message) : message_(message) {}

  qsizetype position() const { return position_; }

  void need(qsizetype count) const {
    // Compares with the bytes left instead of adding to the position, so position_ stays within
    // the message.
    if (count > message_.size() - position_) truncated();
  }

  void skip(qsizetype count) {
    need(count);
    position_ += count;
  }

  quint8 byte() {
    need(1);
    return static_cast<quint8>(message_[position_++]);
  }

  quint16 word() {
    // The high byte is read in its own statement because the operands of | have no fixed order of
    // evaluation.
    const quint16 high = byte();
    return static_cast<quint16>((high << 8) | byte());
  }

  // A compression pointer ends a name just as the zero label does; it is not followed.
  void skipName() {
    for (;;) {
      const quint8 length = byte();
      if (length == 0) return;
      // Both top bits set mark a two-byte pointer, so C0 0C is passed by skipping one more byte.
      // Any other non-zero value is taken as the label's length.
      if ((length & 0xC0) == 0xC0) {
        skip(1);
        return;
      }
      skip(length);
    }
  }

  QByteArrayView take(qsizetype count) {
    need(count);
    const auto part = message_.sliced(position_, count);
    position_ += count;
    return part;
  }

 private:
  QByteArrayView message_;
  qsizetype position_ = 0;
};

// The character-strings of one TXT record, joined.
QByteArray joinedStrings(QByteArrayView data) {
  QByteArray text;
  Reader reader(data);
  while (reader.position() < data.size()) {
    // Each string has a one-byte length in front, so a text over 255 bytes arrives in pieces: 300
    // bytes may come as 255 and 45, joined with nothing between.
    const auto length = reader.byte();
    text += reader.take(length);
  }
  return text;
}

}  // namespace

QByteArray buildTxtQuery(const QString& hostName) {
  // The explicit size is needed because the literal starts with a zero byte, where a plain C
  // string would end. For "a.bc" the name that follows is 1 a 2 b c 0.
  QByteArray query("\x00\x00\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00", kHeaderSize);
  for (const auto& label : hostName.split(u'.')) {
    const auto bytes = label.toUtf8();
    query += static_cast<char>(bytes.size());
    query += bytes;
  }
  query += '\0';
  query += static_cast<char>(kTypeTxt >> 8);
  query += static_cast<char>(kTypeTxt & 0xFF);
  query += static_cast<char>(kClassIn >> 8);
  query += static_cast<char>(kClassIn & 0xFF);
  return query;
}

QStringList parseTxtAnswers(QByteArrayView message) {
  // The low four bits of the fourth byte are the response code.
  if (message.size() < kHeaderSize || (message[3] & 0x0F) != 0) {
    throw FormatFailure(QStringLiteral("DNS 响应错误"));
  }
  Reader reader(message);
  reader.skip(4);
  const auto questions = reader.word();
  const auto answers = reader.word();
  // Passes the counts of the two later sections, which are not read.
  reader.skip(4);

  for (int i = 0; i < questions; ++i) {
    reader.skipName();
    reader.skip(4);
  }
  QStringList texts;
  for (int i = 0; i < answers; ++i) {
    reader.skipName();
    const auto type = reader.word();
    reader.skip(6);  // class and time to live
    const auto length = reader.word();
    // Taken whatever the type, so that the reader stands at the next record even after one that is
    // ignored.
    const auto data = reader.take(length);
    if (type == kTypeTxt) texts.append(QString::fromUtf8(joinedStrings(data)));
  }
  return texts;
}

QString base64UrlNoPadding(QByteArrayView bytes) {
  return QString::fromLatin1(
      bytes.toByteArray().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

}  // namespace tervane::app
