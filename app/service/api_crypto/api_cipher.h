// The cryptography of the API envelope: a random request key per request, carried RSA-encrypted;
// bodies in AES-128-CBC under that key and the fixed body IV; an MD5 digest binding device, time
// and key.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace tervane::app {

class ApiCipher {
 public:
  struct Keys {
    QByteArray rsaModulus;  // service RSA public modulus, big-endian (exponent 65537)
    QByteArray bodyIv;      // 16 bytes

    // The build's modulus and body IV.
    static Keys builtIn();
  };

  explicit ApiCipher(Keys keys = Keys::builtIn());

  // 16 characters drawn uniformly from A-Z, a-z, 0-9 with the system's secure random source.
  // Throws StateFailure when that source fails.
  QString newKey() const;

  // Standard base64 of the RSA PKCS #1 v1.5 encryption of the key's UTF-8 bytes (172 characters
  // for the 1024-bit modulus). Throws StateFailure when the cipher fails.
  QString encryptKey(const QString& key) const;

  // Lowercase hex MD5 of "deviceId_timestamp_key" in UTF-8.
  static QString sign(const QString& deviceId, const QString& timestamp, const QString& key);

  // Standard base64 of AES-128-CBC with PKCS #7 padding; the key is the request key's 16 UTF-8
  // bytes, the IV the body IV. Throws StateFailure for a key that is not 16 bytes.
  QString encryptBody(QByteArrayView body, const QString& key) const;

  // The reverse of encryptBody, after removing white space around the text. Throws
  // FormatFailure when the text is not base64 or does not decrypt and unpad.
  QByteArray decryptBody(QByteArrayView text, const QString& key) const;

 private:
  Keys keys_;
};

}  // namespace tervane::app
