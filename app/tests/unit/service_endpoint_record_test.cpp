// Records sealed and signed by the sandbox service's own code (service_endpoint_records.h) are read
// with the build's keys, which default to the sandbox's.
#include <gtest/gtest.h>

#include "core/failures.h"
#include "service/endpoints/endpoint_record.h"
#include "service_endpoint_records.h"
#include "support/failure_outcome.h"

namespace tervane::app {
namespace {

using testing::failureMessageOf;
namespace records = testing::records;

QString recordText(const char* text) {
  return QString::fromLatin1(text);
}

// The default keys are a temporary that lives until the call is over, so the reference stays valid
// inside the lambda.
QString decodeFailure(const QString& text,
                      const EndpointRecordKeys& keys = EndpointRecordKeys::builtIn()) {
  return failureMessageOf<FormatFailure>([&] { decodeEndpointRecord(text, keys); });
}

// The record's bytes, and the record again from (possibly altered) bytes.
QByteArray sealedBytes(const char* text) {
  // The first four characters are the "tv1." prefix, which is not part of the Base64 text.
  return QByteArray::fromBase64(QByteArray(text).sliced(4), QByteArray::Base64UrlEncoding);
}
QString recordOf(const QByteArray& sealed) {
  return QStringLiteral("tv1.") +
         QString::fromLatin1(
             sealed.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

TEST(EndpointRecord, ReadsRecordsOfThePublisher) {
  const auto config = decodeEndpointRecord(recordText(records::kTwoPrefixes));
  // The dump fixes the order s, a, e of the written keys as well as their values.
  EXPECT_EQ(config.toJson().dump(),
            R"({"s":3,"a":["https://a.example/api","https://b.example:8443"],"e":1900000000})");

  // Serials may be negative, and a record without an expiry leaves expiresAt empty.
  const auto open = decodeEndpointRecord(recordText(records::kNoExpiry));
  EXPECT_EQ(open.serial(), -2);
  EXPECT_FALSE(open.expiresAt());
  // A null expiry reads like an absent one and is not written back.
  EXPECT_EQ(decodeEndpointRecord(recordText(records::kNullExpiry)).toJson().dump(),
            R"({"s":9,"a":["https://d.example/x"]})");
}

TEST(EndpointRecord, AcceptsTheBase64FillCharacters) {
  // Bodies of these two lengths need one and two fill characters.
  for (const char* record : {records::kTwoPrefixes, records::kNullExpiry}) {
    QString text = recordText(record);
    // Without this the loop below might add nothing and the test would prove nothing. The four
    // characters of the prefix do not change the remainder, so the loop can count the whole text.
    ASSERT_NE((text.size() - 4) % 4, 0);
    const auto serial = decodeEndpointRecord(text).serial();
    while (text.size() % 4 != 0) text += u'=';
    EXPECT_EQ(decodeEndpointRecord(text).serial(), serial);
  }
}

TEST(EndpointRecord, RefusesWhatIsNotAValidRecord) {
  const QString notRecord = QStringLiteral("不是接口配置记录");
  const QString tooShort = QStringLiteral("接口配置过短");
  const QString badSignature = QStringLiteral("接口配置签名无效");
  const QString undecryptable = QStringLiteral("接口配置无法解密");
  const QString badFormat = QStringLiteral("接口配置格式错误");

  // The two altered arrays are copies that detach when written to, so sealed stays intact for the
  // cases that cut it. Flipping a bit with XOR changes the byte whatever its value was.
  QByteArray sealed = sealedBytes(records::kTwoPrefixes);
  QByteArray alteredCipherText = sealed;
  alteredCipherText[20] = static_cast<char>(alteredCipherText[20] ^ 0x01);
  QByteArray alteredNonce = sealed;
  alteredNonce[0] = static_cast<char>(alteredNonce[0] ^ 0x80);
  const QString valid = recordText(records::kTwoPrefixes);

  // The messages show the order of the checks: prefix, Base64, length, signature, decryption,
  // content. "tv1.AAAAA" is far too short but already fails as Base64, while 92 zero bytes pass
  // the length check and fail at the signature. The case that swaps '-' for '+' needs a '-' in
  // kTwoPrefixes; records made anew without one would leave the text valid. A wrong prefix inside
  // a readable record keeps the prefix rule's own message.
  const struct {
    QString text;
    QString message;
  } cases[] = {
      {QStringLiteral("v=spf1 -all"), notRecord},
      {QStringLiteral("TV1.") + valid.sliced(4), notRecord},
      {QStringLiteral("tv1"), notRecord},
      {QString(), notRecord},
      {QStringLiteral("tv1."), tooShort},
      {recordOf(QByteArray(91, 'x')), tooShort},
      {recordOf(sealed.first(91)), tooShort},
      {QStringLiteral("tv1.") + valid.sliced(4).replace(u'-', u'+'), badFormat},
      {valid + u'!', badFormat},
      {valid.chopped(1) + u'é', badFormat},
      {QStringLiteral("tv1.AAAAA"), badFormat},  // one character too many for whole bytes
      {recordOf(QByteArray(92, '\0')), badSignature},
      {recordText(records::kBadSignature), badSignature},
      {recordText(records::kForeignSigner), badSignature},
      // The signature covers nonce and ciphertext, so a changed byte is caught before decrypting.
      {recordOf(alteredCipherText), badSignature},
      {recordOf(alteredNonce), badSignature},
      {recordText(records::kForeignRecordKey), undecryptable},
      {recordText(records::kEmptyPlaintext), badFormat},
      {recordText(records::kNotJson), badFormat},
      {recordText(records::kJsonList), badFormat},
      {recordText(records::kMalformedUtf8), badFormat},
      {recordText(records::kNoPrefixes), badFormat},
      {recordText(records::kExpiryOverflow), badFormat},
      {recordText(records::kHttpPrefix), QStringLiteral("接口前缀必须是 HTTPS 地址")},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeFailure(c.text), c.message) << c.text.toStdString();
}

TEST(EndpointRecord, TheSmallestRecordIsAnEmptyPlaintext) {
  // The same 92 bytes are the limit in the refusals above, where 91 are too short.
  EXPECT_EQ(sealedBytes(records::kEmptyPlaintext).size(), 92);
}

TEST(EndpointRecord, NeedsThePublisherKeyAndTheRecordKey) {
  const auto text = recordText(records::kTwoPrefixes);
  const auto builtIn = EndpointRecordKeys::builtIn();

  auto otherRecordKey = builtIn;
  // The signature does not depend on this key, so it still verifies and the failure comes from
  // decryption.
  otherRecordKey.recordKey[0] = static_cast<char>(otherRecordKey.recordKey[0] ^ 1);
  EXPECT_EQ(decodeFailure(text, otherRecordKey), QStringLiteral("接口配置无法解密"));

  // Another point of the curve: the generator (x, y of P-256's base point).
  auto otherPublisher = builtIn;
  // A genuine point is a usable public key, so the refusal comes from the signature not matching
  // it.
  otherPublisher.publisherX =
      QByteArray::fromHex("6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296");
  otherPublisher.publisherY =
      QByteArray::fromHex("4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5");
  EXPECT_EQ(decodeFailure(text, otherPublisher), QStringLiteral("接口配置签名无效"));

  // Coordinates that are not a point of the curve, or not 32 bytes, verify nothing.
  auto offCurve = builtIn;
  // Changes the lowest bit of the last byte, so y moves by one and no longer fits x.
  offCurve.publisherY[31] = static_cast<char>(offCurve.publisherY[31] ^ 1);
  EXPECT_EQ(decodeFailure(text, offCurve), QStringLiteral("接口配置签名无效"));
  auto shortKey = builtIn;
  // A coordinate of the wrong length is reported as a bad signature, not as a separate kind of
  // failure.
  shortKey.publisherX.chop(1);
  EXPECT_EQ(decodeFailure(text, shortKey), QStringLiteral("接口配置签名无效"));
  auto shortRecordKey = builtIn;
  // The signature passes first, so a record key of the wrong length shows up as a decryption
  // failure.
  shortRecordKey.recordKey.chop(1);
  EXPECT_EQ(decodeFailure(text, shortRecordKey), QStringLiteral("接口配置无法解密"));
}

}  // namespace
}  // namespace tervane::app
