/*
 * Encrypts and decrypts byte strings through OpenSSL's EVP interface, keeping no state between
 * calls. Both directions start in startCipher, which loads key and nonce and feeds in the
 * associated data before any text; seal then appends the tag, and open compares it before handing
 * out the text. Input that has the wrong shape or does not authenticate gives FormatFailure, other
 * trouble StateFailure.
 */
#include "core/secure_storage/sealed_box.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <limits>
#include <memory>

#include "core/failures.h"

namespace tervane::app::sealing {
namespace {

constexpr QByteArrayView kHeader("TVS1");
// Both sizes are part of the stored layout. With the 4 header bytes they add 32 bytes to each
// value, and changing either makes existing values unreadable.
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

[[noreturn]] void cipherFailed() {
  throw StateFailure(QStringLiteral("本地数据加密失败"));
}

const unsigned char* bytes(QByteArrayView view) {
  return reinterpret_cast<const unsigned char*>(view.data());
}

unsigned char* bytes(QByteArray& array) {
  return reinterpret_cast<unsigned char*>(array.data());
}

// EVP takes lengths as int, so a longer view is refused instead of being cut by the cast.
int length(QByteArrayView view) {
  if (view.size() > std::numeric_limits<int>::max()) cipherFailed();
  return static_cast<int>(view.size());
}

// Header and purpose, so that neither can be changed without the tag noticing.
QByteArray associatedData(QByteArrayView purpose) {
  return kHeader.toByteArray() + purpose.toByteArray();
}

CipherContext startCipher(const QByteArray& key, QByteArrayView nonce, bool encrypt,
                          QByteArrayView purpose) {
  if (key.size() != kKeySize) cipherFailed();
  CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  const auto aad = associatedData(purpose);
  int ignored = 0;
  // The first init only picks the cipher, because the nonce length has to be set before the second
  // one loads key and nonce. The null output pointer in the update marks its input as associated
  // data, which counts towards the tag but produces no output.
  if (!context ||
      EVP_CipherInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr,
                        encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_CipherInit_ex(context.get(), nullptr, nullptr, bytes(QByteArrayView(key)), bytes(nonce),
                        encrypt ? 1 : 0) != 1 ||
      EVP_CipherUpdate(context.get(), nullptr, &ignored, bytes(QByteArrayView(aad)), length(aad)) !=
          1) {
    cipherFailed();
  }
  return context;
}

}  // namespace

QByteArray newKey() {
  QByteArray key(kKeySize, '\0');
  if (RAND_bytes(bytes(key), static_cast<int>(key.size())) != 1) {
    throw StateFailure(QStringLiteral("无法生成本地加密密钥"));
  }
  return key;
}

QByteArray seal(const QByteArray& key, QByteArrayView purpose, QByteArrayView plain) {
  QByteArray nonce(kNonceSize, '\0');
  if (RAND_bytes(bytes(nonce), kNonceSize) != 1) cipherFailed();
  auto context = startCipher(key, nonce, true, purpose);

  // For 100 bytes of text the prefix is 16 and the buffer 132: ciphertext from offset 16, tag from
  // offset 116.
  QByteArray sealed = kHeader.toByteArray() + nonce;
  const auto prefix = sealed.size();
  sealed.resize(prefix + plain.size() + kTagSize);
  // Taken after the resize, which may move the buffer.
  auto* out = bytes(sealed) + prefix;
  int written = 0;
  int finalWritten = 0;
  // GCM adds no padding, so the ciphertext must be exactly as long as the text. The tag can be
  // fetched only after the final step.
  if ((!plain.isEmpty() &&
       EVP_CipherUpdate(context.get(), out, &written, bytes(plain), length(plain)) != 1) ||
      EVP_CipherFinal_ex(context.get(), out + written, &finalWritten) != 1 ||
      written + finalWritten != plain.size() ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, out + plain.size()) != 1) {
    cipherFailed();
  }
  return sealed;
}

QByteArray open(const QByteArray& key, QByteArrayView purpose, QByteArrayView sealed) {
  const auto damaged = [] { return FormatFailure(QStringLiteral("本地加密数据已损坏，无法读取")); };
  const qsizetype overhead = kHeader.size() + kNonceSize + kTagSize;
  // Exactly 32 bytes is still valid: that is a sealed empty text. The check also keeps the slices
  // below within bounds.
  if (sealed.size() < overhead || !sealed.startsWith(kHeader)) throw damaged();
  const auto nonce = sealed.sliced(kHeader.size(), kNonceSize);
  const auto cipherText = sealed.sliced(kHeader.size() + kNonceSize, sealed.size() - overhead);
  QByteArray tag = sealed.last(kTagSize).toByteArray();
  auto context = startCipher(key, nonce, false, purpose);

  QByteArray plain(cipherText.size(), '\0');
  int written = 0;
  int finalWritten = 0;
  if (!cipherText.isEmpty() && EVP_CipherUpdate(context.get(), bytes(plain), &written,
                                                bytes(cipherText), length(cipherText)) != 1) {
    cipherFailed();
  }
  if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1) {
    cipherFailed();
  }
  // Only the final step checks the tag; nothing decrypted leaves before it passed.
  if (EVP_CipherFinal_ex(context.get(), bytes(plain) + written, &finalWritten) != 1) {
    throw damaged();
  }
  plain.resize(written + finalWritten);
  return plain;
}

}  // namespace tervane::app::sealing
