/*
 * Checks how certificate requests are recognised, described and reported. Most tests build a
 * request with the fixtures, write it into one temporary directory and run the file inspection on
 * it. They then compare the report's fields, its text form or its JSON form with fixed
 * expectations. The viewer test hands bytes straight to the loader and shows that requests and
 * lists alone give no bundle. Expected indices follow the order of the blocks in the built file,
 * so that order is part of each expectation.
 */
#include "cert/load_pipeline.h"
#include "tests/support/fixtures.h"
#include "tests/support/report_json_reference.h"
#include "tests/support/revocation_fixtures.h"
#include "tools/file_report.h"
#include "tools/json_report.h"
#include "tools/json_writer.h"
#include "tools/text_report.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace testsupport;

// Qt Test runs initTestCase first, then the other slots in declaration order. A slot whose name
// ends in _data fills the rows of the slot named before that suffix.
class TestRequests : public QObject {
    Q_OBJECT

private slots:
    // A failure here stops Qt Test from running the other slots, which would otherwise fail later
    // on files that could not be written.
    void initTestCase() { QVERIFY(dir_.isValid()); }
    void requestIsDescribed_data();
    void requestIsDescribed();
    void keyOfTheFileIsMatched_data();
    void keyOfTheFileIsMatched();
    void viewerIgnoresRequestsAndLists();
    void bothJsonRoutesAgree();
    void valuesCannotForgeALine();

private:
    // Deleted with its files when the test object goes. Rows of one test reuse a file name, so a
    // row must write its file before inspecting it.
    QTemporaryDir dir_;
};

// Encoding and signature are crossed, because neither may change how the rest of the request is
// described.
void TestRequests::requestIsDescribed_data() {
    QTest::addColumn<bool>("der");
    QTest::addColumn<bool>("broken");
    QTest::newRow("PEM, good signature") << false << false;
    QTest::newRow("PEM, bad signature") << false << true;
    QTest::newRow("DER, good signature") << true << false;
    QTest::newRow("DER, bad signature") << true << true;
}

void TestRequests::requestIsDescribed() {
    QFETCH(bool, der);
    QFETCH(bool, broken);
    RequestSpec spec;
    spec.subject = {{QStringLiteral("O"), QStringLiteral("Shop")},
                    {QStringLiteral("CN"), QStringLiteral("shop.example")}};
    spec.subjectAltNames = {{QStringLiteral("DNS"), QStringLiteral("shop.example")},
                            {QStringLiteral("DNS"), QStringLiteral("www.shop.example")}};
    spec.keyUsage = {QStringLiteral("digitalSignature")};
    // A distinctive value, so the search of the text report below would find it if it were
    // printed.
    spec.challengePassword = QStringLiteral("not shown");
    spec.breakSignature = broken;
    const QByteArray request = makeRequest(spec, TestKey::cached(KeyKind::EcP256, 60));
    // Every row uses this name, which has no extension, so the source kind can come only from the
    // bytes.
    const QString path = writeFile(dir_.path(), QStringLiteral("request"),
                                   der ? request : pemBlock("CERTIFICATE REQUEST", request));
    const inspect::FileReport report =
        inspect::inspectFile(path, cert::TrustScope::All, std::nullopt);
    // A bad signature is no failure of the inspection: the exit status and the empty error are the
    // same in all four rows, and only selfSignatureVerifies differs.
    QCOMPARE(report.exitStatus, int(inspect::kExitContent));
    QCOMPARE(report.sourceKind, der ? cert::SourceKind::Der : cert::SourceKind::Pem);
    QVERIFY(report.error.isEmpty());
    // Checked before at(0): a failing QCOMPARE leaves the test, so an empty list is never indexed.
    QCOMPARE(report.side.requests.size(), 1);
    const cert::RequestInfo& r = report.side.requests.at(0);
    QVERIFY(r.readable);
    QCOMPARE(r.subject, QStringLiteral("O=Shop, CN=shop.example"));
    QCOMPARE(r.publicKeyAlgorithm, QStringLiteral("EC"));
    QCOMPARE(r.keyBits, 256);
    QCOMPARE(r.selfSignatureVerifies, !broken);
    QCOMPARE(r.requested.subjectAltNames.size(), 2);
    QCOMPARE(r.requested.keyUsage, QStringList{QStringLiteral("digitalSignature")});
    // Sorted in a copy so that the order inside the request does not matter. As text, the
    // identifier ending in .14 sorts before the one ending in .7, because '1' is less than '7'.
    QStringList attributes = r.attributes;
    attributes.sort();
    // The challenge password is named, never shown.
    QCOMPARE(attributes, (QStringList{"1.2.840.113549.1.9.14", "1.2.840.113549.1.9.7"}));
    QVERIFY(!inspect::reportText(report, false).contains(QStringLiteral("not shown")));
    // The file holds no private key, so there is no index to point at.
    QCOMPARE(r.matchedKeyIndex, -1);
}

// The request is made with slot 61. Slot 61 in the file gives index 0, the only key there; slot 62
// gives -1.
void TestRequests::keyOfTheFileIsMatched_data() {
    QTest::addColumn<int>("keySlot");
    QTest::addColumn<int>("expected");
    QTest::newRow("its own key") << 61 << 0;
    QTest::newRow("another key") << 62 << -1;
}

void TestRequests::keyOfTheFileIsMatched() {
    QFETCH(int, keySlot);
    QFETCH(int, expected);
    const QByteArray request = makeRequest({}, TestKey::cached(KeyKind::EcP256, 61));
    // The key stands before the request, under the alternative PEM label, so this also covers that
    // label being taken as a request.
    const QString path =
        writeFile(dir_.path(), QStringLiteral("request-and-key.pem"),
                  TestKey::cached(KeyKind::EcP256, keySlot).pem(KeyForm::Traditional) +
                      pemBlock("NEW CERTIFICATE REQUEST", request));
    const inspect::FileReport report =
        inspect::inspectFile(path, cert::TrustScope::All, std::nullopt);
    QCOMPARE(report.side.requests.size(), 1);
    // The match outlives the wipe: the index is still in the report although the key's der is
    // already empty.
    QCOMPARE(report.side.requests.at(0).matchedKeyIndex, expected);
    // The key's bytes are wiped by the analysis as before.
    QVERIFY(report.bundle->keys.at(0).der.isEmpty());
}

// The viewer's load of a request or a list alone still finds no content, as it always did.
void TestRequests::viewerIgnoresRequestsAndLists() {
    const Chain chain = makeChain(QStringLiteral("Ignored"));
    const QByteArray request = makeRequest({}, TestKey::cached(KeyKind::EcP256, 63));
    const QByteArray list = makeCrl({}, chain.root, chain.root.key());
    // Each input holds one object, so the sum is 1 + 0 for the request and 0 + 1 for the list.
    for (const QByteArray& bytes :
         {pemBlock("CERTIFICATE REQUEST", request), pemBlock("X509 CRL", list)}) {
        const cert::LoadOutcome out = cert::runLoadOnBytes(bytes);
        QVERIFY(!out.bundle);
        QVERIFY(out.showAsText);
        QCOMPARE(out.sideObjects.requests.size() + out.sideObjects.crls.size(), 1);
    }
    // The same objects as bare DER are neither a bundle nor text here, whereas the file inspection
    // in requestIsDescribed reports a DER request as SourceKind::Der.
    for (const QByteArray& bytes : {request, list}) {
        const cert::LoadOutcome out = cert::runLoadOnBytes(bytes);
        QVERIFY(!out.bundle);
        QCOMPARE(out.sourceKind, cert::SourceKind::OtherBinary);
        QVERIFY(!out.showAsText);
    }
    // Beside a certificate, the bundle is what it was, and carries them aside.
    const cert::LoadOutcome mixed = cert::runLoadOnBytes(
        chain.leaf.pem() + pemBlock("CERTIFICATE REQUEST", request) + pemBlock("X509 CRL", list));
    // Must come before the lines below, which dereference the bundle.
    QVERIFY(mixed.bundle);
    QCOMPARE(mixed.bundle->certificates.size(), 1);
    // The labels are joined in file order, so this string changes if the blocks above are
    // reordered.
    QCOMPARE(mixed.bundle->pemLabels, QStringLiteral("CERTIFICATE, CERTIFICATE REQUEST, X509 CRL"));
    QCOMPARE(mixed.bundle->sideObjects.requests.size(), 1);
    QCOMPARE(mixed.bundle->sideObjects.crls.size(), 1);
}

// Compares the writer's output with a reference built from Qt's JSON classes, on a file holding
// certificates, a request and a list so that all these sections are filled.
void TestRequests::bothJsonRoutesAgree() {
    const Chain chain = makeChain(QStringLiteral("Routes"));
    CrlSpec spec;
    spec.revoked = {{serialOf(chain.leaf), QDateTime::currentDateTimeUtc().addDays(-1), 1}};
    RequestSpec requestSpec;
    requestSpec.subjectAltNames = {{QStringLiteral("DNS"), QStringLiteral("a.example")}};
    const QString path = writeFile(
        dir_.path(), QStringLiteral("mixed.pem"),
        pemOf({chain.leaf, chain.intermediate}) +
            pemBlock("CERTIFICATE REQUEST",
                     makeRequest(requestSpec, TestKey::cached(KeyKind::EcP256, 64))) +
            pemBlock("X509 CRL", makeCrl(spec, chain.intermediate, chain.intermediate.key())));
    const inspect::FileReport report =
        inspect::inspectFile(path, cert::TrustScope::All, std::nullopt);
    const QJsonObject object = testsupport::referenceReportJson(report, false);
    QCOMPARE(object.value(QStringLiteral("requests")).toArray().size(), 1);
    QCOMPARE(object.value(QStringLiteral("crls")).toArray().size(), 1);
    // One entry for each certificate, not for each list: two certificates and one list give 2.
    QCOMPARE(object.value(QStringLiteral("revocation")).toArray().size(), 2);
    // The list is signed by the intermediate, which is the second certificate in the file, hence
    // index 1.
    QCOMPARE(object.value(QStringLiteral("crls"))
                 .toArray()
                 .at(0)
                 .toObject()
                 .value(QStringLiteral("issuerIndex")),
             QJsonValue(1));
    inspect::JsonWriter writer(nullptr);
    inspect::writeReportJson(writer, report, true);
    // A byte comparison, so spacing and key order count too. QJsonObject keeps its keys sorted,
    // and the writer has to produce them in that same order. Both calls must get the same flag.
    QCOMPARE(writer.takeBuffer(), QJsonDocument(testsupport::referenceReportJson(report, true))
                                      .toJson(QJsonDocument::Indented));
}

void TestRequests::valuesCannotForgeALine() {
    RequestSpec spec;
    // A line break followed by something that looks like a report line, then a terminal colour
    // sequence. The hex escape ends at the bracket, which is no hex digit.
    spec.subject = {{QStringLiteral("CN"), QStringLiteral("evil\nFile: forged\x1b[31m")}};
    const QString path = writeFile(
        dir_.path(), QStringLiteral("evil.pem"),
        pemBlock("CERTIFICATE REQUEST", makeRequest(spec, TestKey::cached(KeyKind::EcP256, 65))));
    const QString text =
        inspect::reportText(inspect::inspectFile(path, cert::TrustScope::All, std::nullopt), false);
    QVERIFY(!text.contains(QStringLiteral("\nFile: forged")));
    QVERIFY(!text.contains(QChar(0x1b)));
    // Control characters appear as a backslash and two hex digits: the line break as \0A, the
    // escape character as \1B. The name stays readable and on its line.
    QVERIFY2(text.contains(QStringLiteral("evil\\0AFile: forged\\1B[31m")), qPrintable(text));
}

// Needs only a core application, as no widget is used. The moc include below is required because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestRequests)
#include "test_requests.moc"
