#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Sample files for trying the programs, minted afresh with the crypto library: a chain of
// three certificates (root, intermediate, leaf with an alternative name) on P-256 keys, the
// leaf alone in DER, the root alone, the chain as a PKCS#7 bundle, the leaf with its private
// key, an expired self-signed SHA-1 certificate on an RSA-1024 key, and an RSA-2048 key in its
// traditional form. Validity dates are relative to now.
namespace cert::platform {

struct SampleFile {
    QString name;
    QByteArray bytes;
    bool privateKey = false;  // holds a private key: to be readable by its owner alone
};

// The files in a fixed order; empty, with a one-line reason in error, when minting failed.
QList<SampleFile> mintSampleFiles(QString* error);

}  // namespace cert::platform
