// Authenticated encryption of one value with AES-256-GCM. A sealed value is
// "TVS1" | 12-byte nonce | ciphertext | 16-byte tag; the header and the caller's purpose (the name
// the value is kept under) are authenticated with it, so a value moved to another name, cut short
// or changed in any byte does not open.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace tervane::app::sealing {

inline constexpr qsizetype kKeySize = 32;

// A fresh random key. Throws StateFailure when the system has no randomness to give.
QByteArray newKey();

// Encrypts under a fresh random nonce, so sealing one text twice gives two different results.
// Throws StateFailure for a key that is not kKeySize bytes or when the cipher fails.
QByteArray seal(const QByteArray& key, QByteArrayView purpose, QByteArrayView plain);

// The text sealed under this key and purpose. Throws FormatFailure when the value does not
// authenticate (damaged, altered, another key or purpose), StateFailure for a key of the wrong
// size or when the cipher fails.
QByteArray open(const QByteArray& key, QByteArrayView purpose, QByteArrayView sealed);

}  // namespace tervane::app::sealing
