#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace qf {

// The raw 32-byte Ed25519 public key from its base64 text; absent for anything else.
std::optional<QByteArray> decodeEd25519PublicKey(const QString& base64);

// Whether `signatureText` (base64 of a 64-byte Ed25519 signature, surrounding white space
// allowed) signs exactly `message` with `publicKey` (raw 32 bytes).
bool verifyEd25519Signature(const QByteArray& message, const QByteArray& signatureText, const QByteArray& publicKey);

}  // namespace qf
