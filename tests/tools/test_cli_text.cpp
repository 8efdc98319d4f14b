/*
 * Checks the helpers that make text and file names fit for a terminal and those that read a
 * password from a file or a descriptor. The rows of a _data function feed the test of the same
 * name: control characters, backslashes and bytes that are no UTF-8 must come out as a backslash
 * and two hex digits, and a password must be one line without its ending. The last test uses a
 * pipe instead of a file, because there it can see which bytes the reader left behind.
 */
#include "tools/cli/password_line.h"
#include "tools/cli/terminal_text.h"

#include <QTemporaryFile>
#include <QTest>

#include <unistd.h>

class TestCliText : public QObject {
    Q_OBJECT

private slots:
    void terminalSafe_data();
    void terminalSafe();
    void fileNames_data();
    void fileNames();
    void passwordLine_data();
    void passwordLine();
    void passwordLeavesTheRestUnread();
};

void TestCliText::terminalSafe_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << QStringLiteral("CN=example.org, O=Caf\u00e9")
                           << QStringLiteral("CN=example.org, O=Caf\u00e9");
    QTest::newRow("line feed forging a line")
        << QStringLiteral("a\nTrust: Trusted root") << QStringLiteral("a\\0ATrust: Trusted root");
    QTest::newRow("carriage return") << QStringLiteral("x\ry") << QStringLiteral("x\\0Dy");
    // ESC and BEL are escaped while the printable rest of each sequence stays readable, so the
    // terminal shows it instead of obeying it.
    QTest::newRow("escape sequences")
        << QStringLiteral("\x1b]0;title\x07\x1b[2J") << QStringLiteral("\\1B]0;title\\07\\1B[2J");
    QTest::newRow("nul and tab") << QString(QChar(0)) + QStringLiteral("\t")
                                 << QStringLiteral("\\00\\09");
    // U+009B and U+0085 are C1 controls and get escaped; U+00A0 is the first code point past that
    // range and stays.
    QTest::newRow("delete and C1 controls")
        << QStringLiteral("\x7f") + QChar(0x9b) + QChar(0x85) + QChar(0xa0)
        << QStringLiteral("\\7F\\9B\\85") + QChar(0xa0);
    // Every backslash in the output starts an escape, so no value can pose as an escaped one.
    QTest::newRow("backslash") << QStringLiteral("a\\0A") << QStringLiteral("a\\5C0A");
}

void TestCliText::terminalSafe() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(cli::terminalSafe(text), expected);
}

void TestCliText::fileNames_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("text");      // as the JSON report gives it
    QTest::addColumn<QString>("terminal");  // as the text report and the errors give it
    QTest::newRow("UTF-8") << QByteArray("caf\xc3\xa9.pem") << QStringLiteral("caf\u00e9.pem")
                           << QStringLiteral("caf\u00e9.pem");
    QTest::newRow("invalid bytes")
        << QByteArray("bad-\xff\xfe.der") << QStringLiteral("bad-\\FF\\FE.der")
        << QStringLiteral("bad-\\FF\\FE.der");
    // E2 opens a three-byte sequence and the name ends after two, so both bytes appear as escapes
    // and none is lost.
    QTest::newRow("cut sequence at the end")
        << QByteArray("a\xe2\x82") << QStringLiteral("a\\E2\\82") << QStringLiteral("a\\E2\\82");
    // C0 AF is a slash in a two-byte form that UTF-8 forbids; decoding it would put a path
    // separator into the name.
    QTest::newRow("overlong slash")
        << QByteArray("a\xc0\xaf") << QStringLiteral("a\\C0\\AF") << QStringLiteral("a\\C0\\AF");
    // By its bits this is U+D800, a lone surrogate, which UTF-8 does not allow.
    QTest::newRow("encoded surrogate")
        << QByteArray("\xed\xa0\x80") << QStringLiteral("\\ED\\A0\\80")
        << QStringLiteral("\\ED\\A0\\80");
    QTest::newRow("four-byte") << QByteArray("\xf0\x9f\x94\x90") << QStringLiteral("\U0001F510")
                               << QStringLiteral("\U0001F510");
    // The two forms part here: the text keeps the line feed, the terminal form escapes it.
    QTest::newRow("line feed") << QByteArray("a\nb.pem") << QStringLiteral("a\nb.pem")
                               << QStringLiteral("a\\0Ab.pem");
    // The literal is split because 'a' is a hex digit and would otherwise be read as part of the
    // escape before it. U+FEFF must survive at the start too, where a decoder may drop it as a
    // byte order mark.
    QTest::newRow("U+FEFF first and inside")
        << QByteArray(
               "\xef\xbb\xbf"
               "a\xef\xbb\xbf.pem")
        << QStringLiteral("\uFEFFa\uFEFF.pem") << QStringLiteral("\uFEFFa\uFEFF.pem");
    // C2 9B is valid UTF-8 for U+009B, so the terminal form escapes the code point, not the two
    // bytes.
    QTest::newRow("C1 control encoded")
        << QByteArray("a\xc2\x9b") << QStringLiteral("a") + QChar(0x9b) << QStringLiteral("a\\9B");
}

void TestCliText::fileNames() {
    QFETCH(QByteArray, name);
    QFETCH(QString, text);
    QFETCH(QString, terminal);
    QCOMPARE(cli::fileNameText(name), text);
    QCOMPARE(cli::terminalFileName(name), terminal);
}

void TestCliText::passwordLine_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("read");
    QTest::addColumn<QString>("password");  // or a piece of the error
    QTest::newRow("LF") << QByteArray("pw\nnext\n") << true << QStringLiteral("pw");
    QTest::newRow("CR LF") << QByteArray("pw\r\n") << true << QStringLiteral("pw");
    // One line ending goes, never more: the CR before it is part of the password.
    QTest::newRow("CR CR LF") << QByteArray("pw\r\r\n") << true << QStringLiteral("pw\r");
    QTest::newRow("no line end") << QByteArray("pw") << true << QStringLiteral("pw");
    QTest::newRow("CR at the end, no LF") << QByteArray("pw\r") << true << QStringLiteral("pw\r");
    // An empty line is an empty password; input without a single byte is the failure in the last
    // row.
    QTest::newRow("empty line") << QByteArray("\n") << true << QString();
    QTest::newRow("UTF-8") << QByteArray("p\xc3\xa4ss\n") << true << QStringLiteral("p\u00e4ss");
    QTest::newRow("longest line") << QByteArray(cli::kMaxPasswordBytes, 'a') + '\n'
                                  << true << QString(cli::kMaxPasswordBytes, QLatin1Char('a'));
    // The line feed is not counted: the row above has it after the longest line and still passes.
    QTest::newRow("one byte too long") << QByteArray(cli::kMaxPasswordBytes + 1, 'a') + '\n'
                                       << false << QStringLiteral("longer than 65536 bytes");
    QTest::newRow("nothing at all") << QByteArray() << false << QStringLiteral("no password given");
}

void TestCliText::passwordLine() {
    QFETCH(QByteArray, content);
    QFETCH(bool, read);
    QFETCH(QString, password);
    QTemporaryFile file;
    QVERIFY(file.open());
    QCOMPARE(file.write(content), content.size());
    // Closing flushes the buffer, so the reader, which gets the name alone, finds the whole
    // content.
    file.close();

    QString error;
    const std::optional<QString> got =
        cli::readPasswordFile(QFile::encodeName(file.fileName()), &error);
    QCOMPARE(got.has_value(), read);
    if (read) {
        QCOMPARE(*got, password);
        QVERIFY(error.isEmpty());
    } else {
        QVERIFY2(error.contains(password), qPrintable(error));
    }
}

// Standard input may hold more than the password; the rest stays for whoever reads next.
void TestCliText::passwordLeavesTheRestUnread() {
    int fds[2];
    QCOMPARE(::pipe(fds), 0);
    const QByteArray content("secret\nrest of the input");
    // The few bytes fit into the pipe's buffer, so the write does not wait for a reader.
    QCOMPARE(::write(fds[1], content.constData(), size_t(content.size())), ssize_t(content.size()));
    ::close(fds[1]);
    QString error;
    const std::optional<QString> got =
        cli::readPasswordLine(fds[0], QStringLiteral("the pipe"), &error);
    QCOMPARE(got, std::optional<QString>(QStringLiteral("secret")));
    char rest[64] = {};
    // A reader that fetched a block ahead would have taken these bytes as well and left nothing
    // here.
    const ssize_t left = ::read(fds[0], rest, sizeof rest);
    ::close(fds[0]);
    QCOMPARE(QByteArray(rest, int(left)), QByteArray("rest of the input"));
}

QTEST_GUILESS_MAIN(TestCliText)
#include "test_cli_text.moc"
