/*
 * Checks how a file becomes displayable text: whether it is shown as text or as hex, how much of
 * it is shown, and which paths are refused. The file-reading tests set up a path in a fresh
 * temporary directory, call readRawText, with explicit small limits where a cut matters, and
 * compare fields of the record it returns. Slots ending in _data fill a table, and Qt Test runs
 * the slot of the same name once per row of it. The hex layout is also tested directly through
 * hexDump, apart from any limit.
 */
#include "host/raw_text.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Returns an empty string when the file can't be opened or the write is short, so a caller can
// test the path before using it. The QFile closes as the function returns, which flushes the bytes
// before a reader opens the path.
QString writeBytes(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        return QString();
    }
    return path;
}

}  // namespace

// The host's text viewer: bounded, never blocking, binary as hex.
class TestRawText : public QObject {
    Q_OBJECT

private slots:
    void classifiesAndBounds_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("textLimit");
        QTest::addColumn<bool>("binary");
        QTest::addColumn<qint64>("shown");
        QTest::addColumn<QString>("text");
        QTest::newRow("ascii") << QByteArray("hello\nworld\n") << qint64(100) << false << qint64(12)
                               << "hello\nworld\n";
        QTest::newRow("utf-8") << QByteArray("Gr\xc3\xbc\xc3\x9f") << qint64(100) << false
                               << qint64(6) << QString::fromUtf8("Gr\xc3\xbc\xc3\x9f");
        // The cut falls inside the two bytes of "ü": still text, the partial sequence dropped.
        QTest::newRow("cut inside a sequence")
            << QByteArray("Gr\xc3\xbc") << qint64(3) << false << qint64(3) << "Gr";
        // The reported file size stays 8 while 4 bytes are shown, so a caller can tell that
        // something was left out.
        QTest::newRow("text beyond the limit")
            << QByteArray("abcdefgh") << qint64(4) << false << qint64(4) << "abcd";
        // The explicit length 5 keeps the bytes after the NUL, where a plain C string would end at
        // "ab". A full hex column takes 48 characters plus two spaces; five bytes take 14, so 36
        // spaces bring the bar to its usual place.
        QTest::newRow("NUL byte") << QByteArray("ab\0cd", 5) << qint64(100) << true << qint64(5)
                                  << "00000000  61 62 00 63 64" + QString(36, QLatin1Char(' ')) +
                                         "|ab.cd|\n";
        // The byte 0xff can't occur in UTF-8, so this is no cut sequence and goes to hex. Two
        // bytes take 5 characters and 45 spaces make up the 50.
        QTest::newRow("invalid utf-8")
            << QByteArray("\xff\xfe") << qint64(100) << true << qint64(2)
            << "00000000  ff fe" + QString(45, QLatin1Char(' ')) + "|..|\n";
    }
    void classifiesAndBounds() {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, textLimit);
        QFETCH(bool, binary);
        QFETCH(qint64, shown);
        QFETCH(QString, text);
        QTemporaryDir dir;
        const QString path = writeBytes(dir, QStringLiteral("f.bin"), bytes);
        QVERIFY(!path.isEmpty());
        // The binary limit of 1024 is larger than each row's input, so a shortened result can come
        // from textLimit alone.
        const zorvane::RawText raw = zorvane::readRawText(path, textLimit, 1024);
        QCOMPARE(raw.error, QString());
        QCOMPARE(raw.binary, binary);
        // The size is that of the whole file even when the limit cut the text.
        QCOMPARE(raw.fileSize, qint64(bytes.size()));
        QCOMPARE(raw.shownBytes, shown);
        QCOMPARE(raw.text, text);
    }

    void linesAndColumnsAreCapped_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("shown");
        QTest::addColumn<bool>("linesCapped");
        QTest::addColumn<qint64>("cutLines");
        // Caps of three lines and five characters.
        QTest::newRow("within both caps") << QByteArray("a\nbb\nccc\n") << "a\nbb\nccc\n"
                                          << qint64(9) << false << qint64(0);
        // Three lines without a closing line end are still three lines, so the cap of three is met
        // and not exceeded.
        QTest::newRow("three lines, no final line end")
            << QByteArray("a\nb\nc") << "a\nb\nc" << qint64(5) << false << qint64(0);
        // One hundred empty lines are cut to three, which is three bytes shown out of one hundred.
        QTest::newRow("newlines alone") << QByteArray(100, '\n') << "\n\n\n"
                                        << qint64(3) << true << qint64(0);
        // Shown bytes stop at the line cap: three lines of two bytes make 6, and the dropped
        // fourth line isn't counted.
        QTest::newRow("fourth line dropped") << QByteArray("1\n2\n3\n4\n") << "1\n2\n3\n"
                                             << qint64(6) << true << qint64(0);
        // Cutting a line's tail doesn't lower the shown count. The lines take 9, 3 and 10 bytes,
        // so 22 are reported although the text is shorter; the first and the last line were cut,
        // hence 2.
        QTest::newRow("long lines cut") << QByteArray("abcdefgh\nxy\n0123456789")
                                        << "abcde\nxy\n01234" << qint64(22) << false << qint64(2);
        // Characters, not bytes: "é" is two bytes and one character.
        QTest::newRow("cut counts characters")
            << QByteArray("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9")
            << QString(5, QChar(0xe9)) << qint64(12) << false << qint64(1);
    }
    // A file of many short lines or one huge line shows only what a text view lays out fast.
    void linesAndColumnsAreCapped() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QFETCH(qint64, shown);
        QFETCH(bool, linesCapped);
        QFETCH(qint64, cutLines);
        QTemporaryDir dir;
        const QString path = writeBytes(dir, QStringLiteral("lines.txt"), bytes);
        // Both byte limits are 1000, far above these inputs, so what is cut here comes from the
        // last two arguments: 3 lines and 5 characters.
        const zorvane::RawText raw = zorvane::readRawText(path, 1000, 1000, 3, 5);
        QCOMPARE(raw.binary, false);
        QCOMPARE(raw.text, text);
        QCOMPARE(raw.shownBytes, shown);
        QCOMPARE(raw.linesCapped, linesCapped);
        QCOMPARE(raw.cutLines, cutLines);
    }

    void hexDumpRows() {
        QByteArray bytes;
        // Eighteen bytes from 0x3e to 0x4f fill one row of sixteen and leave two for a second row,
        // whose offset is 00000010 in hex. The short row is padded so that its text column lines
        // up with the first.
        for (int i = 0; i < 18; ++i) {
            bytes.append(char(0x3e + i));
        }
        QCOMPARE(zorvane::hexDump(bytes),
                 QStringLiteral("00000000  3e 3f 40 41 42 43 44 45  46 47 48 49 4a 4b 4c 4d  "
                                "|>?@ABCDEFGHIJKLM|\n"
                                "00000010  4e 4f") +
                     QString(45, QLatin1Char(' ')) + QStringLiteral("|NO|\n"));
    }

    // Zero bytes make the file binary, so the limit of 32 applies and not the text limit of 1000.
    // Thirty-two bytes are two rows of sixteen, hence two line ends.
    void binaryLimitedSeparately() {
        QTemporaryDir dir;
        const QString path = writeBytes(dir, QStringLiteral("big.bin"), QByteArray(100, '\0'));
        const zorvane::RawText raw = zorvane::readRawText(path, 1000, 32);
        QVERIFY(raw.binary);
        QCOMPARE(raw.shownBytes, qint64(32));
        QCOMPARE(raw.fileSize, qint64(100));
        QCOMPARE(raw.text.count(QLatin1Char('\n')), 2);
    }

    void refusesWhatItCannotShow() {
        QTemporaryDir dir;
        QCOMPARE(zorvane::readRawText(dir.filePath(QStringLiteral("missing"))).error,
                 QStringLiteral("The file does not exist."));
        // The temporary directory itself exists, so this separates the wrong kind of path from a
        // missing one.
        QCOMPARE(zorvane::readRawText(dir.path()).error, QStringLiteral("Not a regular file."));
        // A FIFO with no writer would block a read forever.
        const QString fifo = dir.filePath(QStringLiteral("fifo"));
        QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QCOMPARE(zorvane::readRawText(fifo).error, QStringLiteral("Not a regular file."));
    }
};

// Nothing here needs a widget or a display, so a core application is enough.
QTEST_GUILESS_MAIN(TestRawText)
#include "test_raw_text.moc"
