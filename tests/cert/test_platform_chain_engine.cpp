/*
 * Drives evaluateChain with certificates issued on the spot and checks the error bits and the
 * number of chain elements it reports. initTestCase makes three chains of root, intermediate and
 * leaf, and points SSL_CERT_FILE and SSL_CERT_DIR at two of the roots; the later evaluations
 * depend on that. Each case then hands over a target certificate and a CertStore of helper
 * certificates, while trust comes only from the roots named in the environment. Deep chains are
 * built level by level under the trusted root to pin down the accepted limit.
 */
#include "cert/platform/chain_engine.h"
#include "tests/support/fixtures.h"
#include "tests/support/trust_fixtures.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

using namespace cert::platform;
using testsupport::CertSpec;
using testsupport::KeyKind;
using testsupport::TestCert;
using testsupport::TestKey;

namespace {

// Flips the lowest bit of the last byte, which in a certificate's DER belongs to the signature
// value. Length and signed fields stay as they were, so the result still parses and still names
// its issuer. The input must not be empty, since the index is size minus one.
QByteArray withDamagedSignature(const QByteArray& der) {
    QByteArray damaged = der;
    damaged[damaged.size() - 1] = char(damaged.at(damaged.size() - 1) ^ 0x01);
    return damaged;
}

CertificatePtr parsed(const QByteArray& der) {
    return Certificate::fromDer(der);
}

}  // namespace

// Qt Test runs the slots in declaration order after initTestCase, so the thread test has to stay
// first: it is the one meant to meet a trust store that is not yet built. Each _data slot runs
// just before its test, when the chains already exist.
class TestPlatformChainEngine : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void evaluationsFromManyThreads();
    void statusBits_data();
    void statusBits();
    void chainDepthIsBounded_data();
    void chainDepthIsBounded();

private:
    QTemporaryDir dir_;
    testsupport::Chain trusted_;
    testsupport::Chain untrusted_;
    testsupport::Chain fromDirectory_;  // its root is only in a hashed directory
};

void TestPlatformChainEngine::initTestCase() {
    QVERIFY(dir_.isValid());
    trusted_ = testsupport::makeChain(QStringLiteral("Engine"), KeyKind::EcP256);
    untrusted_ = testsupport::makeChain(QStringLiteral("Engine stranger"), KeyKind::EcP256);
    fromDirectory_ = testsupport::makeChain(QStringLiteral("Engine directory"), KeyKind::EcP256);
    // The trust store is built once per process, on first use: point it at our own roots before
    // anything evaluates, and keep the machine's roots out. The bundle file and the hashed
    // directories (the second of two) are both searched.
    const QString roots =
        testsupport::writeFile(dir_.path(), QStringLiteral("roots.pem"), trusted_.root.pem());
    QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("empty")));
    QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("hashed")));
    testsupport::writeHashedDirectory(dir_.path() + QStringLiteral("/hashed"),
                                      {fromDirectory_.root});
    qputenv("SSL_CERT_FILE", QFile::encodeName(roots));
    // The colon separates the two directories. The first stays empty, so a lookup that stopped
    // after it would miss the root in the second.
    qputenv("SSL_CERT_DIR", QFile::encodeName(dir_.path() + QStringLiteral("/empty:") +
                                              dir_.path() + QStringLiteral("/hashed")));
}

void TestPlatformChainEngine::evaluationsFromManyThreads() {
    // The first of these builds the shared trust store while the others wait for it.
    const CertificatePtr leaf = parsed(trusted_.leaf.der());
    CertStore store;
    store.append(parsed(trusted_.intermediate.der()));
    // The workers only count mismatches, because a QCOMPARE inside the lambda would return from
    // the lambda and not from the test.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&] {
            for (int n = 0; n < 5; ++n) {
                const ChainResult result = evaluateChain(*leaf, store);
                // The three elements are leaf, intermediate and root; the root is not in the store
                // and has to come from the bundle file.
                if (!result.built || result.chainErrors != 0 || result.firstChainElements != 3)
                    ++wrong;
            }
        });
    }
    // The lambdas hold references to leaf, store and wrong, so the threads must end before these
    // go out of scope and before the counter is read.
    for (std::thread& thread : threads)
        thread.join();
    QCOMPARE(wrong.load(), 0);
}

void TestPlatformChainEngine::statusBits_data() {
    QTest::addColumn<QByteArray>("certificate");
    QTest::addColumn<QList<QByteArray>>("additional");
    // The stream operator checks types at run time, so rows must pass exactly a quint32: hence 0u
    // and the casts around the flag constants.
    QTest::addColumn<quint32>("errors");
    // Counts the target and the root as well, so a full chain has 3 and one that stops at the leaf
    // has 1.
    QTest::addColumn<int>("elements");

    const testsupport::Chain& t = trusted_;
    const testsupport::Chain& u = untrusted_;
    const TestKey intermediateKey = t.intermediate.key();
    const QDateTime now = QDateTime::currentDateTimeUtc();

    QTest::newRow("leaf under the trusted root")
        << t.leaf.der() << QList<QByteArray>{t.leaf.der(), t.intermediate.der()} << 0u << 3;
    QTest::newRow("store order does not matter")
        << t.leaf.der() << QList<QByteArray>{t.root.der(), t.leaf.der(), t.intermediate.der()} << 0u
        << 3;
    QTest::newRow("the trusted root itself") << t.root.der() << QList<QByteArray>{} << 0u << 1;
    QTest::newRow("intermediate") << t.intermediate.der() << QList<QByteArray>{} << 0u << 2;
    QTest::newRow("root from the hashed directory")
        << fromDirectory_.leaf.der() << QList<QByteArray>{fromDirectory_.intermediate.der()} << 0u
        << 3;

    // The root is trusted, but nothing links the leaf to it: the chain ends at the leaf, which
    // gives a partial chain of 1 element.
    QTest::newRow("missing intermediate")
        << t.leaf.der() << QList<QByteArray>{t.leaf.der()} << quint32(kChainPartialChain) << 1;
    // The root is found in the store and counted, yet being there gives it no trust. The chain is
    // complete, so the partial bit must stay clear.
    QTest::newRow("untrusted root")
        << u.leaf.der() << QList<QByteArray>{u.leaf.der(), u.intermediate.der(), u.root.der()}
        << quint32(kChainUntrustedRoot) << 3;
    // A self-signed certificate is its own issuer, so the chain is complete with 1 element and
    // only the missing trust is reported.
    QTest::newRow("untrusted self-signed leaf")
        << testsupport::selfSigned(testsupport::leafSpec(QStringLiteral("Lonely")),
                                   TestKey::cached(KeyKind::EcP256, 40))
               .der()
        << QList<QByteArray>{} << quint32(kChainUntrustedRoot) << 1;
    QTest::newRow("untrusted root without its intermediate")
        << u.leaf.der() << QList<QByteArray>{u.root.der()} << quint32(kChainPartialChain) << 1;

    CertSpec expired = testsupport::leafSpec(QStringLiteral("Expired"));
    expired.notBefore = now.addDays(-60);
    expired.notAfter = now.addDays(-1);
    QTest::newRow("expired leaf under the trusted root")
        << testsupport::issueCertificate(expired, TestKey::cached(KeyKind::EcP256, 41),
                                         t.intermediate, intermediateKey)
               .der()
        << QList<QByteArray>{t.intermediate.der()} << quint32(kChainTimeInvalid) << 3;
    // Both bits are expected together: an expired leaf must not hide the untrusted root, nor the
    // reverse.
    QTest::newRow("expired leaf under an untrusted root")
        << testsupport::issueCertificate(expired, TestKey::cached(KeyKind::EcP256, 41),
                                         u.intermediate, u.intermediate.key())
               .der()
        << QList<QByteArray>{u.intermediate.der(), u.root.der()}
        << quint32(kChainTimeInvalid | kChainUntrustedRoot) << 3;
    CertSpec future = testsupport::leafSpec(QStringLiteral("Future"));
    future.notBefore = now.addDays(10);
    future.notAfter = now.addDays(400);
    QTest::newRow("not yet valid")
        << testsupport::issueCertificate(future, TestKey::cached(KeyKind::EcP256, 42),
                                         t.intermediate, intermediateKey)
               .der()
        << QList<QByteArray>{t.intermediate.der()} << quint32(kChainTimeInvalid) << 3;

    // The leaf names its issuer in another case and spacing than the intermediate's subject:
    // the names are equal as the library compares them, so the file's intermediate is found,
    // with the key identifiers and by name alone.
    CertSpec folded = testsupport::leafSpec(QStringLiteral("Folded issuer"));
    // Only the written issuer name differs; the signature still comes from the intermediate's key.
    // Trimmed, with runs of spaces reduced to one and case ignored, the organisation compares as
    // "tessaly test".
    folded.issuerName = QList<testsupport::NameEntry>{
        {QStringLiteral("C"), QStringLiteral("DE")},
        {QStringLiteral("O"), QStringLiteral("  tessaly   TEST ")},
        {QStringLiteral("CN"), QStringLiteral("ENGINE  intermediate")}};
    QTest::newRow("issuer name in another case and spacing")
        << testsupport::issueCertificate(folded, TestKey::cached(KeyKind::EcP256, 47),
                                         t.intermediate, intermediateKey)
               .der()
        << QList<QByteArray>{t.intermediate.der()} << 0u << 3;
    folded.authorityKeyId = false;
    QTest::newRow("the same without key identifiers")
        << testsupport::issueCertificate(folded, TestKey::cached(KeyKind::EcP256, 48),
                                         t.intermediate, intermediateKey)
               .der()
        << QList<QByteArray>{t.intermediate.der()} << 0u << 3;

    // Names and key identifiers are intact, so all 3 elements are still linked and only the
    // signature bit is set.
    QTest::newRow("damaged signature")
        << withDamagedSignature(t.leaf.der()) << QList<QByteArray>{t.intermediate.der()}
        << quint32(kChainSignatureInvalid) << 3;

    // An issuer whose basic constraints say it is no CA.
    CertSpec notCa = testsupport::caSpec(QStringLiteral("Engine not a CA"));
    // The signature on the leaf below is genuine, so the constraint is the only error. The 4
    // elements are leaf, this issuer, intermediate and root.
    notCa.ca = false;
    const TestKey notCaKey = TestKey::cached(KeyKind::EcP256, 43);
    const TestCert notCaCert =
        testsupport::issueCertificate(notCa, notCaKey, t.intermediate, intermediateKey);
    // The intermediate allows no further CA below it (path length 0).
    const TestKey subCaKey = TestKey::cached(KeyKind::EcP256, 44);
    // A CA directly under the intermediate exceeds the 0 allowed. A leaf in that place does not
    // count, which is why the ordinary chains pass.
    const TestCert subCa =
        testsupport::issueCertificate(testsupport::caSpec(QStringLiteral("Engine sub CA")),
                                      subCaKey, t.intermediate, intermediateKey);
    QTest::newRow("issuer is no CA")
        << testsupport::issueCertificate(testsupport::leafSpec(QStringLiteral("Under not a CA")),
                                         TestKey::cached(KeyKind::EcP256, 45), notCaCert, notCaKey)
               .der()
        << QList<QByteArray>{notCaCert.der(), t.intermediate.der()}
        << quint32(kChainConstraintInvalid) << 4;
    QTest::newRow("path length exceeded")
        << testsupport::issueCertificate(testsupport::leafSpec(QStringLiteral("Too deep")),
                                         TestKey::cached(KeyKind::EcP256, 46), subCa, subCaKey)
               .der()
        << QList<QByteArray>{subCa.der(), t.intermediate.der()} << quint32(kChainConstraintInvalid)
        << 4;
}

void TestPlatformChainEngine::statusBits() {
    QFETCH(QByteArray, certificate);
    QFETCH(QList<QByteArray>, additional);
    QFETCH(quint32, errors);
    QFETCH(int, elements);

    const CertificatePtr subject = parsed(certificate);
    QVERIFY(subject);
    CertStore store;
    for (const QByteArray& der : additional) {
        const CertificatePtr c = parsed(der);
        QVERIFY(c);
        store.append(c);
    }
    const ChainResult result = evaluateChain(*subject, store);
    QVERIFY(result.built);
    QCOMPARE(result.simpleChains, 1);
    // Compared for equality, so an unexpected extra bit fails too; base 16 makes the flags
    // readable in a failure message.
    QCOMPARE(QString::number(result.chainErrors, 16), QString::number(errors, 16));
    QCOMPARE(result.firstChainErrors, result.chainErrors);
    QCOMPARE(result.firstChainElements, elements);
}

void TestPlatformChainEngine::chainDepthIsBounded_data() {
    QTest::addColumn<int>("intermediates");
    QTest::addColumn<bool>("refused");
    QTest::newRow("30 intermediates") << 30 << false;
    QTest::newRow("40 intermediates") << 40 << false;
    // The limit lies between this row and the next: 100 intermediates pass, which with leaf and
    // root makes 102 certificates, and one more is refused.
    QTest::newRow("100 intermediates") << 100 << false;
    QTest::newRow("101 intermediates") << 101 << true;
}

// A very deep chain would cost every evaluation of its members a hundred signature checks.
void TestPlatformChainEngine::chainDepthIsBounded() {
    QFETCH(int, intermediates);
    QFETCH(bool, refused);
    CertStore store;
    // Starts at the root and not at the intermediate, whose path length of 0 would already rule
    // out the first CA below it.
    TestCert issuer = trusted_.root;
    TestKey issuerKey = trusted_.root.key();
    for (int i = 0; i < intermediates; ++i) {
        const TestKey key = TestKey::cached(KeyKind::EcP256, 100 + i);
        issuer = testsupport::issueCertificate(
            testsupport::caSpec(QStringLiteral("Engine level %1").arg(i)), key, issuer, issuerKey);
        // Updated only after issuing, because the new certificate is signed with the key of the
        // level above. Moved up, this line would make each level sign itself with its own key.
        issuerKey = key;
        store.append(parsed(issuer.der()));
    }
    const TestCert leaf =
        testsupport::issueCertificate(testsupport::leafSpec(QStringLiteral("Engine deep leaf")),
                                      TestKey::cached(KeyKind::EcP256, 99), issuer, issuerKey);
    const ChainResult result = evaluateChain(*parsed(leaf.der()), store);
    QVERIFY(result.built);
    QCOMPARE(result.chainErrors != 0, refused);
    QCOMPARE((result.chainErrors & kChainOtherError) != 0, refused);
}

QTEST_GUILESS_MAIN(TestPlatformChainEngine)
#include "test_platform_chain_engine.moc"
