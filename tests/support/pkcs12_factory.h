#pragma once

#include "tests/support/der_writer.h"
#include "tests/support/fixtures.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// PKCS#12 containers minted at test time: real ones made with OpenSSL (chosen MAC, PBES2 or
// legacy PBE, iteration counts, passwords, bag layout), and hand-built DER for structures no
// library writes (unknown algorithms, huge counts, broken fields).
namespace testsupport {

// How one part of a container is encrypted. Names are OpenSSL's ("AES-256-CBC",
// "hmacWithSHA256", "PBE-SHA1-3DES", "PBE-SHA1-RC2-40").
struct Pkcs12Encryption {
    enum class Scheme { None, Pbes2, Pkcs12Pbe };
    Scheme scheme = Scheme::Pbes2;
    QString cipher = QStringLiteral("AES-256-CBC");
    QString prf = QStringLiteral("hmacWithSHA256");
    QString pbe = QStringLiteral("PBE-SHA1-3DES");
    int iterations = 2048;
    // Key bags only: when set, the count written in place of iterations, so a fixture can claim
    // a cost nobody has to pay to make it.
    int declaredIterations = 0;
};

// An iteration count of 1 leaves the count out, as the encoding allows.
struct Pkcs12Mac {
    QString digest = QStringLiteral("SHA256");
    int iterations = 2048;
};

struct Pkcs12CertBag {
    TestCert certificate;
    QByteArray localKeyId;  // written when not empty
};

struct Pkcs12KeyBag {
    TestKey key;
    QByteArray localKeyId;  // written when not empty
    bool unusable = false;  // decrypts, but holds no key the library can decode
};

struct Pkcs12Spec {
    QList<Pkcs12CertBag> certificates;  // bag order
    QList<Pkcs12KeyBag> keys;
    Pkcs12Encryption certificateEncryption;  // Scheme::None: a plain data safe
    Pkcs12Encryption keyEncryption;          // Scheme::None: plain key bags
    std::optional<Pkcs12Mac> mac = Pkcs12Mac{};
    std::optional<QByteArray> password = QByteArray("secret");  // UTF-8; nullopt: null password
    int version = 3;
    // Key bags in the certificates' safe (encrypted with it) instead of a plain one of their own.
    bool keysWithCertificates = false;
    // Safe-contents bags the key bags are wrapped in, one inside the other.
    int keyBagNesting = 0;
};

// The container in DER.
QByteArray makePkcs12(const Pkcs12Spec& spec);

// One certificate with its key, bound by localKeyId; modern protection.
Pkcs12Spec pkcs12WithKey(const TestCert& certificate,
                         const std::optional<QByteArray>& password = QByteArray("secret"));

// Legacy protection: SHA-1 MAC, certificates under 40-bit RC2, keys under 3-key triple DES.
void useLegacyProtection(Pkcs12Spec& spec);

// Every constructed element rewritten with the indefinite length form; content of primitive
// elements (an OCTET STRING holding DER, say) is left as it is.
QByteArray indefiniteLengthForm(const QByteArray& der);

// Hand-built pieces of a container. OIDs are dotted text.
namespace pfxder {
inline const QString kData = QStringLiteral("1.2.840.113549.1.7.1");
inline const QString kSignedData = QStringLiteral("1.2.840.113549.1.7.2");
inline const QString kEncryptedData = QStringLiteral("1.2.840.113549.1.7.6");
inline const QString kPbes2 = QStringLiteral("1.2.840.113549.1.5.13");
inline const QString kPbkdf2 = QStringLiteral("1.2.840.113549.1.5.12");
inline const QString kScrypt = QStringLiteral("1.3.6.1.4.1.11591.4.11");
inline const QString kAes256Cbc = QStringLiteral("2.16.840.1.101.3.4.1.42");
inline const QString kHmacSha256 = QStringLiteral("1.2.840.113549.2.9");
inline const QString kSha256 = QStringLiteral("2.16.840.1.101.3.4.2.1");
inline const QString kSha1 = QStringLiteral("1.3.14.3.2.26");
inline const QString kPbeSha1TripleDes = QStringLiteral("1.2.840.113549.1.12.1.3");

QByteArray pbkdf2(quint64 iterations, const QString& prfOid = kHmacSha256);
QByteArray pbes2(const QByteArray& keyDerivation, const QString& cipherOid = kAes256Cbc);
QByteArray scrypt(quint64 cost);
QByteArray pbe(const QString& schemeOid, quint64 iterations);
QByteArray shroudedKeyBag(const QByteArray& algorithm);
// localKeyId: written as the bag's attribute when not empty.
QByteArray certificateBag(const QByteArray& certificateDer, const QByteArray& localKeyId = {});
// A plain key bag over a PKCS#8 PrivateKeyInfo.
QByteArray keyBag(const QByteArray& pkcs8Der, const QByteArray& localKeyId = {});
// A well-formed certificate whose public key is of an algorithm no library knows (its
// signature is not a real one), valid from yesterday for 30 days.
QByteArray certificateWithUnknownKeyAlgorithm(const QString& commonName);
QByteArray safeContentsBag(const QList<QByteArray>& bags);
QByteArray dataContent(const QList<QByteArray>& bags);
QByteArray encryptedContent(const QByteArray& algorithm);
// iterations nullopt: the count is left out.
QByteArray macData(const QString& digestOid, std::optional<quint64> iterations);
QByteArray pfx(const QList<QByteArray>& contents, const std::optional<QByteArray>& mac,
               quint64 version = 3, const QString& contentType = kData);
}  // namespace pfxder

}  // namespace testsupport
