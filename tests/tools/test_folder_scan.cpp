/*
 * Checks the scan of whole folders, partly by calling the walker, the file report and the expiry
 * summary directly and partly by running the inspector program. initTestCase builds one tree of
 * certificates, containers, links and a fifo and makes the root of chain_ the anchor. The walk
 * test and the scan test both read that tree, so a file added to it changes the expected lists and
 * counts of both. The exit status rows fill folders of their own beside it.
 */
#include "tests/support/fixtures.h"
#include "tests/support/pkcs12_factory.h"
#include "tests/support/report_json_reference.h"
#include "tools/expiry_summary.h"
#include "tools/file_report.h"
#include "tools/folder_scan.h"
#include "tools/json_report.h"
#include "tools/text_report.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <sys/stat.h>
#include <unistd.h>

using namespace testsupport;

namespace {

// exitCode stays -1 when the program did not start, crashed or ran for more than two minutes, so a
// comparison with an expected status then fails.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Run runInspector(const QStringList& arguments) {
    QProcess process;
    process.start(
        qEnvironmentVariable("TESSALY_BUILD_DIR") + QStringLiteral("/bin/tessaly-inspect"),
        arguments);
    Run run;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// A relative target is stored as given and resolves from the folder that holds the link, not from
// the working directory.
bool link(const QString& target, const QString& path) {
    return QFile::link(target, path);
}

}  // namespace

class TestFolderScan : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void walkPassesOverWhatIsNoFile();
    void scanMatchesPerFileReports();
    void exitStatusForMonitoring_data();
    void exitStatusForMonitoring();
    void expiringSummaryIsSortedAndEscaped();

private:
    QString tree() const { return dir_.filePath(QStringLiteral("tree")); }

    QTemporaryDir dir_;
    Chain chain_;
};

// tree/
//   a/ chain.pem  leaf.der  loop -> ..  fifo  dangling -> missing  junk.bin
//   a/b/ open.p12  protected.p12  notes.txt
//   again -> a
//   z.pem
void TestFolderScan::initTestCase() {
    QVERIFY(dir_.isValid());
    chain_ = makeChain(QStringLiteral("Scan"));
    writeFile(dir_.path(), QStringLiteral("anchor.pem"), chain_.root.pem());
    // Set for this process and inherited by the program it starts. Both then look for anchors in
    // the same place, which scanMatchesPerFileReports needs, since it compares a report made here
    // with one printed there.
    qputenv("SSL_CERT_FILE", dir_.filePath(QStringLiteral("anchor.pem")).toUtf8());
    qputenv("SSL_CERT_DIR", dir_.filePath(QStringLiteral("no-such-dir")).toUtf8());
    QVERIFY(QDir().mkpath(tree() + QStringLiteral("/a/b")));
    const QString a = tree() + QStringLiteral("/a");
    writeFile(a, QStringLiteral("chain.pem"), pemOf({chain_.leaf, chain_.intermediate}));
    writeFile(a, QStringLiteral("leaf.der"), chain_.leaf.der());
    // The length is given because the first byte is NUL; without it the array would end there and
    // the file would be empty.
    writeFile(a, QStringLiteral("junk.bin"), QByteArray("\x00\x01\x02junk", 7));
    // Leads from tree/a back to tree, so a walk that simply followed it would go round without
    // end.
    QVERIFY(link(QStringLiteral(".."), a + QStringLiteral("/loop")));
    QVERIFY(link(QStringLiteral("missing"), a + QStringLiteral("/dangling")));
    // Opening a fifo for reading waits for a writer, so a scan that did not pass it over would
    // hang here.
    QCOMPARE(mkfifo(QFile::encodeName(a + QStringLiteral("/fifo")).constData(), 0600), 0);
    writeFile(a + QStringLiteral("/b"), QStringLiteral("open.p12"),
              makePkcs12(pkcs12WithKey(chain_.leaf, QByteArray(""))));
    writeFile(a + QStringLiteral("/b"), QStringLiteral("protected.p12"),
              makePkcs12(pkcs12WithKey(chain_.leaf, QByteArray("secret"))));
    writeFile(a + QStringLiteral("/b"), QStringLiteral("notes.txt"), "nothing here\n");
    // A second way into tree/a. It sorts after a, so the walk has been through that folder when it
    // meets the link.
    QVERIFY(link(QStringLiteral("a"), tree() + QStringLiteral("/again")));
    writeFile(tree(), QStringLiteral("z.pem"), chain_.root.pem());
}

void TestFolderScan::walkPassesOverWhatIsNoFile() {
    inspect::FolderWalker walker({QFile::encodeName(tree())}, true);
    QStringList seen;
    inspect::WalkItem item;
    while (walker.next(&item)) {
        QVERIFY(item.fromFolder);
        // Cuts off the path of the tree and the slash after it, then appends the reason for an
        // entry passed over. One list thus compares names, order and reasons.
        seen << QFile::decodeName(item.path).mid(tree().size() + 1) +
                    (item.skipReason.isEmpty() ? QString()
                                               : QStringLiteral(" | ") + item.skipReason);
    }
    const QString t = tree();
    // Entries come in order of name, and a folder is entered at its own place: a/b comes before
    // a/chain.pem, and all of a before again. Nothing appears below loop or again, since neither
    // link is followed.
    const QStringList expected{
        QStringLiteral("a/b/notes.txt"),
        QStringLiteral("a/b/open.p12"),
        QStringLiteral("a/b/protected.p12"),
        QStringLiteral("a/chain.pem"),
        QStringLiteral("a/dangling | a link to nothing"),
        QStringLiteral("a/fifo | not a regular file"),
        QStringLiteral("a/junk.bin"),
        QStringLiteral("a/leaf.der"),
        QStringLiteral("a/loop | a loop back to ") + t,
        QStringLiteral("again | already scanned as ") + t + QStringLiteral("/a"),
        QStringLiteral("z.pem"),
    };
    QCOMPARE(seen, expected);

    // Without --recursive a folder is a file like any other, which the load then refuses.
    inspect::FolderWalker flat({QFile::encodeName(tree())}, false);
    QVERIFY(flat.next(&item));
    QCOMPARE(item.path, QFile::encodeName(tree()));
    QVERIFY(item.skipReason.isEmpty());
    // The folder was given as an argument and not found by walking, unlike the items above.
    QVERIFY(!item.fromFolder);
    QVERIFY(!flat.next(&item));
}

// Every line of the scan is the report the file gets on its own, byte for byte, in walk order.
void TestFolderScan::scanMatchesPerFileReports() {
    const Run run = runInspector({QStringLiteral("--recursive"), QStringLiteral("--json"),
                                  QStringLiteral("--expiring"), QStringLiteral("10"), tree()});
    // The protected container cannot be opened without its password.
    QCOMPARE(run.exitCode, int(inspect::kExitPassword));
    QVERIFY2(run.err.isEmpty(), run.err.constData());
    // The output ends with a line feed, so the split leaves an empty piece at the end. Once that
    // is taken off, there is one line for each file and the summary last.
    QList<QByteArray> lines = run.out.split('\n');
    QCOMPARE(lines.takeLast(), QByteArray());
    QStringList files;
    // Stops before the last line, which is the summary and belongs to no file.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QJsonObject object = QJsonDocument::fromJson(lines.at(i)).object();
        const QString file = object.value(QStringLiteral("file")).toString();
        files << file.mid(tree().size() + 1);
        const inspect::FileReport alone =
            inspect::inspectFile(file, cert::TrustScope::All, std::nullopt);
        // Compared as bytes, so the order of the keys and the spelling of the values count as
        // well.
        QCOMPARE(lines.at(i), QJsonDocument(testsupport::referenceReportJson(alone, false))
                                  .toJson(QJsonDocument::Compact));
    }
    QCOMPARE(files, (QStringList{"a/b/notes.txt", "a/b/open.p12", "a/b/protected.p12",
                                 "a/chain.pem", "a/junk.bin", "a/leaf.der", "z.pem"}));
    const QJsonObject summary = QJsonDocument::fromJson(lines.last())
                                    .object()
                                    .value(QStringLiteral("scanSummary"))
                                    .toObject();
    QCOMPARE(summary.value(QStringLiteral("files")).toInt(), 7);
    // The four are dangling, fifo, loop and again; with the seven files they make up the eleven
    // entries that the walk test expects.
    QCOMPARE(summary.value(QStringLiteral("skippedCount")).toInt(), 4);
    QCOMPARE(summary.value(QStringLiteral("expiring"))
                 .toObject()
                 .value(QStringLiteral("certificates"))
                 .toArray()
                 .size(),
             0);
}

// content names the folder and also picks the branch in exitStatusForMonitoring that fills it.
void TestFolderScan::exitStatusForMonitoring_data() {
    QTest::addColumn<QString>("content");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::newRow("junk in a folder is no failure")
        << "junk" << QStringList{"--recursive"} << int(inspect::kExitContent);
    QTest::newRow("nothing expires within the window")
        << "fresh" << QStringList{"--recursive", "--expiring", "30"} << int(inspect::kExitContent);
    // The same leaf as in the row before. The pair holds while that leaf has more than 30 and no
    // more than 400 days left, so a change to the validity in the fixtures can break it.
    QTest::newRow("a certificate expires within the window")
        << "fresh" << QStringList{"--recursive", "--expiring", "400"}
        << int(inspect::kExitCheckFailed);
    // Even a window of 0 days includes what has already ended.
    QTest::newRow("an expired certificate")
        << "expired" << QStringList{"--recursive", "--expiring", "0"}
        << int(inspect::kExitCheckFailed);
    QTest::newRow("expiry of a file given alone")
        << "expired-file" << QStringList{"--expiring", "0"} << int(inspect::kExitCheckFailed);
    // A path the user names has to be readable, while unusable files met in a folder are no
    // failure, as the first row shows.
    QTest::newRow("a file given that cannot be read")
        << "absent" << QStringList{"--recursive"} << int(inspect::kExitNoContent);
}

void TestFolderScan::exitStatusForMonitoring() {
    QFETCH(QString, content);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    // One folder for each content, so the files of one case do not show up in another.
    const QString folder = dir_.filePath(QStringLiteral("status-") + content);
    QVERIFY(QDir().mkpath(folder));
    QString target = folder;
    if (content == QLatin1String("junk")) {
        writeFile(folder, QStringLiteral("a.txt"), "text\n");
        writeFile(folder, QStringLiteral("b.bin"), QByteArray("\x01\x02", 2));
    } else if (content == QLatin1String("fresh")) {
        writeFile(folder, QStringLiteral("leaf.pem"), chain_.leaf.pem());
    } else if (content.startsWith(QLatin1String("expired"))) {
        // Serves "expired" and "expired-file". target first becomes the file itself, and "expired"
        // then turns it back into the folder.
        CertSpec spec = leafSpec(QStringLiteral("Old"));
        spec.notBefore = QDateTime::currentDateTimeUtc().addDays(-30);
        spec.notAfter = QDateTime::currentDateTimeUtc().addDays(-1);
        target = writeFile(folder, QStringLiteral("old.pem"),
                           selfSigned(spec, TestKey::cached(KeyKind::EcP256, 70)).pem());
        if (content == QLatin1String("expired"))
            target = folder;
    } else {
        target = folder + QStringLiteral("/absent.pem");
    }
    const Run run = runInspector(arguments + QStringList{target});
    QCOMPARE(run.exitCode, status);
}

void TestFolderScan::expiringSummaryIsSortedAndEscaped() {
    // A fixed time, so the dates and the days left can be compared as text.
    const QDateTime now(QDate(2030, 1, 1), QTime(0, 0), QTimeZone::utc());
    inspect::ExpirySummary summary(30, now);
    // Given out of order to show the sorting by end: three days before 2030-01-01 is 2029-12-29,
    // which comes first and is marked as expired. The line feed in that file name has to be
    // escaped, or "File: forged.pem" would stand on a line of its own. The number after each name
    // becomes the one in brackets.
    summary.add(
        {{QStringLiteral("b.pem"), 0, QStringLiteral("CN=late"), now.addDays(20)},
         {QStringLiteral("a\nFile: forged.pem"), 1, QStringLiteral("CN=gone"), now.addDays(-3)},
         {QStringLiteral("a.pem"), 2, QStringLiteral("CN=soon"), now.addDays(2)}});
    QString text;
    QTextStream out(&text);
    summary.writeText(out);
    out.flush();
    QCOMPARE(text, QStringLiteral("Expiring within 30 days: 3\n"
                                  "  2029-12-29T00:00:00Z (expired)  a\\0AFile: forged.pem [1]  "
                                  "CN=gone\n"
                                  "  2030-01-03T00:00:00Z (in 2 days)  a.pem [2]  CN=soon\n"
                                  "  2030-01-21T00:00:00Z (in 20 days)  b.pem [0]  CN=late\n"));

    CertSpec spec = leafSpec(QStringLiteral("Window"));
    spec.notAfter = QDateTime::currentDateTimeUtc().addDays(10);
    const QString path = writeFile(dir_.path(), QStringLiteral("window.pem"),
                                   selfSigned(spec, TestKey::cached(KeyKind::EcP256, 71)).pem());
    const inspect::FileReport report =
        inspect::inspectFile(path, cert::TrustScope::Summary, std::nullopt);
    // Taken after the certificate was made, so slightly less than ten days are left. Windows of 11
    // and 9 days lie a day to either side, which keeps the running time of the test from deciding
    // the result.
    const QDateTime today = QDateTime::currentDateTimeUtc();
    QCOMPARE(inspect::ExpirySummary(11, today).expiringIn(path, *report.bundle).size(), 1);
    QCOMPARE(inspect::ExpirySummary(9, today).expiringIn(path, *report.bundle).size(), 0);
}

QTEST_GUILESS_MAIN(TestFolderScan)
#include "test_folder_scan.moc"
