#include "cert/intake.h"
#include "cert/load_pipeline.h"
#include "cert/pem_scanner.h"
#include "cert/platform/secure_memory.h"
#include "tests/support/fixtures.h"
#include "tests/support/pkcs12_factory.h"
#include "tests/support/pkcs7_raw.h"

#include <QTemporaryDir>
#include <QTest>

using namespace cert;
using namespace testsupport;

namespace {

const Chain& chain() {
    static const Chain value = makeChain(QStringLiteral("Pipeline"));
    return value;
}

QByteArray armor(const QByteArray& label, const QByteArray& bytes) {
    return "-----BEGIN " + label + "-----\n" + bytes.toBase64() + "\n-----END " + label + "-----\n";
}

QByteArray tooManyBlocks() {
    QByteArray pem = chain().leaf.pem();
    for (int i = 0; i < kMaxPemBlocks; ++i)
        pem += "-----BEGIN X-----\nAAAA\n-----END X-----\n";
    return pem;
}

// A hand-built container that declares more key-derivation work than the cap allows.
QByteArray costlyContainer() {
    using namespace pfxder;
    const QByteArray bag = shroudedKeyBag(pbe(kPbeSha1TripleDes, 2000001));
    return pfx({dataContent({bag})}, macData(kSha256, 1));
}

}  // namespace

class TestLoadPipeline : public QObject {
    Q_OBJECT

private slots:
    void routing_data();
    void routing();
    void storeIsClosedAndBundleAnalysed_data();
    void storeIsClosedAndBundleAnalysed();
    void trustScope();
    void admittedContainerIsHandedOnAsACopy();
    void refusedContainers_data();
    void refusedContainers();
    void runLoadReadsTheFile();
    void everyRouteKeepsTheFilesBytes();
    void fileBytesAreFreedOnceAssembled();
};

void TestLoadPipeline::routing_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<SourceKind>("kind");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("showAsText");
    QTest::addColumn<int>("certificates");
    QTest::addColumn<int>("keys");

    const Chain& c = chain();
    const QList<QByteArray> ders{c.leaf.der(), c.intermediate.der(), c.root.der()};
    const QByteArray keyPem = c.leaf.key().pem(KeyForm::Pkcs8);
    const SourceKind none = SourceKind::OtherBinary;

    QTest::newRow("empty") << QByteArray() << none << "This file is empty" << false << -1 << -1;
    QTest::newRow("plain text") << QByteArray("just words\n") << none << "" << true << -1 << -1;
    QTest::newRow("unknown binary")
        << QByteArray("\x00\x01\x02\x03", 4) << none << "" << false << -1 << -1;
    QTest::newRow("PEM chain") << pemOf({c.leaf, c.intermediate, c.root}) << SourceKind::Pem << ""
                               << false << 3 << 0;
    QTest::newRow("PEM certificate and key")
        << c.leaf.pem() + keyPem << SourceKind::Pem << "" << false << 1 << 1;
    QTest::newRow("PEM key only") << keyPem << SourceKind::Pem << "" << false << 0 << 1;
    QTest::newRow("PEM oversized block only")
        << armor("CERTIFICATE", QByteArray(kMaxPemBlockBytes + 1, 'x')) << SourceKind::Pem << ""
        << false << 0 << 0;
    QTest::newRow("PEM public key only")
        << armor("PUBLIC KEY", c.leaf.key().publicKeyInfoDer()) << none << "" << true << -1 << -1;
    QTest::newRow("PEM with too many blocks")
        << tooManyBlocks() << none << "Too many PEM blocks (limit 4096)" << false << -1 << -1;
    QTest::newRow("DER") << c.leaf.der() << SourceKind::Der << "" << false << 1 << 0;
    QTest::newRow("PKCS#7") << pkcs7Of(ders) << SourceKind::Pkcs7 << "" << false << 3 << 0;
    QTest::newRow("PKCS#7 without certificates")
        << pkcs7Of({}) << none << "PKCS#7 contains no certificates" << false << -1 << -1;
}

// certificates and keys of -1: no bundle is expected.
void TestLoadPipeline::routing() {
    QFETCH(QByteArray, bytes);
    QFETCH(SourceKind, kind);
    QFETCH(QString, error);
    QFETCH(bool, showAsText);
    QFETCH(int, certificates);
    QFETCH(int, keys);

    const LoadOutcome out = runLoadOnBytes(bytes);
    QCOMPARE(out.sourceKind, kind);
    QCOMPARE(out.errorText, error);
    QCOMPARE(out.showAsText, showAsText);
    QVERIFY(!out.readFailed);
    QVERIFY(out.containerBytes.isEmpty());
    QCOMPARE(bool(out.bundle), certificates >= 0);
    if (!out.bundle)
        return;
    QCOMPARE(out.bundle->sourceKind, kind);
    QCOMPARE(out.bundle->certificates.size(), certificates);
    QCOMPARE(out.bundle->keys.size(), keys);
}

void TestLoadPipeline::storeIsClosedAndBundleAnalysed_data() {
    QTest::addColumn<QByteArray>("bytes");
    const Chain& c = chain();
    const QByteArray p7 = pkcs7Of({c.leaf.der(), c.intermediate.der(), c.root.der()});
    QTest::newRow("PKCS#7 file") << p7;
    QTest::newRow("PKCS7 block") << armor("PKCS7", p7);
}

void TestLoadPipeline::storeIsClosedAndBundleAnalysed() {
    QFETCH(QByteArray, bytes);
    const LoadOutcome out = runLoadOnBytes(bytes);
    QVERIFY(out.bundle);
    QVERIFY(!out.bundle->pkcs7Store);
    QCOMPARE(out.bundle->certificates.size(), 3);
    // The issuer graph ran: the leaf is the only certificate that issues nothing.
    QCOMPARE(out.bundle->leafIndices, QList<int>{0});
    QCOMPARE(out.bundle->certificates.at(1).issuerIndices, QList<int>{2});
    for (const CertEntry& entry : out.bundle->certificates)
        QVERIFY(entry.context);
}

void TestLoadPipeline::trustScope() {
    const Chain& c = chain();
    const QByteArray pem = pemOf({c.leaf, c.intermediate, c.root});

    const LoadOutcome summary = runLoadOnBytes(pem, TrustScope::Summary);
    QVERIFY(summary.bundle);
    const int summaryIndex = pickSummaryCertificate(*summary.bundle);
    QCOMPARE(summaryIndex, 0);
    for (const CertEntry& entry : summary.bundle->certificates)
        QCOMPARE(entry.trustChecked, entry.index == summaryIndex);

    const LoadOutcome all = runLoadOnBytes(pem, TrustScope::All);
    QVERIFY(all.bundle);
    for (const CertEntry& entry : all.bundle->certificates)
        QVERIFY(entry.trustChecked);
}

void TestLoadPipeline::admittedContainerIsHandedOnAsACopy() {
    QByteArray container = makePkcs12(pkcs12WithKey(chain().leaf));
    const QByteArray original = platform::deepCopy(container);
    LoadOutcome out = runLoadOnBytes(container);
    QCOMPARE(out.sourceKind, SourceKind::Pkcs12);
    QVERIFY(out.errorText.isEmpty());
    QVERIFY(!out.bundle);
    QVERIFY(!out.unsupportedAlgorithm);
    QCOMPARE(out.containerBytes, original);
    // The file bytes are wiped by the load's caller; the outcome's copy must survive that.
    platform::wipe(container);
    QCOMPARE(out.containerBytes, original);
    platform::wipe(out.containerBytes);
}

void TestLoadPipeline::refusedContainers_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("corrupted");

    QTest::newRow("excessive cost")
        << costlyContainer()
        << "This container uses an excessive key-derivation cost and was not opened."
        << "Container not opened" << false;
    Pkcs12Spec version2 = pkcs12WithKey(chain().leaf);
    version2.version = 2;
    QTest::newRow("version 2") << makePkcs12(version2) << "Corrupted PKCS#12"
                               << "" << true;
    QTest::newRow("trailing bytes")
        << makePkcs12(pkcs12WithKey(chain().leaf)) + QByteArray(7, '\0') << "Corrupted PKCS#12"
        << "" << true;
}

void TestLoadPipeline::refusedContainers() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    QFETCH(QString, title);
    QFETCH(bool, corrupted);
    const LoadOutcome out = runLoadOnBytes(bytes);
    QCOMPARE(out.sourceKind, SourceKind::Pkcs12);
    QCOMPARE(out.errorText, error);
    QCOMPARE(out.title, title);
    QCOMPARE(out.corruptedPkcs12, corrupted);
    QVERIFY(out.containerBytes.isEmpty());
    QVERIFY(!out.bundle);
}

void TestLoadPipeline::runLoadReadsTheFile() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString pem =
        writeFile(dir.path(), QStringLiteral("chain.pem"), pemOf({chain().leaf, chain().root}));
    const LoadOutcome loaded = runLoad(pem);
    QVERIFY(loaded.bundle);
    QCOMPARE(loaded.bundle->certificates.size(), 2);

    // runLoad wipes the file bytes it read; what the bundle keeps must not be that storage.
    const LoadOutcome der =
        runLoad(writeFile(dir.path(), QStringLiteral("leaf.der"), chain().leaf.der()));
    QVERIFY(der.bundle);
    QCOMPARE(der.bundle->certificates.first().der, chain().leaf.der());
    QCOMPARE(der.bundle->certificates.first().context->encoded(), chain().leaf.der());

    const LoadOutcome missing = runLoad(dir.filePath(QStringLiteral("absent.pem")));
    QVERIFY(missing.readFailed);
    QVERIFY(missing.errorText.startsWith(QStringLiteral("Cannot open file: ")));

    const LoadOutcome empty = runLoad(writeFile(dir.path(), QStringLiteral("e.pem"), {}));
    QVERIFY(!empty.readFailed);
    QCOMPARE(empty.errorText, QStringLiteral("This file is empty"));
}

// A certificate whose outer length is written in more octets than it needs reaches the bundle
// with the file's own bytes, and so with the same fingerprints, alone, in PEM and in PKCS#7.
void TestLoadPipeline::everyRouteKeepsTheFilesBytes() {
    const QByteArray der = chain().leaf.der();
    QCOMPARE(quint8(der.at(1)), quint8(0x82));
    const QByteArray longForm = QByteArray("\x30\x83\x00", 3) + der.mid(2);

    const QList<QByteArray> files{longForm, armor("CERTIFICATE", longForm), rawPkcs7Of({longForm}),
                                  armor("PKCS7", rawPkcs7Of({chain().root.der(), longForm}))};
    QString sha256;
    for (const QByteArray& file : files) {
        const LoadOutcome out = runLoadOnBytes(file);
        QVERIFY2(out.bundle, qPrintable(out.errorText));
        const CertEntry& entry = out.bundle->certificates.last();
        QCOMPARE(entry.der, longForm);
        QVERIFY(entry.context);
        QCOMPARE(entry.context->encoded(), longForm);
        if (sha256.isEmpty())
            sha256 = entry.sha256;
        QCOMPARE(entry.sha256, sha256);
    }
    QVERIFY(!sha256.isEmpty());
}

// Freeing the file's bytes early must not take the entries' encodings with them, on any route;
// bytes nothing was assembled from are left for the caller.
void TestLoadPipeline::fileBytesAreFreedOnceAssembled() {
    const QByteArray der = chain().leaf.der();
    const QList<QByteArray> files{der, armor("CERTIFICATE", der), rawPkcs7Of({der}),
                                  armor("PKCS7", rawPkcs7Of({chain().root.der(), der}))};
    for (const QByteArray& file : files) {
        const LoadOutcome kept = runLoadOnBytes(file);
        QVERIFY2(kept.bundle, qPrintable(kept.errorText));
        QByteArray bytes = platform::deepCopy(file);
        const LoadOutcome out = runLoadOnFileBytes(bytes, TrustScope::All);
        QVERIFY2(out.bundle, qPrintable(out.errorText));
        QVERIFY(bytes.isEmpty());
        QCOMPARE(out.sniffedKind, out.sourceKind);
        const CertEntry& entry = out.bundle->certificates.last();
        QCOMPARE(entry.der, der);
        QCOMPARE(entry.context->encoded(), der);
        QCOMPARE(entry.sha256, kept.bundle->certificates.last().sha256);
        QCOMPARE(entry.chainStatus, kept.bundle->certificates.last().chainStatus);
    }

    const QList<QByteArray> untouched{QByteArray("just some text\n"),
                                      makePkcs12(pkcs12WithKey(chain().leaf))};
    for (const QByteArray& file : untouched) {
        QByteArray bytes = platform::deepCopy(file);
        LoadOutcome out = runLoadOnFileBytes(bytes);
        QVERIFY(!out.bundle);
        QCOMPARE(bytes, file);
        QCOMPARE(out.sniffedKind, sniffFormat(file));
        platform::wipe(out.containerBytes);
    }

    // A PKCS#7 without certificates is freed as soon as its store is opened; the failed outcome
    // still names its kind.
    QByteArray damaged = rawPkcs7Of({});
    const SourceKind damagedKind = sniffFormat(damaged);
    QCOMPARE(damagedKind, SourceKind::Pkcs7);
    const LoadOutcome failed = runLoadOnFileBytes(damaged);
    QVERIFY(!failed.bundle);
    QVERIFY(damaged.isEmpty());
    QCOMPARE(failed.sniffedKind, damagedKind);
}

QTEST_GUILESS_MAIN(TestLoadPipeline)
#include "test_load_pipeline.moc"
