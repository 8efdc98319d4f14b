/*
 * Runs ViewerSettings against real files: which folder it picks, which stored values it accepts,
 * when it adopts a seed copy beside the module, and what reaches the disk after a change. init()
 * gives each run a fresh temporary tree and points XDG_DATA_HOME into it before any settings
 * object is built. Saves finish on another thread, so a test calls waitForWrites() between a
 * change and a look at the stored file. Several tests also swap in captureWarnings, which fills a
 * global list that init() empties.
 */
#include "plugin/viewer_settings.h"
#include "tests/support/event_wait.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

namespace {

// Global because a Qt message handler is a plain function and has no object to keep state in.
QStringList capturedWarnings;

void captureWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtWarningMsg) {
        capturedWarnings.append(message);
    }
}

// A failed check here returns from this helper only. The failure is recorded, but the calling test
// runs on to its next check.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    // A file that cannot be opened gives the same empty result as an empty one, so callers compare
    // against known contents.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A settings file as the settings object itself would write it.
void writeFormat(const QString& path, const QString& value) {
    QSettings settings(path, QSettings::IniFormat);
    // QSettings keeps the plain [General] section for keys without a group, so an explicit group
    // of that name is written as [%General]. That is the header used in the handwritten contents
    // below.
    settings.beginGroup(QStringLiteral("General"));
    settings.setValue(QStringLiteral("FingerprintFormat"), value);
    settings.endGroup();
    // Writes now, so that status() covers the write; left to the destructor, an error would come
    // after the check.
    settings.sync();
    QCOMPARE(settings.status(), QSettings::NoError);
}

QString storedFormat(const QString& path) {
    QSettings settings(path, QSettings::IniFormat);
    return settings.value(QStringLiteral("General/FingerprintFormat")).toString();
}

// Saves are written on a thread of their own.
void waitForWrites() {
    // writePending() is static, so this also works once the object that made the change is gone.
    QTRY_VERIFY_WITH_TIMEOUT(!ViewerSettings::writePending(), testsupport::kEventTimeoutMs);
}

// A settings file of exactly size bytes that says hex, the rest a padding key.
QByteArray hexFileOfSize(qsizetype size) {
    // The fixed text is 41 bytes and the closing newline is one more. For 65536 that leaves 65494
    // padding bytes: 41 + 65494 + 1 = 65536. Sizes below 42 cannot be met.
    QByteArray bytes("[%General]\nFingerprintFormat=hex\nPadding=");
    bytes += QByteArray(size - bytes.size() - 1, 'x');
    bytes += '\n';
    return bytes;
}

// The largest file the tests expect to be read, 65536 bytes; at 65537 they expect it to be
// refused.
constexpr qsizetype kBound = 64 * 1024;

// What to put at a path: a regular file of these bytes, or (null bytes) a FIFO.
void place(const QString& path, const QByteArray& bytes) {
    // Null is not the same as empty here: an empty but non-null array still makes a regular file.
    if (bytes.isNull()) {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        return;
    }
    writeFile(path, bytes);
}

}  // namespace

// Every test gets its own data folder (through XDG_DATA_HOME) and its own module folder.
class TestViewerSettings : public QObject {
    Q_OBJECT

private:
    // Assigning a new folder in init() destroys the previous one, which removes its tree from
    // disk.
    std::unique_ptr<QTemporaryDir> root;
    QString moduleDir;
    QString dataDir;

    QString dataFile() const { return QDir(dataDir).filePath(QStringLiteral("tessaly.ini")); }
    QString seedFile() const { return QDir(moduleDir).filePath(QStringLiteral("tessaly.ini")); }

private slots:
    // Both names become part of AppDataLocation, so they must be set before init() works out
    // dataDir.
    void initTestCase() {
        QCoreApplication::setOrganizationName(QStringLiteral("TessalyTests"));
        QCoreApplication::setApplicationName(QStringLiteral("settings"));
    }

    // Runs before each test function and again before each data row. Only the module folder is
    // created; a test that needs the data folder beforehand makes it itself.
    void init() {
        root = std::make_unique<QTemporaryDir>();
        QVERIFY(root->isValid());
        // Must come before the writableLocation() call below, which takes the variable's current
        // value.
        qputenv("XDG_DATA_HOME", root->filePath(QStringLiteral("data")).toLocal8Bit());
        moduleDir = root->filePath(QStringLiteral("module"));
        QVERIFY(QDir().mkpath(moduleDir));
        dataDir = QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                      .filePath(QStringLiteral("Tessaly"));
        // Stops the test if the override did not take effect, since the paths would then lie in
        // the user's real data folder.
        QVERIFY(dataDir.startsWith(root->path()));
        capturedWarnings.clear();
    }

    void startsInDataFolderAndLeavesNoProbe() {
        ViewerSettings settings(moduleDir);
        QCOMPARE(settings.configPath(), dataFile());
        QCOMPARE(settings.fingerprintFormat(), QStringLiteral("colon"));
        // No file until the first change, and the write probe cleaned up after itself.
        QCOMPARE(QDir(dataDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }

    // Only the exact text hex switches away from the default, so each near miss has to come out as
    // colon.
    void readsOnlyExactValues_data() {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("expected");
        QTest::newRow("hex") << QByteArray("[%General]\nFingerprintFormat=hex\n") << "hex";
        QTest::newRow("colon") << QByteArray("[%General]\nFingerprintFormat=colon\n") << "colon";
        QTest::newRow("capitals") << QByteArray("[%General]\nFingerprintFormat=HEX\n") << "colon";
        QTest::newRow("trailing s")
            << QByteArray("[%General]\nFingerprintFormat=hexs\n") << "colon";
        // The quotes keep the leading space; QSettings would strip it from an unquoted value,
        // leaving a plain hex.
        QTest::newRow("padded") << QByteArray("[%General]\nFingerprintFormat=\" hex\"\n")
                                << "colon";
        QTest::newRow("other key") << QByteArray("[%General]\nOther=hex\n") << "colon";
        QTest::newRow("empty file") << QByteArray() << "colon";
        // The length is passed because the bytes include a zero, where a C string would end after
        // two.
        QTest::newRow("binary") << QByteArray("\xff\xfe\x00\x01[=", 6) << "colon";
    }
    void readsOnlyExactValues() {
        QFETCH(QByteArray, contents);
        QFETCH(QString, expected);
        QVERIFY(QDir().mkpath(dataDir));
        writeFile(dataFile(), contents);
        ViewerSettings settings(moduleDir);
        QCOMPARE(settings.fingerprintFormat(), expected);
    }

    void changePersistsAcrossInstances() {
        {
            // The inner scope destroys the object right after the change, so the save has to
            // complete without it.
            ViewerSettings settings(moduleDir);
            settings.setFingerprintFormat(QStringLiteral("hex"));
            QCOMPARE(settings.fingerprintFormat(), QStringLiteral("hex"));
        }
        waitForWrites();
        QCOMPARE(storedFormat(dataFile()), QStringLiteral("hex"));
        ViewerSettings reopened(moduleDir);
        QCOMPARE(reopened.fingerprintFormat(), QStringLiteral("hex"));
        reopened.setFingerprintFormat(QStringLiteral("colon"));
        waitForWrites();
        QCOMPARE(storedFormat(dataFile()), QStringLiteral("colon"));
        QVERIFY(capturedWarnings.isEmpty());
    }

    void sameValueWritesNothing() {
        ViewerSettings settings(moduleDir);
        settings.setFingerprintFormat(QStringLiteral("hex"));
        waitForWrites();
        QVERIFY(QFile::exists(dataFile()));
        // With the file gone, any further write would show up as a new file.
        QVERIFY(QFile::remove(dataFile()));
        settings.setFingerprintFormat(QStringLiteral("hex"));
        // Checked before the file: with no save pending, a missing file cannot just mean a save
        // that is still to come.
        QVERIFY(!ViewerSettings::writePending());
        QVERIFY(!QFile::exists(dataFile()));
    }

    void unknownValueIgnored_data() {
        QTest::addColumn<QString>("value");
        QTest::newRow("trailing s") << "hexs";
        QTest::newRow("capitals") << "Colon";
        QTest::newRow("empty") << "";
    }
    void unknownValueIgnored() {
        QFETCH(QString, value);
        ViewerSettings settings(moduleDir);
        // Starts from hex, not the default, so that a rejected value falling back to colon would
        // be noticed.
        settings.setFingerprintFormat(QStringLiteral("hex"));
        waitForWrites();
        QVERIFY(QFile::remove(dataFile()));
        settings.setFingerprintFormat(value);
        QCOMPARE(settings.fingerprintFormat(), QStringLiteral("hex"));
        QVERIFY(!ViewerSettings::writePending());
        QVERIFY(!QFile::exists(dataFile()));
    }

    void adoptsCopyBesideModuleOnce() {
        writeFormat(seedFile(), QStringLiteral("hex"));
        const QByteArray seedBytes = readFile(seedFile());
        {
            ViewerSettings settings(moduleDir);
            QCOMPARE(settings.configPath(), dataFile());
            QCOMPARE(settings.fingerprintFormat(), QStringLiteral("hex"));
            // No wait is needed: the copy is expected, byte for byte, as soon as the constructor
            // returns.
            QCOMPARE(readFile(dataFile()), seedBytes);
            settings.setFingerprintFormat(QStringLiteral("colon"));
        }
        waitForWrites();
        // Changes go to the data folder only; the seed is never touched nor read again.
        QCOMPARE(readFile(seedFile()), seedBytes);
        QCOMPARE(storedFormat(dataFile()), QStringLiteral("colon"));
        // The seed still says hex, so reading colon shows that the value came from the data
        // folder.
        ViewerSettings again(moduleDir);
        QCOMPARE(again.fingerprintFormat(), QStringLiteral("colon"));
    }

    void existingFileWinsOverSeed() {
        writeFormat(seedFile(), QStringLiteral("hex"));
        QVERIFY(QDir().mkpath(dataDir));
        writeFormat(dataFile(), QStringLiteral("colon"));
        const QByteArray before = readFile(dataFile());
        ViewerSettings settings(moduleDir);
        QCOMPARE(settings.fingerprintFormat(), QStringLiteral("colon"));
        QCOMPARE(readFile(dataFile()), before);
    }

    void noUsableDataFolderKeepsValueInMemory() {
        // A regular file where the data folder's parent should be: the folder cannot be made.
        const QString blocker = root->filePath(QStringLiteral("blocker"));
        writeFile(blocker, "not a folder");
        // Replaces the value set by init(), which sets it afresh for the next test.
        qputenv("XDG_DATA_HOME", blocker.toLocal8Bit());
        writeFormat(seedFile(), QStringLiteral("hex"));

        const QtMessageHandler previous = qInstallMessageHandler(captureWarnings);
        ViewerSettings settings(moduleDir);
        settings.setFingerprintFormat(QStringLiteral("hex"));
        qInstallMessageHandler(previous);

        // An empty path means there is nowhere to save. That is expected to pass without a
        // warning, while the value still holds in memory.
        QCOMPARE(settings.configPath(), QString());
        QCOMPARE(settings.fingerprintFormat(), QStringLiteral("hex"));
        QCOMPARE(capturedWarnings, QStringList());
    }

    // A file that is not a small regular one reads as unreadable, without being read whole or
    // waited on, and the first change writes a fresh file in its place.
    // Changes made faster than they are written reach the file in order: it ends with the last.
    void rapidChangesEndWithTheLast() {
        ViewerSettings settings(moduleDir);
        // The count is odd, so the last pass (i = 24) sets hex, which differs from the default.
        // Starting from colon, each pass is a real change and none is skipped as a repeat.
        for (int i = 0; i < 25; ++i)
            settings.setFingerprintFormat(i % 2 == 0 ? QStringLiteral("hex")
                                                     : QStringLiteral("colon"));
        QCOMPARE(settings.fingerprintFormat(), QStringLiteral("hex"));
        waitForWrites();
        QCOMPARE(storedFormat(dataFile()), QStringLiteral("hex"));
        QCOMPARE(ViewerSettings(moduleDir).fingerprintFormat(), QStringLiteral("hex"));
    }

    void oversizedOrSpecialFile_data() {
        QTest::addColumn<QByteArray>("contents");  // null: a FIFO
        QTest::addColumn<QString>("expected");
        QTest::newRow("at the bound") << hexFileOfSize(kBound) << "hex";
        QTest::newRow("one byte over") << hexFileOfSize(kBound + 1) << "colon";
        QTest::newRow("fifo") << QByteArray() << "colon";
    }
    void oversizedOrSpecialFile() {
        QFETCH(QByteArray, contents);
        QFETCH(QString, expected);
        QVERIFY(QDir().mkpath(dataDir));
        place(dataFile(), contents);
        const QtMessageHandler previous = qInstallMessageHandler(captureWarnings);
        ViewerSettings settings(moduleDir);
        QCOMPARE(settings.fingerprintFormat(), expected);
        // Takes the value not in use, because setting the current one writes nothing. The row at
        // the bound reads hex and so sets colon; the other two read colon and set hex.
        const QString next =
            expected == QLatin1String("hex") ? QStringLiteral("colon") : QStringLiteral("hex");
        settings.setFingerprintFormat(next);
        waitForWrites();
        qInstallMessageHandler(previous);
        QCOMPARE(capturedWarnings, QStringList());
        // Comes before storedFormat() so that a FIFO still at the path fails here and is never
        // opened for reading.
        QVERIFY(QFileInfo(dataFile()).isFile());
        QCOMPARE(storedFormat(dataFile()), next);
        QCOMPARE(ViewerSettings(moduleDir).fingerprintFormat(), next);
    }

    // Only a small regular file beside the module is adopted.
    void seedMustBeSmallRegularFile_data() {
        QTest::addColumn<QByteArray>("contents");  // null: a FIFO
        QTest::addColumn<bool>("adopted");
        QTest::newRow("at the bound") << hexFileOfSize(kBound) << true;
        QTest::newRow("one byte over") << hexFileOfSize(kBound + 1) << false;
        QTest::newRow("fifo") << QByteArray() << false;
    }
    void seedMustBeSmallRegularFile() {
        QFETCH(QByteArray, contents);
        QFETCH(bool, adopted);
        place(seedFile(), contents);
        ViewerSettings settings(moduleDir);
        QCOMPARE(settings.fingerprintFormat(),
                 adopted ? QStringLiteral("hex") : QStringLiteral("colon"));
        // Nothing was changed, so a data file can only come from adoption; a refused seed must
        // leave none.
        QCOMPARE(QFileInfo::exists(dataFile()), adopted);
        if (adopted)
            QCOMPARE(readFile(dataFile()), contents);
    }

    // Three calls give two saves. The default colon becomes hex, the second hex is a repeat and
    // writes nothing, then colon is a change again. Each failed save warns once, hence two equal
    // messages.
    void failedWriteWarnsOncePerSave() {
        // A folder in place of the settings file: the folder probes writable, the file cannot
        // be written.
        QVERIFY(QDir().mkpath(dataFile()));
        const QtMessageHandler previous = qInstallMessageHandler(captureWarnings);
        ViewerSettings settings(moduleDir);
        settings.setFingerprintFormat(QStringLiteral("hex"));
        settings.setFingerprintFormat(QStringLiteral("hex"));
        settings.setFingerprintFormat(QStringLiteral("colon"));
        // The handler stays installed until the saves are done, because their warnings come only
        // when the writes fail.
        waitForWrites();
        qInstallMessageHandler(previous);

        // A failed write does not roll back the value in memory.
        QCOMPARE(settings.fingerprintFormat(), QStringLiteral("colon"));
        const QString expected = QStringLiteral("[Tessaly] cannot write config %1: %2")
                                     .arg(dataFile())
                                     .arg(int(QSettings::AccessError));
        QCOMPARE(capturedWarnings, QStringList({expected, expected}));
    }
};

// Needs no display: this main creates a QCoreApplication, not a GUI application.
QTEST_GUILESS_MAIN(TestViewerSettings)
#include "test_viewer_settings.moc"
