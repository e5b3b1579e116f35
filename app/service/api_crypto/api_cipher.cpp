#include "service/api_crypto/api_cipher.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <QCryptographicHash>
#include <array>
#include <memory>

#include "core/built_in_settings.h"
#include "core/failures.h"
#include "core/openssl_handles.h"

namespace tervane::app {

namespace {

// All 62 characters are ASCII, so a key of 16 characters is also 16 bytes in UTF-8, the size
// aesKey demands.
constexpr QByteArrayView kAlphabet(
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
constexpr int kKeyLength = 16;
constexpr qsizetype kAesBlock = 16;
constexpr unsigned kPublicExponent = 65537;

using namespace openssl;

[[noreturn]] void keyEncryptionFailed() {
  throw StateFailure(QStringLiteral("无法加密请求密钥"));
}

// Builds an OpenSSL key from the bare modulus and the fixed exponent. The builder only refers to
// `n` and `e` until OSSL_PARAM_BLD_to_param copies them, so both must live until that call.
PkeyPtr servicePublicKey(const QByteArray& modulus) {
  BignumPtr n(BN_bin2bn(bytes(modulus), static_cast<int>(modulus.size()), nullptr));
  BignumPtr e(BN_new());
  ParamBuildPtr build(OSSL_PARAM_BLD_new());
  if (!n || !e || !build || BN_set_word(e.get(), kPublicExponent) != 1 ||
      OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1) {
    keyEncryptionFailed();
  }
  ParamsPtr params(OSSL_PARAM_BLD_to_param(build.get()));
  PkeyContextPtr context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* key = nullptr;
  if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
      EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
    keyEncryptionFailed();
  }
  return PkeyPtr(key);
}

// AES-128-CBC with PKCS #7 padding over the whole input. Returns nothing when the cipher refuses
// (on decryption: a length that is not whole blocks, or bad padding).
std::optional<QByteArray> runAes(QByteArrayView key, QByteArrayView iv, QByteArrayView input,
                                 bool encrypt) {
  CipherContextPtr context(EVP_CIPHER_CTX_new());
  if (!context || EVP_CipherInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, bytes(key),
                                    bytes(iv), encrypt ? 1 : 0) != 1) {
    return std::nullopt;
  }
  // Padding adds 1 to 16 bytes, so one spare block is enough: 20 bytes of input become 32, and 32
  // become 48.
  QByteArray output(input.size() + kAesBlock, '\0');
  auto* out = reinterpret_cast<unsigned char*>(output.data());
  int written = 0;
  // Empty input skips the update but still reaches the final step: encryption then gives one block
  // of padding, decryption fails for want of a block.
  if (!input.isEmpty() && EVP_CipherUpdate(context.get(), out, &written, bytes(input),
                                           static_cast<int>(input.size())) != 1) {
    return std::nullopt;
  }
  int finalWritten = 0;
  // The final step continues where the update stopped. When decrypting 32 bytes, the update writes
  // 16 and holds the last block back until its padding is checked, so the final step adds 0 to 15.
  if (EVP_CipherFinal_ex(context.get(), out + written, &finalWritten) != 1) return std::nullopt;
  output.resize(written + finalWritten);
  return output;
}

[[noreturn]] void badIv() {
  throw StateFailure(QStringLiteral("接口加密配置无效"));
}

// Counts UTF-8 bytes, not characters, so 16 characters with one non-ASCII letter among them are
// refused. The check matters because runAes passes OpenSSL a bare pointer, from which it reads 16
// bytes.
QByteArray aesKey(const QString& key) {
  auto bytes = key.toUtf8();
  if (bytes.size() != kAesBlock) throw StateFailure(QStringLiteral("请求密钥无效"));
  return bytes;
}

}  // namespace

ApiCipher::Keys ApiCipher::Keys::builtIn() {
  return Keys{QByteArray::fromHex(settings::kServiceRsaModulusHex), QByteArray(settings::kBodyIv)};
}

ApiCipher::ApiCipher(Keys keys) : keys_(std::move(keys)) {}

QString ApiCipher::newKey() const {
  // Bytes of 248 and above are dropped, so every character is equally likely (248 = 4 * 62).
  constexpr int kUsable = 256 - 256 % static_cast<int>(kAlphabet.size());
  QString key;
  key.reserve(kKeyLength);
  std::array<unsigned char, 32> random{};
  // Draws again when a batch of 32 random bytes leaves fewer than 16 usable ones.
  while (key.size() < kKeyLength) {
    if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) {
      throw StateFailure(QStringLiteral("无法生成请求密钥"));
    }
    for (const auto value : random) {
      if (key.size() == kKeyLength) break;
      // The remainder picks the character: 0 and 62 both give 'A', 61 and 247 both give '9' (247 =
      // 3 * 62 + 61).
      if (value < kUsable) key += QLatin1Char(kAlphabet[value % kAlphabet.size()]);
    }
  }
  return key;
}

QString ApiCipher::encryptKey(const QString& key) const {
  const auto publicKey = servicePublicKey(keys_.rsaModulus);
  PkeyContextPtr context(EVP_PKEY_CTX_new_from_pkey(nullptr, publicKey.get(), nullptr));
  const auto plain = key.toUtf8();
  size_t length = 0;
  // With a null output, EVP_PKEY_encrypt only reports the buffer size needed. The second call
  // encrypts and sets `length` to the bytes written, hence the resize after it.
  if (!context || EVP_PKEY_encrypt_init(context.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_encrypt(context.get(), nullptr, &length, bytes(plain),
                       static_cast<size_t>(plain.size())) != 1) {
    keyEncryptionFailed();
  }
  QByteArray encrypted(static_cast<qsizetype>(length), '\0');
  if (EVP_PKEY_encrypt(context.get(), reinterpret_cast<unsigned char*>(encrypted.data()), &length,
                       bytes(plain), static_cast<size_t>(plain.size())) != 1) {
    keyEncryptionFailed();
  }
  encrypted.resize(static_cast<qsizetype>(length));
  return QString::fromLatin1(encrypted.toBase64());
}

// For example "ab", "5" and "K" are hashed as "ab_5_K". The timestamp must be the very text sent
// beside the digest.
QString ApiCipher::sign(const QString& deviceId, const QString& timestamp, const QString& key) {
  const QString joined = deviceId + u'_' + timestamp + u'_' + key;
  return QString::fromLatin1(
      QCryptographicHash::hash(joined.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString ApiCipher::encryptBody(QByteArrayView body, const QString& key) const {
  // As with the key, runAes hands over the IV without its length, so a size other than 16 has to
  // be stopped here.
  if (keys_.bodyIv.size() != kAesBlock) badIv();
  const auto encrypted = runAes(aesKey(key), keys_.bodyIv, body, true);
  if (!encrypted) throw StateFailure(QStringLiteral("无法加密请求内容"));
  return QString::fromLatin1(encrypted->toBase64());
}

QByteArray ApiCipher::decryptBody(QByteArrayView text, const QString& key) const {
  if (keys_.bodyIv.size() != kAesBlock) badIv();
  // Checked before the text is decoded, so an unusable key is reported as StateFailure and not
  // blamed on the answer.
  const auto cipherKey = aesKey(key);
  // By default Qt skips characters outside the base64 alphabet; this option makes them an error.
  // Trimming comes first because a trailing line break would count as one.
  const auto decoded = QByteArray::fromBase64Encoding(text.trimmed().toByteArray(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) throw FormatFailure(QStringLiteral("接口响应不是有效的 Base64 文本"));
  auto plain = runAes(cipherKey, keys_.bodyIv, *decoded, false);
  if (!plain) throw FormatFailure(QStringLiteral("接口响应无法解密"));
  return *std::move(plain);
}

}  // namespace tervane::app
