// Endpoint records: any text must give a configuration or a format failure. Random texts seldom
// get past the signature, so inputs whose first byte is odd are taken as the plaintext instead and
// sealed and signed here with a test key, which lets the fuzzer reach the JSON and configuration
// reading behind the signature.
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/failures.h"
#include "service/endpoints/endpoint_record.h"

namespace {

using tervane::app::EndpointRecordKeys;

// The pointer stays valid only while the array lives unchanged.
const unsigned char* bytes(const QByteArray& array) {
  return reinterpret_cast<const unsigned char*>(array.constData());
}

// Plays the publishing side with one generated key pair: what seal returns verifies and decrypts
// with the keys held here, and with no other set.
struct TestPublisher {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  EndpointRecordKeys keys;

  TestPublisher() {
    if (!key) __builtin_trap();
    keys.publisherX = coordinate(OSSL_PKEY_PARAM_EC_PUB_X);
    keys.publisherY = coordinate(OSSL_PKEY_PARAM_EC_PUB_Y);
    keys.recordKey = QByteArray(32, '\x5a');
  }

  QByteArray coordinate(const char* name) const {
    BIGNUM* number = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &number) != 1) __builtin_trap();
    QByteArray out(32, '\0');
    // Pads with leading zeros to the full 32 bytes, so a coordinate that happens to need only 31
    // still has the fixed width.
    BN_bn2binpad(number, reinterpret_cast<unsigned char*>(out.data()), 32);
    BN_free(number);
    return out;
  }

  // nonce | AES-256-GCM(plain) and tag | r | s, as the service seals a record.
  QByteArray seal(const QByteArray& plain) const {
    const QByteArray nonce(12, '\x07');
    // GCM keeps the length of the text, and the tag adds 16 bytes: 10 bytes of plaintext take 26.
    QByteArray sealed(plain.size() + 16, '\0');
    auto* context = EVP_CIPHER_CTX_new();
    int written = 0;
    int ignored = 0;
    EVP_EncryptInit_ex(context, EVP_aes_256_gcm(), nullptr, bytes(keys.recordKey), bytes(nonce));
    // A null output passes "tv1" as additional authenticated data: the tag covers it, but it adds
    // nothing to the ciphertext.
    EVP_EncryptUpdate(context, nullptr, &ignored, reinterpret_cast<const unsigned char*>("tv1"), 3);
    if (!plain.isEmpty()) {
      EVP_EncryptUpdate(context, reinterpret_cast<unsigned char*>(sealed.data()), &written,
                        bytes(plain), static_cast<int>(plain.size()));
    }
    // Writes no further bytes in GCM but completes the tag, so it must come before the tag is
    // read.
    EVP_EncryptFinal_ex(context, reinterpret_cast<unsigned char*>(sealed.data()) + written,
                        &ignored);
    EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, 16, sealed.data() + plain.size());
    EVP_CIPHER_CTX_free(context);

    // The signature covers the prefix, the nonce and the sealed bytes together.
    const QByteArray message = QByteArray("tv1") + nonce + sealed;
    auto* digest = EVP_MD_CTX_new();
    size_t length = 0;
    EVP_DigestSignInit(digest, nullptr, EVP_sha256(), nullptr, key);
    // The first call only asks for the largest possible size; the second sets the length really
    // used, which can be shorter, so the parsing below relies on that length and not on the
    // buffer's size.
    EVP_DigestSign(digest, nullptr, &length, bytes(message), static_cast<size_t>(message.size()));
    QByteArray der(static_cast<qsizetype>(length), '\0');
    EVP_DigestSign(digest, reinterpret_cast<unsigned char*>(der.data()), &length, bytes(message),
                   static_cast<size_t>(message.size()));
    EVP_MD_CTX_free(digest);
    const unsigned char* cursor = bytes(der);
    ECDSA_SIG* signature = d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(length));
    if (!signature) __builtin_trap();
    // The DER signature has variable length; the record holds r in bytes 0 to 31 and s in bytes 32
    // to 63.
    QByteArray halves(64, '\0');
    BN_bn2binpad(ECDSA_SIG_get0_r(signature), reinterpret_cast<unsigned char*>(halves.data()), 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(signature), reinterpret_cast<unsigned char*>(halves.data()) + 32,
                 32);
    ECDSA_SIG_free(signature);
    // For 10 bytes of plaintext this is 12 + 26 + 64 = 102 bytes. The prefix is signed but not
    // returned; the caller puts it before the encoded text.
    return nonce + sealed + halves;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // Built on the first non-empty input and reused, so key generation is not repeated for each one.
  static const TestPublisher publisher;
  const QByteArray rest(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
  // A first byte of 0x01 seals the remaining bytes, while 0x02 passes them on as the record text
  // itself. The keys given to the decoder follow the same choice.
  const bool plaintext = (data[0] & 1) != 0;
  const QString text =
      plaintext ? QStringLiteral("tv1.") +
                      QString::fromLatin1(publisher.seal(rest).toBase64(
                          QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
                : QString::fromUtf8(rest);
  try {
    const auto config = tervane::app::decodeEndpointRecord(
        text, plaintext ? publisher.keys : EndpointRecordKeys::builtIn());
    // A record that decodes must carry at least one prefix, so an empty list counts as a crash, as
    // does an exception of another type.
    if (config.prefixes().isEmpty()) __builtin_trap();
    (void)config.toJson().dump();
  } catch (const tervane::app::FormatFailure&) {
  }
  return 0;
}
