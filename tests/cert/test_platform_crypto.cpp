/*
 * Checks the digest, base64 and PEM helpers against fixed inputs and outputs. The tables pair an
 * input with its expected result or, for base64, with the demand that it be refused; the matching
 * slot runs once per row. Pseudo-random data encoded by Qt then covers lengths the base64 table
 * leaves out. The tests share no state.
 */
#include "cert/platform/crypto_util.h"

#include <QRandomGenerator>
#include <QTest>

#include <optional>

using namespace cert::platform;

class TestPlatformCrypto : public QObject {
    Q_OBJECT

private slots:
    void digests_data();
    void digests();
    void strictBase64_data();
    void strictBase64();
    void base64RoundTripsEveryLength();
    void pemTextLayout_data();
    void pemTextLayout();
};

void TestPlatformCrypto::digests_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("sha1");
    QTest::addColumn<QByteArray>("sha256");

    QTest::newRow("abc") << QByteArray("abc")
                         << QByteArray::fromHex("a9993e364706816aba3e25717850c26c9cd0d89d")
                         << QByteArray::fromHex(
                                "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    QTest::newRow("empty")
        << QByteArray() << QByteArray::fromHex("da39a3ee5e6b4b0d3255bfef95601890afd80709")
        << QByteArray::fromHex("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

void TestPlatformCrypto::digests() {
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, sha1);
    QFETCH(QByteArray, sha256);
    // Qualified because the fetched variables sha1 and sha256 hide the functions of the same name.
    QCOMPARE(cert::platform::sha1(input), sha1);
    QCOMPARE(cert::platform::sha256(input), sha256);
}

void TestPlatformCrypto::strictBase64_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("decoded");

    // An empty body is valid and decodes to nothing, which the optional keeps apart from a
    // refusal.
    QTest::newRow("empty body") << QByteArray() << true << QByteArray();
    QTest::newRow("two pads") << QByteArray("QQ==") << true << QByteArray("A");
    QTest::newRow("one pad") << QByteArray("QUI=") << true << QByteArray("AB");
    QTest::newRow("no pad") << QByteArray("QUJD") << true << QByteArray("ABC");
    // The two characters stand for 62 and 63: 111110 111111 111110 111111 regroups to fb ff bf.
    QTest::newRow("plus and slash") << QByteArray("+/+/") << true << QByteArray::fromHex("fbffbf");
    QTest::newRow("several groups")
        << QByteArray("SGVsbG8sIHdvcmxkIQ==") << true << QByteArray("Hello, world!");
    // Unused bits of the last group are ignored rather than refused.
    QTest::newRow("non-zero unused bits") << QByteArray("QR==") << true << QByteArray("A");

    QTest::newRow("length not a multiple of four") << QByteArray("QUJDR") << false << QByteArray();
    QTest::newRow("missing padding") << QByteArray("QQ") << false << QByteArray();
    // One character carries only 6 bits, too few for a byte.
    QTest::newRow("three pads") << QByteArray("Q===") << false << QByteArray();
    QTest::newRow("only pads") << QByteArray("====") << false << QByteArray();
    QTest::newRow("pad in the middle of a group") << QByteArray("QU=D") << false << QByteArray();
    // The length is 8, so a check for multiples of four lets it through; it is refused for padding
    // outside the last group.
    QTest::newRow("padded group before another") << QByteArray("QQ==QUJD") << false << QByteArray();
    QTest::newRow("line feed inside") << QByteArray("QUJD\nQUJD") << false << QByteArray();
    QTest::newRow("space inside") << QByteArray("QU JD") << false << QByteArray();
    QTest::newRow("trailing line feed") << QByteArray("QUJD\n") << false << QByteArray();
    QTest::newRow("url-safe minus") << QByteArray("QUJ-") << false << QByteArray();
    QTest::newRow("url-safe underscore") << QByteArray("QUJ_") << false << QByteArray();
    // The explicit size keeps the zero byte; without it the constructor would stop there and pass
    // only QU.
    QTest::newRow("zero byte") << QByteArray("QU\0D", 4) << false << QByteArray();
    QTest::newRow("high byte") << QByteArray("QUJ\xC3") << false << QByteArray();
}

void TestPlatformCrypto::strictBase64() {
    QFETCH(QByteArray, body);
    QFETCH(bool, valid);
    QFETCH(QByteArray, decoded);
    const std::optional<QByteArray> result = decodeBase64(body);
    QCOMPARE(result.has_value(), valid);
    if (valid)
        QCOMPARE(*result, decoded);
}

void TestPlatformCrypto::base64RoundTripsEveryLength() {
    // Every length up to a few groups, so each padding case meets every byte position.
    QByteArray bytes(200, Qt::Uninitialized);
    // A fixed seed gives the same bytes on each run, so a failing length can be repeated.
    QRandomGenerator generator(20261220);
    for (char& b : bytes)
        b = char(generator.bounded(256));
    // Runs from 0 to 200 inclusive. The length modulo 3 decides the padding: 198, 199 and 200 end
    // with no, two and one pad.
    for (qsizetype length = 0; length <= bytes.size(); ++length) {
        const QByteArray original = bytes.left(length);
        const std::optional<QByteArray> decoded = decodeBase64(original.toBase64());
        QVERIFY2(decoded.has_value(), qPrintable(QString::number(length)));
        QCOMPARE(*decoded, original);
    }
}

void TestPlatformCrypto::pemTextLayout_data() {
    QTest::addColumn<QByteArray>("der");
    QTest::addColumn<QString>("pem");

    // No data gives no text at all, not even the BEGIN and END lines.
    QTest::newRow("empty") << QByteArray() << QString();
    // 5 bytes become 8 characters with one pad. The layout needs no real certificate, only bytes.
    QTest::newRow("one short line")
        << QByteArray::fromHex("3003020105")
        << QStringLiteral("-----BEGIN CERTIFICATE-----\nMAMCAQU=\n-----END CERTIFICATE-----\n");
    // 48 bytes are exactly one full line: no empty line may follow it.
    QTest::newRow("exactly one line")
        << QByteArray(48, '\0')
        << QStringLiteral("-----BEGIN CERTIFICATE-----\n") + QString(64, QLatin1Char('A')) +
               QStringLiteral("\n-----END CERTIFICATE-----\n");
    // The 49th byte starts a second line: one zero byte encodes as AA==.
    QTest::newRow("one line and a bit")
        << QByteArray(49, '\0')
        << QStringLiteral("-----BEGIN CERTIFICATE-----\n") + QString(64, QLatin1Char('A')) +
               QStringLiteral("\nAA==\n-----END CERTIFICATE-----\n");
}

void TestPlatformCrypto::pemTextLayout() {
    QFETCH(QByteArray, der);
    QFETCH(QString, pem);
    QCOMPARE(certificatePemText(der), pem);
}

QTEST_GUILESS_MAIN(TestPlatformCrypto)
#include "test_platform_crypto.moc"
