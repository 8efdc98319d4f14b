// Writes three large, valid PKCS#12 containers for measuring the import as a whole process
// (tessaly-inspect under /usr/bin/time -v): each holds far more bags than a bundle can show.
//
//   make_pkcs12_floods DIR
//
// DIR/ec-key-flood.p12     one certificate and 101,898 EC key bags, no MAC, nothing encrypted
// DIR/rsa-key-flood.p12    one certificate and 12,000 RSA key bags, no MAC, nothing encrypted
// DIR/cert-copies.p12      24,204 copies of one certificate, no MAC, nothing encrypted
// DIR/shrouded-flood.p12  one certificate and 60,000 shrouded EC keys (PBES2, one iteration
//                          each), no MAC, password "secret"
// DIR/costly-safe.p12      one certificate in a safe under 2,000,000 PBKDF2 iterations, no MAC,
//                          password "secret": the empty-password attempt has to decrypt it
// DIR/attribute-flood.p12  one certificate bag carrying 500,000 friendlyName attributes and its
//                          key, no MAC (about 9.5 MB)
// DIR/authsafe-flood.p12   700,000 empty authenticated safes after one certificate and its key,
//                          no MAC (about 13.3 MB)
// DIR/encrypted-safes.p12  about 16 MB of certificate copies in a PBES2 safe of one iteration, no
//                          MAC, the empty password

#include "tests/support/fixtures.h"
#include "tests/support/pkcs12_factory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

using namespace testsupport;

namespace {

Pkcs12Spec unprotected() {
    Pkcs12Spec spec;
    spec.certificateEncryption.scheme = Pkcs12Encryption::Scheme::None;
    spec.keyEncryption.scheme = Pkcs12Encryption::Scheme::None;
    spec.mac.reset();
    spec.password = QByteArray();
    return spec;
}

// Keys that belong to no certificate of the container, a few distinct ones over and over.
Pkcs12Spec keyFlood(KeyKind kind, int keys) {
    Pkcs12Spec spec = unprotected();
    const TestKey own = TestKey::cached(KeyKind::EcP256, 0);
    spec.certificates.append({selfSigned(leafSpec(QStringLiteral("Flood leaf")), own), {}});
    QList<TestKey> foreign;
    for (int slot = 1; slot <= 4; ++slot)
        foreign.append(TestKey::cached(kind, slot));
    for (int i = 0; i < keys; ++i)
        spec.keys.append({foreign.at(i % foreign.size()), {}, false});
    return spec;
}

Pkcs12Spec certificateCopies(int copies) {
    Pkcs12Spec spec = unprotected();
    const TestCert certificate =
        selfSigned(leafSpec(QStringLiteral("Copied leaf")), TestKey::cached(KeyKind::EcP256, 0));
    for (int i = 0; i < copies; ++i)
        spec.certificates.append({certificate, {}});
    return spec;
}

Pkcs12Spec shroudedFlood(int keys) {
    Pkcs12Spec spec = keyFlood(KeyKind::EcP256, keys);
    spec.keyEncryption = Pkcs12Encryption{};
    spec.keyEncryption.iterations = 1;
    spec.password = QByteArray("secret");
    return spec;
}

Pkcs12Spec costlySafe() {
    Pkcs12Spec spec;
    spec.certificates.append(
        {selfSigned(leafSpec(QStringLiteral("Costly leaf")), TestKey::cached(KeyKind::EcP256, 0)),
         {}});
    spec.certificateEncryption.iterations = 2'000'000;
    spec.mac.reset();
    return spec;
}

QByteArray attributeFlood(int attributes) {
    using namespace pfxder;
    const TestKey key = TestKey::cached(KeyKind::EcP256, 0);
    const TestCert certificate = selfSigned(leafSpec(QStringLiteral("Attribute flood")), key);
    // friendlyName { BMPString "a" }: 19 octets each.
    const QByteArray attribute =
        derw::sequence({derw::oid(QStringLiteral("1.2.840.113549.1.9.20")),
                        derw::tlv(0x31, derw::tlv(0x1E, QByteArray("\0a", 2)))});
    QByteArray all;
    all.reserve(attribute.size() * attributes);
    for (int i = 0; i < attributes; ++i)
        all.append(attribute);
    const QByteArray value = derw::sequence({derw::oid(QStringLiteral("1.2.840.113549.1.9.22.1")),
                                             derw::explicitZero(derw::octets(certificate.der()))});
    const QByteArray bag = derw::sequence({derw::oid(QStringLiteral("1.2.840.113549.1.12.10.1.3")),
                                           derw::explicitZero(value), derw::tlv(0x31, all)});
    return pfx({dataContent({bag, keyBag(key.pkcs8Der())})}, std::nullopt);
}

QByteArray authenticatedSafeFlood(int safes) {
    using namespace pfxder;
    const TestKey key = TestKey::cached(KeyKind::EcP256, 0);
    const TestCert certificate = selfSigned(leafSpec(QStringLiteral("Safe flood")), key);
    QList<QByteArray> contents{
        dataContent({certificateBag(certificate.der(), "id"), keyBag(key.pkcs8Der(), "id")})};
    const QByteArray empty = dataContent({});
    for (int i = 0; i < safes; ++i)
        contents.append(empty);
    return pfx(contents, std::nullopt);
}

// Copies of one certificate in a PBES2 safe of one iteration, filling close to 16 MB.
QByteArray encryptedSafes(qsizetype target) {
    Pkcs12Spec spec;
    spec.mac.reset();
    spec.password = QByteArray();
    spec.certificateEncryption.iterations = 1;
    spec.keyEncryption.iterations = 1;
    const TestKey key = TestKey::cached(KeyKind::EcP256, 0);
    const TestCert first = selfSigned(leafSpec(QStringLiteral("Encrypted safe 0")), key);
    spec.certificates.append({first, {}});
    const qsizetype perCertificate = first.der().size() + 40;
    for (int i = 1; i < target / perCertificate; ++i)
        spec.certificates.append({first, {}});
    return makePkcs12(spec);
}

bool write(const QDir& dir, const QString& name, const QByteArray& der) {
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(der) != der.size())
        return false;
    std::printf("%s: %lld bytes\n", qPrintable(file.fileName()),
                static_cast<long long>(der.size()));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.exists() && !QDir().mkpath(dir.path())) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    const bool written =
        write(dir, QStringLiteral("ec-key-flood.p12"),
              makePkcs12(keyFlood(KeyKind::EcP256, 101898))) &&
        write(dir, QStringLiteral("rsa-key-flood.p12"),
              makePkcs12(keyFlood(KeyKind::Rsa2048, 12000))) &&
        write(dir, QStringLiteral("cert-copies.p12"), makePkcs12(certificateCopies(24204))) &&
        write(dir, QStringLiteral("shrouded-flood.p12"), makePkcs12(shroudedFlood(60000))) &&
        write(dir, QStringLiteral("costly-safe.p12"), makePkcs12(costlySafe())) &&
        write(dir, QStringLiteral("attribute-flood.p12"), attributeFlood(500000)) &&
        write(dir, QStringLiteral("authsafe-flood.p12"), authenticatedSafeFlood(700000)) &&
        write(dir, QStringLiteral("encrypted-safes.p12"), encryptedSafes(16000000));
    return written ? 0 : 1;
}
