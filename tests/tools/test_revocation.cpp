/*
 * Checks revocation verdicts and the description of revocation lists. One setup step makes two
 * certificate chains and points the trust store at their roots, and the tests then build lists
 * signed by one chain or the other. A list reaches the inspection either inside the inspected file
 * or as a separate argument, and both ways must decide alike. Only a current, correctly signed
 * list from the certificate's own issuer gives a verdict; otherwise the state stays unchecked with
 * a named problem. The setup must run before any inspection, since the trust results depend on it.
 */
#include "tests/support/fixtures.h"
#include "tests/support/report_json_reference.h"
#include "tests/support/revocation_fixtures.h"
#include "tools/file_report.h"
#include "tools/json_report.h"
#include "tools/text_report.h"

#include <QTemporaryDir>
#include <QTest>

using namespace testsupport;
using cert::platform::RevocationState;

namespace {

// How a row's lists are made from the chain: the base list of the intermediate, and a delta.
enum class ListKind { Revoking, NotRevoking, Expired, OtherIssuer, BadSignature, DeltaRevoking };

}  // namespace

// The chains are made once and shared by all tests, which only read them. Tests differ in the
// lists they build and in the file they write.
class TestRevocation : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void verdicts_data();
    void verdicts();
    void listsGivenDecideLikeListsInTheFile();
    void withoutListsNothingIsChecked();
    void listIsDescribed();
    void revokedEntriesAreCapped();

private:
    QByteArray listsFor(ListKind kind) const;

    QTemporaryDir dir_;
    Chain chain_;
    // A second, unrelated chain. Its intermediate signs the list that must not count for chain_.
    Chain other_;
};

// Replaces the machine's trusted roots with the two test roots. OpenSSL takes its default store
// from these two variables, so they are set before the first inspection. The directory named in
// the second does not exist, so no system certificate can slip in and change a verdict.
void TestRevocation::initTestCase() {
    QVERIFY(dir_.isValid());
    chain_ = makeChain(QStringLiteral("Revocation"));
    other_ = makeChain(QStringLiteral("Elsewhere"));
    writeFile(dir_.path(), QStringLiteral("anchor.pem"), chain_.root.pem() + other_.root.pem());
    qputenv("SSL_CERT_FILE", dir_.filePath(QStringLiteral("anchor.pem")).toUtf8());
    qputenv("SSL_CERT_DIR", dir_.filePath(QStringLiteral("no-such-dir")).toUtf8());
}

// Gives one list as bare DER, except for DeltaRevoking, which needs two lists and so returns two
// PEM blocks. Callers must handle both forms; verdicts tells them apart by the leading dashes.
QByteArray TestRevocation::listsFor(ListKind kind) const {
    const QByteArray leafSerial = serialOf(chain_.leaf);
    // The last field is the reason code: 1 is reported as keyCompromise. The date, three days
    // back, is what verdicts compares against.
    const RevokedSpec leafRevoked{leafSerial, QDateTime::currentDateTimeUtc().addDays(-3), 1};
    // An unrelated serial. It keeps the not-revoking list from being empty, so that verdict comes
    // from a lookup that finds other entries but not the leaf.
    const RevokedSpec otherRevoked{QByteArray::fromHex("0102030405"),
                                   QDateTime::currentDateTimeUtc().addDays(-3), 4};
    const TestCert& ca = chain_.intermediate;
    CrlSpec spec;
    switch (kind) {
        case ListKind::Revoking:
            // The leaf comes second, so a lookup that stopped at the first entry would miss it.
            spec.revoked = {otherRevoked, leafRevoked};
            return makeCrl(spec, ca, ca.key());
        case ListKind::NotRevoking:
            spec.revoked = {otherRevoked};
            return makeCrl(spec, ca, ca.key());
        case ListKind::Expired:
            // The list was valid from 30 to 2 days ago. The leaf is in it, so only the expiry can
            // keep the verdict from being Revoked.
            spec.thisUpdate = QDateTime::currentDateTimeUtc().addDays(-30);
            spec.nextUpdate = QDateTime::currentDateTimeUtc().addDays(-2);
            spec.revoked = {leafRevoked};
            return makeCrl(spec, ca, ca.key());
        case ListKind::OtherIssuer:
            // Names the leaf's serial but is signed by the other chain's intermediate. Serials are
            // unique only within one issuer, so this entry says nothing about the leaf.
            spec.revoked = {leafRevoked};
            return makeCrl(spec, other_.intermediate, other_.intermediate.key());
        case ListKind::BadSignature:
            // Again the leaf is listed, so the broken signature alone must stop the list from
            // deciding.
            spec.revoked = {leafRevoked};
            spec.breakSignature = true;
            return makeCrl(spec, ca, ca.key());
        // The base, number 5, does not list the leaf; the delta, number 6, builds on base 5 and
        // does. The leaf can be found revoked only if both lists are combined. deltaOf must equal
        // the base's number for the pair to fit.
        case ListKind::DeltaRevoking: {
            CrlSpec base;
            base.number = 5;
            base.freshestUrl = QStringLiteral("http://ca.example/delta.crl");
            base.revoked = {otherRevoked};
            CrlSpec delta;
            delta.number = 6;
            delta.deltaOf = 5;
            delta.revoked = {leafRevoked};
            return pemBlock("X509 CRL", makeCrl(base, ca, ca.key())) +
                   pemBlock("X509 CRL", makeCrl(delta, ca, ca.key()));
        }
    }
    // Reached only for a value outside the enum; each named kind returns above.
    return {};
}

// A list that decides leaves no problems, and one that does not leaves the state Unchecked with
// one problem name. A reason is expected only for Revoked, and fromDelta is true only where the
// entry stands in the delta.
void TestRevocation::verdicts_data() {
    QTest::addColumn<ListKind>("kind");
    QTest::addColumn<RevocationState>("state");
    QTest::addColumn<QStringList>("problems");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("fromDelta");
    QTest::newRow("revoked") << ListKind::Revoking << RevocationState::Revoked << QStringList{}
                             << "keyCompromise" << false;
    QTest::newRow("not revoked") << ListKind::NotRevoking << RevocationState::NotRevoked
                                 << QStringList{} << "" << false;
    QTest::newRow("expired list does not decide") << ListKind::Expired << RevocationState::Unchecked
                                                  << QStringList{"ListExpired"} << "" << false;
    QTest::newRow("list of another issuer does not decide")
        << ListKind::OtherIssuer << RevocationState::Unchecked << QStringList{"NoList"} << ""
        << false;
    QTest::newRow("list with a bad signature does not decide")
        << ListKind::BadSignature << RevocationState::Unchecked << QStringList{"ListSignature"}
        << "" << false;
    QTest::newRow("delta list revokes") << ListKind::DeltaRevoking << RevocationState::Revoked
                                        << QStringList{} << "keyCompromise" << true;
}

// The leaf's verdict with the lists in the same file as the chain.
void TestRevocation::verdicts() {
    QFETCH(ListKind, kind);
    QFETCH(RevocationState, state);
    QFETCH(QStringList, problems);
    QFETCH(QString, reason);
    QFETCH(bool, fromDelta);
    QByteArray lists = listsFor(kind);
    // Bare DER starts with the byte 0x30, the character '0', so it can never be mistaken for PEM.
    // Without the wrapping, raw bytes would be appended to PEM text.
    if (!lists.startsWith("-----"))
        lists = pemBlock("X509 CRL", lists);
    const QString path = writeFile(dir_.path(), QStringLiteral("chain-with-list.pem"),
                                   pemOf({chain_.leaf, chain_.intermediate}) + lists);
    const inspect::FileReport report =
        inspect::inspectFile(path, cert::TrustScope::All, std::nullopt);
    QCOMPARE(report.bundle->certificates.size(), 2);
    QVERIFY(report.side.revocationChecked);
    // One entry for each certificate, in file order: 0 is the leaf, 1 the intermediate.
    QCOMPARE(report.side.revocation.size(), 2);
    const cert::RevocationInfo& leaf = report.side.revocation.at(0);
    QCOMPARE(leaf.state, state);
    QCOMPARE(cert::revocationProblemNames(leaf.problems), problems);
    QCOMPARE(leaf.reason, reason);
    QCOMPARE(leaf.fromDelta, fromDelta);
    // The entry was dated three days back when the list was built; comparing with two days back
    // leaves a full day of slack for the time between.
    if (state == RevocationState::Revoked) {
        QVERIFY(leaf.revocationDate.isValid());
        QVERIFY(leaf.revocationDate < QDateTime::currentDateTimeUtc().addDays(-2));
    }
    // The list's date is expected only when a list decided; an unchecked entry promises none.
    if (state != RevocationState::Unchecked)
        QVERIFY(leaf.listThisUpdate.isValid());
    // A revoked certificate keeps its trust verdict: revocation is reported beside it.
    QCOMPARE(report.bundle->certificates.at(0).trustStatus, cert::TrustStatus::TrustedRoot);
    // The intermediate's issuer (the root) gave no list.
    QCOMPARE(report.side.revocation.at(1).state, RevocationState::Unchecked);
    // The text must name the certificate by its index and word each of the three states
    // differently.
    const QString text = inspect::reportText(report, false);
    QVERIFY2(text.contains(QStringLiteral("Revocation of [0]: ") +
                           (state == RevocationState::Revoked      ? QStringLiteral("Revoked on ")
                            : state == RevocationState::NotRevoked ? QStringLiteral("Not revoked")
                                                                   : QStringLiteral("unchecked"))),
             qPrintable(text));
}

// The list is read from its own DER file and handed over as an argument. It decides the verdict,
// yet it is not part of the inspected file, so side.crls stays empty.
void TestRevocation::listsGivenDecideLikeListsInTheFile() {
    const QString listPath =
        writeFile(dir_.path(), QStringLiteral("given.crl"), listsFor(ListKind::Revoking));
    QString error;
    const QList<cert::platform::CrlPtr> lists = inspect::readListFile(listPath, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(lists.size(), 1);
    const QString path = writeFile(dir_.path(), QStringLiteral("chain.pem"),
                                   pemOf({chain_.leaf, chain_.intermediate}));
    const inspect::FileReport report =
        inspect::inspectFile(path, cert::TrustScope::All, std::nullopt, {}, lists);
    QVERIFY(report.side.crls.isEmpty());
    // value(0) gives a default entry when the list is empty, so the test then fails at the
    // comparison instead of indexing out of range.
    QCOMPARE(report.side.revocation.value(0).state, RevocationState::Revoked);

    // A readable file without any list is an error with a message, not a silent empty result. The
    // same error string is used again; it was empty after the first read.
    const QString junk = writeFile(dir_.path(), QStringLiteral("junk.crl"), "no list here\n");
    QVERIFY(inspect::readListFile(junk, &error).isEmpty());
    QVERIFY(error.contains(QStringLiteral("holds no certificate revocation list")));
}

void TestRevocation::withoutListsNothingIsChecked() {
    const QString path = writeFile(dir_.path(), QStringLiteral("plain-chain.pem"),
                                   pemOf({chain_.leaf, chain_.intermediate}));
    const inspect::FileReport report =
        inspect::inspectFile(path, cert::TrustScope::All, std::nullopt);
    QVERIFY(!report.side.revocationChecked);
    QVERIFY(report.side.revocation.isEmpty());
    // The key must be absent altogether, so that a reader can tell "not checked" from "checked
    // with no entries".
    QVERIFY(
        !testsupport::referenceReportJson(report, false).contains(QStringLiteral("revocation")));
}

// A list alone, in DER: recognised by its structure, described, its signer found in the store.
void TestRevocation::listIsDescribed() {
    CrlSpec spec;
    // Reported in hex: 42 is 2A.
    spec.number = 42;
    // The leading 00 keeps the number positive in DER, since AB has its top bit set; the report
    // drops it and shows ABCDEF. Reason 5 reads cessationOfOperation, and -1 means no reason,
    // shown as an empty string.
    spec.revoked = {{QByteArray::fromHex("00ABCDEF"), QDateTime::currentDateTimeUtc(), 5},
                    {QByteArray::fromHex("01"), QDateTime::currentDateTimeUtc(), -1}};
    const QString path = writeFile(dir_.path(), QStringLiteral("root.crl"),
                                   makeCrl(spec, chain_.root, chain_.root.key()));
    const inspect::FileReport report =
        inspect::inspectFile(path, cert::TrustScope::All, std::nullopt);
    QCOMPARE(report.exitStatus, int(inspect::kExitContent));
    QCOMPARE(report.sourceKind, cert::SourceKind::Der);
    QCOMPARE(report.side.crls.size(), 1);
    const cert::CrlInfo& crl = report.side.crls.at(0);
    QVERIFY(crl.readable);
    QVERIFY2(crl.issuer.contains(QStringLiteral("CN=Revocation Root")), qPrintable(crl.issuer));
    QCOMPARE(crl.number, QStringLiteral("2A"));
    QVERIFY(!crl.authorityKeyId.isEmpty());
    QCOMPARE(crl.signature, cert::CrlSignature::Verified);
    // The signer is found through the anchor file of initTestCase. The inspected file holds no
    // certificate, so there is no index and issuerIndex is -1.
    QVERIFY(crl.issuerInTrustStore);
    QCOMPARE(crl.issuerIndex, -1);
    QVERIFY(!crl.expired);
    QCOMPARE(crl.revokedCount, 2);
    // Serial and reason are joined into one string and sorted, so the order of entries in the list
    // does not matter. "01/" ends with the slash because its reason is empty.
    QStringList entries;
    for (const cert::RevokedInfo& entry : crl.revoked)
        entries << entry.serial + QLatin1Char('/') + entry.reason;
    entries.sort();
    QCOMPARE(entries, (QStringList{"01/", "ABCDEF/cessationOfOperation"}));
    QVERIFY(report.error.isEmpty());
}

void TestRevocation::revokedEntriesAreCapped() {
    CrlSpec spec;
    // Five entries more than are shown. Counting from 1 and padding to six hex digits, 000001,
    // 000002 and so on, keeps the serials distinct and of one length.
    for (int i = 0; i < cert::kMaxRevokedShown + 5; ++i)
        spec.revoked.append({QByteArray::number(i + 1, 16).rightJustified(6, '0')});
    const QString path = writeFile(
        dir_.path(), QStringLiteral("long.pem"),
        pemBlock("X509 CRL", makeCrl(spec, chain_.intermediate, chain_.intermediate.key())));
    const inspect::FileReport report =
        inspect::inspectFile(path, cert::TrustScope::All, std::nullopt);
    QCOMPARE(report.side.crls.size(), 1);
    // The count covers the whole list while the entries are cut at the limit. The text gives the
    // difference, (limit + 5) - limit = 5, so a reader knows that the list goes on.
    QCOMPARE(report.side.crls.at(0).revokedCount, cert::kMaxRevokedShown + 5);
    QCOMPARE(report.side.crls.at(0).revoked.size(), cert::kMaxRevokedShown);
    QVERIFY(inspect::reportText(report, false)
                .contains(QStringLiteral("  Revoked entries not shown: 5\n")));
}

// No widget is used, so a core application is enough.
QTEST_GUILESS_MAIN(TestRevocation)
#include "test_revocation.moc"
