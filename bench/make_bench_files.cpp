// Writes the files the whole-process comparison runs on: make_bench_files DIR [N ...]
//   chain.pem            the 3-certificate sample chain (leaf, intermediate, root)
//   many-chains-N.pem    N certificates of many shuffled chains: a tenth RSA-2048 roots, a tenth
//                        P-384 intermediates, the rest P-256 leaves (default N: 1000)
//   blocks-4096.pem      4096 CERTIFICATE blocks of about 4 KB each, 16 MB in all
//   same-subject.pem     1000 certificates sharing one subject, each signed by its own key
//   extensions-880k.pem  11 certificates just under the 1 MB cap holding 80,000 small
//                        extensions each, 15 MB in all
// The files are minted at run time with dates relative to now, like the test fixtures.

#include "tests/support/der_writer.h"
#include "tests/support/fixtures.h"
#include "tests/support/odd_certificates.h"

#include <QCoreApplication>
#include <QDir>
#include <QRandomGenerator>
#include <QTextStream>

#include <algorithm>

using namespace testsupport;

namespace {

// Keys are reused across slots: what a signature check costs depends on the key type, not on
// whether two certificates share a key, and generating thousands of RSA keys would take minutes.
constexpr int kKeySlots = 100;

QByteArray manyChains(int count) {
    const int roots = std::max(1, count / 10);
    const int intermediates = std::max(1, count / 10);
    const int leaves = std::max(0, count - roots - intermediates);
    QList<TestCert> all;
    QList<TestCert> rootCerts;
    QList<TestCert> intermediateCerts;
    for (int i = 0; i < roots; ++i) {
        const TestKey key = TestKey::cached(KeyKind::Rsa2048, i % kKeySlots);
        rootCerts.append(selfSigned(caSpec(QStringLiteral("Bench Root %1").arg(i)), key));
    }
    for (int i = 0; i < intermediates; ++i) {
        const TestCert& root = rootCerts.at(i % roots);
        const TestKey key = TestKey::cached(KeyKind::EcP384, i % kKeySlots);
        intermediateCerts.append(issueCertificate(
            caSpec(QStringLiteral("Bench Intermediate %1").arg(i)), key, root, root.key()));
    }
    QList<TestCert> leafCerts;
    for (int i = 0; i < leaves; ++i) {
        const TestCert& issuer = intermediateCerts.at(i % intermediates);
        const TestKey key = TestKey::cached(KeyKind::EcP256, i % kKeySlots);
        leafCerts.append(issueCertificate(leafSpec(QStringLiteral("leaf%1.bench.test").arg(i)), key,
                                          issuer, issuer.key()));
    }
    all << rootCerts << intermediateCerts << leafCerts;
    // A fixed seed: the same shuffle every time, so runs compare like with like.
    QRandomGenerator random(20261221);
    std::shuffle(all.begin(), all.end(), random);
    return pemOf(all);
}

QByteArray manyBlocks() {
    const TestKey rootKey = TestKey::cached(KeyKind::EcP256, 0);
    const TestCert root = selfSigned(caSpec(QStringLiteral("Bench Block Root")), rootKey);
    QList<TestCert> all{root};
    const TestKey leafKey = TestKey::cached(KeyKind::EcP256, 1);
    for (int i = 1; i < 4096; ++i) {
        CertSpec spec = leafSpec(QStringLiteral("block%1.bench.test").arg(i));
        // About 3 KB of names makes each PEM block about 4 KB.
        for (int n = 0; n < 84; ++n)
            spec.subjectAltNames.append(
                {QStringLiteral("DNS"), QStringLiteral("host%1.block%2.bench.test").arg(n).arg(i)});
        all.append(issueCertificate(spec, leafKey, root, rootKey));
    }
    return pemOf(all);
}

QByteArray sameSubject() {
    QList<TestCert> all;
    for (int i = 0; i < 1000; ++i) {
        const TestKey key = TestKey::cached(KeyKind::EcP256, i % kKeySlots);
        all.append(selfSigned(caSpec(QStringLiteral("Bench Shared Subject")), key));
    }
    return pemOf(all);
}

// Extension ::= SEQUENCE { extnID 1.3.6.1.4.1.n, extnValue OCTET STRING }, 13 octets each.
QByteArray manyExtensions() {
    constexpr int kCertificates = 11;
    constexpr int kPerCertificate = 80000;
    const TestKey key = TestKey::cached(KeyKind::EcP256, 0);
    QByteArray pem;
    for (int c = 0; c < kCertificates; ++c) {
        QByteArray extensions;
        extensions.reserve(kPerCertificate * 13);
        for (int i = 0; i < kPerCertificate; ++i) {
            const char arc = char(i % 100);
            extensions += QByteArray("\x30\x0B\x06\x06\x2B\x06\x01\x04\x01", 9) + arc +
                          QByteArray("\x04\x01\x00", 3);
        }
        const TestCert base =
            selfSigned(leafSpec(QStringLiteral("extensions%1.bench.test").arg(c)), key);
        const QByteArray der = withTbsField(base.der(), kTbsExtensions,
                                            derw::tlv(0xA3, derw::tlv(0x30, extensions)), key);
        const QByteArray text = der.toBase64();
        pem += "-----BEGIN CERTIFICATE-----\n";
        for (qsizetype i = 0; i < text.size(); i += 64)
            pem += text.mid(i, 64) + '\n';
        pem += "-----END CERTIFICATE-----\n";
    }
    return pem;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        QTextStream(stderr) << "usage: make_bench_files DIR [N ...]\n";
        return 2;
    }
    const QString dir = args.at(1);
    if (!QDir().mkpath(dir)) {
        QTextStream(stderr) << "cannot create " << dir << "\n";
        return 1;
    }
    QList<int> counts;
    for (qsizetype i = 2; i < args.size(); ++i) {
        bool ok = false;
        const int n = args.at(i).toInt(&ok);
        if (!ok || n < 3 || n > 100000) {
            QTextStream(stderr) << "not a certificate count: " << args.at(i) << "\n";
            return 2;
        }
        counts.append(n);
    }
    if (counts.isEmpty())
        counts.append(1000);

    const Chain chain = makeChain(QStringLiteral("Sample"), KeyKind::EcP256);
    writeFile(dir, QStringLiteral("chain.pem"),
              pemOf({chain.leaf, chain.intermediate, chain.root}));
    for (int n : counts)
        writeFile(dir, QStringLiteral("many-chains-%1.pem").arg(n), manyChains(n));
    writeFile(dir, QStringLiteral("blocks-4096.pem"), manyBlocks());
    writeFile(dir, QStringLiteral("same-subject.pem"), sameSubject());
    writeFile(dir, QStringLiteral("extensions-880k.pem"), manyExtensions());
    QTextStream(stdout) << dir << "\n";
    return 0;
}
