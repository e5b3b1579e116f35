/*
 * Checks ApiCipher from both ends of the exchange: keys it makes or seals, a signature over
 * device, time and key, and bodies enciphered under such a key. A sealed key is opened with
 * OpenSSL and the sandbox's private key, so encryptKey is not judged by the class under test.
 * Signatures and bodies are compared with fixed results made outside the class, and round trips
 * then cover lengths the fixed pairs do not reach.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <QFile>
#include <QSet>
#include <memory>

#include "core/failures.h"
#include "service/api_crypto/api_cipher.h"
#include "support/failure_outcome.h"

namespace tervane::app {
namespace {

using testing::failureMessageOf;

const QString kAlphabet =
    QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");

// The service's side: the sandbox's private envelope key opens what encryptKey sealed.
QByteArray sandboxRsaDecrypt(const QByteArray& encrypted) {
  // A failure comes back as a marker text, so the comparison in the calling test fails and shows
  // what went wrong.
  QFile file(QStringLiteral(TERVANE_SOURCE_DIR "/sandbox/keys/envelope-rsa.pem"));
  if (!file.open(QIODevice::ReadOnly)) return "<no key file>";
  const auto pem = file.readAll();
  // The BIO reads from pem's own buffer without copying it, so pem has to outlive bio.
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())),
                                                &BIO_free);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
  // A key that did not parse gives a null context, which the condition below turns into the
  // failure marker.
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
      key ? EVP_PKEY_CTX_new(key.get(), nullptr) : nullptr, &EVP_PKEY_CTX_free);
  QByteArray plain(256, '\0');
  // Works in both directions: the room in plain goes in, the plaintext's size comes back and trims
  // the array below.
  size_t length = size_t(plain.size());
  // The padding can be set only after EVP_PKEY_decrypt_init, so the order of these calls matters.
  if (!context || EVP_PKEY_decrypt_init(context.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_decrypt(context.get(), reinterpret_cast<unsigned char*>(plain.data()), &length,
                       reinterpret_cast<const unsigned char*>(encrypted.constData()),
                       size_t(encrypted.size())) != 1) {
    return "<does not decrypt>";
  }
  plain.resize(qsizetype(length));
  return plain;
}

TEST(ApiCipher, KeysAreSixteenCharactersOfTheWholeAlphabet) {
  const ApiCipher cipher;
  QSet<QChar> seen;
  QSet<QString> keys;
  for (int i = 0; i < 2000; ++i) {
    const auto key = cipher.newKey();
    ASSERT_EQ(key.size(), 16);
    for (const auto c : key) {
      ASSERT_TRUE(kAlphabet.contains(c)) << key.toStdString();
      seen.insert(c);
    }
    keys.insert(key);
  }
  // 32,000 draws miss a character of 62 with a chance far below anything observable.
  EXPECT_EQ(seen.size(), 62);
  EXPECT_EQ(keys.size(), 2000);
}

TEST(ApiCipher, KeyIsSealedForTheServicesPrivateKey) {
  const ApiCipher cipher;
  const auto key = QStringLiteral("ABCDEFGHabcdefgh");
  const auto first = cipher.encryptKey(key);
  const auto second = cipher.encryptKey(key);
  // 172 characters with one '=' at the end stand for 128 bytes: 42 groups of three and two bytes
  // over, written as 43 groups of four characters.
  EXPECT_EQ(first.size(), 172);
  EXPECT_TRUE(first.endsWith(u'='));
  EXPECT_NE(first, second);  // fresh random padding each time
  EXPECT_EQ(sandboxRsaDecrypt(QByteArray::fromBase64(first.toLatin1())), key.toUtf8());
  EXPECT_EQ(sandboxRsaDecrypt(QByteArray::fromBase64(second.toLatin1())), key.toUtf8());
}

TEST(ApiCipher, SignIsTheMd5OfDeviceTimeAndKey) {
  // Digests from Python's hashlib over the same joined texts.
  EXPECT_EQ(ApiCipher::sign(QStringLiteral("device-7"), QStringLiteral("1700000000"),
                            QStringLiteral("ABCDEFGHabcdefgh")),
            QStringLiteral("17c479cf1db143cdb07addead1848267"));
  // A device outside ASCII makes the digest depend on how the text is turned into bytes.
  EXPECT_EQ(ApiCipher::sign(QStringLiteral("设备"), QStringLiteral("1"), QStringLiteral("k")),
            QStringLiteral("aee5c971e1eaf5bbc79f7ada99fc57d6"));
}

TEST(ApiCipher, BodiesMatchTheServicesCipher) {
  // Made by sandbox/service/vectors.py encrypt-body KEY TEXT with the sandbox's body IV.
  const ApiCipher cipher;
  // The first text is 10 bytes and fills up to one block of 16, or 24 characters of Base64. The
  // second is 76 bytes in UTF-8, padded to 80, or 108 characters.
  const struct {
    const char* key;
    const char* plain;
    const char* encrypted;
  } vectors[] = {
      {"ABCDEFGHabcdefgh", R"({"code":0})", "kGgj6s/EoXuOStiKAa2vJg=="},
      {"Zq7Xw2Lm9Pa4Rt0Y",
       R"({"phone":"13800000000","password":"pässwörd","note":"more than one block"})",
       "mfThCLHOdE7CsYusTZRt8AXW4MkTZoklCBoAZ9BGt7MAqE2HGJgw724eZcdkZ9G24l4a1yvOG/Dx+hkGN1GumEYHqZ"
       "GlGAhB7XAIG1IbJlo="},
  };
  for (const auto& v : vectors) {
    const auto key = QString::fromLatin1(v.key);
    EXPECT_EQ(cipher.encryptBody(QByteArray(v.plain), key), QString::fromLatin1(v.encrypted));
    EXPECT_EQ(cipher.decryptBody(QByteArray(v.encrypted), key), QByteArray(v.plain));
  }
}

TEST(ApiCipher, BodiesRoundTripAtEveryLength) {
  const ApiCipher cipher;
  const auto key = cipher.newKey();
  for (const int size : {0, 1, 15, 16, 17, 1000}) {
    QByteArray body(size, '\0');
    // Steps of 7 modulo 256 bring in zero bytes and bytes that are not valid UTF-8, so a long body
    // handled as text would not come back equal.
    for (int i = 0; i < size; ++i) body[i] = char(i * 7);
    const auto encrypted = cipher.encryptBody(body, key);
    // Padding is added even to whole blocks: 0 and 15 bytes give 16, 16 and 17 give 32, 1000 give
    // 1008.
    EXPECT_EQ(QByteArray::fromBase64(encrypted.toLatin1()).size(), (size / 16 + 1) * 16);
    EXPECT_EQ(cipher.decryptBody(encrypted.toLatin1(), key), body) << size;
    // Answers may come with white space around the text.
    EXPECT_EQ(cipher.decryptBody(" \r\n" + encrypted.toLatin1() + "\n", key), body) << size;
  }
}

TEST(ApiCipher, UnreadableBodiesAreFormatFailures) {
  const ApiCipher cipher;
  const auto key = QStringLiteral("ABCDEFGHabcdefgh");
  const auto good = QByteArray("kGgj6s/EoXuOStiKAa2vJg==");
  // White space inside the text and the URL-safe '_' are refused, although white space around the
  // text is accepted.
  const QString notBase64 = QStringLiteral("接口响应不是有效的 Base64 文本");
  // For text that is valid Base64 but whose bytes cannot be decrypted. The empty text belongs
  // here, being valid Base64 for no bytes, and so does the 20-character one, which gives 15 bytes.
  const QString undecryptable = QStringLiteral("接口响应无法解密");
  const struct {
    QByteArray text;
    QString key;
    QString message;
  } cases[] = {
      {"{\"code\":0}", key, notBase64},
      {"kGgj6s/EoX uOStiKAa2vJg==", key, notBase64},
      {"kGgj6s_EoXuOStiKAa2vJg==", key, notBase64},
      {"", key, undecryptable},
      {"AAAAAAAAAAAAAAAAAAAAAA==", key, undecryptable},  // padding bytes wrong
      {"kGgj6s/EoXuOStiKAa2v", key, undecryptable},      // not whole blocks
      {good, QStringLiteral("ABCDEFGHabcdefgi"), undecryptable},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failureMessageOf<FormatFailure>([&] { cipher.decryptBody(c.text, c.key); }),
              c.message)
        << c.text.toStdString();
  }
}

}  // namespace
}  // namespace tervane::app
