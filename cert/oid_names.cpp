/*
 * Turns dotted OID strings into short display names by exact match against small tables fixed at
 * compile time. Each OID function owns the table for its one kind of OID and hands it to the
 * shared scan, so an OID listed for one kind stays unknown to the others unless they list it too.
 * Key-usage names are the exception: they are found by bit position, not by OID.
 */
#include "cert/oid_names.h"

#include <QString>

#include <cstddef>

namespace cert {

namespace {

// Both views own nothing, so a row must point at text that outlives it, such as a literal.
struct Named {
    QLatin1String oid;
    QLatin1String name;
};

// The tables are constant data, never built and never destroyed: nothing to free when the
// module is unloaded, and nothing a worker still decoding at process exit could find torn down.
// They are a dozen entries each, so a scan is as quick as a hash.
template <std::size_t N>
QString lookup(const Named (&table)[N], const QString& oid) {
    for (const Named& entry : table) {
        if (entry.oid == oid)
            return QString(entry.name);
    }
    return oid;
}

}  // namespace

QString publicKeyAlgorithmName(const QString& oid) {
    static constexpr Named table[] = {
        {QLatin1String("1.2.840.113549.1.1.1"), QLatin1String("RSA")},
        {QLatin1String("1.2.840.10045.2.1"), QLatin1String("EC")},
        {QLatin1String("1.2.840.10040.4.1"), QLatin1String("DSA")},
        {QLatin1String("1.3.101.112"), QLatin1String("Ed25519")},
    };
    return lookup(table, oid);
}

// RSA and ECDSA OIDs share digest names: 1.2.840.113549.1.1.11 and 1.2.840.10045.4.3.2 both give
// SHA-256, so a result cannot be turned back into its OID. Ed25519 has its hash built in, so its
// own name stands in for a digest.
QString signatureAlgorithmName(const QString& oid) {
    static constexpr Named table[] = {
        {QLatin1String("1.2.840.113549.1.1.2"), QLatin1String("MD2")},
        {QLatin1String("1.2.840.113549.1.1.4"), QLatin1String("MD5")},
        {QLatin1String("1.2.840.113549.1.1.5"), QLatin1String("SHA-1")},
        {QLatin1String("1.2.840.113549.1.1.11"), QLatin1String("SHA-256")},
        {QLatin1String("1.2.840.113549.1.1.12"), QLatin1String("SHA-384")},
        {QLatin1String("1.2.840.113549.1.1.13"), QLatin1String("SHA-512")},
        {QLatin1String("1.2.840.10045.4.1"), QLatin1String("SHA-1")},
        {QLatin1String("1.2.840.10045.4.3.2"), QLatin1String("SHA-256")},
        {QLatin1String("1.2.840.10045.4.3.3"), QLatin1String("SHA-384")},
        {QLatin1String("1.2.840.10045.4.3.4"), QLatin1String("SHA-512")},
        {QLatin1String("1.3.101.112"), QLatin1String("Ed25519")},
    };
    return lookup(table, oid);
}

QString curveName(const QString& oid) {
    static constexpr Named table[] = {
        {QLatin1String("1.2.840.10045.3.1.7"), QLatin1String("P-256")},
        {QLatin1String("1.3.132.0.34"), QLatin1String("P-384")},
        {QLatin1String("1.3.132.0.35"), QLatin1String("P-521")},
        {QLatin1String("1.3.132.0.10"), QLatin1String("secp256k1")},
        {QLatin1String("1.2.840.10045.3.1.1"), QLatin1String("P-192")},
    };
    return lookup(table, oid);
}

QString extKeyUsageName(const QString& oid) {
    static constexpr Named table[] = {
        {QLatin1String("1.3.6.1.5.5.7.3.1"), QLatin1String("serverAuth")},
        {QLatin1String("1.3.6.1.5.5.7.3.2"), QLatin1String("clientAuth")},
        {QLatin1String("1.3.6.1.5.5.7.3.3"), QLatin1String("codeSigning")},
        {QLatin1String("1.3.6.1.5.5.7.3.4"), QLatin1String("emailProtection")},
        {QLatin1String("1.3.6.1.5.5.7.3.8"), QLatin1String("timeStamping")},
        {QLatin1String("1.3.6.1.5.5.7.3.9"), QLatin1String("OCSPSigning")},
        {QLatin1String("2.5.29.37.0"), QLatin1String("anyExtendedKeyUsage")},
    };
    return lookup(table, oid);
}

// A name's position is its bit number, so the order must not change: keyCertSign sits at index 5
// and decipherOnly at index 8.
QStringList keyUsageBitNames() {
    return QStringList{
        QStringLiteral("digitalSignature"), QStringLiteral("nonRepudiation"),
        QStringLiteral("keyEncipherment"),  QStringLiteral("dataEncipherment"),
        QStringLiteral("keyAgreement"),     QStringLiteral("keyCertSign"),
        QStringLiteral("cRLSign"),          QStringLiteral("encipherOnly"),
        QStringLiteral("decipherOnly"),
    };
}

}  // namespace cert
