/*
 * Holds the streaming JSON writer to the output of Qt's own QJsonDocument, byte for byte. The
 * upper tests stream whole reports, with and without a tree or a connection, and compare them with
 * the same report built as a QJsonObject by referenceReportJson. The lower ones drive JsonWriter
 * directly with single strings, numbers and nested containers, where a difference is easier to
 * place. QJsonObject sorts its members by key, so the streaming side has to write its keys in
 * sorted order to agree.
 */
#include "tests/support/inspect_samples.h"
#include "tests/support/report_json_reference.h"
#include "tools/connection_report.h"
#include "tools/file_report.h"
#include "tools/json_report.h"
#include "tools/json_writer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

using namespace testsupport;

// Lets QTest::addColumn and QFETCH carry the type through a QVariant. The macro has to stand at
// global scope, outside the namespace below.
Q_DECLARE_METATYPE(inspect::ConnectionReport)

namespace {

// The trailing Z in the texts makes the result UTC; a text that does not parse gives an invalid
// date, not an error.
QDateTime utc(const char* text) {
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
}

// What QJsonDocument writes for one value, as the member of an object.
QByteArray documentBytes(const QJsonValue& value) {
    // A QJsonDocument holds only an object or an array, so a lone value is wrapped in a member;
    // writerBytes wraps it under the same key.
    return QJsonDocument(QJsonObject{{QStringLiteral("v"), value}}).toJson(QJsonDocument::Indented);
}

// The callable must write exactly one value: the key before it and the closing brace after it are
// already taken care of here.
template <typename Write>
QByteArray writerBytes(Write write) {
    inspect::JsonWriter writer(nullptr);
    writer.beginObject();
    writer.key(QLatin1StringView("v"));
    write(writer);
    writer.endObject();
    return writer.takeBuffer();
}

// The layout defaults to the indented one; the compact form has to be asked for.
QByteArray streamed(const inspect::FileReport& report, bool withTree,
                    inspect::JsonWriter::Layout layout = inspect::JsonWriter::Layout::Indented) {
    inspect::JsonWriter writer(nullptr, layout);
    inspect::writeReportJson(writer, report, withTree);
    return writer.takeBuffer();
}

}  // namespace

class TestReportJson : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void reportMatchesDocument_data();
    void reportMatchesDocument();
    void connectionMatchesDocument_data();
    void connectionMatchesDocument();
    void stringsEscapeAsDocumentDoes_data();
    void stringsEscapeAsDocumentDoes();
    void everyCodeUnitEscapesAsDocumentDoes();
    void numbersAsDocumentWritesThem_data();
    void numbersAsDocumentWritesThem();
    void nestingAsDocumentLaysItOut_data();
    void nestingAsDocumentLaysItOut();

private:
    QTemporaryDir dir_;
};

void TestReportJson::initTestCase() {
    QVERIFY(dir_.isValid());
    // Set in this process, since inspectFile runs here and not in a child. It has to happen before
    // the first report is loaded, and initTestCase comes before the data functions too.
    qputenv("SSL_CERT_FILE", dir_.filePath(QStringLiteral("anchor.pem")).toUtf8());
    qputenv("SSL_CERT_DIR", dir_.filePath(QStringLiteral("no-such-dir")).toUtf8());
}

void TestReportJson::reportMatchesDocument_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("withPassword");
    QTest::addColumn<bool>("withTree");
    // The files are written once, while the table is built; the rows carry only their paths, and
    // dir_ keeps them alive until the test object goes.
    for (const InspectSample& sample : writeInspectSamples(dir_.path())) {
        for (const bool tree : {false, true}) {
            QTest::addRow("%s%s", qPrintable(sample.name), tree ? ", tree" : "")
                << sample.path << !sample.extra.isEmpty() << tree;
        }
    }
}

// The streamed report is the QJsonObject route's output, byte for byte.
void TestReportJson::reportMatchesDocument() {
    QFETCH(QString, path);
    QFETCH(bool, withPassword);
    QFETCH(bool, withTree);
    // Samples without extra arguments are opened with no password at all, which is not the same as
    // an empty one.
    const std::optional<QString> password =
        withPassword ? std::optional<QString>(QStringLiteral("secret")) : std::nullopt;
    const inspect::FileReport report = inspect::inspectFile(path, cert::TrustScope::All, password);
    const QByteArray expected =
        QJsonDocument(referenceReportJson(report, withTree)).toJson(QJsonDocument::Indented);
    const QByteArray actual = streamed(report, withTree);
    // QCOMPARE shortens long values, so the place of the first difference is worked out and
    // printed beforehand.
    if (actual != expected) {
        qsizetype at = 0;
        // Both bounds are needed: when one output is a prefix of the other, the loop stops at the
        // end of the shorter, so abc against abcd gives 3.
        while (at < actual.size() && at < expected.size() && actual.at(at) == expected.at(at))
            ++at;
        // Shows up to 120 bytes starting 40 before the difference: byte 100 starts at 60, byte 10
        // at 0. mid() cuts off at the end by itself.
        qWarning("differs at byte %lld:\nstreamed: %s\ndocument: %s", qlonglong(at),
                 actual.mid(qMax<qsizetype>(0, at - 40), 120).constData(),
                 expected.mid(qMax<qsizetype>(0, at - 40), 120).constData());
    }
    QCOMPARE(actual, expected);
    // On one line, as a folder scan writes each file's report.
    QCOMPARE(streamed(report, withTree, inspect::JsonWriter::Layout::Compact),
             QJsonDocument(referenceReportJson(report, withTree)).toJson(QJsonDocument::Compact));
}

void TestReportJson::connectionMatchesDocument_data() {
    using cert::platform::OcspState;
    using cert::platform::OcspStatus;
    using cert::platform::TlsFailure;
    QTest::addColumn<inspect::ConnectionReport>("connection");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("ocspStatus");  // empty: no response stapled

    // Only the fields known after a failed handshake are set; the rest keep their defaults, so
    // this row also covers the defaults on both routes.
    inspect::ConnectionReport failed;
    failed.target = QStringLiteral("127.0.0.1:1");
    failed.serverName = QStringLiteral("127.0.0.1");
    failed.failure = TlsFailure::Timeout;
    failed.message = QStringLiteral("the TLS handshake did not finish in time");
    QTest::newRow("failed, nothing sent") << failed << QStringLiteral("Timeout") << QString();

    inspect::ConnectionReport clean;
    clean.target = QStringLiteral("shop.example:443");
    clean.serverName = QStringLiteral("shop.example");
    clean.address = QStringLiteral("192.0.2.7:443");
    clean.protocol = QStringLiteral("TLSv1.3");
    clean.cipher = QStringLiteral("TLS_AES_256_GCM_SHA384");
    clean.group = QStringLiteral("X25519");
    clean.sent = 2;
    clean.leafIndex = 0;
    // These are indices into the certificates sent: with two sent, 0 is the leaf and 1 its issuer.
    clean.path = {0, 1};
    clean.inOrder = true;
    clean.reachesTrustedRoot = true;
    clean.expiringDays = 45;
    OcspStatus good;
    good.state = OcspState::Good;
    good.thisUpdate = utc("2026-12-20T08:00:00Z");
    good.nextUpdate = utc("2026-12-27T08:00:00Z");
    good.signatureVerifies = true;
    clean.ocsp = good;
    QTest::newRow("clean, good response")
        << clean << QStringLiteral("None") << QStringLiteral("Good");

    // Starts as a copy, so the address, protocol and cipher carry over, and whatever should differ
    // from the clean case is set again below.
    inspect::ConnectionReport findings = clean;
    findings.group.clear();
    // Five certificates, each index placed once: 1 and 3 on the path, 2 a root, 0 and 4 unrelated.
    // The expiring list overlaps, as it names the leaf.
    findings.sent = 5;
    findings.leafIndex = 1;
    findings.path = {1, 3};
    findings.inOrder = false;
    findings.reachesTrustedRoot = false;
    findings.intermediateMissing = true;
    // Quotes, an accented letter and Japanese text send this member through escaping and
    // multi-byte output in a real report.
    findings.missingIssuer = QStringLiteral("CN=Caf\u00e9 \"Intermediate\", O=\u65e5\u672c");
    findings.issuerUrls = {QStringLiteral("http://ca.invalid/a.der"),
                           QStringLiteral("http://ca.invalid/b.der")};
    findings.rootsSent = {2};
    findings.unrelated = {0, 4};
    findings.expiring = {1};
    findings.findings = {QStringLiteral("A root is sent ([2])."),
                         QStringLiteral("line\nbreak\ttab")};
    // nextUpdate is left unset, so this row has one valid and one invalid date in the same
    // response.
    OcspStatus revoked;
    revoked.state = OcspState::Revoked;
    revoked.thisUpdate = utc("2026-12-20T08:00:00Z");
    revoked.revocationTime = utc("2026-12-01T00:00:01Z");
    revoked.reason = 1;
    findings.ocsp = revoked;
    QTest::newRow("findings, revoked response")
        << findings << QStringLiteral("None") << QStringLiteral("Revoked");

    inspect::ConnectionReport unusable = clean;
    // The state is not assigned: the expected Unusable rests on it being the default of
    // OcspStatus. Both dates stay invalid.
    OcspStatus broken;
    broken.detail = QStringLiteral("not a successful response");
    unusable.ocsp = broken;
    QTest::newRow("unusable response, no times")
        << unusable << QStringLiteral("None") << QStringLiteral("Unusable");
}

// The connection member streams as the QJsonObject route writes it, and says what it holds.
void TestReportJson::connectionMatchesDocument() {
    QFETCH(inspect::ConnectionReport, connection);
    QFETCH(QString, failure);
    QFETCH(QString, ocspStatus);
    // Empty input gives a report whose own content hardly matters, so the comparison is about the
    // connection member set on it.
    inspect::FileReport report =
        inspect::inspectBytes(connection.target, QByteArray(), cert::TrustScope::Summary);
    report.connection = connection;
    const QByteArray actual = streamed(report, false);
    QCOMPARE(actual,
             QJsonDocument(referenceReportJson(report, false)).toJson(QJsonDocument::Indented));

    // The bytes are parsed back and compared with the input, because a mistake made alike on both
    // routes would pass the comparison above.
    const QJsonObject member =
        QJsonDocument::fromJson(actual).object().value(QStringLiteral("connection")).toObject();
    QCOMPARE(member.value(QStringLiteral("failure")).toString(), failure);
    QCOMPARE(member.value(QStringLiteral("missingIssuer")).toString(), connection.missingIssuer);
    QCOMPARE(member.value(QStringLiteral("findings")).toVariant().toStringList(),
             connection.findings);
    // With -1 as the default, a missing member cannot pass for a count of 0.
    QCOMPARE(member.value(QStringLiteral("sent")).toInt(-1), connection.sent);
    const QJsonValue ocsp = member.value(QStringLiteral("ocsp"));
    if (ocspStatus.isEmpty()) {
        QVERIFY(ocsp.isNull());
    } else {
        QCOMPARE(ocsp.toObject().value(QStringLiteral("status")).toString(), ocspStatus);
        // The date is null in the JSON exactly when it is invalid in the report. Rows that name a
        // status have ocsp set, so the dereference holds.
        QCOMPARE(ocsp.toObject().value(QStringLiteral("thisUpdate")).isNull(),
                 !connection.ocsp->thisUpdate.isValid());
    }
}

void TestReportJson::stringsEscapeAsDocumentDoes_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("quote and backslash") << QStringLiteral("a\"b\\c/d");
    QTest::newRow("named controls") << QStringLiteral("\b\f\n\r\t");
    QTest::newRow("other controls") << QString::fromLatin1("\x01\x1f\x7f", 3);
    // Built from a QChar, because a C string would end at the nul.
    QTest::newRow("nul") << QString(QChar(0));
    // These two rows sit on the UTF-8 length limits: U+07FF is the last character of two bytes,
    // U+0800 the first of three.
    QTest::newRow("two-byte") << QStringLiteral("caf\u00e9 \u00ff \u07ff");
    QTest::newRow("three-byte") << QStringLiteral("\u0800 \u2028 \u65e5 \ufeff \uffff");
    // U+1F510 is stored as the units D83D and DD10, which must be joined into one four-byte
    // sequence and not encoded one by one.
    QTest::newRow("pair") << QStringLiteral("\U0001F510 \U0010FFFF");
    // A surrogate without its partner has no UTF-8 form, so the writer has to put the same
    // replacement in its place as QJsonDocument does.
    QTest::newRow("lone high surrogate at the end") << QString(QChar(0xd800));
    QTest::newRow("lone high surrogate before text")
        << QString(QChar(0xdbff)) + QStringLiteral("x");
    QTest::newRow("lone low surrogate") << QStringLiteral("x") + QChar(0xdc00);
    QTest::newRow("reversed pair") << QString(QChar(0xdc00)) + QChar(0xd800);
    // The first high surrogate stands alone, while the second forms a pair with the low one: D801
    // and DC01 make U+10401. A writer that drops two units after a failed pair would go wrong
    // here.
    QTest::newRow("high surrogates twice")
        << QString(QChar(0xd800)) + QChar(0xd801) + QChar(0xdc01);
}

void TestReportJson::stringsEscapeAsDocumentDoes() {
    QFETCH(QString, text);
    QCOMPARE(writerBytes([&](inspect::JsonWriter& w) { w.value(text); }), documentBytes(text));
    // Latin-1 text, as keys and names come, takes a shorter road to the same bytes.
    const QByteArray latin1 = text.toLatin1();
    // toLatin1 loses characters above U+00FF, so such texts come back changed and skip this part.
    if (QString::fromLatin1(latin1) == text) {
        QCOMPARE(writerBytes([&](inspect::JsonWriter& w) { w.value(QLatin1StringView(latin1)); }),
                 documentBytes(text));
        // Keys need the same escaping as values, so each text is also tried as a key, the empty
        // one included.
        inspect::JsonWriter keyed(nullptr);
        keyed.beginObject();
        keyed.key(QLatin1StringView(latin1));
        keyed.value(true);
        keyed.endObject();
        QCOMPARE(keyed.takeBuffer(), QJsonDocument(QJsonObject{{text, true}}).toJson());
    }
}

// Every UTF-16 code unit alone, then random runs of them with surrogates mixed in.
void TestReportJson::everyCodeUnitEscapesAsDocumentDoes() {
    QString all;
    // The counter is wider than 16 bits because a char16_t could never exceed 0xffff and the loop
    // would not end.
    for (char32_t unit = 0; unit <= 0xffff; ++unit) {
        all.append(QChar(char16_t(unit)));
        // The space keeps neighbours apart; without it DBFF and DC00 would meet and form a valid
        // pair.
        all.append(QLatin1Char(' '));
    }
    QCOMPARE(writerBytes([&](inspect::JsonWriter& w) { w.value(all); }), documentBytes(all));

    // A fixed seed gives the same texts on every run, so a failing round can be repeated.
    QRandomGenerator random(20261129);
    for (int round = 0; round < 200; ++round) {
        QString text;
        for (int i = 0; i < 64; ++i) {
            // A quarter of the units are surrogates (d800 to dfff), a quarter ASCII, and the other
            // half anything up to ffff, so pairs, broken pairs and plain text all come up often.
            const quint32 pick = random.bounded(4);
            text.append(QChar(char16_t(pick == 0   ? 0xd800 + random.bounded(0x800)
                                       : pick == 1 ? random.bounded(0x80)
                                                   : random.bounded(0x10000))));
        }
        QCOMPARE(writerBytes([&](inspect::JsonWriter& w) { w.value(text); }), documentBytes(text));
    }
}

void TestReportJson::numbersAsDocumentWritesThem_data() {
    QTest::addColumn<double>("number");
    QTest::newRow("zero") << 0.0;
    // A whole number is written without a decimal point, although it is passed as a double.
    QTest::newRow("iterations") << 2000001.0;
    QTest::newRow("negative") << -17.0;
    QTest::newRow("fraction") << 3.25;
    // Up to 2^53 a double holds every whole number exactly, so these rows sit on either side of
    // where integer handling has to give way.
    QTest::newRow("below 2^53") << 9007199254740991.0;
    QTest::newRow("2^53") << 9007199254740992.0;
    QTest::newRow("large") << 1e20;
    QTest::newRow("tiny") << 1e-7;
    // JSON has no infinity; QJsonDocument writes null for it, and the writer must follow.
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity();
}

void TestReportJson::numbersAsDocumentWritesThem() {
    QFETCH(double, number);
    QCOMPARE(writerBytes([&](inspect::JsonWriter& w) { w.value(number); }),
             documentBytes(QJsonValue(number)));
}

void TestReportJson::nestingAsDocumentLaysItOut_data() {
    QTest::addColumn<bool>("compact");
    QTest::newRow("indented") << false;
    QTest::newRow("compact") << true;
}

void TestReportJson::nestingAsDocumentLaysItOut() {
    QFETCH(bool, compact);
    // Holds the awkward shapes: empty containers, arrays directly inside arrays, an object as an
    // array element and a null, which is what a default QJsonValue is.
    const QJsonObject object{
        {QStringLiteral("a"), QJsonArray{}},
        {QStringLiteral("b"), QJsonObject{}},
        {QStringLiteral("c"), QJsonArray{QJsonArray{}, QJsonArray{1, QJsonArray{true}},
                                         QJsonObject{{QStringLiteral("x"), QJsonValue()}}}},
        {QStringLiteral("d"), -2147483647 - 1},
    };
    inspect::JsonWriter w(nullptr, compact ? inspect::JsonWriter::Layout::Compact
                                           : inspect::JsonWriter::Layout::Indented);
    using L = QLatin1StringView;
    // Repeats the object above call by call, its keys in sorted order. Each begin needs its own
    // end, and empty containers are opened and closed with nothing between.
    w.beginObject();
    w.key(L("a"));
    w.beginArray();
    w.endArray();
    w.key(L("b"));
    w.beginObject();
    w.endObject();
    w.key(L("c"));
    w.beginArray();
    w.beginArray();
    w.endArray();
    w.beginArray();
    w.value(1);
    w.beginArray();
    w.value(true);
    w.endArray();
    w.endArray();
    w.beginObject();
    w.key(L("x"));
    w.null();
    w.endObject();
    w.endArray();
    w.key(L("d"));
    // The smallest int, written as a subtraction because 2147483648 does not fit an int before the
    // minus sign is applied.
    w.value(-2147483647 - 1);
    w.endObject();
    QCOMPARE(w.takeBuffer(), QJsonDocument(object).toJson(compact ? QJsonDocument::Compact
                                                                  : QJsonDocument::Indented));
}

QTEST_GUILESS_MAIN(TestReportJson)
#include "test_report_json.moc"
