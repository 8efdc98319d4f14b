/*
 * Checks how a certificate chain is judged as trusted, untrusted or unverified. The verdict table
 * feeds made-up chain results straight into trustVerdict; the evaluate table runs evaluateTrust on
 * bundles of issued certificates. Both rely on the same rule, which the tables spell out: an
 * untrusted root is reported as such even if something has expired, while other defects leave the
 * chain unverified. initTestCase must point the trust store at the test root before the first
 * evaluation. The last slot covers the store that a bundle keeps for its own certificates.
 */
#include "cert/assembly.h"
#include "cert/trust.h"
#include "tests/support/fixtures.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace cert;
using namespace testsupport;

// Needed so that these types can be carried as columns of a test table.
Q_DECLARE_METATYPE(cert::TrustStatus)
Q_DECLARE_METATYPE(cert::platform::ChainResult)

namespace {

// Fills a result by hand, so that trustVerdict can be tested with combinations a real chain build
// might not produce.
platform::ChainResult chainResult(bool built, quint32 chainErrors, int simpleChains,
                                  quint32 firstErrors, int elements) {
    platform::ChainResult result;
    result.built = built;
    result.chainErrors = chainErrors;
    result.simpleChains = simpleChains;
    result.firstChainErrors = firstErrors;
    result.firstChainElements = elements;
    return result;
}

}  // namespace

class TestTrust : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Filled once in initTestCase and only read afterwards. The two chains have the same shape;
    // what sets them apart is that one root goes into the trust store.
    Chain trusted_;
    Chain untrusted_;
    TestCert expiredLeaf_;
    TestCert expiredUntrustedLeaf_;

private slots:
    // The process-wide trust store is built on first use, so it must see only our root.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        trusted_ = makeChain(QStringLiteral("Trusted"));
        untrusted_ = makeChain(QStringLiteral("Untrusted"));
        CertSpec expired = leafSpec(QStringLiteral("Expired Leaf"));
        // The validity period began 30 days ago and ended yesterday, so expiry is the one thing
        // wrong with these leaves.
        expired.notBefore = QDateTime::currentDateTimeUtc().addDays(-30);
        expired.notAfter = QDateTime::currentDateTimeUtc().addDays(-1);
        const TestKey leafKey = TestKey::cached(KeyKind::EcP256, 900);
        expiredLeaf_ =
            issueCertificate(expired, leafKey, trusted_.intermediate, trusted_.intermediate.key());
        // The same expired leaf under the other chain, so both orders of precedence can be tested.
        expiredUntrustedLeaf_ = issueCertificate(expired, leafKey, untrusted_.intermediate,
                                                 untrusted_.intermediate.key());
        const QString rootFile =
            writeFile(dir_.path(), QStringLiteral("roots.pem"), pemOf({trusted_.root}));
        // The directory stays empty. Setting it as well as the file keeps the machine's own
        // certificate directory out of the store.
        QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("hashed")));
        qputenv("SSL_CERT_FILE", rootFile.toLocal8Bit());
        qputenv("SSL_CERT_DIR", (dir_.path() + QStringLiteral("/hashed")).toLocal8Bit());
    }

    // The error values are bit masks: 0x21 is 0x20 for the untrusted root together with 0x01 for
    // the expiry. Trust needs a built chain with no error bits and at least one element.
    void verdict_data() {
        QTest::addColumn<platform::ChainResult>("chain");
        QTest::addColumn<TrustStatus>("status");
        QTest::newRow("clean chain of three")
            << chainResult(true, 0, 1, 0, 3) << TrustStatus::TrustedRoot;
        QTest::newRow("untrusted root")
            << chainResult(true, 0x20, 1, 0x20, 2) << TrustStatus::UntrustedRoot;
        QTest::newRow("untrusted root and expired")
            << chainResult(true, 0x21, 1, 0x21, 2) << TrustStatus::UntrustedRoot;
        // 0x10020 is 0x20 with the partial-chain bit 0x10000. The chain did not reach a root, so
        // nothing can be said about one and the result is unverified.
        QTest::newRow("untrusted root in a partial chain")
            << chainResult(true, 0x10020, 1, 0x10020, 1) << TrustStatus::Unverified;
        QTest::newRow("expired under an accepted root")
            << chainResult(true, 0x1, 1, 0x1, 3) << TrustStatus::Unverified;
        // The first simple chain is free of errors here; an error on the chain as a whole is
        // enough to withhold trust.
        QTest::newRow("chain status alone")
            << chainResult(true, 0x1, 1, 0, 3) << TrustStatus::Unverified;
        QTest::newRow("no simple chain")
            << chainResult(true, 0, 0, 0, 0) << TrustStatus::Unverified;
        // No error bits are set, but there is no element either, so the absence of errors alone
        // must not count as trust.
        QTest::newRow("clean but empty")
            << chainResult(true, 0, 1, 0, 0) << TrustStatus::Unverified;
        QTest::newRow("call failed") << chainResult(false, 0, 0, 0, 0) << TrustStatus::Unverified;
    }
    void verdict() {
        QFETCH(platform::ChainResult, chain);
        QFETCH(TrustStatus, status);
        QCOMPARE(trustVerdict(chain), status);
    }

    // Index 0 is the certificate being judged in each row; the others are there to complete its
    // chain. The rows are built after initTestCase has run, so the chains exist by then.
    void evaluate_data() {
        QTest::addColumn<QList<QByteArray>>("file");
        QTest::addColumn<int>("index");
        QTest::addColumn<TrustStatus>("status");
        using List = QList<QByteArray>;
        const Chain& t = trusted_;
        const Chain& u = untrusted_;
        QTest::newRow("leaf of a trusted chain")
            << List{t.leaf.der(), t.intermediate.der(), t.root.der()} << 0
            << TrustStatus::TrustedRoot;
        QTest::newRow("trusted root itself") << List{t.root.der()} << 0 << TrustStatus::TrustedRoot;
        // The intermediate comes from the file, the root from the trust store.
        QTest::newRow("root only in the trust store")
            << List{t.leaf.der(), t.intermediate.der()} << 0 << TrustStatus::TrustedRoot;
        // The root is in the trust store, but nothing links the leaf to it.
        QTest::newRow("intermediate missing") << List{t.leaf.der()} << 0 << TrustStatus::Unverified;
        QTest::newRow("expired leaf under the trusted root")
            << List{expiredLeaf_.der(), t.intermediate.der()} << 0 << TrustStatus::Unverified;
        QTest::newRow("self-signed root nobody trusts")
            << List{u.root.der()} << 0 << TrustStatus::UntrustedRoot;
        QTest::newRow("leaf of an untrusted chain")
            << List{u.leaf.der(), u.intermediate.der(), u.root.der()} << 0
            << TrustStatus::UntrustedRoot;
        // The leaf has expired as well, yet the untrusted root decides the result, as in the
        // verdict row with 0x21.
        QTest::newRow("expired leaf of an untrusted chain")
            << List{expiredUntrustedLeaf_.der(), u.intermediate.der(), u.root.der()} << 0
            << TrustStatus::UntrustedRoot;
    }
    void evaluate() {
        QFETCH(QList<QByteArray>, file);
        QFETCH(int, index);
        QFETCH(TrustStatus, status);
        CertBundle bundle;
        // Certificates are added in file order, so the position in the list is the index in the
        // bundle.
        for (const QByteArray& der : file)
            QVERIFY(addCertificateFromDer(bundle, der, nullptr));
        evaluateTrust(bundle, index);
        QVERIFY(bundle.certificates[index].trustChecked);
        QCOMPARE(bundle.certificates[index].trustStatus, status);
        // Evaluating one certificate must not mark its chain partners as checked, since they have
        // not been judged themselves.
        for (int i = 0; i < bundle.certificates.size(); ++i) {
            if (i != index)
                QVERIFY(!bundle.certificates[i].trustChecked);
        }
    }

    void rejectedDerIsUnverified() {
        CertBundle bundle;
        CertEntry entry;
        entry.index = 0;
        // Well-formed DER, a SEQUENCE holding the INTEGER 1, but no certificate. The entry is
        // appended directly so that these bytes reach evaluateTrust.
        entry.der = QByteArray("\x30\x03\x02\x01\x01", 5);
        bundle.certificates.append(entry);
        evaluateTrust(bundle, 0);
        QVERIFY(bundle.certificates[0].trustChecked);
        QCOMPARE(bundle.certificates[0].trustStatus, TrustStatus::Unverified);

        // The bundle has one entry, so 1 is just past the end and -1 just before the start. Both
        // calls must return without adding or reading an entry.
        evaluateTrust(bundle, 1);
        evaluateTrust(bundle, -1);
        QCOMPARE(bundle.certificates.size(), 1);
    }

    void chainStoreBuiltOncePerCount() {
        CertBundle bundle;
        QVERIFY(addCertificateFromDer(bundle, trusted_.leaf.der(), nullptr));
        QVERIFY(addCertificateFromDer(bundle, trusted_.intermediate.der(), nullptr));
        // An entry without DER cannot go into the store but still counts as an entry of the
        // bundle.
        CertEntry withoutDer;
        withoutDer.index = 2;
        bundle.certificates.append(withoutDer);

        const StoreHandle first = ensureChainStore(bundle);
        QVERIFY(first);
        QCOMPARE(first->count(), 2);
        // Counts the bundle's entries, not the stored certificates: three entries, two of them in
        // the store. Comparing with the store's own count would make it look outdated on every
        // call.
        QCOMPARE(bundle.chainStoreCount, 3);
        QCOMPARE(ensureChainStore(bundle), first);
        evaluateTrust(bundle, 0);
        // Evaluation reuses the store that is already there instead of replacing it.
        QCOMPARE(bundle.chainStore, first);
        QCOMPARE(bundle.certificates[0].trustStatus, TrustStatus::TrustedRoot);

        // The fourth entry makes the remembered count of 3 differ from the bundle, so the next
        // call builds a new store, now with three certificates.
        QVERIFY(addCertificateFromDer(bundle, trusted_.root.der(), nullptr));
        const StoreHandle second = ensureChainStore(bundle);
        QVERIFY(second && second != first);
        QCOMPARE(second->count(), 3);
        QCOMPARE(bundle.chainStoreCount, 4);
    }
};

QTEST_GUILESS_MAIN(TestTrust)
#include "test_trust.moc"
