/*
 * Runs the built zorvane-preview as a child process and judges it from outside, by exit status,
 * standard output, standard error and written images. `runPreview` serves the plain cases; tests
 * that need raw bytes, overlapping runs, a redirected output or a shell drive QProcess themselves.
 * Printed output has viewer commands first, then a "Screen:" line, the page and a "Clipboard:"
 * part, and the helpers cut it there. The statuses expected here are 0 for success, 1 for a file
 * that fails to load, 2 for bad arguments or no fitting plugin, 3 for a container left locked, 4
 * for a timeout and 74 for failed output.
 */
#include "tests/host/preview_run.h"
#include "tests/support/fixtures.h"
#include "tests/support/pkcs12_factory.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeDatabase>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include <memory>
#include <vector>

using testsupport::binDir;
using testsupport::runPreview;
using Run = testsupport::PreviewRun;

namespace {

// 16 MiB, or 16777216 bytes. It must equal the limit the viewer applies, since the rows below
// expect a file of this size to load and one byte more to fail.
constexpr qint64 kReadLimit = 16 * 1024 * 1024;

// The lines before "Screen:" (the commands) and after it (the screen and the clipboard).
QStringList commandsOf(const Run& run) {
    // Only a line that is exactly "Screen:" counts. Without one, the whole output is taken as
    // commands, so a run that printed no page can still be compared.
    const qsizetype screen = run.lines.indexOf(QStringLiteral("Screen:"));
    return screen < 0 ? run.lines : run.lines.mid(0, screen);
}
QStringList screenOf(const Run& run) {
    const qsizetype screen = run.lines.indexOf(QStringLiteral("Screen:"));
    // A run without a page gives an empty list, which passes only where no screen lines are
    // wanted. The marker line itself is left out.
    return screen < 0 ? QStringList() : run.lines.mid(screen + 1);
}

// True when wanted appears in lines in this order, other lines allowed in between.
bool inOrder(const QStringList& lines, const QStringList& wanted) {
    // `next` is the number of wanted lines matched so far. For the lines a, x, b and the wanted a,
    // b it goes 1, 1, 2 and the result is true; for b, a it stops at 1. One line advances it by
    // one at most, so a text wanted twice must appear twice. An empty wanted list is always
    // satisfied.
    qsizetype next = 0;
    for (const QString& line : lines) {
        if (next < wanted.size() && line == wanted.at(next)) {
            ++next;
        }
    }
    return next == wanted.size();
}

// Gives repeatable bytes that do not look like a certificate. The sequence starts 1, 8, 15 and
// wraps at 256, and because 7 is odd each run of 256 bytes holds every value once. Neighbours
// always differ, so the row of dashes that opens a PEM marker cannot occur.
QByteArray binaryPattern(qint64 size) {
    // Leaving the buffer uninitialised saves a pass over 16 MiB and is fine only because the loop
    // writes every byte.
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i) {
        bytes[i] = char((i * 7 + 1) & 0xff);
    }
    return bytes;
}

}  // namespace

// The built zorvane-preview on the built module, as a script runs it.
class TestPreviewCli : public QObject {
    Q_OBJECT

private:
    // Shared by all tests and removed with its contents when the test object is destroyed. Files
    // stay from one test to the next, so a new test should use a file name of its own.
    QTemporaryDir dir;

private slots:
    // QtTest calls this before the other tests and runs none of them if it fails, so they can rely
    // on the folder.
    void initTestCase() { QVERIFY(dir.isValid()); }

    void settlesOnFileKinds_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<QStringList>("screen");  // in this order, others may come between
        // The body recognises this row by its file name and writes no file for it; renaming it
        // here alone would turn it into a second empty file case.
        QTest::newRow("missing path")
            << "missing.pem" << QByteArray() << 1 << QStringList({"LoadState 2"}) << QStringList();
        // An empty file is a successful load with a page of its own, not an error: the status is 0
        // and the command is LoadState 1.
        QTest::newRow("zero length")
            << "empty.pem" << QByteArray() << 0 << QStringList({"LoadState 1"})
            << QStringList(
                   {"No certificate content", "This file is empty", "View as text", "Properties"});
        // Text without a certificate is handed to another viewer. That request is the only command
        // expected, with no LoadState line, and it still counts as success.
        QTest::newRow("text without markers")
            << "notes.crt" << QByteArray("meeting notes, no certificate here\n") << 0
            << QStringList({"SwitchViewer Text"}) << QStringList();
        // This row and the next pin the boundary from both sides: 16777217 bytes fail with status
        // 1, 16777216 bytes load and are merely found to hold no certificate.
        QTest::newRow("one byte over the limit") << "huge.der" << binaryPattern(kReadLimit + 1) << 1
                                                 << QStringList({"LoadState 2"}) << QStringList();
        QTest::newRow("binary at the limit")
            << "limit.der" << binaryPattern(kReadLimit) << 0 << QStringList({"LoadState 1"})
            << QStringList({"No certificate content"});
    }
    void settlesOnFileKinds() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(int, exitCode);
        QFETCH(QStringList, commands);
        QFETCH(QStringList, screen);
        // `writeFile` would create the very file that has to be missing, so this one name only
        // gets a path.
        const QString path = name == QLatin1String("missing.pem")
                                 ? dir.filePath(name)
                                 : testsupport::writeFile(dir.path(), name, bytes);
        const Run run = runPreview({QStringLiteral("--print"), path});
        QVERIFY2(run.exitCode == exitCode, qPrintable(run.lines.join('\n') + run.errors));
        // Commands are compared exactly, so one extra or repeated command fails the row. The
        // screen is only checked for order, which lets other lines of the page change.
        QCOMPARE(commandsOf(run), commands);
        QVERIFY2(inOrder(screenOf(run), screen), qPrintable(run.lines.join('\n')));
    }

    void chainPrintsFileInfoScreenAndClipboard() {
        const testsupport::Chain chain = testsupport::makeChain(QStringLiteral("Cli"));
        const QString path = testsupport::writeFile(
            dir.path(), QStringLiteral("chain.pem"),
            testsupport::pemOf({chain.leaf, chain.intermediate, chain.root}));
        const Run run = runPreview({QStringLiteral("--print"), path});
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
        const QStringList commands = commandsOf(run);
        QCOMPARE(commands.value(0), QStringLiteral("LoadState 1"));
        QStringList labels;
        for (const QString& line : commands) {
            if (line.startsWith(QLatin1String("FileInfo "))) {
                // "FileInfo " is 9 characters long, and the label runs up to the first ": ". A
                // line "FileInfo Serial: 01" would give "Serial". Values are dropped because they
                // differ between generated certificates.
                labels.append(line.mid(9).section(QStringLiteral(": "), 0, 0));
            }
        }
        // The labels must match in order as well as in content.
        QCOMPARE(labels,
                 QStringList({"Subject CN", "Issuer CN", "Not after", "SHA-256", "Serial"}));
        QVERIFY(commands.contains(QStringLiteral("ShowMessage Copied certificate summary")));
        const QStringList screen = screenOf(run);
        const qsizetype clipboard = screen.indexOf(QStringLiteral("Clipboard:"));
        // An index of -1 means there is no clipboard part and 0 means there is nothing on the
        // screen before it; both are failures.
        QVERIFY2(clipboard > 0, qPrintable(run.lines.join('\n')));
        // The two halves are searched separately, so the leaf's name on the page cannot stand in
        // for a missing clipboard text, nor a name in the clipboard for a missing page entry.
        QVERIFY(screen.mid(clipboard + 1).join('\n').contains(chain.leaf.subjectCommonName()));
        QVERIFY(screen.mid(0, clipboard).join('\n').contains(chain.root.subjectCommonName()));
    }

    // A name that holds line breaks and escape sequences neither adds a command line nor
    // reaches the terminal as a control.
    void printedTextsCarryNoControl() {
        // The common name contains a line feed, escape bytes and a bell. Printed raw, it would
        // start a line reading "LoadState 2", set a terminal title and clear the screen.
        testsupport::CertSpec spec =
            testsupport::leafSpec(QStringLiteral("spoof\nLoadState 2\x1b]0;title\x07\x1b[2J"));
        const QString path = testsupport::writeFile(
            dir.path(), QStringLiteral("spoof.der"),
            testsupport::selfSigned(spec,
                                    testsupport::TestKey::cached(testsupport::KeyKind::EcP256))
                .der());
        // The process is run directly because the check below needs the exact bytes of the output,
        // before any decoding or splitting into lines.
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Without these two variables the child cannot pick up the desktop of whoever runs the
        // tests and has to manage without a display.
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        process.setProcessEnvironment(environment);
        process.start(binDir() + QStringLiteral("/zorvane-preview"),
                      {QStringLiteral("--print"), path});
        QVERIFY(process.waitForFinished(300 * 1000));
        QCOMPARE(process.exitCode(), 0);
        const QByteArray out = process.readAllStandardOutput();
        for (const char c : out) {
            // `char` may be signed, in which case the bytes of non-ASCII UTF-8 text would be
            // negative and fail the comparison with 0x20. As `uchar` they are 0x80 or more and
            // pass. The line feed is the only control character let through.
            const auto byte = uchar(c);
            QVERIFY2(byte == '\n' || (byte >= 0x20 && byte != 0x7f), out.constData());
        }
        const QList<QByteArray> lines = out.split('\n');
        // This counts whole lines equal to the forged command. The text may still occur inside a
        // longer line, and the next check requires that.
        QCOMPARE(lines.count("LoadState 2"), 0);
        // Each control byte is shown as a backslash and two upper case hex digits: line feed as
        // \0A, escape as \1B, bell as \07.
        QVERIFY2(out.contains("spoof\\0ALoadState 2\\1B]0;title\\07\\1B[2J"), out.constData());
    }

    void selectShowsAnotherCertificate() {
        const testsupport::Chain chain = testsupport::makeChain(QStringLiteral("Select"));
        const QString path = testsupport::writeFile(
            dir.path(), QStringLiteral("select.pem"),
            testsupport::pemOf({chain.leaf, chain.intermediate, chain.root}));
        const QString note = QStringLiteral("Inspecting certificate · summary shows leaf");
        const Run plain = runPreview({QStringLiteral("--print"), path});
        // The plain run is the control: the note must be missing without --select, or finding it
        // later would prove nothing.
        QVERIFY(!screenOf(plain).contains(note));
        const Run selected =
            runPreview({QStringLiteral("--print"), QStringLiteral("--select"), "2", path});
        QVERIFY2(selected.exitCode == 0, qPrintable(selected.errors));
        QVERIFY2(screenOf(selected).contains(note), qPrintable(selected.lines.join('\n')));
        // The file holds three certificates, so 7 is out of range whether counting starts at 0 or
        // 1. That is reported with the status of a bad argument, not with that of a failed load.
        const Run absent =
            runPreview({QStringLiteral("--print"), QStringLiteral("--select"), "7", path});
        QCOMPARE(absent.exitCode, 2);
    }

    void containerPassword_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("expected");  // a screen or command line that must appear
        // A missing and a wrong password share status 3; the text on the page tells them apart.
        QTest::newRow("no password") << QStringList() << 3 << "Unlock";
        QTest::newRow("wrong password")
            << QStringList({"--password", "guess"}) << 3 << "Incorrect password";
        QTest::newRow("right password")
            << QStringList({"--password", "s3cret pass"}) << 0 << "FileInfo Private key";
        // "@file" stands for a path that is known only in the test body, which fills it in before
        // the run.
        QTest::newRow("password file")
            << QStringList({"--password-file", "@file"}) << 0 << "FileInfo Private key";
    }
    void containerPassword() {
        QFETCH(QStringList, options);
        QFETCH(int, exitCode);
        QFETCH(QString, expected);
        const testsupport::TestCert certificate =
            testsupport::selfSigned(testsupport::leafSpec(QStringLiteral("Container")),
                                    testsupport::TestKey::cached(testsupport::KeyKind::EcP256));
        const QString path =
            testsupport::writeFile(dir.path(), QStringLiteral("box.p12"),
                                   testsupport::makePkcs12(testsupport::pkcs12WithKey(
                                       certificate, QByteArray("s3cret pass"))));
        // The second line shows that only the first is used: with the whole content as password
        // the container would stay locked.
        const QString passwordFile = testsupport::writeFile(
            dir.path(), QStringLiteral("password.txt"), QByteArray("s3cret pass\nignored\n"));
        options.replaceInStrings(QStringLiteral("@file"), passwordFile);

        const Run run =
            runPreview(QStringList{QStringLiteral("--print")} + options + QStringList{path});
        QVERIFY2(run.exitCode == exitCode, qPrintable(run.lines.join('\n') + run.errors));
        // A prefix is enough, because a FileInfo line goes on with a value after its label. All
        // lines are searched, since the expected text is a command in some rows and part of the
        // page in others.
        const bool found =
            std::any_of(run.lines.cbegin(), run.lines.cend(),
                        [&](const QString& line) { return line.startsWith(expected); });
        QVERIFY2(found, qPrintable(run.lines.join('\n')));
        // Typed once: a wrong password is not retried in a loop.
        QCOMPARE(run.lines.count(QStringLiteral("Incorrect password")),
                 expected == QLatin1String("Incorrect password") ? 1 : 0);
    }

    // The page is printed once the import's outcome is shown, not at the first quiet moment
    // after the container was recognised: many runs at once on a loaded machine each print it.
    void concurrentRunsPrintTheOpenedContainer() {
        // Sixteen overlapping processes in two rounds make 32 runs, enough load to expose a page
        // printed too early.
        constexpr int kRuns = 16;
        constexpr int kRounds = 2;
        const testsupport::TestCert certificate =
            testsupport::selfSigned(testsupport::leafSpec(QStringLiteral("Concurrent box")),
                                    testsupport::TestKey::cached(testsupport::KeyKind::EcP256));
        const QString path =
            testsupport::writeFile(dir.path(), QStringLiteral("concurrent.p12"),
                                   testsupport::makePkcs12(testsupport::pkcs12WithKey(
                                       certificate, QByteArray("s3cret pass"))));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        for (int round = 0; round < kRounds; ++round) {
            // QProcess can be neither copied nor moved, so the vector holds pointers. If a check
            // fails and returns early, the vector destroys the processes and QProcess kills those
            // still running.
            std::vector<std::unique_ptr<QProcess>> runs;
            for (int i = 0; i < kRuns; ++i) {
                auto process = std::make_unique<QProcess>();
                process->setProcessEnvironment(environment);
                process->start(binDir() + QStringLiteral("/zorvane-preview"),
                               {QStringLiteral("--print"), QStringLiteral("--password"),
                                QStringLiteral("s3cret pass"), path});
                runs.push_back(std::move(process));
            }
            // Waiting starts only after the whole batch has been started. Waiting inside the loop
            // above would run the processes one after another and remove the load this test
            // depends on.
            for (const auto& process : runs) {
                QVERIFY(process->waitForFinished(300 * 1000));
                const QString out = QString::fromUtf8(process->readAllStandardOutput());
                // The exit code means something only after a normal exit, so a crash is ruled out
                // first.
                QVERIFY2(process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0,
                         qPrintable(QString::fromUtf8(process->readAllStandardError()) + out));
                // Takes everything after the first marker. If the marker is missing the result is
                // empty and the next check fails, as it should.
                const QString screen = out.section(QStringLiteral("Screen:\n"), 1);
                QVERIFY2(screen.contains(QStringLiteral("Concurrent box")), qPrintable(out));
                // The interim text would mean that the page was captured while the import was
                // still running.
                QVERIFY2(!screen.contains(QStringLiteral("Opening container")), qPrintable(out));
                QVERIFY2(out.contains(QStringLiteral("FileInfo Private key")), qPrintable(out));
            }
        }
    }

    void unsettledLoadTimesOut() {
        // A FIFO nobody writes to: the viewer's worker waits in its read for ever.
        const QString fifo = dir.filePath(QStringLiteral("stalled.pem"));
        // `encodeName` turns the path into the file system's own encoding for the C call. 0600
        // gives the owner read and write access, so the open is not refused for lack of
        // permission.
        QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // The timeout is given in seconds, as the expected message "gave up after 1 s" shows.
        // Without it this run would depend on the default limit.
        const Run run =
            runPreview({QStringLiteral("--print"), QStringLiteral("--timeout"), "1", fifo});
        QCOMPARE(run.exitCode, 4);
        QVERIFY2(run.errors.contains(QStringLiteral("gave up after 1 s")), qPrintable(run.errors));
        // A load that never finished must not have been announced as a success before the run gave
        // up.
        QVERIFY(!commandsOf(run).contains(QStringLiteral("LoadState 1")));
    }

    void metadataAsJson() {
        const Run run = runPreview({QStringLiteral("--metadata")});
        QCOMPARE(run.exitCode, 0);
        QJsonParseError error{};
        // The JSON may spread over several lines, so the lines are joined again before parsing.
        const QJsonDocument document =
            QJsonDocument::fromJson(run.lines.join('\n').toUtf8(), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        const QJsonObject metaData = document.object();
        QCOMPARE(metaData.value(QLatin1String("IID")).toString(),
                 QStringLiteral("zorvane.plugin.interface.preview/3"));
        // Order counts in this comparison. The same seven extensions are listed in the catalog
        // test, so a change to the module's metadata has to be made in both places.
        QCOMPARE(metaData.value(QLatin1String("MetaData"))
                     .toObject()
                     .value(QLatin1String("extensions"))
                     .toArray()
                     .toVariantList(),
                 QVariantList({"cer", "crt", "pem", "pfx", "p12", "der", "p7b"}));
    }

    void screenshotWritten() {
        // An empty file is the cheapest input that loads with status 0, and the picture's content
        // does not matter here.
        const QString path = testsupport::writeFile(dir.path(), QStringLiteral("shot.pem"), {});
        const QString png = dir.filePath(QStringLiteral("shot.png"));
        const Run run = runPreview({QStringLiteral("--screenshot"), png, QStringLiteral("--size"),
                                    QStringLiteral("500x400"), path});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.lines.isEmpty());  // no --print, nothing on stdout
        const QImage image(png);
        // A null image means that the file is missing or cannot be decoded, which the exit status
        // alone would not show.
        QVERIFY(!image.isNull());
        // The viewer got the asked size; the window adds its bars around it.
        QVERIFY(image.width() >= 500 && image.height() > 400);
    }

    void themeAndScaleReachTheViewer_data() {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark") << "dark" << true;
        QTest::newRow("light") << "light" << false;
    }
    void themeAndScaleReachTheViewer() {
        QFETCH(QString, theme);
        QFETCH(bool, dark);
        // As for the plain screenshot, an empty file is enough, because only size and background
        // are examined.
        const QString path = testsupport::writeFile(dir.path(), QStringLiteral("theme.pem"), {});
        const QString png = dir.filePath(QStringLiteral("theme.png"));
        const Run run = runPreview({QStringLiteral("--screenshot"), png, QStringLiteral("--theme"),
                                    theme, QStringLiteral("--scale"), QStringLiteral("1.5"), path});
        QCOMPARE(run.exitCode, 0);
        const QImage image(png);
        QVERIFY(!image.isNull());
        // 760 x 560 at factor 1.5, plus the window's bars.
        QVERIFY(image.width() >= 1140 && image.height() > 840);
        // The viewer fills its background from the theme; its corner is the window's.
        const int gray = qGray(image.pixel(4, 4));
        // `qGray` runs from 0 to 255. Dark must stay below 96 and light above 160, so a middle
        // grey fails both rows, and small changes to the theme colours fail neither.
        QVERIFY2(dark ? gray < 96 : gray > 160, qPrintable(QString::number(gray)));
    }

    // Nothing here creates the named files. The expected status is 2 and not the 1 of a missing
    // file, so these errors have to be found before the file is loaded. "@dir" is replaced in the
    // test body.
    void hostErrors_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("no plugin for the extension")
            << QStringList({"--print", "@dir/notes.txt"}) << "handles \"txt\" files";
        // The folder holds files from other tests but no plugin module, and that is what counts as
        // empty here.
        QTest::newRow("empty plugin folder")
            << QStringList({"--print", "--plugin-dir", "@dir", "@dir/a.pem"})
            << "no preview plugin";
        QTest::newRow("bad theme")
            << QStringList({"--print", "--theme", "blue", "@dir/a.pem"}) << "--theme";
        QTest::newRow("bad size") << QStringList({"--print", "--size", "10by10", "@dir/a.pem"})
                                  << "--size";
        QTest::newRow("unknown option")
            << QStringList({"--print", "--verbose", "@dir/a.pem"}) << "unknown option --verbose";
        // The option stands last, so no argument is left to serve as its value.
        QTest::newRow("missing value")
            << QStringList({"--print", "@dir/a.pem", "--theme"}) << "--theme needs a value";
        QTest::newRow("no file to print") << QStringList({"--print"}) << "need a FILE";
        // This row and the next cover both ends of the size range. The numbers parse correctly, so
        // it is the range that is refused and not the format; the first also uses the form with
        // '='.
        QTest::newRow("size past a screen")
            << QStringList({"--print", "--size=99999x99999", "@dir/a.pem"}) << "--size takes";
        QTest::newRow("size of nothing")
            << QStringList({"--print", "--size", "0x600", "@dir/a.pem"}) << "--size takes";
        // An option that is a plain switch must refuse a value and not ignore it, or "--print=no"
        // would still print.
        QTest::newRow("value for a flag")
            << QStringList({"--print=yes", "@dir/a.pem"}) << "--print takes no value";
        QTest::newRow("two password sources")
            << QStringList(
                   {"--print", "--password", "a", "--password-file", "@dir/p", "@dir/a.pem"})
            << "either --password or --password-file";
        // Asking for metadata names the whole file in the message, where the first row's message
        // names only the extension.
        QTest::newRow("metadata for a file no module takes")
            << QStringList({"--metadata", "@dir/text.txt"}) << "handles \"text.txt\"";
    }
    void hostErrors() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        // The replacement works inside longer strings too, so "@dir/a.pem" and a bare "@dir" are
        // both filled in.
        arguments.replaceInStrings(QStringLiteral("@dir"), dir.path());
        const Run run = runPreview(arguments);
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.errors.contains(message), qPrintable(run.errors));
        // One line of ours, whatever Qt itself notes on the way.
        const QStringList ours =
            run.errors.split(QLatin1Char('\n'))
                .filter(QRegularExpression(QStringLiteral("^zorvane-preview:")));
        QVERIFY2(ours.size() == 1, qPrintable(run.errors));
        // Most rows ask for --print, yet a host error must leave standard output empty, so that a
        // script never takes an error for a result.
        QVERIFY2(run.lines.isEmpty(), qPrintable(run.lines.join('\n')));
    }

    // An option's value may follow its name after '='.
    void optionValueAfterEquals() {
        const QString path = testsupport::writeFile(dir.path(), QStringLiteral("eq.pem"), {});
        const QString png = dir.filePath(QStringLiteral("eq.png"));
        // With '=' the option and its value form one argument, so the path is joined to the name
        // before the call. The size is checked below to show that both values arrived.
        const Run run = runPreview(
            {QStringLiteral("--screenshot=") + png, QStringLiteral("--size=500x400"), path});
        QCOMPARE(run.exitCode, 0);
        const QImage image(png);
        QVERIFY(image.width() >= 500 && image.height() > 400);
    }

    void writeErrorIsReported_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("print") << QStringList({"--print", "@dir/full.pem"});
        QTest::newRow("metadata") << QStringList({"--metadata"});
        QTest::newRow("help") << QStringList({"--help"});
        QTest::newRow("version") << QStringList({"--version"});
    }
    // Output that never reached the disk is a failure with its own status.
    void writeErrorIsReported() {
        QFETCH(QStringList, arguments);
        // Every write to /dev/full fails with "no space left on device", which gives a full disk
        // without filling one. Systems without it skip the row.
        if (!QFileInfo::exists(QStringLiteral("/dev/full")))
            QSKIP("no /dev/full here");
        // Only the "print" row opens this file; writing it for the others does no harm.
        testsupport::writeFile(dir.path(), QStringLiteral("full.pem"),
                               testsupport::makeChain(QStringLiteral("Full")).leaf.pem());
        arguments.replaceInStrings(QStringLiteral("@dir"), dir.path());
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        process.setProcessEnvironment(environment);
        // The redirection has to be set before `start()`; it takes effect when the child is
        // launched.
        process.setStandardOutputFile(QStringLiteral("/dev/full"));
        process.start(binDir() + QStringLiteral("/zorvane-preview"), arguments);
        QVERIFY(process.waitForFinished(300 * 1000));
        const QString errors = QString::fromUtf8(process.readAllStandardError());
        // This status differs from those for load, argument, password and timeout failures, so a
        // script can tell lost output from a bad file.
        QCOMPARE(process.exitCode(), 74);
        QVERIFY2(errors.contains(QStringLiteral("zorvane-preview: cannot write standard output")),
                 qPrintable(errors));
        // The same arguments with a working output must succeed, which leaves the full device as
        // the only cause of the failure above.
        QCOMPARE(runPreview(arguments).exitCode, 0);
    }

    // A name that is no valid UTF-8 opens by its bytes; the viewer sees it with them escaped.
    void fileNameOfAnyBytesOpens() {
        const testsupport::Chain chain = testsupport::makeChain(QStringLiteral("Bytes"));
        testsupport::writeFile(dir.path(), QStringLiteral("bytes-source.der"), chain.leaf.der());
        // A shell creates the name because QProcess encodes its arguments from QString, which
        // cannot carry these bytes. Octal \377 and \376 are 0xFF and 0xFE, which never occur in
        // UTF-8. The program's path is the first argument after the script and so becomes "$0".
        // Its status is saved because `rm` would overwrite "$?", and 99 marks a failed copy.
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        process.setProcessEnvironment(environment);
        // The script uses bare file names, so it has to run inside the test folder.
        process.setWorkingDirectory(dir.path());
        // The file goes in the same script: the folder's own clean-up cannot name it.
        process.start(QStringLiteral("/bin/sh"),
                      {QStringLiteral("-c"),
                       QStringLiteral("bad=\"$(printf 'bad-\\377\\376.der')\"; "
                                      "cp bytes-source.der \"$bad\" || exit 99; "
                                      "\"$0\" --print \"$bad\"; status=$?; rm -f \"$bad\"; "
                                      "exit $status"),
                       binDir() + QStringLiteral("/zorvane-preview")});
        QVERIFY(process.waitForFinished(300 * 1000));
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        QVERIFY2(process.exitCode() == 0,
                 qPrintable(out + QString::fromUtf8(process.readAllStandardError())));
        // The load must be the very first thing printed, before any other command.
        QVERIFY2(out.startsWith(QStringLiteral("LoadState 1\n")), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("Bytes Leaf")), qPrintable(out));
    }

    // The desktop entry opens files by their MIME type; the host must take every type it claims,
    // whatever the file's name.
    void desktopEntryTypesAreTaken() {
        // The path is joined from literals at compile time, so the test reads the entry in the
        // source tree and not an installed one.
        QFile entry(QStringLiteral(TESSALY_SOURCE_DIR "/dist/zorvane-preview.desktop"));
        QVERIFY(entry.open(QIODevice::ReadOnly));
        QStringList types;
        for (const QByteArray& line : entry.readAll().split('\n')) {
            // "MimeType=" is 9 characters long. Such lists usually end with a semicolon, so
            // "a/b;c/d;" would give an empty last item if empty parts were kept.
            if (line.startsWith("MimeType="))
                types = QString::fromUtf8(line.mid(9)).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        }
        QVERIFY(!types.isEmpty());
        // The extensions come from the program itself and not from a copy in the test, so the
        // desktop entry is compared with what the host really offers.
        const Run metadata = runPreview({QStringLiteral("--metadata")});
        const QStringList extensions = QJsonDocument::fromJson(metadata.lines.join('\n').toUtf8())
                                           .object()
                                           .value(QLatin1String("MetaData"))
                                           .toObject()
                                           .value(QLatin1String("extensions"))
                                           .toVariant()
                                           .toStringList();
        QVERIFY(!extensions.isEmpty());
        QMimeDatabase database;
        for (const QString& type : types) {
            const QMimeType known = database.mimeTypeForName(type);
            // Our own type's one pattern is *.pem (dist/tessaly-mime.xml).
            const QStringList usual = known.isValid() ? known.suffixes() : QStringList{"pem"};
            // One shared suffix is enough for a type to count as taken. A known type without any
            // suffix fails here, because `any_of` is false for an empty list.
            const bool taken = std::any_of(usual.cbegin(), usual.cend(), [&](const QString& s) {
                return extensions.contains(s.toLower());
            });
            QVERIFY2(taken, qPrintable(type + QStringLiteral(": ") + usual.join(' ')));
        }

        const testsupport::Chain chain = testsupport::makeChain(QStringLiteral("Typed"));
        // Neither "cert" nor a missing extension is among those the module lists, so a choice made
        // by extension alone would refuse both files. One holds DER and the other PEM, which
        // covers both encodings.
        for (const auto& [name, bytes] :
             {std::pair{QStringLiteral("server.cert"), chain.leaf.der()},
              std::pair{QStringLiteral("no-extension"), chain.leaf.pem()}}) {
            const Run run = runPreview(
                {QStringLiteral("--print"), testsupport::writeFile(dir.path(), name, bytes)});
            QVERIFY2(run.exitCode == 0, qPrintable(name + run.errors));
            QCOMPARE(commandsOf(run).value(0), QStringLiteral("LoadState 1"));
        }
    }

    // Both programs read a password file by the one rule: the first line without its LF or
    // CR LF; a CR before that is the password's own.
    void passwordFileReadAsTheInspectorReadsIt_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("previewStatus");
        QTest::addColumn<int>("inspectStatus");
        // The container's password is "pw" followed by a CR. From "pw", CR, CR, LF only the last
        // two bytes are the line end, so the rest matches and both programs open the file.
        QTest::newRow("CR before CR LF is the password's") << QByteArray("pw\r\r\n") << 0 << 0;
        // Here the single CR belongs to the line end. The password read is "pw", which is wrong
        // for this container, hence status 3.
        QTest::newRow("CR LF") << QByteArray("pw\r\n") << 3 << 3;
        // 70000 characters are more than a password line may have. Such a line is refused with
        // status 2 and not cut short, as a cut password would end in status 3. An empty file is
        // refused in the same way.
        QTest::newRow("line past the cap") << QByteArray(70000, 'a') + '\n' << 2 << 2;
        QTest::newRow("empty file") << QByteArray() << 2 << 2;
    }
    void passwordFileReadAsTheInspectorReadsIt() {
        QFETCH(QByteArray, content);
        QFETCH(int, previewStatus);
        QFETCH(int, inspectStatus);
        const testsupport::TestCert certificate =
            testsupport::selfSigned(testsupport::leafSpec(QStringLiteral("Password rule")),
                                    testsupport::TestKey::cached(testsupport::KeyKind::EcP256));
        // The trailing CR in the password is what makes the rows differ; with plain "pw" the first
        // two results would be swapped.
        const QString container = testsupport::writeFile(
            dir.path(), QStringLiteral("rule.p12"),
            testsupport::makePkcs12(testsupport::pkcs12WithKey(certificate, QByteArray("pw\r"))));
        const QString passwordFile =
            testsupport::writeFile(dir.path(), QStringLiteral("rule.txt"), content);
        const Run preview =
            runPreview({QStringLiteral("--print"), QStringLiteral("--password-file"), passwordFile,
                        container});
        QVERIFY2(preview.exitCode == previewStatus, qPrintable(preview.errors));
        // The second program gets the same password file and the same container, so a difference
        // in status can come only from how each reads them.
        QProcess inspect;
        inspect.start(binDir() + QStringLiteral("/tessaly-inspect"),
                      {QStringLiteral("--password-file"), passwordFile, container});
        QVERIFY(inspect.waitForFinished(300 * 1000));
        QCOMPARE(inspect.exitCode(), inspectStatus);
    }

    void helpAndVersion_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QStringList>("expected");  // parts of standard output
        // All three spellings of the help option must show these parts, so renaming an option or a
        // heading means changing this list too.
        const QStringList options{"Usage:",           "--print",   "--screenshot",
                                  "--plugin-dir DIR", "--version", "ZORVANE_PLUGIN_PATH",
                                  "Exit status"};
        QTest::newRow("-h") << "-h" << options;
        QTest::newRow("--help") << "--help" << options;
        QTest::newRow("--help-all") << "--help-all" << options;
        // The line feed belongs to the expected text: it makes sure that nothing follows the
        // version number on its line.
        QTest::newRow("--version")
            << "--version" << QStringList{"zorvane-preview " TESSALY_VERSION "\n"};
    }
    // Answered on standard output with status 0, before any module is looked for.
    void helpAndVersion() {
        QFETCH(QString, option);
        QFETCH(QStringList, expected);
        // The plugin folder does not exist, so any attempt to use a module from it would fail.
        // Success shows that the answer does not depend on one.
        const Run run = runPreview({option, QStringLiteral("--plugin-dir"), dir.filePath("none")});
        QCOMPARE(run.exitCode, 0);
        // The last line has no line feed after joining, so one is added back for the version row
        // to match.
        const QString out = run.lines.join('\n') + QLatin1Char('\n');
        for (const QString& part : expected) {
            QVERIFY2(out.contains(part), qPrintable(part + QStringLiteral(" in:\n") + out));
        }
        // Only messages with the program's own prefix are forbidden; notes from Qt itself may
        // appear.
        QVERIFY2(!run.errors.contains(QLatin1String("zorvane-preview:")), qPrintable(run.errors));
    }

    // After "--" an argument that looks like an option is the file.
    void doubleDashEndsOptions() {
        const testsupport::Chain chain = testsupport::makeChain(QStringLiteral("Dash"));
        testsupport::writeFile(dir.path(), QStringLiteral("--print.pem"), chain.leaf.pem());
        // The file has to be given as a bare name, because a full path starts with a slash and
        // would never look like an option. The folder passed as second argument is what lets that
        // name be found.
        const Run run = runPreview(
            {QStringLiteral("--print"), QStringLiteral("--"), QStringLiteral("--print.pem")},
            dir.path());
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
        QCOMPARE(commandsOf(run).value(0), QStringLiteral("LoadState 1"));
        // The same call without "--" is the counterpart: the name is then read as an option and
        // refused with status 2, although the file exists.
        const Run without =
            runPreview({QStringLiteral("--print"), QStringLiteral("--print.pem")}, dir.path());
        QCOMPARE(without.exitCode, 2);
    }
};

// The tests only start other programs and read their output and images, so an application object
// without a GUI is enough and the test program itself needs no display.
QTEST_GUILESS_MAIN(TestPreviewCli)
#include "test_preview_cli.moc"
