// Writes the varied folder the soak host previews: chains in PEM, DER and PKCS#7, keys, open and
// protected containers, a large bundle, roots as a trust bundle holds them, and files that are
// empty, text or garbage. Usage: soak_folder DIR

#include "tests/support/fixtures.h"
#include "tests/support/pkcs12_factory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cstdio>

using namespace testsupport;

namespace {

// Large enough that the issuer analysis has hundreds of signature checks to make.
constexpr int kLargeBundleLeaves = 600;
constexpr int kRootBundleSize = 40;

QByteArray garbage(int size, quint32 seed) {
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes)
        c = char(random.bounded(256));
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: soak_folder DIR\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }

    const KeyKind kinds[] = {KeyKind::EcP256, KeyKind::Rsa2048, KeyKind::EcP384};
    int n = 0;
    for (const KeyKind kind : kinds) {
        const QString tag = QString::number(n++);
        const Chain chain = makeChain(QStringLiteral("Soak %1").arg(tag), kind);
        writeFile(dir, "chain-" + tag + ".pem",
                  pemOf({chain.leaf, chain.intermediate, chain.root}));
        writeFile(dir, "chain-reversed-" + tag + ".pem",
                  pemOf({chain.root, chain.intermediate, chain.leaf}));
        writeFile(dir, "leaf-" + tag + ".der", chain.leaf.der());
        writeFile(dir, "root-" + tag + ".cer", chain.root.der());
        writeFile(dir, "chain-" + tag + ".p7b",
                  pkcs7Of({chain.leaf.der(), chain.intermediate.der(), chain.root.der()}));
        writeFile(dir, "leaf-and-key-" + tag + ".pem",
                  chain.leaf.pem() + chain.leaf.key().pem(KeyForm::Pkcs8));
        writeFile(dir, "key-" + tag + ".pem", chain.leaf.key().pem(KeyForm::Traditional));
        writeFile(dir, "key-encrypted-" + tag + ".pem",
                  chain.leaf.key().pem(KeyForm::EncryptedPkcs8));
        writeFile(dir, "open-" + tag + ".p12",
                  makePkcs12(pkcs12WithKey(chain.leaf, QByteArray(""))));
        writeFile(dir, "protected-" + tag + ".p12", makePkcs12(pkcs12WithKey(chain.leaf)));
    }

    // Missing intermediate, and a cross-signed pair that forms a cycle.
    const Chain lone = makeChain(QStringLiteral("Soak lone"));
    writeFile(dir, "missing-intermediate.pem", pemOf({lone.leaf, lone.root}));
    const TestKey keyA = TestKey::cached(KeyKind::EcP256, 40);
    const TestKey keyB = TestKey::cached(KeyKind::EcP256, 41);
    const TestCert rootA = selfSigned(caSpec(QStringLiteral("Soak cross A")), keyA);
    const TestCert rootB = selfSigned(caSpec(QStringLiteral("Soak cross B")), keyB);
    const TestCert aByB =
        issueCertificate(caSpec(QStringLiteral("Soak cross A")), keyA, rootB, keyB);
    const TestCert bByA =
        issueCertificate(caSpec(QStringLiteral("Soak cross B")), keyB, rootA, keyA);
    writeFile(dir, "cross-signed.pem", pemOf({aByB, bByA}));

    // Roots the way a trust bundle lists them: every one self-signed.
    QList<TestCert> roots;
    for (int i = 0; i < kRootBundleSize; ++i)
        roots.append(selfSigned(caSpec(QStringLiteral("Soak root %1").arg(i)),
                                TestKey::cached(KeyKind::EcP256, 100 + i % 8)));
    writeFile(dir, "roots.pem", pemOf(roots));

    // One CA and many leaves: hundreds of signature checks in one analysis.
    const TestKey caKey = TestKey::cached(KeyKind::EcP256, 60);
    const TestCert ca = selfSigned(caSpec(QStringLiteral("Soak large CA")), caKey);
    QList<TestCert> large{ca};
    for (int i = 0; i < kLargeBundleLeaves; ++i)
        large.append(issueCertificate(leafSpec(QStringLiteral("large-%1.example").arg(i)),
                                      TestKey::cached(KeyKind::EcP256, 61), ca, caKey));
    writeFile(dir, "large.pem", pemOf(large));

    writeFile(dir, "empty.pem", QByteArray());
    writeFile(dir, "notes.txt", QByteArray("Nothing to see here.\nJust text.\n").repeated(40));
    writeFile(dir, "garbage.bin", garbage(4096, 7));
    writeFile(dir, "garbage.pem",
              "-----BEGIN CERTIFICATE-----\n" + garbage(600, 8).toBase64() +
                  "\n-----END CERTIFICATE-----\n");

    // The system's trust bundle, when there is one: the largest ordinary file a previewer meets.
    const QString systemBundle = QStringLiteral("/etc/ssl/certs/ca-certificates.crt");
    if (QFile::exists(systemBundle))
        QFile::copy(systemBundle, dir + QStringLiteral("/ca-bundle.pem"));

    std::printf("%s\n", qPrintable(dir));
    return 0;
}
