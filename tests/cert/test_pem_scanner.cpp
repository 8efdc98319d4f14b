#include "cert/pem_scanner.h"

#include <QTest>

using namespace cert;

namespace {

// Bytes that are not text, so a decode that went wrong shows.
QByteArray payload(qsizetype size = 200, int seed = 7) {
    QByteArray out(size, Qt::Uninitialized);
    quint32 state = quint32(seed) * 2654435761u + 1;
    for (qsizetype i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        out[i] = char(state >> 24);
    }
    return out;
}

QByteArray base64Lines(const QByteArray& bytes, const QByteArray& lineEnd = "\n") {
    const QByteArray text = bytes.toBase64();
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); i += 64)
        out += text.mid(i, 64) + lineEnd;
    return out;
}

QByteArray armor(const QByteArray& label, const QByteArray& bytes, const QByteArray& headers = {}) {
    return "-----BEGIN " + label + "-----\n" + headers + base64Lines(bytes) + "-----END " + label +
           "-----\n";
}

// A compact picture of a scan: one entry per block, "LABEL" plus "/enc" when encrypted and
// "/empty" for an empty body; any other body must be the test payload.
QStringList describe(const PemScan& scan, const QByteArray& expectedBody) {
    QStringList out;
    for (const PemBlock& block : scan.blocks) {
        QString text = block.label;
        if (block.encrypted)
            text += QStringLiteral("/enc");
        if (block.der.isEmpty())
            text += QStringLiteral("/empty");
        else if (block.der != expectedBody)
            text += QStringLiteral("/wrong-body");
        out << text;
    }
    return out;
}

}  // namespace

class TestPemScanner : public QObject {
    Q_OBJECT

private slots:
    void layouts_data();
    void layouts();
    void markerLabel_data();
    void markerLabel();
    void inputIsNotChanged();
    void beginLinesAreCappedAt4096_data();
    void beginLinesAreCappedAt4096();
    void decodedSizeBoundary_data();
    void decodedSizeBoundary();
    void keyLabels_data();
    void keyLabels();
    void keyLabelPredicate_data();
    void keyLabelPredicate();
};

void TestPemScanner::layouts_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("expected");

    const QByteArray body = payload();
    const QByteArray lines = base64Lines(body);
    const QByteArray plain = armor("CERTIFICATE", body);
    const QStringList one{QStringLiteral("CERTIFICATE")};

    QTest::newRow("plain LF") << plain << one;
    QTest::newRow("byte order mark and CR LF")
        << "\xEF\xBB\xBF" + QByteArray(plain).replace("\n", "\r\n") << one;
    QTest::newRow("bare CR") << QByteArray(plain).replace('\n', '\r') << one;
    QTest::newRow("CR CR LF counts as two breaks")
        << QByteArray(plain).replace("\n", "\r\r\n") << one;
    QTest::newRow("no line end after the END line") << plain.chopped(1) << one;
    QTest::newRow("indented markers and body")
        << " \t-----BEGIN CERTIFICATE-----\n\t" + QByteArray(lines).replace("\n", "  \n  ") +
               "  -----END CERTIFICATE-----\t\n"
        << one;
    QTest::newRow("text around blocks")
        << "Subject: example\n" + plain + "trailing words\n" + armor("PUBLIC KEY", body)
        << QStringList{QStringLiteral("CERTIFICATE"), QStringLiteral("PUBLIC KEY")};
    QTest::newRow("lower-case END label closes")
        << "-----BEGIN CERTIFICATE-----\n" + lines + "-----END certificate-----\n"
        << one;
    QTest::newRow("label trimmed and upper-cased")
        << "-----BEGIN  x509 Certificate -----\n" + lines + "-----END X509 CERTIFICATE-----\n"
        << QStringList{QStringLiteral("X509 CERTIFICATE")};
    QTest::newRow("lower-case marker is no marker")
        << "-----begin CERTIFICATE-----\n" + lines + "-----end CERTIFICATE-----\n"
        << QStringList();
    QTest::newRow("dash-less BEGIN opens nothing")
        << "-----BEGIN CERTIFICATE\n" + lines + "-----END CERTIFICATE-----\n"
        << QStringList();
    QTest::newRow("dash-less BEGIN skipped until the next accepted BEGIN")
        << "-----BEGIN CERTIFICATE\n" + lines + plain << one;
    QTest::newRow("dash-less BEGIN inside a block is ignored")
        << "-----BEGIN CERTIFICATE-----\n" + lines.left(64) + "\n-----BEGIN OTHER\n" +
               lines.mid(65) + "-----END CERTIFICATE-----\n"
        << one;
    QTest::newRow("BEGIN inside an open block restarts")
        << "-----BEGIN RSA PRIVATE KEY-----\nAAAA\n" + plain << one;
    QTest::newRow("END of another label leaves the block open")
        << "-----BEGIN CERTIFICATE-----\n" + lines + "-----END PKCS7-----\n" +
               "-----END CERTIFICATE-----\n"
        << one;
    QTest::newRow("dash-less END is body and breaks it")
        << "-----BEGIN CERTIFICATE-----\n" + lines + "-----END CERTIFICATE\n" +
               "-----END CERTIFICATE-----\n"
        << QStringList();
    QTest::newRow("unterminated block is dropped")
        << plain + "-----BEGIN CERTIFICATE-----\n" + lines << one;
    QTest::newRow("invalid base64 drops only that block")
        << "-----BEGIN CERTIFICATE-----\n!!!!\n-----END CERTIFICATE-----\n" + plain << one;
    QTest::newRow("empty body yields empty bytes")
        << QByteArray("-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n")
        << QStringList{QStringLiteral("CERTIFICATE/empty")};
    QTest::newRow("blank lines only yield empty bytes")
        << QByteArray("-----BEGIN CERTIFICATE-----\n\n  \n-----END CERTIFICATE-----\n")
        << QStringList{QStringLiteral("CERTIFICATE/empty")};
    QTest::newRow("encrypted headers")
        << armor(
               "RSA PRIVATE KEY", body,
               "Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,00112233445566778899AABBCCDDEEFF\n\n")
        << QStringList{QStringLiteral("RSA PRIVATE KEY/enc")};
    QTest::newRow("encrypted headers in lower case")
        << armor("RSA PRIVATE KEY", body, "proc-type: 4,encrypted\ndek-info: des-ede3-cbc,0011\n\n")
        << QStringList{QStringLiteral("RSA PRIVATE KEY/enc")};
    QTest::newRow("headers end at the first body line without a blank line")
        << armor("RSA PRIVATE KEY", body, "PROC-TYPE: 4,ENCRYPTED\n")
        << QStringList{QStringLiteral("RSA PRIVATE KEY/enc")};
    QTest::newRow("Proc-Type without ENCRYPTED")
        << armor("RSA PRIVATE KEY", body, "Proc-Type: 4,MIC-ONLY\n\n")
        << QStringList{QStringLiteral("RSA PRIVATE KEY")};
    QTest::newRow("header-like line after the body is body")
        << "-----BEGIN RSA PRIVATE KEY-----\n" + lines + "Proc-Type: 4,ENCRYPTED\n" +
               "-----END RSA PRIVATE KEY-----\n"
        << QStringList();
    QTest::newRow("other header names go to the body")
        << armor("CERTIFICATE", body, "Comment: made by hand\n\n") << QStringList();
    QTest::newRow("encrypted flag does not leak into the next block")
        << armor("RSA PRIVATE KEY", body, "Proc-Type: 4,ENCRYPTED\n\n") + plain
        << QStringList{QStringLiteral("RSA PRIVATE KEY/enc"), QStringLiteral("CERTIFICATE")};
}

void TestPemScanner::layouts() {
    QFETCH(QByteArray, input);
    QFETCH(QStringList, expected);
    const PemScan scan = scanPem(input);
    QCOMPARE(describe(scan, payload()), expected);
    QCOMPARE(scan.oversizedBlocks, 0);
    QVERIFY(!scan.tooManyBlocks);
}

void TestPemScanner::markerLabel_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("begin");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("dash");

    QTest::newRow("begin") << "-----BEGIN CERTIFICATE-----" << true << "CERTIFICATE" << true;
    QTest::newRow("end") << "-----END rsa private key-----" << false << "RSA PRIVATE KEY" << true;
    QTest::newRow("no dash") << "-----BEGIN CERTIFICATE" << true << "CERTIFICATE" << false;
    QTest::newRow("label stops at first dash")
        << "-----BEGIN EC-PARAMETERS-----" << true << "EC" << true;
    QTest::newRow("only a dash after the marker") << "-----BEGIN -----" << true << "" << true;
    QTest::newRow("END line asked for BEGIN") << "-----END CERTIFICATE-----" << true << "" << false;
    QTest::newRow("marker needs its space") << "-----BEGINCERTIFICATE-----" << true << "" << false;
    QTest::newRow("Latin-1 label") << QString::fromUtf8("-----BEGIN caf\u00e9-----") << true
                                   << QString::fromUtf8("CAF\u00c9") << true;
}

void TestPemScanner::markerLabel() {
    QFETCH(QString, line);
    QFETCH(bool, begin);
    QFETCH(QString, label);
    QFETCH(bool, dash);
    const MarkerLabel result = pemMarkerLabel(line, begin ? PemMarker::Begin : PemMarker::End);
    QCOMPARE(result.label, label);
    if (!label.isEmpty())
        QCOMPARE(result.dashFollows, dash);
}

void TestPemScanner::inputIsNotChanged() {
    const QByteArray original =
        "\xEF\xBB\xBF" + QByteArray(armor("PRIVATE KEY", payload())).replace("\n", "\r\n");
    const QByteArray input = original;
    const PemScan scan = scanPem(input);
    QCOMPARE(scan.blocks.size(), 1);
    QCOMPARE(scan.blocks.first().der, payload());
    QCOMPARE(input, original);
}

void TestPemScanner::beginLinesAreCappedAt4096_data() {
    QTest::addColumn<int>("blocks");
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<bool>("tooMany");
    QTest::addColumn<int>("kept");

    const QByteArray small = armor("CERTIFICATE", payload(3));
    QTest::newRow("4096 blocks") << 4096 << QByteArray() << false << 4096;
    // The block after the 4097th BEGIN would decode, but the scan must have stopped.
    QTest::newRow("4097th BEGIN") << 4096 << small + small << true << 4096;
    QTest::newRow("dash-less 4097th BEGIN does not count")
        << 4096 << QByteArray("-----BEGIN CERTIFICATE\n") << false << 4096;
    QTest::newRow("4097th BEGIN after an unterminated one")
        << 4095 << QByteArray("-----BEGIN X-----\n") + small << true << 4095;
}

void TestPemScanner::beginLinesAreCappedAt4096() {
    QFETCH(int, blocks);
    QFETCH(QByteArray, tail);
    QFETCH(bool, tooMany);
    QFETCH(int, kept);
    const QByteArray small = armor("CERTIFICATE", payload(3));
    QByteArray input;
    input.reserve(small.size() * blocks + tail.size());
    for (int i = 0; i < blocks; ++i)
        input += small;
    input += tail;
    const PemScan scan = scanPem(input);
    QCOMPARE(scan.tooManyBlocks, tooMany);
    QCOMPARE(scan.blocks.size(), kept);
}

void TestPemScanner::decodedSizeBoundary_data() {
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<bool>("kept");
    QTest::newRow("exactly 1 MB") << qsizetype(kMaxPemBlockBytes) << true;
    QTest::newRow("one byte more") << qsizetype(kMaxPemBlockBytes + 1) << false;
}

void TestPemScanner::decodedSizeBoundary() {
    QFETCH(qsizetype, size);
    QFETCH(bool, kept);
    const QByteArray big = payload(size, 3);
    const PemScan scan = scanPem(armor("CERTIFICATE", big) + armor("CERTIFICATE", payload()));
    QCOMPARE(scan.oversizedBlocks, kept ? 0 : 1);
    QCOMPARE(scan.blocks.size(), kept ? 2 : 1);
    if (kept)
        QVERIFY(scan.blocks.first().der == big);
    QCOMPARE(scan.blocks.last().der, payload());
}

void TestPemScanner::keyLabels_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("expected");

    QByteArray many;
    QStringList first32;
    for (int i = 0; i < 33; ++i) {
        const QByteArray label = "KIND" + QByteArray::number(i) + " PRIVATE KEY";
        many += armor(label, payload(10));
        if (i < 32)
            first32 << QString::fromLatin1(label);
    }
    QTest::newRow("33 labels keep the first 32") << many << first32;

    const QByteArray key = armor("RSA PRIVATE KEY", payload(10));
    QTest::newRow("same label twice once") << key + armor("CERTIFICATE", payload(10)) + key
                                           << QStringList{QStringLiteral("RSA PRIVATE KEY")};
    QTest::newRow("order of first appearance")
        << armor("EC PRIVATE KEY", payload(10)) + armor("SECRET KEY", payload(10)) + key
        << QStringList{QStringLiteral("EC PRIVATE KEY"), QStringLiteral("SECRET KEY"),
                       QStringLiteral("RSA PRIVATE KEY")};
    QTest::newRow("recorded from a dash-less BEGIN")
        << QByteArray("-----BEGIN ENCRYPTED PRIVATE KEY\n")
        << QStringList{QStringLiteral("ENCRYPTED PRIVATE KEY")};
    QTest::newRow("recorded although the block does not decode")
        << QByteArray(
               "-----BEGIN OPENSSH PRIVATE KEY-----\n!!\n-----END OPENSSH PRIVATE KEY-----\n")
        << QStringList{QStringLiteral("OPENSSH PRIVATE KEY")};
    QTest::newRow("certificates and public keys are no key labels")
        << armor("CERTIFICATE", payload(10)) + armor("PUBLIC KEY", payload(10)) << QStringList();
}

void TestPemScanner::keyLabels() {
    QFETCH(QByteArray, input);
    QFETCH(QStringList, expected);
    QCOMPARE(scanPem(input).keyLabels, expected);
}

void TestPemScanner::keyLabelPredicate_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("key");
    QTest::newRow("PRIVATE KEY") << "PRIVATE KEY" << true;
    QTest::newRow("ENCRYPTED PRIVATE KEY") << "ENCRYPTED PRIVATE KEY" << true;
    QTest::newRow("SECRET KEY inside") << "MY SECRET KEY DATA" << true;
    QTest::newRow("PUBLIC KEY") << "PUBLIC KEY" << false;
    QTest::newRow("case-sensitive") << "private key" << false;
}

void TestPemScanner::keyLabelPredicate() {
    QFETCH(QString, label);
    QFETCH(bool, key);
    QCOMPARE(isKeyLabel(label), key);
}

QTEST_GUILESS_MAIN(TestPemScanner)
#include "test_pem_scanner.moc"
