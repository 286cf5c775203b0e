/*
 * Decodes Ed25519 keys and checks signatures through OpenSSL, with one strict base64 step for
 * both. Malformed input, an OpenSSL error and a mismatch all end in the same false, so callers
 * cannot tell them apart.
 */
#include "platform/updates/FeedSignature.h"

#include <openssl/evp.h>

#include <memory>

namespace qf {

namespace {

std::optional<QByteArray> strictBase64(const QByteArray& text)
{
    // Without this flag Qt skips invalid characters and decodes the rest; with it, one bad
    // character refuses the whole text.
    const auto decoded = QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

struct PKeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

}  // namespace

std::optional<QByteArray> decodeEd25519PublicKey(const QString& base64)
{
    const std::optional<QByteArray> key = strictBase64(base64.toLatin1());
    if (!key || key->size() != 32)
        return std::nullopt;
    return key;
}

bool verifyEd25519Signature(const QByteArray& message, const QByteArray& signatureText, const QByteArray& publicKey)
{
    const std::optional<QByteArray> signature = strictBase64(signatureText);
    // The key's length is passed below as a literal 32, so a shorter array must be turned away
    // before OpenSSL reads it.
    if (!signature || signature->size() != 64 || publicKey.size() != 32)
        return false;
    const std::unique_ptr<EVP_PKEY, PKeyFree> key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(publicKey.constData()), 32));
    const std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!key || !ctx)
        return false;
    // The digest stays null because Ed25519 does its own hashing and OpenSSL accepts no other
    // here.
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // The result can be 0 or negative on failure, so only exactly 1 counts as verified.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature->constData()),
                            static_cast<std::size_t>(signature->size()),
                            reinterpret_cast<const unsigned char*>(message.constData()),
                            static_cast<std::size_t>(message.size()))
           == 1;
}

}  // namespace qf
