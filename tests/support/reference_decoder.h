#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// A second, independent reading of a certificate through the crypto library's own X.509
// accessors, in the display forms Tessaly uses, so tests can check our DER walk against it.
namespace testsupport {

struct ReferenceExtension {
    QString oid;
    bool critical = false;
};

struct ReferenceFields {
    QString subject;  // one-line form, for failure messages only
    // The names in the X.500 string form Tessaly writes (KEY=value joined by ", " and " + ",
    // quoted where needed), made from the library's parsed name entries.
    QString x500Subject;
    QString x500Issuer;
    QString serial;  // upper-case hex without separators, at least one byte
    QString sha1;    // upper-case hex pairs joined by ":"
    QString sha256;
    QDateTime notBefore;  // UTC
    QDateTime notAfter;
    QString signatureDigest;  // "SHA-256", "Ed25519", ... or the dotted OID
    QString keyAlgorithm;     // "RSA", "EC", "DSA", "Ed25519" or the dotted OID
    int keyBits = 0;
    QString curve;           // "P-256", ... or the dotted OID; empty for keys without a named curve
    QString subjectKeyId;    // upper-case hex without separators
    QString authorityKeyId;  // key identifier only
    QList<std::pair<QString, QString>> subjectAltNames;
    bool hasKeyUsage = false;
    QStringList keyUsage;
    bool hasExtKeyUsage = false;
    QStringList extKeyUsage;
    QStringList basicConstraints;
    QStringList aiaUrls;
    QList<ReferenceExtension> extensions;
};

// nullopt when the library cannot parse the bytes as exactly one certificate.
std::optional<ReferenceFields> referenceDecode(const QByteArray& der);

// The DER of every CERTIFICATE block of a PEM text, read by the library's PEM reader.
QList<QByteArray> referencePemCertificates(const QByteArray& pem);

}  // namespace testsupport
