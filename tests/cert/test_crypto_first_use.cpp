// The crypto library's first use in a process, from several threads at once: loads decoding
// certificates, and the host's own use of the library, while another thread makes the trust
// store (which loads the providers explicitly). Only a fresh process has a first use, so each round
// runs in a child process of this program that has not touched the library before.

#include "cert/load_pipeline.h"
#include "cert/platform/chain_engine.h"
#include "tests/support/fixtures.h"

#include <openssl/evp.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

using namespace testsupport;

namespace {

constexpr char kChildVariable[] = "TESSALY_FIRST_USE_CHILD";
constexpr int kLoads = 6;

// Whether the load gave the file's three certificates, each with a fingerprint of its own.
bool whole(const cert::LoadOutcome& outcome) {
    if (!outcome.bundle || outcome.bundle->certificates.size() != 3)
        return false;
    QSet<QString> fingerprints;
    for (const cert::CertEntry& entry : outcome.bundle->certificates)
        fingerprints.insert(entry.sha256);
    return fingerprints.size() == 3 && !fingerprints.contains(QString());
}

// Exit status of a child: 0 when every load came out whole and every use of the host's
// succeeded. They run over and over until the trust store is made, so some of them meet the
// library while its providers are loading.
int runChild(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 2;
    const QByteArray pem = file.readAll();
    std::atomic<bool> warmed{false};
    std::atomic<bool> broken{false};
    // Each thread repeats its step until the trust store is made, and once more after.
    std::vector<std::thread> threads;
    const auto repeat = [&](std::function<bool()> step) {
        threads.emplace_back([&warmed, &broken, step = std::move(step)] {
            bool last = false;
            do {
                last = warmed.load();
                if (!step())
                    broken = true;
            } while (!last);
        });
    };
    for (int i = 0; i < kLoads; ++i)
        repeat([&pem] { return whole(cert::runLoadOnBytes(pem)); });
    // The host's own use of the library, which relies on its implicit default provider.
    for (int i = 0; i < 2; ++i) {
        repeat([] {
            unsigned char digest[EVP_MAX_MD_SIZE];
            unsigned int length = 0;
            EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
            const bool used = EVP_Digest("host", 4, digest, &length, EVP_sha256(), nullptr) == 1 &&
                              context && EVP_PKEY_keygen_init(context) == 1;
            EVP_PKEY_CTX_free(context);
            return used;
        });
    }
    std::thread warm([&] {
        cert::platform::warmTrustStore();
        warmed = true;
    });
    warm.join();
    for (std::thread& thread : threads)
        thread.join();
    return broken ? 1 : 0;
}

}  // namespace

class TestCryptoFirstUse : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        const Chain chain = makeChain(QStringLiteral("First Use"));
        chainFile = writeFile(dir.path(), QStringLiteral("chain.pem"),
                              pemOf({chain.leaf, chain.intermediate, chain.root}));
        // A store the size of a system bundle, which keeps the loads going for a while.
        trustFile = writeFile(dir.path(), QStringLiteral("roots.pem"),
                              pemOf(QList<TestCert>(150, chain.root)));
    }

    // The race is in timing, so one round proves little: every one of many must come out whole.
    void concurrentFirstUseLosesNothing() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kChildVariable), chainFile);
        // A trust store of its own, the same on every machine.
        environment.insert(QStringLiteral("SSL_CERT_FILE"), trustFile);
        environment.insert(QStringLiteral("SSL_CERT_DIR"), QString());
        for (int round = 0; round < 24; ++round) {
            QProcess child;
            child.setProcessEnvironment(environment);
            child.start(QCoreApplication::applicationFilePath(), {});
            QVERIFY(child.waitForFinished(60 * 1000));
            QCOMPARE(child.exitStatus(), QProcess::NormalExit);
            QVERIFY2(child.exitCode() == 0,
                     qPrintable(QStringLiteral("round %1: a load lost certificates or their "
                                               "fingerprints")
                                    .arg(round)));
        }
    }

private:
    QTemporaryDir dir;
    QString chainFile;
    QString trustFile;
};

int main(int argc, char** argv) {
    if (const char* path = std::getenv(kChildVariable))
        return runChild(QString::fromLocal8Bit(path));
    QCoreApplication app(argc, argv);
    TestCryptoFirstUse test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_crypto_first_use.moc"
