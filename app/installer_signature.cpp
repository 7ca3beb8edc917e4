/*
 * Decides whether a downloaded installer may be started, by checking a detached signature with
 * OpenSSL's EVP interface. The steps run in a fixed order: key text present, key parsed, signature
 * read, installer mapped, signature verified. The first step that fails ends the check with its
 * own translated reason, and only the last one leads to a passed result.
 */
#include "installer_signature.h"

#include <QCoreApplication>
#include <QFile>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace {

// A detached signature is a few hundred bytes; anything larger is no signature.
constexpr qint64 kMaxSignatureSize = 64 * 1024;

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Context = std::unique_ptr<EVP_MD_CTX, ContextFree>;

// why must be a literal marked with QT_TRANSLATE_NOOP under this same context; translate() finds
// no translation for an unmarked text and shows it in English.
SignatureCheck refused(const char* why) {
    return SignatureCheck{false, QCoreApplication::translate("InstallerSignature", why)};
}

// The BIO reads pem's own bytes without copying them, so pem must stay alive until the key is
// parsed. Text that is no PEM public key gives a null Key.
Key readPublicKey(const QByteArray& pem) {
    BIO* bio = BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size()));
    if (!bio)
        return nullptr;
    Key key(PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr));
    BIO_free(bio);
    return key;
}

bool readSignature(const QString& path, QByteArray* signature) {
    QFile file(path);
    // The size is tested before readAll(), so a huge file is never loaded; exactly 65536 bytes
    // still pass.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxSignatureSize)
        return false;
    *signature = file.readAll();
    return !signature->isEmpty();
}

bool verify(EVP_PKEY* key, const QByteArray& signature, const unsigned char* data, size_t size) {
    Context context(EVP_MD_CTX_new());
    if (!context)
        return false;
    const int id = EVP_PKEY_get_id(key);
    // Ed25519 and Ed448 do their own hashing, and OpenSSL refuses to start them with a digest
    // named, hence the null.
    const EVP_MD* digest = id == EVP_PKEY_ED25519 || id == EVP_PKEY_ED448 ? nullptr : EVP_sha256();
    if (EVP_DigestVerifyInit(context.get(), nullptr, digest, nullptr, key) != 1)
        return false;
    static const unsigned char empty = 0;
    return EVP_DigestVerify(context.get(),
                            reinterpret_cast<const unsigned char*>(signature.constData()),
                            static_cast<size_t>(signature.size()), size ? data : &empty, size) == 1;
}

} // namespace

SignatureCheck checkInstallerSignature(const QString& file, const QString& signatureFile,
                                       const QByteArray& publicKeyPem) {
    if (publicKeyPem.trimmed().isEmpty())
        return refused(QT_TRANSLATE_NOOP(
            "InstallerSignature",
            "The downloaded installer was not started: no public key for checking its "
            "signature is configured (setting \"Update/PublicKey\")."));
    Key key = readPublicKey(publicKeyPem);
    if (!key)
        return refused(
            QT_TRANSLATE_NOOP("InstallerSignature",
                              "The downloaded installer was not started: the configured public key "
                              "(setting \"Update/PublicKey\") cannot be read."));
    QByteArray signature;
    if (!readSignature(signatureFile, &signature))
        return refused(QT_TRANSLATE_NOOP(
            "InstallerSignature",
            "The downloaded installer was not started: its signature is missing or "
            "cannot be read."));
    QFile installer(file);
    if (!installer.open(QIODevice::ReadOnly))
        return refused(QT_TRANSLATE_NOOP(
            "InstallerSignature",
            "The downloaded installer was not started: the file cannot be read."));
    const qint64 size = installer.size();
    // An empty file cannot be mapped, so null is an error only when size is above 0. The mapping
    // lasts while installer exists, which covers verify().
    const uchar* data = size > 0 ? installer.map(0, size) : nullptr;
    if (size > 0 && !data)
        return refused(QT_TRANSLATE_NOOP(
            "InstallerSignature",
            "The downloaded installer was not started: the file cannot be read."));
    if (!verify(key.get(), signature, data, static_cast<size_t>(size)))
        return refused(QT_TRANSLATE_NOOP(
            "InstallerSignature",
            "The downloaded installer was not started: its signature does not match, "
            "so the file may have been altered."));
    return SignatureCheck{true, QString()};
}
