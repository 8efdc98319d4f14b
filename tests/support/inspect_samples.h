#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace testsupport {

// One file of every kind tessaly-inspect reports on, written to a folder: certificates in PEM
// and DER, a PKCS#7 bundle, containers that open, wait for a password or are refused, keys
// alone, empty and plain text files, a path that cannot be read, and a certificate whose names
// need JSON escaping.
struct InspectSample {
    QString name;       // the kind, for test row names
    QString path;       // the file to inspect (absent for the unreadable kind)
    QStringList extra;  // options this kind needs (the password for the protected container)
};

// Also writes "anchor.pem", the root of the samples' chain, for SSL_CERT_FILE.
QList<InspectSample> writeInspectSamples(const QString& dir);

}  // namespace testsupport
