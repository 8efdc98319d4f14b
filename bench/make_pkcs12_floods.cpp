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
        write(dir, QStringLiteral("costly-safe.p12"), makePkcs12(costlySafe()));
    return written ? 0 : 1;
}
