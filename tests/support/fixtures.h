#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

struct evp_pkey_st;  // the crypto library's key, for adoptKey in fixtures_openssl.h

// The fixture factory: certificates, keys, chains and bundles minted with OpenSSL at test time,
// with dates relative to now. No test depends on a file nobody can regenerate.
namespace testsupport {

enum class KeyKind {
    Rsa1024,
    Rsa2048,
    Rsa3072,
    EcP256,
    EcP384,
    EcP521,
    EcSecp256k1,
    Ed25519,
    Dsa2048
};

// How a private key is written.
enum class KeyForm {
    Pkcs8,           // PrivateKeyInfo, "PRIVATE KEY"
    Traditional,     // PKCS#1 RSAPrivateKey "RSA PRIVATE KEY", SEC1 ECPrivateKey "EC PRIVATE KEY",
                     // DSA "DSA PRIVATE KEY"
    EncryptedPkcs8,  // "ENCRYPTED PRIVATE KEY"
    LegacyEncrypted  // traditional form with Proc-Type: 4,ENCRYPTED and DEK-Info headers
};

class TestKey {
public:
    TestKey() = default;
    // A fresh key. RSA generation is slow; prefer cached() in tests.
    static TestKey generate(KeyKind kind);
    // The same key for the same (kind, slot) within one process.
    static TestKey cached(KeyKind kind, int slot = 0);

    bool isNull() const { return !d_; }
    KeyKind kind() const;
    int bits() const;

    QByteArray pkcs8Der() const;
    QByteArray traditionalDer() const;  // PKCS#1, SEC1 (named curve, with public point), DSA
    QByteArray sec1WithoutPublicKeyDer() const;     // SEC1 without the optional public key
    QByteArray publicKeyInfoDer() const;            // SubjectPublicKeyInfo
    QByteArray publicKeyInfoCompressedDer() const;  // EC: the point in compressed form
    QByteArray pem(KeyForm form, const QByteArray& password = "secret") const;

    struct Impl;
    std::shared_ptr<Impl> impl() const { return d_; }

private:
    friend TestKey adoptKey(KeyKind, evp_pkey_st*);
    static TestKey adopt(KeyKind kind, evp_pkey_st* key);
    std::shared_ptr<Impl> d_;
};

// One attribute of a distinguished name. key: "CN", "O", "OU", "C", "L", "ST", "STREET",
// "emailAddress", "DC", "serialNumber", ... or a dotted OID. multiValued joins it to the RDN
// of the previous entry.
struct NameEntry {
    QString key;
    QString value;
    bool multiValued = false;
};

struct RawExtension {
    QString oid;
    bool critical = false;
    QByteArray value;  // the extnValue content (DER of the extension's own structure)
};

struct CertSpec {
    QList<NameEntry> subject{{QStringLiteral("CN"), QStringLiteral("Test certificate")}};
    // When set, written as the issuer name instead of the issuer certificate's subject.
    std::optional<QList<NameEntry>> issuerName;
    QByteArray serial;  // big-endian; empty: 8 random bytes with the top bit clear
    QDateTime notBefore = QDateTime::currentDateTimeUtc().addDays(-1);
    QDateTime notAfter = QDateTime::currentDateTimeUtc().addDays(365);

    std::optional<bool> ca;   // basic constraints present when set
    int pathLen = -1;         // written when >= 0 (and ca is set)
    QStringList keyUsage;     // bit names: "digitalSignature", "keyCertSign", ...
    QStringList extKeyUsage;  // "serverAuth", ... or dotted OIDs
    QList<std::pair<QString, QString>> subjectAltNames;  // ("DNS"|"IP"|"Email"|"URI", value)
    bool subjectKeyId = true;                            // hash of the public key
    bool authorityKeyId = true;    // the issuer's subject key id (none for self-signed)
    QByteArray subjectKeyIdValue;  // overrides the computed id when not empty
    QStringList ocspUrls;
    QStringList caIssuerUrls;
    QList<RawExtension> extraExtensions;         // appended after the others, in order
    QString digest = QStringLiteral("SHA-256");  // "SHA-1", "SHA-384", "SHA-512", "MD5"
    bool compressedPoint = false;                // EC: the public point in compressed form
};

class TestCert {
public:
    TestCert() = default;
    bool isNull() const { return der_.isEmpty(); }
    QByteArray der() const { return der_; }
    QByteArray pem() const;  // one CERTIFICATE block, LF line ends
    TestKey key() const { return key_; }
    QString subjectCommonName() const;

private:
    friend TestCert issueCertificate(const CertSpec&, const TestKey&, const TestCert&,
                                     const TestKey&);
    QByteArray der_;
    TestKey key_;
    QList<NameEntry> subject_;
};

// A certificate for subjectKey signed by issuerKey; a null issuer makes it self-signed with
// subjectKey. The issuer name is the issuer certificate's subject unless spec.issuerName is set.
TestCert issueCertificate(const CertSpec& spec, const TestKey& subjectKey,
                          const TestCert& issuer = {}, const TestKey& issuerKey = {});
TestCert selfSigned(const CertSpec& spec, const TestKey& key);

// A CA spec (basic constraints CA:TRUE, keyCertSign and cRLSign) and a TLS leaf spec
// (CA:FALSE, digitalSignature and keyEncipherment, serverAuth, a DNS name).
CertSpec caSpec(const QString& commonName);
CertSpec leafSpec(const QString& commonName);

// root -> intermediate -> leaf, each with its own cached key.
struct Chain {
    TestCert root;
    TestCert intermediate;
    TestCert leaf;
};
Chain makeChain(const QString& prefix = QStringLiteral("Test"), KeyKind kind = KeyKind::EcP256);

// Concatenated CERTIFICATE blocks.
QByteArray pemOf(const QList<TestCert>& certificates);
// A degenerate PKCS#7 signed-data bundle (DER) holding the certificates in order.
QByteArray pkcs7Of(const QList<QByteArray>& certificateDers);

// Writes bytes to a new file under dir; returns its path.
QString writeFile(const QString& dir, const QString& name, const QByteArray& bytes);

}  // namespace testsupport
