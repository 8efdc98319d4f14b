/*
 * Checks which host names a certificate covers and how that verdict is worded and exported. Each
 * test writes a file into one shared temporary folder, loads it through inspectFile and hands the
 * bundle to checkHost with a certificate index and the name to look for. The table-driven test
 * looks at the verdict alone; the others follow the result into a sentence, into the JSON and text
 * reports, and through a file that holds no certificate.
 */
#include "tests/support/fixtures.h"
#include "tests/support/report_json_reference.h"
#include "tools/file_report.h"
#include "tools/host_check.h"
#include "tools/json_report.h"
#include "tools/json_writer.h"
#include "tools/text_report.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace testsupport;
using cert::platform::HostMatch;

namespace {

using AltNames = QList<std::pair<QString, QString>>;

// A bundle holding one leaf with these names, through the ordinary load.
inspect::FileReport reportFor(const QString& dir, const QString& commonName,
                              const AltNames& altNames) {
    CertSpec spec = leafSpec(commonName);
    // Replaces the whole list, so an empty altNames gives a leaf with no alternative names, which
    // the common name fallback row needs.
    spec.subjectAltNames = altNames;
    const TestCert leaf = selfSigned(spec, TestKey::cached(KeyKind::EcP256, 41));
    const QString path = writeFile(dir, QStringLiteral("leaf.pem"), leaf.pem());
    return inspect::inspectFile(path, cert::TrustScope::Summary, std::nullopt);
}

}  // namespace

class TestHostCheck : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this first and skips the test functions if it fails, so they use dir_.path()
    // without checking it again.
    void initTestCase() { QVERIFY(dir_.isValid()); }
    void rules_data();
    void rules();
    void sentenceCannotBreakTheLine();
    void reportCarriesTheCheck();
    void noCertificateIsNotCovered();

private:
    QTemporaryDir dir_;
};

void TestHostCheck::rules_data() {
    QTest::addColumn<QString>("commonName");
    QTest::addColumn<AltNames>("altNames");
    QTest::addColumn<QString>("name");
    QTest::addColumn<HostMatch>("expected");
    const QString dns = QStringLiteral("DNS");
    const QString ip = QStringLiteral("IP");
    const AltNames www{{dns, QStringLiteral("www.example.org")}};
    const AltNames wildcard{{dns, QStringLiteral("*.example.org")}};

    // The common name x is never the name asked for, so in these rows a Covered verdict can come
    // only from the alternative names.
    QTest::newRow("exact") << "x" << www << "www.example.org" << HostMatch::Covered;
    QTest::newRow("case differs") << "x" << www << "WWW.Example.ORG" << HostMatch::Covered;
    QTest::newRow("trailing dot") << "x" << www << "www.example.org." << HostMatch::Covered;
    QTest::newRow("other host") << "x" << www << "mail.example.org" << HostMatch::NotCovered;
    QTest::newRow("suffix only") << "x" << www << "example.org" << HostMatch::NotCovered;
    // The star stands for exactly one label: a in front of the fixed suffix fits, nothing at all
    // does not, and neither does a.b, which is two labels.
    QTest::newRow("wildcard one label") << "x" << wildcard << "a.example.org" << HostMatch::Covered;
    QTest::newRow("wildcard not the apex")
        << "x" << wildcard << "example.org" << HostMatch::NotCovered;
    QTest::newRow("wildcard not two labels")
        << "x" << wildcard << "a.b.example.org" << HostMatch::NotCovered;
    // Plain globbing would let w* match www; here the star counts only when it is the whole label.
    QTest::newRow("partial wildcard refused")
        << "x" << AltNames{{dns, QStringLiteral("w*.example.org")}} << "www.example.org"
        << HostMatch::NotCovered;
    // The common name is a fallback: it counts while the list is empty, and a single DNS entry, as
    // in the next row, switches it off.
    QTest::newRow("common name without alternative names")
        << "cn.example.org" << AltNames{} << "cn.example.org" << HostMatch::Covered;
    QTest::newRow("common name ignored beside alternative names")
        << "cn.example.org" << www << "cn.example.org" << HostMatch::NotCovered;
    QTest::newRow("IPv4 entry") << "x" << AltNames{{ip, QStringLiteral("192.0.2.7")}} << "192.0.2.7"
                                << HostMatch::Covered;
    QTest::newRow("IPv4 other address") << "x" << AltNames{{ip, QStringLiteral("192.0.2.7")}}
                                        << "192.0.2.8" << HostMatch::NotCovered;
    QTest::newRow("address never matches a DNS entry")
        << "x" << AltNames{{dns, QStringLiteral("192.0.2.7")}} << "192.0.2.7"
        << HostMatch::NotCovered;
    // Brackets, upper case and a written-out zero group change the text but not the address, so
    // comparing the strings would fail here.
    QTest::newRow("IPv6 in brackets") << "x" << AltNames{{ip, QStringLiteral("2001:db8::1")}}
                                      << "[2001:DB8:0::1]" << HostMatch::Covered;
    QTest::newRow("Unicode name against its ACE form")
        << "x" << AltNames{{dns, QStringLiteral("xn--bcher-kva.example")}}
        << QStringLiteral("b\u00fccher.example") << HostMatch::Covered;
    QTest::newRow("empty label") << "x" << www << "www..example.org" << HostMatch::InvalidName;
}

void TestHostCheck::rules() {
    QFETCH(QString, commonName);
    QFETCH(AltNames, altNames);
    QFETCH(QString, name);
    QFETCH(HostMatch, expected);
    const inspect::FileReport report = reportFor(dir_.path(), commonName, altNames);
    QCOMPARE(report.bundle->certificates.size(), 1);
    const inspect::HostCheck check = inspect::checkHost(*report.bundle, 0, name);
    QCOMPARE(check.match, expected);
    QCOMPARE(check.certificateIndex, 0);
}

// The name comes from the command line (or a script's input): it is shown, never obeyed.
void TestHostCheck::sentenceCannotBreakTheLine() {
    const inspect::FileReport report =
        reportFor(dir_.path(), QStringLiteral("x"), {{"DNS", "www.example.org"}});
    // Printed raw, the newline would start a line that looks like part of the report, and the
    // escape sequence would clear a terminal.
    const QString forged = QStringLiteral("a\nFile: forged\x1b[2J");
    const QString sentence =
        inspect::hostCheckSentence(inspect::checkHost(*report.bundle, 0, forged));
    for (const QChar c : sentence)
        QVERIFY2(c.unicode() >= 0x20 && c.unicode() != 0x7f, qPrintable(sentence));
    // Control characters come out as a backslash and two upper-case hex digits: newline, 10, as
    // \0A and escape, 27, as \1B.
    QVERIFY2(sentence.contains(QStringLiteral("a\\0AFile: forged\\1B[2J")), qPrintable(sentence));
}

// The check travels in the report: the same member on both JSON routes and a text line.
void TestHostCheck::reportCarriesTheCheck() {
    inspect::FileReport report =
        reportFor(dir_.path(), QStringLiteral("x"), {{"DNS", "www.example.org"}});
    report.hostCheck = inspect::checkHost(*report.bundle, 0, QStringLiteral("mail.example.org"));
    const QJsonObject object = testsupport::referenceReportJson(report, false);
    const QJsonObject check = object.value(QStringLiteral("hostCheck")).toObject();
    // The default is true so that a missing member fails the comparison instead of reading as
    // false.
    QCOMPARE(check.value(QStringLiteral("covered")).toBool(true), false);
    QCOMPARE(check.value(QStringLiteral("match")).toString(), QStringLiteral("NotCovered"));
    QCOMPARE(check.value(QStringLiteral("name")).toString(), QStringLiteral("mail.example.org"));

    inspect::JsonWriter writer(nullptr);
    inspect::writeReportJson(writer, report, false);
    // QJsonObject keeps its keys sorted, so the bytes agree only if the writer emits the members
    // in that same order.
    QCOMPARE(writer.takeBuffer(), QJsonDocument(object).toJson(QJsonDocument::Indented));
    QVERIFY(inspect::reportText(report, false)
                .contains(QStringLiteral(
                    "Host name: certificate [0] does not cover mail.example.org\n")));
}

void TestHostCheck::noCertificateIsNotCovered() {
    const QString path = writeFile(dir_.path(), QStringLiteral("notes.txt"), "plain text\n");
    const inspect::FileReport report =
        inspect::inspectFile(path, cert::TrustScope::Summary, std::nullopt);
    // A file without certificates must still yield a bundle, since it is dereferenced here, and
    // checkHost must accept the index picked from an empty one; the result then carries -1.
    const inspect::HostCheck check = inspect::checkHost(
        *report.bundle, cert::pickSummaryCertificate(*report.bundle), QStringLiteral("a.b"));
    QVERIFY(!check.covered());
    QCOMPARE(check.certificateIndex, -1);
    QCOMPARE(inspect::hostCheckSentence(check),
             QStringLiteral("no certificate to check a.b against"));
}

QTEST_GUILESS_MAIN(TestHostCheck)
#include "test_host_check.moc"
