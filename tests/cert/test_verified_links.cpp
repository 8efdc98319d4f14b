// Signature checks are answered once per pair of certificates, bounded in what one may cost, and
// stop when their work is called off.

#include "cert/assembly.h"
#include "cert/issuer_graph.h"
#include "cert/platform/cancellation.h"
#include "cert/platform/certificate.h"
#include "cert/platform/verified_links.h"
#include "tests/support/fixtures.h"
#include "tests/support/hostile_files.h"

#include <QTest>

#include <atomic>

using namespace testsupport;

Q_DECLARE_METATYPE(testsupport::KeyKind)
using cert::platform::Certificate;
using cert::platform::CertificatePtr;

class TestVerifiedLinks : public QObject {
    Q_OBJECT

private slots:
    // RSA keys by the length of their public exponent: up to 64 bits they verify as any key does;
    // longer ones (no CA issues them) verify nothing, so no check costs a full exponentiation.
    void rsaExponentLength_data() {
        QTest::addColumn<int>("modulusBits");
        QTest::addColumn<int>("exponentBits");
        QTest::addColumn<bool>("verifies");
        QTest::newRow("65537") << 2048 << 17 << true;
        QTest::newRow("64 bits") << 2048 << 64 << true;
        QTest::newRow("65 bits") << 2048 << 65 << false;
        QTest::newRow("3071 bits under a 3072-bit modulus") << 3072 << 3071 << false;
    }

    void rsaExponentLength() {
        QFETCH(int, modulusBits);
        QFETCH(int, exponentBits);
        QFETCH(bool, verifies);
        const TestKey caKey = rsaKeyWithExponentBits(modulusBits, exponentBits);
        const TestCert ca = selfSigned(caSpec(QStringLiteral("Exponent CA")), caKey);
        const TestCert leaf = issueCertificate(leafSpec(QStringLiteral("exponent")),
                                               TestKey::cached(KeyKind::EcP256), ca, caKey);
        const CertificatePtr caCertificate = Certificate::fromDer(ca.der());
        const CertificatePtr leafCertificate = Certificate::fromDer(leaf.der());
        QVERIFY(caCertificate && leafCertificate);
        QCOMPARE(cert::platform::signatureCheckCost(*caCertificate) > 0, verifies);
        QCOMPARE(cert::platform::verifySignedBy(*leafCertificate, *caCertificate), verifies);
        QCOMPARE(cert::platform::verifySignedBy(*caCertificate, *caCertificate), verifies);

        // In a file: the links the key would make are not made, and the file says why.
        cert::CertBundle bundle;
        QVERIFY(cert::addCertificateFromDer(bundle, leaf.der(), nullptr));
        QVERIFY(cert::addCertificateFromDer(bundle, ca.der(), nullptr));
        cert::linkIssuers(bundle);
        QCOMPARE(bundle.certificates[1].selfSigned, verifies);
        QCOMPARE(bundle.certificates[0].issuerIndices, verifies ? QList<int>{1} : QList<int>{});
        const bool noted = cert::bundleNotes(bundle).contains(QStringLiteral(
            "1 certificate key not used to check signatures (RSA public exponent over 64 bits)"));
        QCOMPARE(noted, !verifies);
    }

    // The issuer search's work limit weighs each check by what it costs: a file of one name whose
    // keys are slow to check (P-384) reaches it in fewer checks than one of P-256 keys.
    void workLimitWeighsChecksByCost_data() {
        QTest::addColumn<KeyKind>("kind");
        QTest::addColumn<bool>("truncated");
        QTest::newRow("P-256") << KeyKind::EcP256 << false;
        QTest::newRow("P-384") << KeyKind::EcP384 << true;
    }

    void workLimitWeighsChecksByCost() {
        QFETCH(KeyKind, kind);
        QFETCH(bool, truncated);
        // Forty certificates of one name without key identifiers, each signed by the other key:
        // every one is a candidate issuer of every other, and none is self-signed.
        CertSpec spec = caSpec(QStringLiteral("Weighed"));
        spec.subjectKeyId = false;
        spec.authorityKeyId = false;
        const TestKey keys[] = {TestKey::cached(kind, 9100), TestKey::cached(kind, 9101)};
        const TestCert issuers[] = {selfSigned(spec, keys[0]), selfSigned(spec, keys[1])};
        cert::CertBundle bundle;
        for (int i = 0; i < 40; ++i) {
            const TestCert c =
                issueCertificate(spec, keys[i % 2], issuers[(i + 1) % 2], keys[(i + 1) % 2]);
            QVERIFY(cert::addCertificateFromDer(bundle, c.der(), nullptr));
        }
        cert::linkIssuers(bundle);
        QVERIFY(!bundle.certificates.first().searchTruncated);
        QCOMPARE(bundle.certificates.last().searchTruncated, truncated);
        // Linked where the search got to: by the certificates holding the signing key.
        QCOMPARE(bundle.certificates.first().issuerIndices.size(), 20);
    }

    // A check is made once: later questions about the pair, from any copy of the issuer's key,
    // are answered from the subject's cache. One called off is answered "no" without a check,
    // and that answer is not kept.
    void answersAreKeptButNotCancelledOnes() {
        const Chain chain = makeChain(QStringLiteral("Links"));
        const CertificatePtr leaf = Certificate::fromDer(chain.leaf.der());
        const CertificatePtr intermediate = Certificate::fromDer(chain.intermediate.der());
        const CertificatePtr sameIntermediate = Certificate::fromDer(chain.intermediate.der());
        const CertificatePtr root = Certificate::fromDer(chain.root.der());
        QVERIFY(leaf && intermediate && sameIntermediate && root);

        std::atomic<bool> stop{true};
        {
            cert::platform::CancelScope scope(&stop);
            QVERIFY(cert::platform::workCancelled());
            QVERIFY(!cert::platform::verifySignedBy(*leaf, *intermediate));
            QVERIFY(!cert::platform::signatureKnown(*leaf, *intermediate));
        }
        QVERIFY(!cert::platform::workCancelled());
        QVERIFY(cert::platform::verifySignedBy(*leaf, *intermediate));
        QVERIFY(cert::platform::signatureKnown(*leaf, *sameIntermediate));
        QVERIFY(!cert::platform::signatureKnown(*leaf, *root));
        QVERIFY(!cert::platform::verifySignedBy(*leaf, *root));
        QVERIFY(cert::platform::signatureKnown(*leaf, *root));
        {
            // Known answers still come while called off: they cost nothing.
            cert::platform::CancelScope scope(&stop);
            QVERIFY(cert::platform::verifySignedBy(*leaf, *sameIntermediate));
        }
    }

    // The issuer search of a called-off analysis ends without a check; the same bundle analysed
    // afterwards gets its links, so nothing false was kept.
    void cancelledAnalysisMakesNoChecks() {
        const Chain chain = makeChain(QStringLiteral("Called off"));
        cert::CertBundle bundle;
        for (const TestCert& c : {chain.leaf, chain.intermediate, chain.root})
            QVERIFY(cert::addCertificateFromDer(bundle, c.der(), nullptr));
        const QList<cert::CertEntry>& entries = bundle.certificates;
        std::atomic<bool> stop{true};
        {
            cert::platform::CancelScope scope(&stop);
            cert::linkIssuers(bundle);
        }
        QVERIFY(!cert::platform::signatureKnown(*entries[0].context, *entries[1].context));
        QVERIFY(!cert::platform::signatureKnown(*entries[1].context, *entries[2].context));
        QVERIFY(!cert::platform::signatureKnown(*entries[2].context, *entries[2].context));

        cert::linkIssuers(bundle);
        QCOMPARE(entries[0].issuerIndices, QList<int>{1});
        QCOMPARE(entries[1].issuerIndices, QList<int>{2});
        QVERIFY(entries[2].selfSigned);
    }
};

QTEST_GUILESS_MAIN(TestVerifiedLinks)
#include "test_verified_links.moc"
