// Checking a downloaded installer against its detached signature before it
// is ever started.
#ifndef INSTALLER_SIGNATURE_H
#define INSTALLER_SIGNATURE_H

#include <QByteArray>
#include <QString>

struct SignatureCheck {
    bool passed = false;
    QString reason; // for the user, when the check did not pass
};

// Verifies the raw signature in signatureFile over the bytes of file with
// the PEM public key: Ed25519 and Ed448 keys sign the file itself, RSA and
// EC keys its SHA-256 digest (as "openssl dgst -sha256 -sign" makes).
SignatureCheck checkInstallerSignature(const QString& file, const QString& signatureFile,
                                       const QByteArray& publicKeyPem);

#endif
