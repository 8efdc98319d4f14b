#include "cert/assembly.h"
#include "cert/intake.h"
#include "cert/platform/parallel_work.h"
#include "tests/support/der_writer.h"
#include "tests/support/fixtures.h"
#include "tests/support/pkcs7_raw.h"

#include <QCryptographicHash>
#include <QTest>

#include <atomic>
#include <vector>

using namespace cert;
using namespace testsupport;

namespace {

QByteArray armor(const QByteArray& label, const QByteArray& bytes) {
    QByteArray out = "-----BEGIN " + label + "-----\n";
    const QByteArray text = bytes.toBase64();
    for (qsizetype i = 0; i < text.size(); i += 64)
        out += text.mid(i, 64) + '\n';
    return out + "-----END " + label + "-----\n";
}

// Distinct certificates that differ in every decoded field a thread could mix up: names,
// serials, alternative names, usages, CA flags and key types.
const QList<QByteArray>& varied() {
    static const QList<QByteArray> certificates = [] {
        QList<QByteArray> out;
        const TestKey keys[] = {TestKey::cached(KeyKind::EcP256), TestKey::cached(KeyKind::EcP384),
                                TestKey::cached(KeyKind::Rsa2048)};
        for (int i = 0; i < 400; ++i) {
            CertSpec spec = i % 5 == 0 ? caSpec(QStringLiteral("Authority %1").arg(i))
                                       : leafSpec(QStringLiteral("Host %1").arg(i));
            spec.subjectAltNames = {
                {QStringLiteral("DNS"), QStringLiteral("h%1.example").arg(i)},
                {QStringLiteral("Email"), QStringLiteral("a%1@example.org").arg(i)}};
            spec.serial = QByteArray::number(i + 1);
            out << selfSigned(spec, keys[i % 3]).der();
        }
        return out;
    }();
    return certificates;
}

QByteArray junk(int i) {
    return derw::sequence({derw::integer(quint64(i))});
}

// Every decoded field and the entry's own bookkeeping.
void compareEntries(const CertBundle& actual, const CertBundle& expected) {
    QCOMPARE(actual.certificates.size(), expected.certificates.size());
    QCOMPARE(actual.certificatesNotShown, expected.certificatesNotShown);
    for (qsizetype i = 0; i < expected.certificates.size(); ++i) {
        const CertEntry& a = actual.certificates.at(i);
        const CertEntry& e = expected.certificates.at(i);
        QCOMPARE(a.index, int(i));
        QCOMPARE(a.der, e.der);
        QCOMPARE(a.sha1, e.sha1);
        QCOMPARE(a.sha256, e.sha256);
        QCOMPARE(a.subject, e.subject);
        QCOMPARE(a.issuerShort, e.issuerShort);
        QCOMPARE(a.serial, e.serial);
        QCOMPARE(a.subjectKeyId, e.subjectKeyId);
        QCOMPARE(a.publicKeyAlgorithm, e.publicKeyAlgorithm);
        QCOMPARE(a.curveName, e.curveName);
        QCOMPARE(a.keyBits, e.keyBits);
        QCOMPARE(a.notAfter, e.notAfter);
        QCOMPARE(a.subjectAltNames, e.subjectAltNames);
        QCOMPARE(a.keyUsage, e.keyUsage);
        QCOMPARE(a.extKeyUsage, e.extKeyUsage);
        QCOMPARE(a.basicConstraints, e.basicConstraints);
        QCOMPARE(a.isCa, e.isCa);
        QCOMPARE(a.extensions.size(), e.extensions.size());
        QVERIFY(a.context);
        QCOMPARE(a.context->encoded(), a.der);
    }
}

}  // namespace

class TestParallelDecoding : public QObject {
    Q_OBJECT

private slots:
    void everyIndexRunsOnce_data();
    void everyIndexRunsOnce();
    void pemMatchesOneBlockAtATime();
    void pkcs7MatchesOneCertificateAtATime();
};

void TestParallelDecoding::everyIndexRunsOnce_data() {
    QTest::addColumn<qsizetype>("count");
    for (qsizetype count : {0, 1, 127, 128, 129, 1000, 4099})
        QTest::addRow("%lld", qlonglong(count)) << count;
}

void TestParallelDecoding::everyIndexRunsOnce() {
    QFETCH(qsizetype, count);
    const int threads = platform::workThreadsFor(count);
    QVERIFY(threads >= 1 && threads <= platform::kMaxWorkThreads);
    // Small inputs stay on the calling thread.
    if (count < 2 * platform::kMinItemsPerThread)
        QCOMPARE(threads, 1);
    std::vector<std::atomic<int>> calls(static_cast<size_t>(count));
    platform::forEachIndex(count, [&](qsizetype i) { calls[size_t(i)].fetch_add(1); });
    for (qsizetype i = 0; i < count; ++i)
        QCOMPARE(calls[size_t(i)].load(), 1);
}

// A PEM file of certificates, copies, junk, trusted certificates and a PKCS7 block, past the
// cap: the batched assembly gives what adding one block at a time gives.
void TestParallelDecoding::pemMatchesOneBlockAtATime() {
    const QList<QByteArray>& certs = varied();
    struct Block {
        QByteArray label;
        QByteArray der;
    };
    QList<Block> blocks;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < certs.size(); ++i) {
            const QByteArray& der = certs.at(i);
            if (i % 37 == 0)
                blocks.append({"CERTIFICATE", junk(round * 1000 + i)});
            if (i % 11 == 0)
                blocks.append({"TRUSTED CERTIFICATE", der + QByteArray::fromHex("3003060100")});
            else
                blocks.append({"CERTIFICATE", der});
            if (i % 13 == 0)
                blocks.append({"CERTIFICATE", certs.at(i / 2)});  // a copy of an earlier one
        }
        // Certificates the PEM blocks also hold: a store keeps its own digest set.
        blocks.append({"PKCS7", rawPkcs7Of({certs.at(round), junk(7), certs.at(round + 1)})});
        // Fresh ones for the next round, so the bundle fills up and the cap is passed.
        for (int i = 0; i < 250; ++i) {
            CertSpec spec = leafSpec(QStringLiteral("Round %1 extra %2").arg(round).arg(i));
            blocks.append(
                {"CERTIFICATE", selfSigned(spec, TestKey::cached(KeyKind::EcP256)).der()});
        }
    }
    QByteArray pem;
    for (const Block& block : std::as_const(blocks))
        pem += armor(block.label, block.der);

    CertBundle batched;
    QString error;
    QVERIFY(assemblePem(batched, pem, &error));
    QCOMPARE(batched.certificates.size(), kMaxCertificates);
    QVERIFY(batched.certificatesNotShown > 0);

    CertBundle oneByOne;
    QSet<QString> digests;
    for (const Block& block : std::as_const(blocks)) {
        if (block.label == "PKCS7") {
            const StoreHandle store = openPkcs7Store(block.der);
            QVERIFY(store);
            enumerateStore(oneByOne, *store);
        } else if (oneByOne.certificates.size() >= kMaxCertificates) {
            ++oneByOne.certificatesNotShown;
        } else {
            const QByteArray bytes =
                block.label == "CERTIFICATE" ? block.der : block.der.first(block.der.size() - 5);
            addCertificateFromDer(oneByOne, bytes, &digests);
        }
    }
    compareEntries(batched, oneByOne);
}

void TestParallelDecoding::pkcs7MatchesOneCertificateAtATime() {
    const QList<QByteArray>& certs = varied();
    QList<QByteArray> elements;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < certs.size(); ++i) {
            if (i % 29 == round)
                elements << junk(i);
            // Copies of the first rounds' certificates, then rotated ones.
            elements << (round == 0 ? certs.at(i) : certs.at((i * 7 + round) % certs.size()));
        }
    }
    for (int i = 0; i < 700; ++i)
        elements << selfSigned(leafSpec(QStringLiteral("Extra %1").arg(i)),
                               TestKey::cached(KeyKind::EcP256))
                        .der();

    CertBundle batched;
    QString error;
    QVERIFY(assemblePkcs7(batched, openPkcs7Store(rawPkcs7Of(elements)), &error));

    CertBundle oneByOne;
    QSet<QString> digests;
    for (const QByteArray& element : std::as_const(elements)) {
        const QString digest = QString::fromLatin1(
            QCryptographicHash::hash(element, QCryptographicHash::Sha256).toHex());
        if (digests.contains(digest))
            continue;
        if (oneByOne.certificates.size() < kMaxCertificates) {
            if (platform::Certificate::fromDer(element))
                digests.insert(digest);
            addCertificateFromDer(oneByOne, element, nullptr);
        } else {
            ++oneByOne.certificatesNotShown;
        }
    }
    QCOMPARE(batched.certificates.size(), kMaxCertificates);
    compareEntries(batched, oneByOne);
}

QTEST_GUILESS_MAIN(TestParallelDecoding)
#include "test_parallel_decoding.moc"
