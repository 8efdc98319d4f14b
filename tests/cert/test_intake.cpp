/*
 * Exercises the first stage of loading a certificate file: reading bytes under a size limit,
 * telling text from binary, naming the container format and opening PKCS#7 blobs. Qt Test pairs
 * each slot ending in _data with the slot of the same name, which then runs once per table row and
 * fetches its columns by name. Regular files and pipes are made in one temporary directory that
 * the slots share, while rows for system paths read what the platform provides. Where a read is
 * expected to fail, the tests want an error text and no bytes.
 */
#include "cert/intake.h"
#include "cert/load_pipeline.h"
#include "tests/support/fixtures.h"
#include "tests/support/pkcs12_factory.h"

#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <thread>

using namespace cert;
using namespace testsupport;

namespace {

TestCert oneCertificate() {
    // The static is built on the first call and kept for the run, so later calls copy one
    // certificate instead of signing a new one.
    static const TestCert cert =
        selfSigned(leafSpec(QStringLiteral("Intake")), TestKey::cached(KeyKind::EcP256));
    return cert;
}

// Text of the given size with control bytes 1..8 at the start.
QByteArray textWithControls(qsizetype size, int controls) {
    // controls must not exceed size, because the loop writes by index and does not grow the array.
    QByteArray out(size, 'a');
    // The values run 1..8 and start again: i = 7 gives 8 and i = 8 gives 1. No NUL, tab or line
    // end is produced, since those are judged differently from other control bytes.
    for (int i = 0; i < controls; ++i)
        out[i] = char(1 + i % 8);
    return out;
}

}  // namespace

class TestIntake : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void readSizes_data();
    void readSizes();
    void readAtTheRealLimit();
    void readFailures_data();
    void readFailures();
    void streamReads_data();
    void streamReads();
    void textHeuristic_data();
    void textHeuristic();
    void sniff_data();
    void sniff();
    void containerTests();

private:
    // Removed together with its contents when the test object is destroyed.
    QTemporaryDir dir_;
};

void TestIntake::initTestCase() {
    // Qt Test runs this slot first and skips the test slots if it fails, so they may use dir_
    // without checking it.
    QVERIFY(dir_.isValid());
}

void TestIntake::readSizes_data() {
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<QString>("error");
    const QString tooLarge = QStringLiteral("File is larger than the 16 MB limit");
    QTest::newRow("empty") << qsizetype(0) << qint64(100) << QString();
    QTest::newRow("below the limit") << qsizetype(99) << qint64(100) << QString();
    // The limit is inclusive: 100 bytes pass at a limit of 100, and 101 do not.
    QTest::newRow("exactly the limit") << qsizetype(100) << qint64(100) << QString();
    // The message names 16 MB whatever the limit.
    QTest::newRow("one byte more") << qsizetype(101) << qint64(100) << tooLarge;
    // Zero is a real limit, not a way to say "no limit".
    QTest::newRow("zero limit") << qsizetype(1) << qint64(0) << tooLarge;
}

void TestIntake::readSizes() {
    QFETCH(qsizetype, size);
    QFETCH(qint64, limit);
    QFETCH(QString, error);
    QByteArray content(size, Qt::Uninitialized);
    // The first byte is 0 and later ones pass 127, so a read that stops at a NUL or treats the
    // bytes as text would not compare equal.
    for (qsizetype i = 0; i < size; ++i)
        content[i] = char(i * 7);
    const QString path = writeFile(dir_.path(), QStringLiteral("sized.bin"), content);
    const FileReadResult result = readInputFile(path, limit);
    QCOMPARE(result.error, error);
    QCOMPARE(result.bytes, error.isEmpty() ? content : QByteArray());
}

void TestIntake::readAtTheRealLimit() {
    QByteArray content(kMaxInputBytes, 'z');
    const QString exact = writeFile(dir_.path(), QStringLiteral("exact.txt"), content);
    FileReadResult result = readInputFile(exact, kMaxInputBytes);
    QVERIFY(result.error.isEmpty());
    QCOMPARE(result.bytes.size(), kMaxInputBytes);
    // Drops the buffer of the first read before the next large file is made and loaded.
    result = {};

    content.append('z');
    const QString over = writeFile(dir_.path(), QStringLiteral("over.txt"), content);
    // runLoad takes only a path, so this checks the limit the pipeline applies by itself, and that
    // the read error reaches the outcome without a bundle.
    const LoadOutcome outcome = runLoad(over);
    QVERIFY(outcome.readFailed);
    QCOMPARE(outcome.errorText, QStringLiteral("File is larger than the 16 MB limit"));
    QVERIFY(!outcome.bundle);
}

void TestIntake::readFailures_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<QString>("errorPrefix");
    QTest::newRow("missing file") << QStringLiteral("/nonexistent/dir/file.pem") << qint64(100)
                                  << QStringLiteral("Cannot open file: ");
    // Reports size 0 but delivers bytes: the size at open and the bytes read disagree.
    QTest::newRow("size differs from content")
        << QStringLiteral("/proc/self/status") << qint64(1 << 20)
        << QStringLiteral("File changed while it was being read");
    // A device of unknown size is read up to the limit and refused past it.
    QTest::newRow("endless device") << QStringLiteral("/dev/zero") << qint64(100)
                                    << QStringLiteral("File is larger than the 16 MB limit");
}

void TestIntake::readFailures() {
    QFETCH(QString, path);
    QFETCH(qint64, limit);
    QFETCH(QString, errorPrefix);
    const FileReadResult result = readInputFile(path, limit);
    // Only the start is compared, which leaves open what follows "Cannot open file: ". The full
    // text is printed when the check fails.
    QVERIFY2(result.error.startsWith(errorPrefix), qPrintable(result.error));
    QVERIFY(result.bytes.isEmpty());
}

void TestIntake::streamReads_data() {
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<bool>("refused");
    // Sizes around the first buffer of a stream and its doublings.
    QTest::newRow("empty") << qsizetype(0) << qint64(1 << 20) << false;
    QTest::newRow("one byte") << qsizetype(1) << qint64(1 << 20) << false;
    QTest::newRow("first buffer full") << qsizetype(65536) << qint64(1 << 20) << false;
    QTest::newRow("one byte past it") << qsizetype(65537) << qint64(1 << 20) << false;
    // Starting from 65536 bytes, three doublings (131072, 262144, 524288) are needed to hold this
    // many.
    QTest::newRow("several doublings") << qsizetype(300001) << qint64(1 << 20) << false;
    // Lies between two doublings, 131072 and 262144, so the limit is met inside a buffer and not
    // at its edge.
    QTest::newRow("exactly the limit") << qsizetype(200000) << qint64(200000) << false;
    QTest::newRow("one byte more") << qsizetype(200001) << qint64(200000) << true;
}

// A pipe has no size: its bytes arrive whole, and past the limit it is refused.
void TestIntake::streamReads() {
    QFETCH(qsizetype, size);
    QFETCH(qint64, limit);
    QFETCH(bool, refused);
    // A refusing reader may close the pipe while the writer is still sending. By default SIGPIPE
    // would then end the whole test process; ignored, it turns into a failed write that ends the
    // loop.
    std::signal(SIGPIPE, SIG_IGN);
    const QString path = dir_.filePath(QStringLiteral("stream-%1").arg(size));
    // mkfifo fails if the path exists, hence the size in the name and the removal after each row.
    QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    QByteArray content(size, Qt::Uninitialized);
    // The i / 251 term keeps the pattern from repeating every 256 bytes. Byte 0 is 0 but byte
    // 65536 is 5, so a lost, doubled or swapped 64 KB block shows up in the comparison.
    for (qsizetype i = 0; i < size; ++i)
        content[i] = char(i * 13 + i / 251);
    // Opening a pipe blocks until the other end is opened too, so writer and reader need separate
    // threads.
    std::thread writer([&] {
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY);
        if (fd < 0)
            return;
        qsizetype sent = 0;
        // With empty content the loop is skipped, and the reader sees the pipe opened and closed
        // without data.
        while (sent < content.size()) {
            // Small writes, so the reader meets the bytes in pieces.
            const ssize_t n = ::write(fd, content.constData() + sent,
                                      size_t(qMin<qsizetype>(content.size() - sent, 7000)));
            if (n <= 0)
                break;
            // A write may take fewer bytes than offered, so the position moves by what was
            // accepted.
            sent += n;
        }
        ::close(fd);
    });
    const FileReadResult result = readInputFile(path, limit);
    // Joined before any check, because a failed check returns from the slot and destroying a
    // thread that is still joinable terminates the process.
    writer.join();
    QFile::remove(path);
    if (refused) {
        QCOMPARE(result.error, QStringLiteral("File is larger than the 16 MB limit"));
        QVERIFY(result.bytes.isEmpty());
    } else {
        QCOMPARE(result.error, QString());
        QCOMPARE(result.bytes, content);
    }
}

void TestIntake::textHeuristic_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("text");
    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("81 controls in 8192") << textWithControls(8192, 81) << true;
    // 81 of 8192 is just under one percent and 82 just over; the next two rows show that exactly
    // one percent still passes.
    QTest::newRow("82 controls in 8192") << textWithControls(8192, 82) << false;
    QTest::newRow("1 control in 100") << textWithControls(100, 1) << true;
    QTest::newRow("2 controls in 100") << textWithControls(100, 2) << false;
    // Eight of these 13 bytes are tabs, line ends, vertical tabs or form feeds, so they cannot
    // count as controls.
    QTest::newRow("tabs and line ends are text") << QByteArray("\t\r\n\t\r\n\x0b\x0c text") << true;
    // A single NUL is far below one percent, yet it alone makes the data binary.
    QTest::newRow("NUL at the last byte of the window") << QByteArray(8191, 'a') + '\0' << false;
    QTest::newRow("NUL beyond the window") << QByteArray(8192, 'a') + '\0' << true;
    // Only the first 8192 bytes are weighed.
    QTest::newRow("controls beyond the window")
        << QByteArray(8192, 'a') + textWithControls(1000, 1000) << true;
}

void TestIntake::textHeuristic() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, text);
    QCOMPARE(looksLikeText(bytes), text);
}

void TestIntake::sniff_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<SourceKind>("kind");

    const TestCert cert = oneCertificate();
    const QByteArray pem = cert.pem();
    // NUL bytes in front make the data fail the text test, so the rows using it take the binary
    // path.
    const QByteArray binaryHead = QByteArray(100, '\0');
    QTest::newRow("PEM") << pem << SourceKind::Pem;
    QTest::newRow("PEM with byte order mark") << "\xEF\xBB\xBF" + pem << SourceKind::Pem;
    // In text the marker is found far beyond the 8192 bytes that bound the search in binary data.
    QTest::newRow("marker deep in text") << QByteArray(20000, 'x') + pem << SourceKind::Pem;
    QTest::newRow("binary with marker in the window") << binaryHead + pem << SourceKind::Pem;
    QTest::newRow("binary with marker past the window")
        << binaryHead + QByteArray(8192, 'x') + pem << SourceKind::OtherBinary;
    QTest::newRow("marker needs its space")
        << QByteArray("-----BEGINCERTIFICATE-----\n") << SourceKind::OtherText;
    QTest::newRow("DER certificate") << cert.der() << SourceKind::Der;
    // The certificate must fill the input exactly; one extra byte and it is no longer taken as
    // DER.
    QTest::newRow("DER with a trailing byte") << cert.der() + 'x' << SourceKind::OtherBinary;
    QTest::newRow("degenerate PKCS#7") << pkcs7Of({cert.der()}) << SourceKind::Pkcs7;
    // The container decides the kind, even when it holds nothing to load.
    QTest::newRow("PKCS#7 without certificates") << pkcs7Of({}) << SourceKind::Pkcs7;
    QTest::newRow("PFX") << makePkcs12(pkcs12WithKey(cert)) << SourceKind::Pkcs12;
    QTest::newRow("base64 without armour") << cert.der().toBase64() + '\n' << SourceKind::OtherText;
    QTest::newRow("plain text") << QByteArray("hello\n") << SourceKind::OtherText;
    QTest::newRow("random binary")
        << QByteArray("\x01\x02\x00\xff\x30\x80", 6) << SourceKind::OtherBinary;
}

void TestIntake::sniff() {
    QFETCH(QByteArray, bytes);
    QFETCH(SourceKind, kind);
    QCOMPARE(sniffFormat(bytes), kind);
}

void TestIntake::containerTests() {
    const Chain chain = makeChain(QStringLiteral("Intake"));
    const QByteArray p7 = pkcs7Of({chain.leaf.der(), chain.root.der()});
    QVERIFY(isPkcs7Blob(p7));
    QVERIFY(!isPkcs7Blob(chain.leaf.der()));
    QVERIFY(!isPkcs7Blob(QByteArray()));
    QVERIFY(isDerCertificate(chain.leaf.der()));
    QVERIFY(!isDerCertificate(p7));
    // Without its last byte the outer length promises more than is there.
    QVERIFY(!isDerCertificate(chain.leaf.der().chopped(1)));

    // Empty input and a bare certificate both give a null handle, so callers must test it before
    // use.
    QVERIFY(!openPkcs7Store(QByteArray()));
    QVERIFY(!openPkcs7Store(chain.leaf.der()));
    const StoreHandle store = openPkcs7Store(p7);
    QVERIFY(store);
    QCOMPARE(store->count(), 2);
    // The store returns the certificates byte for byte and in the order they were passed to
    // pkcs7Of.
    QCOMPARE(store->at(0).certificate->encoded(), chain.leaf.der());
    QCOMPARE(store->at(1).certificate->encoded(), chain.root.der());
}

// Runs on QCoreApplication, so no display is needed. The .moc include below it is required because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestIntake)
#include "test_intake.moc"
