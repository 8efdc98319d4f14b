// The trust verdicts of a file do not depend on the order of its certificates: every candidate
// issuer is tried, a candidate whose signature fails never makes the chain, and a path to a
// trusted root wins.

#include "cert/assembly.h"
#include "cert/trust.h"
#include "tests/support/fixtures.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <numeric>

using namespace cert;
using namespace testsupport;

Q_DECLARE_METATYPE(cert::TrustStatus)

namespace {

using Verdicts = QList<TrustStatus>;

TestKey key(int slot) {
    return TestKey::cached(KeyKind::EcP256, 7000 + slot);
}

// A CA certificate with the given subject and key, whatever issued it.
TestCert ca(const QString& name, const TestKey& subjectKey, const TestCert& issuer = {},
            const TestKey& issuerKey = {}) {
    return issueCertificate(caSpec(name), subjectKey, issuer, issuerKey);
}

// A certificate that copies the name and key identifier of another but has a key of its own, so
// only a signature check tells it from the real one.
TestCert impostorOf(const QString& name, const QByteArray& keyId, const TestKey& ownKey,
                    const TestCert& issuer = {}, const TestKey& issuerKey = {}) {
    CertSpec spec = caSpec(name);
    spec.subjectKeyIdValue = keyId;
    return issueCertificate(spec, ownKey, issuer, issuerKey);
}

QByteArray subjectKeyIdOf(const TestCert& certificate) {
    CertBundle bundle;
    if (!addCertificateFromDer(bundle, certificate.der(), nullptr))
        return {};
    return QByteArray::fromHex(bundle.certificates[0].subjectKeyId.toLatin1());
}

// Every certificate of the file evaluated, in file order.
Verdicts verdictsOf(const QList<TestCert>& file) {
    CertBundle bundle;
    for (const TestCert& certificate : file) {
        if (!addCertificateFromDer(bundle, certificate.der(), nullptr))
            return {};
    }
    Verdicts verdicts;
    for (int i = 0; i < bundle.certificates.size(); ++i) {
        evaluateTrust(bundle, i);
        verdicts.append(bundle.certificates[i].trustStatus);
    }
    return verdicts;
}

template <typename T>
QString describe(const QList<T>& values) {
    QStringList parts;
    for (const T& value : values)
        parts << QString::number(int(value));
    return parts.join(QLatin1Char(' '));
}

}  // namespace

class TestTrustOrder : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    TestCert root_;  // trusted
    TestKey rootKey_;
    TestCert twinA_;  // two trusted roots with one subject name
    TestCert twinB_;

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        rootKey_ = key(0);
        root_ = ca(QStringLiteral("Order Root"), rootKey_);
        twinA_ = ca(QStringLiteral("Order Twin Root"), key(1));
        twinB_ = ca(QStringLiteral("Order Twin Root"), key(2));
        // Built once per process on first use: only our roots, none of the machine's.
        QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("empty")));
        const QString roots =
            writeFile(dir_.path(), QStringLiteral("roots.pem"), pemOf({root_, twinA_, twinB_}));
        qputenv("SSL_CERT_FILE", QFile::encodeName(roots));
        qputenv("SSL_CERT_DIR", QFile::encodeName(dir_.path() + QStringLiteral("/empty")));
    }

    void sameVerdictsInEveryOrder_data() {
        QTest::addColumn<QList<TestCert>>("file");
        QTest::addColumn<Verdicts>("expected");
        const TrustStatus trusted = TrustStatus::TrustedRoot;
        const TrustStatus untrusted = TrustStatus::UntrustedRoot;
        const TrustStatus unverified = TrustStatus::Unverified;

        const TestKey intermediateKey = key(10);
        const TestCert intermediate =
            ca(QStringLiteral("Order Intermediate"), intermediateKey, root_, rootKey_);
        const TestCert leaf = issueCertificate(leafSpec(QStringLiteral("order.example")), key(11),
                                               intermediate, intermediateKey);

        // Same name and key identifier as the intermediate, issued by a root nobody has.
        const TestKey strangerKey = key(12);
        const TestCert stranger = ca(QStringLiteral("Order Stranger"), strangerKey);
        const TestCert impostor =
            impostorOf(QStringLiteral("Order Intermediate"), subjectKeyIdOf(intermediate), key(13),
                       stranger, strangerKey);
        QTest::newRow("impostor intermediate beside the real one")
            << QList<TestCert>{leaf, impostor, intermediate, root_}
            << Verdicts{trusted, unverified, trusted, trusted};

        // The intermediate again, with the same key, cross-signed by an untrusted root.
        const TestCert crossRoot = ca(QStringLiteral("Order Cross Root"), strangerKey);
        const TestCert crossSigned =
            ca(QStringLiteral("Order Intermediate"), intermediateKey, crossRoot, strangerKey);
        QTest::newRow("intermediate cross-signed by an untrusted root")
            << QList<TestCert>{leaf, intermediate, crossSigned, root_, crossRoot}
            << Verdicts{trusted, trusted, untrusted, trusted, untrusted};

        // A issued by C, C by B, B by A; A also issued by the trusted root, which the file lacks.
        const TestKey a = key(20);
        const TestKey b = key(21);
        const TestKey c = key(22);
        const TestCert bCert =
            ca(QStringLiteral("Order Ring B"), b, ca(QStringLiteral("Order Ring A"), a), a);
        const TestCert cCert = ca(QStringLiteral("Order Ring C"), c, bCert, b);
        const TestCert aByC = ca(QStringLiteral("Order Ring A"), a, cCert, c);
        const TestCert aByRoot = ca(QStringLiteral("Order Ring A"), a, root_, rootKey_);
        QTest::newRow("ring with a path to a trusted root")
            << QList<TestCert>{aByC, bCert, cCert, aByRoot}
            << Verdicts{trusted, trusted, trusted, trusted};
        QTest::newRow("ring without a root")
            << QList<TestCert>{aByC, bCert, cCert} << Verdicts{unverified, unverified, unverified};

        // Two roots of one authority with one subject: both are in the trust store.
        const TestCert underTwinB = issueCertificate(leafSpec(QStringLiteral("twin.example")),
                                                     key(30), twinB_, twinB_.key());
        QTest::newRow("two trusted roots sharing a subject")
            << QList<TestCert>{twinA_, twinB_, underTwinB} << Verdicts{trusted, trusted, trusted};

        // An impostor of a trusted root's name signed nothing in the file.
        const TestCert rootImpostor =
            impostorOf(QStringLiteral("Order Root"), subjectKeyIdOf(root_), key(31));
        QTest::newRow("self-signed impostor of the trusted root")
            << QList<TestCert>{leaf, intermediate, rootImpostor}
            << Verdicts{trusted, trusted, untrusted};
    }

    void sameVerdictsInEveryOrder() {
        QFETCH(QList<TestCert>, file);
        QFETCH(Verdicts, expected);
        QList<int> order(file.size());
        std::iota(order.begin(), order.end(), 0);
        int orders = 0;
        do {
            QList<TestCert> shuffled;
            Verdicts wanted;
            for (int i : order) {
                shuffled.append(file[i]);
                wanted.append(expected[i]);
            }
            const Verdicts got = verdictsOf(shuffled);
            if (got != wanted) {
                QFAIL(qPrintable(QStringLiteral("order %1: verdicts %2, expected %3")
                                     .arg(describe(order), describe(got), describe(wanted))));
            }
            ++orders;
        } while (std::next_permutation(order.begin(), order.end()));
        QVERIFY(orders > 1);
    }

    // Certificates with the issuer's name and the real issuer among them. When they copy its key
    // identifier too, only signatures tell them apart: sixty-three of them and the real one still
    // fit the candidates a step takes. With key identifiers of their own, the real one is tried
    // first however many there are (its RSA key makes it the longest, so by bytes it would come
    // last).
    void realIssuerAmongSameNameImpostors_data() {
        QTest::addColumn<bool>("issuerTrusted");
        QTest::addColumn<int>("impostors");
        QTest::addColumn<bool>("copyKeyId");
        QTest::addColumn<int>("position");
        QTest::addColumn<TrustStatus>("leafStatus");
        for (const int position : {0, 31, 63}) {
            QTest::addRow("untrusted self-signed issuer at %d", position)
                << false << 63 << true << position << TrustStatus::UntrustedRoot;
            QTest::addRow("intermediate under the trusted root at %d", position)
                << true << 63 << true << position << TrustStatus::TrustedRoot;
        }
        for (const int position : {0, 50, 100}) {
            QTest::addRow("100 impostors with their own key ids, issuer at %d", position)
                << true << 100 << false << position << TrustStatus::TrustedRoot;
        }
    }

    void realIssuerAmongSameNameImpostors() {
        QFETCH(bool, issuerTrusted);
        QFETCH(int, impostors);
        QFETCH(bool, copyKeyId);
        QFETCH(int, position);
        QFETCH(TrustStatus, leafStatus);
        const QString name = QStringLiteral("Order Crowded Issuer");
        const TestKey issuerKey = copyKeyId ? key(40) : TestKey::cached(KeyKind::Rsa2048, 7040);
        const TestCert issuer =
            issuerTrusted ? ca(name, issuerKey, root_, rootKey_) : ca(name, issuerKey);
        const TestCert leaf =
            issueCertificate(leafSpec(QStringLiteral("crowd.example")), key(41), issuer, issuerKey);
        QList<TestCert> file{leaf};
        for (int i = 0; i < impostors; ++i) {
            file.append(copyKeyId ? impostorOf(name, subjectKeyIdOf(issuer), key(100 + i))
                                  : ca(name, key(100 + i)));
        }
        file.insert(1 + position, issuer);

        const Verdicts verdicts = verdictsOf(file);
        QCOMPARE(verdicts.size(), impostors + 2);
        QCOMPARE(verdicts[0], leafStatus);
        QCOMPARE(verdicts[1 + position], leafStatus);
    }
};

QTEST_GUILESS_MAIN(TestTrustOrder)
#include "test_trust_order.moc"
