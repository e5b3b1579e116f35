// Endpoint records: the TXT texts in which the service publishes its endpoint configuration,
// "tv1." + base64url of nonce (12) | AES-256-GCM ciphertext and tag | r (32) | s (32), signed with
// ECDSA P-256 over "tv1" | nonce | ciphertext and tag.
#pragma once

#include <QByteArray>
#include <QString>

#include "service/endpoints/endpoint_config.h"

namespace tervane::app {

struct EndpointRecordKeys {
  QByteArray publisherX;  // P-256 public key coordinates, 32 bytes each, big-endian
  QByteArray publisherY;
  QByteArray recordKey;  // AES-256 key, 32 bytes

  // The build's publisher key, and the record key made from its two tables.
  static EndpointRecordKeys builtIn();
};

// The configuration inside one record. The signature is checked before anything is decrypted.
// Throws FormatFailure: "不是接口配置记录" (no "tv1." prefix), "接口配置格式错误" (not base64url,
// or a plaintext that is not a JSON object), "接口配置过短" (under 92 bytes), "接口配置签名无效"
// (also when the publisher key is not a P-256 point), "接口配置无法解密", or
// EndpointConfig::fromJson's failures.
EndpointConfig decodeEndpointRecord(const QString& text,
                                    const EndpointRecordKeys& keys = EndpointRecordKeys::builtIn());

}  // namespace tervane::app
