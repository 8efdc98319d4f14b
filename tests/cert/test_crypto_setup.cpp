// What of the crypto library a process sets up, and when: a chain's load and trust evaluation
// leave the legacy provider unloaded; a container under legacy protection loads it and opens.
// Only a fresh process shows what was set up, so each case runs in a child process of this
// program that has done nothing else.

#include "cert/load_pipeline.h"
#include "cert/pkcs12_import.h"
#include "tests/support/fixtures.h"
#include "tests/support/pkcs12_factory.h"

#include <openssl/provider.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>

using namespace testsupport;

namespace {

constexpr char kChildVariable[] = "TESSALY_CRYPTO_SETUP_CHILD";

bool legacyLoaded() {
    return OSSL_PROVIDER_available(nullptr, "legacy") == 1;
}

// Exit status of a child: 0 when the step did its work and the legacy provider was loaded
// exactly when the step needs it, 1 when the work failed, 2 when the provider was not as it
// should be.
int runChild(const QString& step, const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray bytes = file.readAll();
    if (step == QLatin1String("chain")) {
        const cert::LoadOutcome outcome = cert::runLoadOnBytes(bytes, cert::TrustScope::All);
        if (!outcome.bundle || outcome.bundle->certificates.size() != 3)
            return 1;
        return legacyLoaded() ? 2 : 0;
    }
    const cert::ImportResult result =
        cert::importPkcs12(bytes, QStringLiteral("secret"), false, false);
    if (result.outcome != cert::ImportOutcome::Imported || !result.bundle ||
        result.bundle->certificates.isEmpty())
        return 1;
    return legacyLoaded() ? 0 : 2;
}

}  // namespace

class TestCryptoSetup : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        const Chain chain = makeChain(QStringLiteral("Setup"));
        chainFile = writeFile(dir.path(), QStringLiteral("chain.pem"),
                              pemOf({chain.leaf, chain.intermediate, chain.root}));
        Pkcs12Spec spec = pkcs12WithKey(chain.leaf);
        useLegacyProtection(spec);
        containerFile = writeFile(dir.path(), QStringLiteral("legacy.p12"), makePkcs12(spec));
        trustFile = writeFile(dir.path(), QStringLiteral("roots.pem"), pemOf({chain.root}));
    }

    void legacyProviderOnlyWhereNeeded_data() {
        QTest::addColumn<QString>("step");
        QTest::newRow("chain with trust") << QStringLiteral("chain");
        QTest::newRow("container under legacy protection") << QStringLiteral("container");
    }

    void legacyProviderOnlyWhereNeeded() {
        QFETCH(QString, step);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kChildVariable), step);
        environment.insert(QStringLiteral("SSL_CERT_FILE"), trustFile);
        environment.insert(QStringLiteral("SSL_CERT_DIR"), QString());
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {step == QLatin1String("chain") ? chainFile : containerFile});
        QVERIFY(child.waitForFinished(5 * 60 * 1000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QVERIFY2(child.exitCode() != 1, "the step did not do its work");
        QVERIFY2(child.exitCode() == 0, step == QLatin1String("chain")
                                            ? "the chain's load loaded the legacy provider"
                                            : "the legacy container opened without it");
    }

private:
    QTemporaryDir dir;
    QString chainFile;
    QString containerFile;
    QString trustFile;
};

int main(int argc, char** argv) {
    if (const char* step = std::getenv(kChildVariable)) {
        if (argc < 2)
            return 1;
        return runChild(QString::fromLatin1(step), QString::fromLocal8Bit(argv[1]));
    }
    QCoreApplication app(argc, argv);
    TestCryptoSetup test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_crypto_setup.moc"
