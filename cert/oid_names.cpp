#include "cert/oid_names.h"

#include <QHash>

namespace cert {

namespace {

using NameTable = QHash<QString, QString>;

// The tables live for the whole process and are never destroyed: a worker that is still decoding
// while the host exits must not read a table that static destruction already freed.
QString lookup(const NameTable& table, const QString& oid) {
    return table.value(oid, oid);
}

}  // namespace

QString publicKeyAlgorithmName(const QString& oid) {
    static const NameTable& table = *new NameTable{
        {QStringLiteral("1.2.840.113549.1.1.1"), QStringLiteral("RSA")},
        {QStringLiteral("1.2.840.10045.2.1"), QStringLiteral("EC")},
        {QStringLiteral("1.2.840.10040.4.1"), QStringLiteral("DSA")},
        {QStringLiteral("1.3.101.112"), QStringLiteral("Ed25519")},
    };
    return lookup(table, oid);
}

QString signatureAlgorithmName(const QString& oid) {
    static const NameTable& table = *new NameTable{
        {QStringLiteral("1.2.840.113549.1.1.2"), QStringLiteral("MD2")},
        {QStringLiteral("1.2.840.113549.1.1.4"), QStringLiteral("MD5")},
        {QStringLiteral("1.2.840.113549.1.1.5"), QStringLiteral("SHA-1")},
        {QStringLiteral("1.2.840.113549.1.1.11"), QStringLiteral("SHA-256")},
        {QStringLiteral("1.2.840.113549.1.1.12"), QStringLiteral("SHA-384")},
        {QStringLiteral("1.2.840.113549.1.1.13"), QStringLiteral("SHA-512")},
        {QStringLiteral("1.2.840.10045.4.1"), QStringLiteral("SHA-1")},
        {QStringLiteral("1.2.840.10045.4.3.2"), QStringLiteral("SHA-256")},
        {QStringLiteral("1.2.840.10045.4.3.3"), QStringLiteral("SHA-384")},
        {QStringLiteral("1.2.840.10045.4.3.4"), QStringLiteral("SHA-512")},
        {QStringLiteral("1.3.101.112"), QStringLiteral("Ed25519")},
    };
    return lookup(table, oid);
}

QString curveName(const QString& oid) {
    static const NameTable& table = *new NameTable{
        {QStringLiteral("1.2.840.10045.3.1.7"), QStringLiteral("P-256")},
        {QStringLiteral("1.3.132.0.34"), QStringLiteral("P-384")},
        {QStringLiteral("1.3.132.0.35"), QStringLiteral("P-521")},
        {QStringLiteral("1.3.132.0.10"), QStringLiteral("secp256k1")},
        {QStringLiteral("1.2.840.10045.3.1.1"), QStringLiteral("P-192")},
    };
    return lookup(table, oid);
}

QString extKeyUsageName(const QString& oid) {
    static const NameTable& table = *new NameTable{
        {QStringLiteral("1.3.6.1.5.5.7.3.1"), QStringLiteral("serverAuth")},
        {QStringLiteral("1.3.6.1.5.5.7.3.2"), QStringLiteral("clientAuth")},
        {QStringLiteral("1.3.6.1.5.5.7.3.3"), QStringLiteral("codeSigning")},
        {QStringLiteral("1.3.6.1.5.5.7.3.4"), QStringLiteral("emailProtection")},
        {QStringLiteral("1.3.6.1.5.5.7.3.8"), QStringLiteral("timeStamping")},
        {QStringLiteral("1.3.6.1.5.5.7.3.9"), QStringLiteral("OCSPSigning")},
        {QStringLiteral("2.5.29.37.0"), QStringLiteral("anyExtendedKeyUsage")},
    };
    return lookup(table, oid);
}

const QStringList& keyUsageBitNames() {
    static const QStringList& names = *new QStringList{
        QStringLiteral("digitalSignature"), QStringLiteral("nonRepudiation"),
        QStringLiteral("keyEncipherment"),  QStringLiteral("dataEncipherment"),
        QStringLiteral("keyAgreement"),     QStringLiteral("keyCertSign"),
        QStringLiteral("cRLSign"),          QStringLiteral("encipherOnly"),
        QStringLiteral("decipherOnly"),
    };
    return names;
}

}  // namespace cert
