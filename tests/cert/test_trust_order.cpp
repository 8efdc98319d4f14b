// The trust verdicts of a file do not depend on the order of its certificates: every candidate
// issuer is tried, a candidate whose signature fails never makes the chain, and a path to a
// trusted root wins.

#include "cert/assembly.h"
#include "cert/trust.h"
#include "tests/support/der_writer.h"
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

// sha256WithRSAEncryption made md2WithRSAEncryption in both algorithm fields: the same length,
// and a digest the library no longer offers.
QByteArray withMd2SignatureAlgorithm(QByteArray der) {
    const QByteArray sha256Rsa = QByteArray::fromHex("2A864886F70D01010B");
    const QByteArray md2Rsa = QByteArray::fromHex("2A864886F70D010102");
    return der.replace(sha256Rsa, md2Rsa);
}

QByteArray pemBlock(const QByteArray& der) {
    QByteArray pem = "-----BEGIN CERTIFICATE-----\n";
    const QByteArray body = der.toBase64();
    for (qsizetype i = 0; i < body.size(); i += 64)
        pem += body.mid(i, 64) + '\n';
    return pem + "-----END CERTIFICATE-----\n";
}

// Every certificate of the file evaluated, in file order.
Verdicts verdictsOfDer(const QList<QByteArray>& file) {
    CertBundle bundle;
    for (const QByteArray& der : file) {
        if (!addCertificateFromDer(bundle, der, nullptr))
            return {};
    }
    Verdicts verdicts;
    for (int i = 0; i < bundle.certificates.size(); ++i) {
        evaluateTrust(bundle, i);
        verdicts.append(bundle.certificates[i].trustStatus);
    }
    return verdicts;
}

Verdicts verdictsOf(const QList<TestCert>& file) {
    QList<QByteArray> ders;
    for (const TestCert& certificate : file)
        ders.append(certificate.der());
    return verdictsOfDer(ders);
}

// The ways a re-issued copy of an intermediate can be unfit to issue the leaf.
enum class BadCopy { Expired, NotYetValid, NoKeyCertSign, NotCa, ExcludesLeaf, UnderPathLenZero };

// NameConstraints ::= SEQUENCE { excludedSubtrees [1] SEQUENCE OF GeneralSubtree } with one
// dNSName subtree.
QByteArray excludingDnsName(const QByteArray& name) {
    using namespace testsupport::derw;
    return sequence({tlv(0xA1, sequence({tlv(0x82, name)}))});
}

template <typename T>
QString describe(const QList<T>& values) {
    QStringList parts;
    for (const T& value : values)
        parts << QString::number(int(value));
    return parts.join(QLatin1Char(' '));
}

// Evaluates the file in every order of its certificates; the first order whose verdicts are not
// the expected ones, described, or empty when every order gives them.
QString firstWrongOrder(const QList<TestCert>& file, const Verdicts& expected) {
    if (file.size() < 2)
        return QStringLiteral("a file of fewer than two certificates has no other order");
    QList<int> order(file.size());
    std::iota(order.begin(), order.end(), 0);
    do {
        QList<TestCert> shuffled;
        Verdicts wanted;
        for (int i : order) {
            shuffled.append(file[i]);
            wanted.append(expected[i]);
        }
        const Verdicts got = verdictsOf(shuffled);
        if (got != wanted) {
            return QStringLiteral("order %1: verdicts %2, expected %3")
                .arg(describe(order), describe(got), describe(wanted));
        }
    } while (std::next_permutation(order.begin(), order.end()));
    return {};
}

}  // namespace

class TestTrustOrder : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    TestCert root_;  // trusted
    TestKey rootKey_;
    TestCert twinA_;  // two trusted roots with one subject name
    TestCert twinB_;
    // Trusted roots whose own signature cannot be checked: by a digest the library no longer
    // has, and by one flipped bit.
    TestCert md2Root_;
    QByteArray md2RootDer_;
    TestCert flippedRoot_;
    QByteArray flippedRootDer_;

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        rootKey_ = key(0);
        root_ = ca(QStringLiteral("Order Root"), rootKey_);
        twinA_ = ca(QStringLiteral("Order Twin Root"), key(1));
        twinB_ = ca(QStringLiteral("Order Twin Root"), key(2));
        md2Root_ = ca(QStringLiteral("Order MD2 Root"), TestKey::cached(KeyKind::Rsa2048, 7001));
        md2RootDer_ = withMd2SignatureAlgorithm(md2Root_.der());
        flippedRoot_ = ca(QStringLiteral("Order Flipped Root"), key(3));
        flippedRootDer_ = flippedRoot_.der();
        flippedRootDer_[flippedRootDer_.size() - 5] =
            char(flippedRootDer_.at(flippedRootDer_.size() - 5) ^ 0x10);
        // Built once per process on first use: only our roots, none of the machine's.
        QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("empty")));
        const QString roots = writeFile(
            dir_.path(), QStringLiteral("roots.pem"),
            pemOf({root_, twinA_, twinB_}) + pemBlock(md2RootDer_) + pemBlock(flippedRootDer_));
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
        const QString wrong = firstWrongOrder(file, expected);
        if (!wrong.isEmpty())
            QFAIL(qPrintable(wrong));
    }

    // A re-issued copy of the intermediate (same name, same key) that cannot issue the leaf,
    // beside the good one: the leaf chains through the good one whichever copy the search meets
    // first. The copy's bytes decide which one comes first, so each kind is tried both ways.
    void reissuedIntermediateWithBadCopy_data() {
        QTest::addColumn<QList<TestCert>>("file");
        QTest::addColumn<Verdicts>("expected");
        const TrustStatus trusted = TrustStatus::TrustedRoot;
        const TrustStatus unverified = TrustStatus::Unverified;
        const QString name = QStringLiteral("Order Reissued Intermediate");
        const TestKey intermediateKey = key(50);
        // The leaf names its issuer by name and key identifier only, so every copy issued it.
        const TestCert leaf =
            issueCertificate(leafSpec(QStringLiteral("reissued.example")), key(51),
                             ca(name, intermediateKey, root_, rootKey_), intermediateKey);
        CertSpec pathLenZeroSpec = caSpec(QStringLiteral("Order Path Length Zero"));
        pathLenZeroSpec.pathLen = 0;
        const TestKey pathLenZeroKey = key(52);
        const TestCert pathLenZero =
            issueCertificate(pathLenZeroSpec, pathLenZeroKey, root_, rootKey_);

        const QDateTime now = QDateTime::currentDateTimeUtc();
        const struct {
            BadCopy kind;
            const char* label;
            TrustStatus copyStatus;  // the copy's own verdict: it is still fit to end a chain
        } kinds[] = {
            {BadCopy::Expired, "expired", unverified},
            {BadCopy::NotYetValid, "not yet valid", unverified},
            {BadCopy::NoKeyCertSign, "without keyCertSign", trusted},
            {BadCopy::NotCa, "CA:FALSE", trusted},
            {BadCopy::ExcludesLeaf, "name constraints excluding the leaf", trusted},
            {BadCopy::UnderPathLenZero, "under a path length 0 CA", trusted},
        };
        for (const auto& k : kinds) {
            CertSpec spec = caSpec(name);
            TestCert copyIssuer = root_;
            TestKey copyIssuerKey = rootKey_;
            switch (k.kind) {
                case BadCopy::Expired:
                    spec.notBefore = now.addDays(-400);
                    spec.notAfter = now.addDays(-30);
                    break;
                case BadCopy::NotYetValid:
                    spec.notBefore = now.addDays(30);
                    spec.notAfter = now.addDays(400);
                    break;
                case BadCopy::NoKeyCertSign:
                    spec.keyUsage = {QStringLiteral("digitalSignature"), QStringLiteral("cRLSign")};
                    break;
                case BadCopy::NotCa:
                    spec.ca = false;
                    break;
                case BadCopy::ExcludesLeaf:
                    spec.extraExtensions.append(
                        {QStringLiteral("2.5.29.30"), true, excludingDnsName("example")});
                    break;
                case BadCopy::UnderPathLenZero:
                    copyIssuer = pathLenZero;
                    copyIssuerKey = pathLenZeroKey;
                    break;
            }
            for (const bool badFirst : {true, false}) {
                // The copy that should sort last is padded by an extension nobody reads, and both
                // get fresh serial numbers, until the bytes sort the way this row wants.
                TestCert good;
                TestCert copy;
                for (int attempt = 0; attempt < 256 && good.isNull(); ++attempt) {
                    CertSpec goodSpec = caSpec(name);
                    CertSpec copySpec = spec;
                    if (attempt % 64 > 0) {
                        (badFirst ? goodSpec : copySpec)
                            .extraExtensions.append(
                                {QStringLiteral("1.3.6.1.4.1.55555.1"), false,
                                 testsupport::derw::octets(QByteArray(attempt % 64, 'p'))});
                    }
                    const TestCert madeGood =
                        issueCertificate(goodSpec, intermediateKey, root_, rootKey_);
                    const TestCert madeCopy =
                        issueCertificate(copySpec, intermediateKey, copyIssuer, copyIssuerKey);
                    if ((madeCopy.der() < madeGood.der()) == badFirst) {
                        good = madeGood;
                        copy = madeCopy;
                    }
                }
                QVERIFY(!good.isNull());
                QList<TestCert> file{leaf, good, copy};
                Verdicts expected{trusted, trusted, k.copyStatus};
                if (k.kind == BadCopy::UnderPathLenZero) {
                    file.append(pathLenZero);
                    expected.append(trusted);
                }
                QTest::addRow("%s copy sorting %s", k.label, badFirst ? "first" : "last")
                    << file << expected;
            }
        }
    }

    void reissuedIntermediateWithBadCopy() {
        QFETCH(QList<TestCert>, file);
        QFETCH(Verdicts, expected);
        // Without the good copy the leaf has no chain: the bad copy really is unfit.
        QList<TestCert> withoutGood = file;
        withoutGood.removeAt(1);
        QCOMPARE(verdictsOf(withoutGood).value(0), TrustStatus::Unverified);
        const QString wrong = firstWrongOrder(file, expected);
        if (!wrong.isEmpty())
            QFAIL(qPrintable(wrong));
    }

    // A root the trust store holds is an anchor even where its own signature cannot be checked:
    // the chains under it are trusted, and it is never reported as missing from the store.
    void storeRootWithUncheckableSelfSignature_data() {
        QTest::addColumn<QByteArray>("root");
        QTest::addColumn<TestCert>("issuer");  // the same root as minted, for signing
        QTest::newRow("md2WithRSAEncryption") << md2RootDer_ << md2Root_;
        QTest::newRow("one bit of the signature flipped") << flippedRootDer_ << flippedRoot_;
    }

    void storeRootWithUncheckableSelfSignature() {
        QFETCH(QByteArray, root);
        QFETCH(TestCert, issuer);
        const TestKey intermediateKey = key(60);
        const TestCert intermediate = ca(QStringLiteral("Order Under Uncheckable Root"),
                                         intermediateKey, issuer, issuer.key());
        const TestCert leaf = issueCertificate(leafSpec(QStringLiteral("uncheckable.example")),
                                               key(61), intermediate, intermediateKey);
        QList<QByteArray> file{leaf.der(), intermediate.der(), root};
        QList<int> order{0, 1, 2};
        do {
            QList<QByteArray> shuffled;
            for (int i : order)
                shuffled.append(file[i]);
            QCOMPARE(verdictsOfDer(shuffled), Verdicts(3, TrustStatus::TrustedRoot));
        } while (std::next_permutation(order.begin(), order.end()));
        // Without the root in the file, the store's copy anchors the chain.
        QCOMPARE(verdictsOfDer({leaf.der(), intermediate.der()}),
                 Verdicts(2, TrustStatus::TrustedRoot));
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
