/*
 * Checks the rule for endpoint prefixes, the configuration that holds a list of them, and the DNS
 * TXT messages. EndpointConfig::fromJson applies the prefix rule to its list, so both groups of
 * tests share an error text and the dropped trailing slash. The DNS tests need no network: queries
 * are compared byte by byte, and responses are put together from hexadecimal text with small
 * helpers that can also claim more parts than they contain.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <limits>

#include "core/failures.h"
#include "service/endpoints/dns_txt.h"
#include "service/endpoints/endpoint_config.h"
#include "service/endpoints/endpoint_prefix.h"
#include "support/failure_outcome.h"

namespace tervane::app {
namespace {

using nlohmann::json;
using testing::failureMessageOf;

// Also the message for a bad entry inside a configuration; kBadConfig is for a map whose own shape
// is wrong.
const QString kNotAPrefix = QStringLiteral("接口前缀必须是 HTTPS 地址");
const QString kBadConfig = QStringLiteral("接口配置格式错误");

TEST(EndpointPrefix, KeepsHttpsUrlsAndDropsOneTrailingSlash) {
  // One slash is removed and no more, so "/v1//" becomes "/v1/" and a lone "/" leaves an empty
  // path. An escaped slash such as %2F is part of a name and stays escaped.
  const struct {
    const char* text;
    const char* prefix;
  } cases[] = {
      {"https://api.example.com", "https://api.example.com"},
      {"https://api.example.com/", "https://api.example.com"},
      {"https://api.example.com/v1/", "https://api.example.com/v1"},
      {"https://api.example.com/v1//", "https://api.example.com/v1/"},
      {"https://api.example.com:8443/a/b", "https://api.example.com:8443/a/b"},
      {"https://api.example.com/a%2Fb/", "https://api.example.com/a%2Fb"},
      {"https://10.0.0.1:9/", "https://10.0.0.1:9"},
  };
  for (const auto& c : cases) {
    // FullyEncoded keeps escapes in the compared text, so a decoded %2F would show up as a
    // difference.
    EXPECT_EQ(endpointPrefix(QString::fromUtf8(c.text)).toString(QUrl::FullyEncoded),
              QString::fromUtf8(c.prefix))
        << c.text;
    // The overload for JSON values has to give the same result as the one for text.
    EXPECT_EQ(endpointPrefix(json(c.text)).toString(QUrl::FullyEncoded),
              QString::fromUtf8(c.prefix))
        << c.text;
  }
}

TEST(EndpointPrefix, RefusesEverythingElse) {
  // A bare "?" counts as a query even with nothing after it. The other refusals cover a different
  // scheme, a missing host, user information, a fragment, a port above 65535 and a space in the
  // host.
  for (const char* text :
       {"http://api.example.com", "ftp://api.example.com", "https://", "https:///path",
        "https://user@api.example.com", "https://user:pw@api.example.com",
        "https://api.example.com/?q=1", "https://api.example.com?", "https://api.example.com/#x",
        "api.example.com", "", "https://api.example.com:99999", "https://exa mple.com"}) {
    EXPECT_EQ(failureMessageOf<FormatFailure>([&] { endpointPrefix(QString::fromUtf8(text)); }),
              kNotAPrefix)
        << text;
  }
  // A value that is not a string gives the same FormatFailure, so callers need not handle the JSON
  // library's type errors.
  for (const auto& value : {json(nullptr), json(1), json::array({"https://a.example"}),
                            json::object({{"url", "https://a.example"}}), json(true)}) {
    EXPECT_EQ(failureMessageOf<FormatFailure>([&] { endpointPrefix(value); }), kNotAPrefix)
        << value.dump();
  }
}

TEST(EndpointConfig, ReadsTheMapAndWritesItBack) {
  const auto config = EndpointConfig::fromJson(json::parse(
      R"({"s": 12, "a": ["https://a.example/api/", "https://b.example:8443"], "e": 1900000000})"));
  EXPECT_EQ(config.serial(), 12);
  // An assertion, because the lines below index the list.
  ASSERT_EQ(config.prefixes().size(), 2);
  EXPECT_EQ(config.prefixes()[0], QUrl(QStringLiteral("https://a.example/api")));
  EXPECT_EQ(config.prefixes()[1], QUrl(QStringLiteral("https://b.example:8443")));
  ASSERT_TRUE(config.expiresAt());
  // "e" counts seconds while QDateTime is compared in milliseconds, hence the factor of 1000.
  EXPECT_EQ(config.expiresAt()->toMSecsSinceEpoch(), 1900000000000);
  EXPECT_EQ(config.toJson().dump(),
            R"({"s":12,"a":["https://a.example/api","https://b.example:8443"],"e":1900000000})");

  // Absent and null expiries are no expiry, and "e" is then not written; the extremes of "s" fit.
  for (const char* text :
       {R"({"a": ["https://a.example"], "s": -9223372036854775808})",
        R"({"s": -9223372036854775808, "a": ["https://a.example"], "e": null})"}) {
    const auto open = EndpointConfig::fromJson(json::parse(text));
    EXPECT_EQ(open.serial(), std::numeric_limits<qint64>::min());
    EXPECT_FALSE(open.expiresAt());
    // The first text has "a" before "s", yet the output starts with "s": toJson sets the order,
    // not the input.
    EXPECT_EQ(open.toJson().dump(), R"({"s":-9223372036854775808,"a":["https://a.example"]})");
  }
  EXPECT_EQ(EndpointConfig::fromJson(
                json::parse(R"({"s": 9223372036854775807, "a": ["https://a.example"]})"))
                .serial(),
            std::numeric_limits<qint64>::max());
}

TEST(EndpointConfig, PersistedFormRoundTrips) {
  // An expiry before 1970 is a negative number of seconds and has to survive the round trip too.
  const EndpointConfig config(
      5, {QUrl(QStringLiteral("https://a.example/x")), QUrl(QStringLiteral("https://b.example"))},
      QDateTime::fromSecsSinceEpoch(-30));
  const auto back = EndpointConfig::fromJson(json::parse(config.toJson().dump()));
  EXPECT_EQ(back.serial(), 5);
  EXPECT_TRUE(back.samePrefixes(config));
  EXPECT_EQ(back.expiresAt(), config.expiresAt());
  // A moment between whole seconds is written rounded down.
  const EndpointConfig between(1, {QUrl(QStringLiteral("https://a.example"))},
                               QDateTime::fromMSecsSinceEpoch(-1500));
  // -1500 ms is -1.5 seconds. Rounding down gives -2 where cutting off the fraction would give -1,
  // so the written expiry is never later than the real one.
  EXPECT_EQ(between.toJson()["e"], -2);
}

TEST(EndpointConfig, RefusesWrongShapes) {
  // Numbers have to be integers that fit. An "s" of 9223372036854775808 is one above the largest
  // qint64. An "e" must also fit once turned into milliseconds: 9223372036854776 times 1000 is
  // 9223372036854776000, just past the limit, and the negative case passes the lower one.
  // 18446744073709551615 would become -1 if it were cast to a signed type, so it has to be refused
  // before any conversion.
  const struct {
    const char* text;
    QString message;
  } cases[] = {
      {R"([1])", kBadConfig},
      {R"("s")", kBadConfig},
      {R"({"a": ["https://a.example"]})", kBadConfig},
      {R"({"s": "1", "a": ["https://a.example"]})", kBadConfig},
      {R"({"s": 1.5, "a": ["https://a.example"]})", kBadConfig},
      {R"({"s": 9223372036854775808, "a": ["https://a.example"]})", kBadConfig},
      {R"({"s": 1})", kBadConfig},
      {R"({"s": 1, "a": []})", kBadConfig},
      {R"({"s": 1, "a": "https://a.example"})", kBadConfig},
      {R"({"s": 1, "a": ["https://a.example"], "e": "1900000000"})", kBadConfig},
      {R"({"s": 1, "a": ["https://a.example"], "e": 1.5})", kBadConfig},
      {R"({"s": 1, "a": ["https://a.example"], "e": 9223372036854775807})", kBadConfig},
      {R"({"s": 1, "a": ["https://a.example"], "e": 9223372036854776})", kBadConfig},
      {R"({"s": 1, "a": ["https://a.example"], "e": -9223372036854776})", kBadConfig},
      {R"({"s": 1, "a": ["https://a.example"], "e": 18446744073709551615})", kBadConfig},
      {R"({"s": 1, "a": ["https://a.example", 7]})", kNotAPrefix},
      {R"({"s": 1, "a": ["http://a.example"]})", kNotAPrefix},
      {R"({"s": 1, "a": [null]})", kNotAPrefix},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        failureMessageOf<FormatFailure>([&] { EndpointConfig::fromJson(json::parse(c.text)); }),
        c.message)
        << c.text;
  }
}

TEST(EndpointConfig, ExpiresOnlyAfterItsMoment) {
  const auto moment = QDateTime::fromSecsSinceEpoch(1900000000);
  const EndpointConfig dated(1, {QUrl(QStringLiteral("https://a.example"))}, moment);
  EXPECT_FALSE(dated.expired(moment.addMSecs(-1)));
  // The moment itself still counts as valid; one millisecond later does not.
  EXPECT_FALSE(dated.expired(moment));
  EXPECT_TRUE(dated.expired(moment.addMSecs(1)));
  const EndpointConfig undated(1, {QUrl(QStringLiteral("https://a.example"))}, std::nullopt);
  EXPECT_FALSE(undated.expired(QDateTime::fromSecsSinceEpoch(4000000000)));
}

TEST(EndpointConfig, ComparesPrefixesInOrderByText) {
  const QUrl a(QStringLiteral("https://a.example")), b(QStringLiteral("https://b.example"));
  const EndpointConfig ab(1, {a, b}, std::nullopt);
  // Serial and expiry differ here and do not take part in the comparison.
  EXPECT_TRUE(ab.samePrefixes(EndpointConfig(9, {a, b}, QDateTime::currentDateTime())));
  // Reading from JSON drops the trailing slash, so the texts are equal by the time they are
  // compared.
  EXPECT_TRUE(ab.samePrefixes(EndpointConfig::fromJson(
      json::parse(R"({"s": 2, "a": ["https://a.example/", "https://b.example"]})"))));
  // The same prefixes in another order are a different list.
  EXPECT_FALSE(ab.samePrefixes(EndpointConfig(1, {b, a}, std::nullopt)));
  // A list that matches but is shorter is different too.
  EXPECT_FALSE(ab.samePrefixes(EndpointConfig(1, {a}, std::nullopt)));
  EXPECT_FALSE(ab.samePrefixes(
      EndpointConfig(1, {a, QUrl(QStringLiteral("https://b.example/x"))}, std::nullopt)));
}

// --- DNS ------------------------------------------------------------------------------------

QByteArray hex(const char* text) {
  // QByteArray::fromHex skips characters that are not hexadecimal digits, so a typing mistake in
  // these texts shortens the message instead of failing.
  return QByteArray::fromHex(text);
}

// Means the response is refused as a whole, for an incomplete header or a response code other than
// zero; kDnsTruncated means the message ends inside a part that its counts or lengths promise.
const QString kDnsError = QStringLiteral("DNS 响应错误");
const QString kDnsTruncated = QStringLiteral("DNS 响应被截断");

TEST(DnsTxt, QueryAsksRecursivelyForTxt) {
  // The header has identifier 0, the recursion-desired flag and one question. Each label follows
  // its length, 9, 7 and 4, and a zero byte ends the name before type 16 (TXT) and class 1 (IN).
  // The literals are split because "\x09e" would read the 'e' as another hexadecimal digit.
  EXPECT_EQ(buildTxtQuery(QStringLiteral("endpoints.tervane.test")),
            hex("000001000001000000000000") +
                "\x09"
                "endpoints"
                "\x07"
                "tervane"
                "\x04"
                "test" +
                hex("0000100001"));
  // The name goes out as plain UTF-8 and lengths count bytes: "bü" is 62 c3 bc, so its length byte
  // is 3.
  EXPECT_EQ(buildTxtQuery(QStringLiteral("bü.de")).toHex(),
            QByteArray("000001000001000000000000") + "0362c3bc02646500" + "00100001");
  // The bits of fb ff 00 split into 62, 63, 60 and 0, which are '-', '_', '8' and 'A' in the
  // URL-safe alphabet. Two bytes leave three characters, with the '=' left out.
  EXPECT_EQ(base64UrlNoPadding(hex("fbff00")), QStringLiteral("-_8A"));
  EXPECT_EQ(base64UrlNoPadding(hex("fbff")), QStringLiteral("-_8"));
  EXPECT_EQ(base64UrlNoPadding(buildTxtQuery(QStringLiteral("a.b"))),
            QStringLiteral("AAABAAABAAAAAAAAAWEBYgAAEAAB"));
}

// A response written by the sandbox service's DNS code: a 300-byte TXT text in two
// character-strings, an A record, then a UTF-8 TXT text; answer names are compression pointers.
QByteArray sandboxResponse() {
  // c00c points to offset 12, where the question's name starts right after the header. The first
  // answer's data length is 0x0132, or 306: a length byte and 255 bytes, then a length byte and
  // 49. The 251 and 49 'x' make up the 300 that follow "tv1.".
  return hex("00008180000100030000000009656e64706f696e74730774657276616e650474657374000010"
             "0001c00c001000010000003c0132ff7476312e") +
         QByteArray(251, 'x') + hex("31") + QByteArray(49, 'x') +
         hex("c00c000100010000003c00040a000001c00c001000010000003c000706e585b6e4bb96");
}

TEST(DnsTxt, ReadsTxtAnswersInOrderAndSkipsOthers) {
  // The A record leaves no entry of its own, not even an empty one.
  EXPECT_EQ(parseTxtAnswers(sandboxResponse()),
            (QStringList{QStringLiteral("tv1.") + QString(300, u'x'), QStringLiteral("其他")}));
}

// Header with the given counts (identifier and flags as a server may set them), then the parts.
QByteArray message(int questions, int answers, const QByteArray& body, char flagsLow = '\x80') {
  // The counts are independent of the body, so a test can announce more questions or answers than
  // it supplies. They are two bytes each, high byte first; the authority and additional counts are
  // zero. The low four bits of flagsLow are the response code, so the default 0x80 means no error.
  QByteArray header = hex("beef81");
  header += flagsLow;
  header += static_cast<char>(questions >> 8);
  header += static_cast<char>(questions);
  header += static_cast<char>(answers >> 8);
  header += static_cast<char>(answers);
  return header + hex("00000000") + body;
}

const QByteArray kQuestion =
    hex("0161026e6f000010"
        "0001");  // a.no TXT IN
// Builds one resource record: name, type, class IN with a lifetime of 3600 seconds, then the data
// after its two-byte length. The length is taken from data, so a cut record is made by shortening
// the result.
QByteArray answer(const QByteArray& name, int type, const QByteArray& data) {
  QByteArray record = name;
  record += static_cast<char>(type >> 8);
  record += static_cast<char>(type);
  record += hex("000100000e10");
  record += static_cast<char>(data.size() >> 8);
  record += static_cast<char>(data.size());
  return record + data;
}

TEST(DnsTxt, JoinsStringsAndReplacesMalformedUtf8) {
  const QByteArray pointer = hex("c00c");
  const QByteArray fullName = hex("0161026e6f00");
  // The first answer has three strings, the last one empty, which join to "tv1.a". Type 28 is
  // skipped. The byte ff is not valid UTF-8 and is replaced. A TXT record without data still
  // counts, as an empty text.
  const auto body = kQuestion +
                    answer(pointer, 16, hex("03") + "tv1" + hex("02") + ".a" + hex("00")) +
                    answer(fullName, 28, QByteArray(16, '\0')) +
                    answer(fullName, 16,
                           hex("03") +
                               "a\xff"
                               "b") +
                    answer(pointer, 16, {});
  EXPECT_EQ(parseTxtAnswers(message(1, 4, body)),
            (QStringList{QStringLiteral("tv1.a"), QStringLiteral("a\uFFFDb"), QString()}));
  // Flags other than the response code are not examined; without answers the list is empty.
  EXPECT_EQ(parseTxtAnswers(message(1, 0, kQuestion, '\xf0')), QStringList());
  EXPECT_EQ(parseTxtAnswers(message(0, 0, {})), QStringList());
}

TEST(DnsTxt, RefusesShortHeadersAndErrorCodes) {
  EXPECT_EQ(failureMessageOf<FormatFailure>([] { parseTxtAnswers(QByteArray()); }), kDnsError);
  // Eleven bytes, one short of the 12-byte header.
  EXPECT_EQ(failureMessageOf<FormatFailure>([] { parseTxtAnswers(hex("0000818000010000000000")); }),
            kDnsError);
  // Response codes 3, 1, 2 and 15; the upper four bits differ and have no influence.
  for (const char low : {'\x83', '\x81', '\x02', '\x8f'}) {
    EXPECT_EQ(
        failureMessageOf<FormatFailure>([&] { parseTxtAnswers(message(1, 0, kQuestion, low)); }),
        kDnsError)
        << int(low);
  }
}

TEST(DnsTxt, MessagesEndingInsideAPartAreTruncated) {
  // 14 bytes: 2 for the pointer, 10 for type, class, lifetime and length, 2 for the data. Its
  // first 8 bytes therefore end in the middle of the lifetime.
  const auto txt = answer(hex("c00c"), 16, hex("0178"));
  const auto a = answer(hex("c00c"), 1, hex("0a000001"));
  // Each message stops at a different place, so the parser has to check the remaining length
  // before every read. In "question name" a label of 2 has one byte left, and in "question fields"
  // the class is missing. In the last case the record's data is complete at 3 bytes, but the
  // string inside claims 5.
  const struct {
    const char* what;
    QByteArray message;
  } cases[] = {
      {"question name", message(1, 0, hex("0161026e"))},
      {"question label without end", message(1, 0, hex("0161"))},
      {"question fields", message(1, 0, hex("0161026e6f000010"))},
      {"missing question", message(2, 0, kQuestion)},
      {"missing answer", message(1, 2, kQuestion + txt)},
      {"pointer cut", message(1, 1, kQuestion + hex("c0"))},
      {"answer fields", message(1, 1, kQuestion + txt.first(8))},
      {"TXT data", message(1, 1, kQuestion + txt.chopped(1))},
      // The data length is checked before the type says the answer would be skipped.
      {"other type's data", message(1, 1, kQuestion + a.chopped(1))},
      {"string past its record",
       message(1, 1, kQuestion + answer(hex("c00c"), 16, hex("05") + "ab"))},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failureMessageOf<FormatFailure>([&] { parseTxtAnswers(c.message); }), kDnsTruncated)
        << c.what;
  }
}

}  // namespace
}  // namespace tervane::app
