#include "service/endpoints/endpoint_record.h"

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <algorithm>
#include <memory>

#include "core/built_in_settings.h"
#include "core/failures.h"
#include "core/openssl_handles.h"

namespace tervane::app {

namespace {

constexpr QByteArrayView kPrefix("tv1.");
// Used twice, at the head of the signed data and as GCM's additional data, without the dot of
// kPrefix. A change here makes existing records fail both checks.
constexpr QByteArrayView kAssociatedData("tv1");
constexpr qsizetype kNonceSize = 12;
constexpr qsizetype kTagSize = 16;
constexpr qsizetype kHalfSignatureSize = 32;
constexpr qsizetype kSignatureSize = 2 * kHalfSignatureSize;
// 12 + 16 + 64 = 92 bytes, a record with an empty ciphertext. The slicing in decodeEndpointRecord
// and decrypt relies on this floor.
constexpr qsizetype kMinimumSize = kNonceSize + kTagSize + kSignatureSize;
constexpr qsizetype kCoordinateSize = 32;
constexpr qsizetype kRecordKeySize = 32;

using namespace openssl;

[[noreturn]] void badSignature() {
  throw FormatFailure(QStringLiteral("接口配置签名无效"));
}

[[noreturn]] void undecryptable() {
  throw FormatFailure(QStringLiteral("接口配置无法解密"));
}

// The publisher's P-256 key from its coordinates, as an uncompressed point.
PkeyPtr publisherKey(const EndpointRecordKeys& keys) {
  if (keys.publisherX.size() != kCoordinateSize || keys.publisherY.size() != kCoordinateSize) {
    badSignature();
  }
  // The byte 4 marks the uncompressed form, giving 1 + 32 + 32 = 65 bytes. The builder holds only
  // a pointer to them until OSSL_PARAM_BLD_to_param copies them, so the array must live at least
  // that long.
  const QByteArray point = QByteArray(1, '\x04') + keys.publisherX + keys.publisherY;
  ParamBuildPtr build(OSSL_PARAM_BLD_new());
  if (!build ||
      OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) !=
          1 ||
      OSSL_PARAM_BLD_push_octet_string(build.get(), OSSL_PKEY_PARAM_PUB_KEY, point.constData(),
                                       static_cast<size_t>(point.size())) != 1) {
    badSignature();
  }
  ParamsPtr params(OSSL_PARAM_BLD_to_param(build.get()));
  PkeyContextPtr context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* key = nullptr;
  // A point that is not on the curve is refused here, so no record verifies against it.
  if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
      EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
    badSignature();
  }
  return PkeyPtr(key);
}

// The signature halves as the DER structure OpenSSL verifies.
QByteArray derSignature(QByteArrayView r, QByteArrayView s) {
  SignaturePtr signature(ECDSA_SIG_new());
  // Both halves are read as big-endian numbers, so leading zero bytes vanish and the DER length
  // varies from record to record.
  BIGNUM* rNumber = BN_bin2bn(bytes(r), static_cast<int>(r.size()), nullptr);
  BIGNUM* sNumber = BN_bin2bn(bytes(s), static_cast<int>(s.size()), nullptr);
  // On success the signature owns both numbers; on failure it owns neither and they are freed by
  // hand. BN_free accepts null, which covers a number that was not made.
  if (!signature || !rNumber || !sNumber ||
      ECDSA_SIG_set0(signature.get(), rNumber, sNumber) != 1) {
    BN_free(rNumber);
    BN_free(sNumber);
    badSignature();
  }
  unsigned char* der = nullptr;
  // Given a null der, OpenSSL allocates the buffer, so it is released with OPENSSL_free once its
  // bytes are copied.
  const int length = i2d_ECDSA_SIG(signature.get(), &der);
  if (length <= 0) badSignature();
  QByteArray result(reinterpret_cast<const char*>(der), length);
  OPENSSL_free(der);
  return result;
}

void verify(const EndpointRecordKeys& keys, QByteArrayView signedData, QByteArrayView r,
            QByteArrayView s) {
  const auto key = publisherKey(keys);
  const auto der = derSignature(r, s);
  DigestContextPtr context(EVP_MD_CTX_new());
  // Only 1 means a match; 0 is a mismatch and other values are errors, and both end as a bad
  // signature. EVP_DigestVerify hashes the data itself, so it takes the bytes and not a digest.
  if (!context ||
      EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
      EVP_DigestVerify(context.get(), bytes(der), static_cast<size_t>(der.size()),
                       bytes(signedData), static_cast<size_t>(signedData.size())) != 1) {
    badSignature();
  }
}

// Needs at least the 16 tag bytes in sealed, which the length check in decodeEndpointRecord
// ensures. Of 24 sealed bytes, the first 8 are ciphertext and the last 16 the tag.
QByteArray decrypt(const QByteArray& recordKey, QByteArrayView nonce, QByteArrayView sealed) {
  if (recordKey.size() != kRecordKeySize) undecryptable();
  const auto cipherText = sealed.first(sealed.size() - kTagSize);
  QByteArray tag = sealed.last(kTagSize).toByteArray();
  CipherContextPtr context(EVP_CIPHER_CTX_new());
  int ignored = 0;
  // The order matters: the cipher is chosen first, then the nonce length, and only then are key
  // and nonce loaded. The additional data goes in before any ciphertext, with a null output
  // because it yields no plaintext.
  if (!context ||
      EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()),
                          nullptr) != 1 ||
      EVP_DecryptInit_ex(context.get(), nullptr, nullptr, bytes(recordKey), bytes(nonce)) != 1 ||
      EVP_DecryptUpdate(context.get(), nullptr, &ignored, bytes(kAssociatedData),
                        static_cast<int>(kAssociatedData.size())) != 1) {
    undecryptable();
  }
  QByteArray plain(cipherText.size(), '\0');
  int written = 0;
  if (!cipherText.isEmpty() &&
      EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char*>(plain.data()), &written,
                        bytes(cipherText), static_cast<int>(cipherText.size())) != 1) {
    undecryptable();
  }
  int finalWritten = 0;
  // The final call compares the tag, so the tag must be set before it. Until it returns 1 the
  // bytes in plain are unauthenticated and must not leave this function.
  if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(plain.data()) + written,
                          &finalWritten) != 1) {
    undecryptable();
  }
  plain.resize(written + finalWritten);
  return plain;
}

// Base64url with the "=" fill restored; any other character or a wrong length fails.
QByteArray decodeBody(const QString& body) {
  const bool ascii =
      std::all_of(body.cbegin(), body.cend(), [](QChar c) { return c.unicode() < 0x80; });
  // A 92-byte record is 123 characters without fill, so one "=" brings it to 124.
  QByteArray text = body.toLatin1();
  while (text.size() % 4 != 0) text += '=';
  auto decoded = QByteArray::fromBase64Encoding(
      text, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
  if (!ascii || !decoded) throw FormatFailure(QStringLiteral("接口配置格式错误"));
  return *std::move(decoded);
}

}  // namespace

// Lengths are not checked here: publisherKey and decrypt refuse a coordinate or key that is not 32
// bytes when a record is decoded.
EndpointRecordKeys EndpointRecordKeys::builtIn() {
  EndpointRecordKeys keys;
  keys.publisherX = QByteArray::fromHex(settings::kPublisherKeyXHex);
  keys.publisherY = QByteArray::fromHex(settings::kPublisherKeyYHex);
  const auto tableA = QByteArray::fromHex(settings::kRecordKeyTableAHex);
  const auto tableB = QByteArray::fromHex(settings::kRecordKeyTableBHex);
  // Each key byte is the XOR of the two table bytes at its index; taking the shorter length keeps
  // the loop inside both tables.
  keys.recordKey.resize(std::min(tableA.size(), tableB.size()));
  for (qsizetype i = 0; i < keys.recordKey.size(); ++i) {
    keys.recordKey[i] = static_cast<char>(tableA[i] ^ tableB[i]);
  }
  return keys;
}

EndpointConfig decodeEndpointRecord(const QString& text, const EndpointRecordKeys& keys) {
  if (!text.startsWith(QLatin1StringView(kPrefix.data(), kPrefix.size()))) {
    throw FormatFailure(QStringLiteral("不是接口配置记录"));
  }
  const QByteArray record = decodeBody(text.sliced(kPrefix.size()));
  if (record.size() < kMinimumSize) throw FormatFailure(QStringLiteral("接口配置过短"));

  // These views point into record, which must stay alive and unchanged until decryption is done.
  // For 100 bytes, the nonce is 0 to 11, sealed 12 to 35, r 36 to 67 and s 68 to 99.
  const QByteArrayView whole(record);
  const auto nonce = whole.first(kNonceSize);
  const auto sealed = whole.sliced(kNonceSize, whole.size() - kNonceSize - kSignatureSize);
  const auto r = whole.sliced(whole.size() - kSignatureSize, kHalfSignatureSize);
  const auto s = whole.last(kHalfSignatureSize);

  // Nothing is decrypted before the publisher's signature holds.
  const QByteArray signedData =
      kAssociatedData.toByteArray() + nonce.toByteArray() + sealed.toByteArray();
  verify(keys, signedData, r, s);
  const QByteArray plain = decrypt(keys.recordKey, nonce, sealed);

  // With exceptions turned off, a parse error gives a discarded value, which is not an object and
  // so fails with the same message as a wrong shape.
  const auto map = nlohmann::json::parse(plain.cbegin(), plain.cend(), nullptr, false);
  if (!map.is_object()) throw FormatFailure(QStringLiteral("接口配置格式错误"));
  return EndpointConfig::fromJson(map);
}

}  // namespace tervane::app
