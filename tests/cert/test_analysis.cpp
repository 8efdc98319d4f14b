#include "cert/analysis.h"
#include "cert/assembly.h"
#include "tests/support/fixtures.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace cert;
using namespace testsupport;

Q_DECLARE_METATYPE(cert::ChainStatus)

class TestAnalysis : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    Chain chain_;

    static QList<ChainStatus> statusesOf(const CertBundle& bundle) {
        QList<ChainStatus> statuses;
        for (const CertEntry& entry : bundle.certificates)
            statuses.append(entry.chainStatus);
        return statuses;
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        chain_ = makeChain(QStringLiteral("Analysis"));
        const QString roots =
            writeFile(dir_.path(), QStringLiteral("roots.pem"), pemOf({chain_.root}));
        QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("hashed")));
        qputenv("SSL_CERT_FILE", roots.toLocal8Bit());
        qputenv("SSL_CERT_DIR", (dir_.path() + QStringLiteral("/hashed")).toLocal8Bit());
    }

    void fullChainWithKeys() {
        const TestKey leafKey = chain_.leaf.key();
        const QByteArray pem = pemOf({chain_.leaf, chain_.intermediate, chain_.root}) +
                               leafKey.pem(KeyForm::Pkcs8) + leafKey.pem(KeyForm::EncryptedPkcs8) +
                               leafKey.pem(KeyForm::LegacyEncrypted);
        CertBundle bundle;
        QString error;
        QVERIFY2(assemblePem(bundle, pem, &error), qPrintable(error));
        QCOMPARE(bundle.certificates.size(), 3);
        QCOMPARE(bundle.keys.size(), 3);
        analyzeBundle(bundle);

        QCOMPARE(statusesOf(bundle),
                 (QList<ChainStatus>{ChainStatus::Complete, ChainStatus::Complete,
                                     ChainStatus::SelfSigned}));
        QCOMPARE(bundle.topIndices, QList<int>{2});
        QCOMPARE(bundle.leafIndices, QList<int>{0});
        QCOMPARE(pickSummaryCertificate(bundle), 0);
        QVERIFY(bundle.certificates[0].trustChecked);
        QCOMPARE(trustStatusText(bundle.certificates[0].trustStatus),
                 QStringLiteral("Trusted root"));
        // Only the summary certificate is evaluated while loading.
        QVERIFY(!bundle.certificates[1].trustChecked);
        QVERIFY(!bundle.certificates[2].trustChecked);

        QCOMPARE(bundle.keys[0].match, KeyMatch::Matches);
        QCOMPARE(bundle.keys[0].matchedIndex, 0);
        QCOMPARE(bundle.keys[0].algorithm, QStringLiteral("EC"));
        QCOMPARE(bundle.keys[0].keyBits, 256);
        QCOMPARE(bundle.keys[1].match, KeyMatch::Encrypted);
        QCOMPARE(bundle.keys[2].match, KeyMatch::Encrypted);
        for (const KeyEntry& key : std::as_const(bundle.keys))
            QVERIFY(key.der.isEmpty());
    }

    // Structure and trust are separate verdicts: the root is missing from the file but the
    // trust store knows it.
    void chainWithoutRoot() {
        CertBundle bundle;
        QString error;
        QVERIFY(assemblePem(bundle, pemOf({chain_.intermediate, chain_.leaf}), &error));
        analyzeBundle(bundle);
        QCOMPARE(statusesOf(bundle),
                 (QList<ChainStatus>{ChainStatus::Orphan, ChainStatus::MissingIntermediate}));
        QCOMPARE(chainStatusText(bundle.certificates[1].chainStatus),
                 QStringLiteral("Missing intermediate"));
        QCOMPARE(bundle.topIndices, QList<int>{0});
        QCOMPARE(pickSummaryCertificate(bundle), 1);
        QCOMPARE(bundle.certificates[1].trustStatus, TrustStatus::TrustedRoot);
        QVERIFY(!bundle.certificates[0].trustChecked);
    }

    void keysOnly() {
        const TestKey key = TestKey::cached(KeyKind::Rsa2048);
        CertBundle bundle;
        QString error;
        QVERIFY(assemblePem(bundle, key.pem(KeyForm::Traditional), &error));
        QVERIFY(bundle.keysOnly);
        analyzeBundle(bundle);
        QVERIFY(bundle.leafIndices.isEmpty());
        QVERIFY(bundle.topIndices.isEmpty());
        QCOMPARE(pickSummaryCertificate(bundle), -1);
        QCOMPARE(bundle.keys[0].algorithm, QStringLiteral("RSA"));
        QCOMPARE(bundle.keys[0].keyBits, 2048);
        QCOMPARE(bundle.keys[0].match, KeyMatch::NotVerified);
        QVERIFY(bundle.keys[0].der.isEmpty());
        QVERIFY(!bundle.chainStore);
    }

    void analysingTwiceChangesNothing() {
        CertBundle bundle;
        QString error;
        QVERIFY(
            assemblePem(bundle, pemOf({chain_.root, chain_.leaf, chain_.intermediate}), &error));
        analyzeBundle(bundle);
        const QList<CertEntry> first = bundle.certificates;
        const QList<int> tops = bundle.topIndices;
        analyzeBundle(bundle);
        for (int i = 0; i < first.size(); ++i) {
            QCOMPARE(bundle.certificates[i].issuerIndices, first[i].issuerIndices);
            QCOMPARE(bundle.certificates[i].childIndices, first[i].childIndices);
            QCOMPARE(bundle.certificates[i].chainStatus, first[i].chainStatus);
            QCOMPARE(bundle.certificates[i].trustStatus, first[i].trustStatus);
        }
        QCOMPARE(bundle.topIndices, tops);
        QCOMPARE(bundle.topIndices, QList<int>{0});
    }

    void nullBundle() {
        analyzeBundle(BundlePtr());
        const BundlePtr empty = std::make_shared<CertBundle>();
        analyzeBundle(empty);
        QVERIFY(empty->leafIndices.isEmpty());
        QVERIFY(empty->topIndices.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestAnalysis)
#include "test_analysis.moc"
