/*
 * Runs the built sample maker as a separate process and checks what it leaves behind. The first
 * test creates a full set, looks at sizes and permissions, has the inspector read several of the
 * files back with the generated root as trust anchor, and then writes the set again over a key
 * file with loosened permissions. The second goes through failing command lines and checks the
 * exit status, the single line on the error stream and the empty standard output.
 */
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

struct Run {
    // Kept apart from exitCode because the exit code of a crashed process means nothing.
    bool normalExit = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Run makeSamples(const QStringList& arguments) {
    QProcess process;
    process.start(
        qEnvironmentVariable("TESSALY_BUILD_DIR") + QStringLiteral("/bin/tessaly-make-samples"),
        arguments);
    Run run;
    // A program that cannot be started or runs past two minutes leaves the defaults, which match
    // no expected status.
    if (!process.waitForFinished(120000))
        return run;
    run.normalExit = process.exitStatus() == QProcess::NormalExit;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

mode_t permissions(const QString& path) {
    struct stat info {};
    // The mask drops the file type bits, so a regular file with mode 0100600 gives 0600. A failed
    // stat gives 0, which passes neither permission check below.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 0777 : 0;
}

}  // namespace

class TestMakeSamples : public QObject {
    Q_OBJECT

private slots:
    void writesEverySampleAndKeepsKeysPrivate();
    void failuresAreOneLineAndAStatus_data();
    void failuresAreOneLineAndAStatus();
};

void TestMakeSamples::writesEverySampleAndKeepsKeysPrivate() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Only the parent exists at this point, so the first run also shows that the tool creates its
    // folder.
    const QString target = dir.filePath(QStringLiteral("samples"));
    const Run run = makeSamples({target});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(run.out, QFile::encodeName(target) + '\n');
    for (const char* name : {"chain.pem", "leaf.der", "root.pem", "bundle.p7b",
                             "expired-self-signed.pem", "leaf-with-key.pem", "rsa-key.pem"}) {
        const QString path = QDir(target).filePath(QLatin1String(name));
        // The size of a missing file is 0, so this catches absent files as well as empty ones.
        QVERIFY2(QFileInfo(path).size() > 0, name);
        // The name decides which rule applies: a sample holding a private key needs "key" in its
        // name to get the strict check. For the others, both 0644 and 0600 pass, as only the
        // owner's read and write bits are tested.
        const bool key = QByteArray(name).contains("key");
        // Keys for their owner alone, whatever the umask; certificates as the umask leaves them.
        if (key)
            QCOMPARE(permissions(path), mode_t(0600));
        else
            QVERIFY2((permissions(path) & 0600) == 0600, name);
    }
    // What the samples say they are, as the inspector reads them, the root as the anchor.
    const auto inspect = [&](const char* name) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("SSL_CERT_FILE"),
                           QDir(target).filePath(QStringLiteral("root.pem")));
        environment.insert(QStringLiteral("SSL_CERT_DIR"), dir.filePath(QStringLiteral("none")));
        process.setProcessEnvironment(environment);
        process.start(
            qEnvironmentVariable("TESSALY_BUILD_DIR") + QStringLiteral("/bin/tessaly-inspect"),
            {QStringLiteral("--json"), QDir(target).filePath(QLatin1String(name))});
        process.waitForFinished(120000);
        // A run that prints no JSON gives an empty object, where the certificate count is 0 and
        // not the expected 3.
        return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    };
    for (const char* name : {"chain.pem", "bundle.p7b"}) {
        const QJsonArray chain = inspect(name).value(QStringLiteral("certificates")).toArray();
        // Needed before the loop, which would pass without comparing anything on an empty array.
        QCOMPARE(chain.size(), 3);
        for (const QJsonValue& entry : chain) {
            QCOMPARE(entry.toObject().value(QStringLiteral("trustStatus")).toString(),
                     QStringLiteral("TrustedRoot"));
        }
    }
    const QJsonObject withKey = inspect("leaf-with-key.pem");
    QCOMPARE(withKey.value(QStringLiteral("keys"))
                 .toArray()
                 .first()
                 .toObject()
                 .value(QStringLiteral("match")),
             QJsonValue(QStringLiteral("Matches")));
    const QJsonObject expired = inspect("expired-self-signed.pem")
                                    .value(QStringLiteral("certificates"))
                                    .toArray()
                                    .first()
                                    .toObject();
    QVERIFY(QDateTime::fromString(expired.value(QStringLiteral("notAfter")).toString(),
                                  Qt::ISODate) < QDateTime::currentDateTimeUtc());
    // A missing member reads as false, so it fails here too.
    QCOMPARE(expired.value(QStringLiteral("selfSigned")).toBool(), true);
    QCOMPARE(inspect("rsa-key.pem").value(QStringLiteral("keys")).toArray().size(), 1);

    // Written again over a key file that was readable by all, it is private afterwards.
    const QString key = QDir(target).filePath(QStringLiteral("rsa-key.pem"));
    // The mode given when a file is created does not alter one that already exists, so the tool
    // has to tighten the permissions itself on the second run.
    QVERIFY(::chmod(QFile::encodeName(key).constData(), 0644) == 0);
    QCOMPARE(makeSamples({target}).exitCode, 0);
    QCOMPARE(permissions(key), mode_t(0600));
}

void TestMakeSamples::failuresAreOneLineAndAStatus_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("message");
    // A folder that exists and takes no files, even from root.
    QTest::newRow("folder that takes no files")
        << QStringList{QStringLiteral("/proc")} << 1 << QByteArray("cannot write /proc/");
    // /dev/null is not a folder, so nothing can be created beneath it. Status 1 stands for failed
    // file work, 2 in the rows below for a wrong command line.
    QTest::newRow("folder under a file")
        << QStringList{QStringLiteral("/dev/null/samples")} << 1 << QByteArray("cannot create");
    QTest::newRow("no folder") << QStringList{} << 2 << QByteArray("give one DIR");
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--fast"), QStringLiteral("x")}
                                    << 2 << QByteArray("unknown option --fast");
}

void TestMakeSamples::failuresAreOneLineAndAStatus() {
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QByteArray, message);
    // value(0) yields an empty string for the row without arguments, where at(0) would be out of
    // range.
    if (arguments.value(0) == QLatin1String("/proc") && !QFileInfo(QStringLiteral("/proc")).isDir())
        QSKIP("no /proc here");
    const Run run = makeSamples(arguments);
    QVERIFY(run.normalExit);
    QCOMPARE(run.exitCode, status);
    QVERIFY2(run.err.startsWith("tessaly-make-samples: "), run.err.constData());
    QVERIFY2(run.err.contains(message), run.err.constData());
    // One newline in all: the message is a single, finished line.
    QCOMPARE(run.err.count('\n'), 1);
    // A script that reads the folder's path from standard output must get nothing after a failure.
    QCOMPARE(run.out, QByteArray());
}

QTEST_GUILESS_MAIN(TestMakeSamples)
#include "test_make_samples.moc"
