/*
 * Checks the certificate summary card and the free functions validityChip(), bundleNotes() and
 * purposeText(), which turn certificate data into short texts. Most card tests start from
 * twoCertificates(), a bundle with nothing to complain about, change a few fields, pass it to
 * setCertificate() and read the chips, header, footer or summary text. The chips come in a fixed
 * order: validity first, structure and trust second, then a key chip or a notes chip when there is
 * something to say, so index 2 depends on the data. Slots ending in _data supply the rows for the
 * test of the same name.
 */
#include "cert/ui/chip_label.h"
#include "cert/ui/flow_layout.h"
#include "cert/ui/summary_card.h"
#include "tests/support/event_wait.h"

#include <QLabel>
#include <QTest>
#include <QTimeZone>

using namespace cert;
using namespace cert::ui;

namespace {

const QString kDot = QStringLiteral(" \u00B7 ");

CertEntry makeEntry(const QString& commonName, int index) {
    // The real clock is needed because setCertificate() is given no time to measure against,
    // unlike validityChip(), which receives one.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    CertEntry entry;
    entry.index = index;
    entry.subject = QStringLiteral("CN=%1, O=Example Org, C=DE").arg(commonName);
    entry.subjectShort = QStringLiteral("Example Org | %1").arg(commonName);
    entry.issuer = QStringLiteral("CN=Example CA, O=Example Org");
    entry.issuerShort = QStringLiteral("Example Org | Example CA");
    entry.signatureAlgorithm = QStringLiteral("SHA-256");
    entry.publicKeyAlgorithm = QStringLiteral("RSA");
    entry.keyBits = 2048;
    // Far from either edge, so the validity chip is settled whatever the day.
    entry.notBefore = now.addDays(-100);
    entry.notAfter = now.addDays(400);
    entry.chainStatus = ChainStatus::Complete;
    entry.trustStatus = TrustStatus::TrustedRoot;
    entry.sha256 = QStringLiteral("0A:FF:10");
    return entry;
}

// Each entry's index equals its position in the list. There are no keys and no bundle notes, so a
// card showing either certificate has two chips.
CertBundle twoCertificates() {
    CertBundle bundle;
    bundle.certificates = {makeEntry(QStringLiteral("alpha"), 0),
                           makeEntry(QStringLiteral("beta"), 1)};
    return bundle;
}

// Keeps the order of chips(), so a position in this list can also be passed to chipTone().
QStringList chipTexts(const SummaryCard& card) {
    QStringList texts;
    for (const ChipLabel* chip : card.chips()) {
        texts << chip->text();
    }
    return texts;
}

// A matchedIndex of -1 stands for a key that is tied to no certificate of the bundle.
KeyEntry key(int matchedIndex, KeyMatch match) {
    KeyEntry entry;
    entry.label = QStringLiteral("PRIVATE KEY");
    entry.matchedIndex = matchedIndex;
    entry.match = match;
    return entry;
}

}  // namespace

using KeySpecs = QList<std::pair<int, KeyMatch>>;

// setCertificate() takes the bundle by address, so the tests declare the bundle before the card
// and it outlives the card. After changing a bundle they call setCertificate() again before
// looking at the card.
class SummaryCardTest : public QObject {
    Q_OBJECT
private slots:
    void validity_data();
    void validity();
    void structureAndTrust_data();
    void structureAndTrust();
    void keyRelationChip_data();
    void keyRelationChip();
    void notesChip();
    void bundleNotesRaiseTone();
    void bundleNoteCounts_data();
    void bundleNoteCounts();
    void purpose_data();
    void purpose();
    void footerAndHeader();
    void summaryText();
    void emptyCard();
    void narrowingElidesAndWraps();
    void themeRestylesChips();
};

void SummaryCardTest::validity_data() {
    QTest::addColumn<QDateTime>("notBefore");
    QTest::addColumn<QDateTime>("notAfter");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Tone>("tone");
    QTest::addColumn<QString>("tooltip");

    // A fixed instant makes the day counts repeatable. validity() passes the same instant to
    // validityChip(), so the two have to be changed together.
    const QDateTime now(QDate(2030, 6, 15), QTime(12, 0), QTimeZone::utc());
    const QDateTime past = now.addYears(-1);
    // This row and the next mark the edge of the warning: 30 days left still warns, 31 does not.
    QTest::newRow("30 days is a warning")
        << past << now.addDays(30) << "Expires in 30 d" << Tone::Warning << QString();
    QTest::newRow("31 days is neutral")
        << past << now.addDays(31) << "Expires in 31 d" << Tone::Neutral << QString();
    // Only 13 hours remain, yet the chip says one day: the count goes by calendar dates, not by
    // full periods of 24 hours.
    QTest::newRow("next calendar day counts one")
        << past << QDateTime(QDate(2030, 6, 16), QTime(1, 0), QTimeZone::utc()) << "Expires in 1 d"
        << Tone::Warning << QString();
    // Expiry was two and a half hours ago on the same date. The date difference of 0 is raised to
    // 1, so the chip does not say "Expired 0 d ago".
    QTest::newRow("expired earlier today reads one day")
        << past << QDateTime(QDate(2030, 6, 15), QTime(9, 30), QTimeZone::utc())
        << "Expired 1 d ago" << Tone::Error << QString();
    // The end time is exclusive: a certificate whose notAfter equals the current time already
    // counts as expired.
    QTest::newRow("expiring this instant is expired")
        << past << now << "Expired 1 d ago" << Tone::Error << QString();
    QTest::newRow("expired 40 days ago")
        << past << now.addDays(-40) << "Expired 40 d ago" << Tone::Error << QString();
    QTest::newRow("not yet valid")
        << QDateTime(QDate(2030, 7, 1), QTime(8, 5), QTimeZone::utc()) << now.addYears(1)
        << "Not yet valid" << Tone::Warning
        << "Check the system clock: this certificate only becomes valid on 2030-07-01 08:05 UTC.";
    // 10:05 at an offset of 7200 seconds, two hours ahead of UTC, is 08:05 UTC. The tooltip must
    // therefore match the row above.
    QTest::newRow("not yet valid, date given at another offset shows UTC")
        << QDateTime(QDate(2030, 7, 1), QTime(10, 5), QTimeZone(7200)) << now.addYears(1)
        << "Not yet valid" << Tone::Warning
        << "Check the system clock: this certificate only becomes valid on 2030-07-01 08:05 UTC.";
    // A default QDateTime is invalid. One missing date is enough for "Unknown validity", even
    // though the five days left here would otherwise give a warning.
    QTest::newRow("unknown start")
        << QDateTime() << now.addDays(5) << "Unknown validity" << Tone::Neutral << QString();
    QTest::newRow("unknown end") << past << QDateTime() << "Unknown validity" << Tone::Neutral
                                 << QString();
}

void SummaryCardTest::validity() {
    QFETCH(QDateTime, notBefore);
    QFETCH(QDateTime, notAfter);
    QFETCH(QString, text);
    QFETCH(Tone, tone);
    QFETCH(QString, tooltip);
    CertInfo info;
    info.notBefore = notBefore;
    info.notAfter = notAfter;
    const ValidityChip chip =
        validityChip(info, QDateTime(QDate(2030, 6, 15), QTime(12, 0), QTimeZone::utc()));
    QCOMPARE(chip.text, text);
    QCOMPARE(chip.tone, tone);
    QCOMPARE(chip.tooltip, tooltip);
}

void SummaryCardTest::structureAndTrust_data() {
    QTest::addColumn<ChainStatus>("chain");
    QTest::addColumn<TrustStatus>("trust");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Tone>("tone");
    // The only neutral combination: a shortcoming in either half turns the chip into a warning.
    // QString reads these narrow literals as UTF-8, so the middle dot relies on the compiler
    // encoding them that way.
    QTest::newRow("complete, trusted") << ChainStatus::Complete << TrustStatus::TrustedRoot
                                       << "Complete \u00B7 Trusted root" << Tone::Neutral;
    QTest::newRow("complete, unverified") << ChainStatus::Complete << TrustStatus::Unverified
                                          << "Complete \u00B7 Unverified" << Tone::Warning;
    QTest::newRow("missing intermediate, trusted")
        << ChainStatus::MissingIntermediate << TrustStatus::TrustedRoot
        << "Missing intermediate \u00B7 Trusted root" << Tone::Warning;
    QTest::newRow("self-signed, untrusted") << ChainStatus::SelfSigned << TrustStatus::UntrustedRoot
                                            << "Self-signed \u00B7 Untrusted root" << Tone::Warning;
    // A value outside the named states gives an empty structure text instead of a wrong one. The
    // separator stays, which is why the expected text starts with a space and the dot.
    QTest::newRow("unknown status value") << static_cast<ChainStatus>(9) << TrustStatus::Unverified
                                          << " \u00B7 Unverified" << Tone::Warning;
}

void SummaryCardTest::structureAndTrust() {
    QFETCH(ChainStatus, chain);
    QFETCH(TrustStatus, trust);
    QFETCH(QString, text);
    QFETCH(Tone, tone);
    CertBundle bundle = twoCertificates();
    bundle.certificates[0].chainStatus = chain;
    bundle.certificates[0].trustStatus = trust;
    SummaryCard card;
    card.setCertificate(&bundle, 0);
    const QStringList texts = chipTexts(card);
    QCOMPARE(texts.size(), 2);
    // The validity chip must not react to the chain or trust status.
    QCOMPARE(texts.at(0), QStringLiteral("Expires in 400 d"));
    QCOMPARE(texts.at(1), text);
    QCOMPARE(card.chipTone(1), tone);
    // The text colour has to follow the tone. The false argument asks for the light theme colours,
    // which a new card starts with.
    QCOMPARE(card.chips().at(1)->textColor(), toneColor(tone, false));
    QVERIFY(card.chips().at(1)->toolTip().isEmpty());
}

// The rows spell out a ranking. Keys tied to the shown certificate are considered first, and among
// them a mismatch outranks not verified, which outranks a match. Keys tied to another certificate
// or to none decide the chip only in rows where the shown certificate has no key of its own.
void SummaryCardTest::keyRelationChip_data() {
    QTest::addColumn<KeySpecs>("keys");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("text");  // empty: no key chip
    QTest::addColumn<Tone>("tone");

    const KeySpecs matchesFirst{{0, KeyMatch::Matches}};
    QTest::newRow("no keys") << KeySpecs{} << 0 << QString() << Tone::Neutral;
    QTest::newRow("key of this certificate")
        << matchesFirst << 0 << "Key matches this certificate" << Tone::Neutral;
    // The same key as in the row above; only the shown certificate differs, and that turns the
    // neutral chip into a warning.
    QTest::newRow("key of the other certificate")
        << matchesFirst << 1 << "Key belongs to another certificate" << Tone::Warning;
    QTest::newRow("mismatch on this certificate")
        << KeySpecs{{0, KeyMatch::Mismatch}} << 0 << "Key does NOT match this certificate"
        << Tone::Error;
    // The stronger state is listed second here and in the next row, so simply taking the first key
    // would fail.
    QTest::newRow("not verified outranks matches")
        << KeySpecs{{0, KeyMatch::Matches}, {0, KeyMatch::NotVerified}} << 0
        << "Private key present \u00B7 not verified" << Tone::Warning;
    QTest::newRow("mismatch outranks not verified")
        << KeySpecs{{0, KeyMatch::NotVerified}, {0, KeyMatch::Mismatch}} << 0
        << "Key does NOT match this certificate" << Tone::Error;
    // An encrypted key tied to the shown certificate gives no chip, while an encrypted key tied to
    // none gives a warning further down.
    QTest::newRow("encrypted own key shows nothing")
        << KeySpecs{{0, KeyMatch::Encrypted}} << 0 << QString() << Tone::Neutral;
    // The unmatched key comes first and has the worse state, yet the shown certificate's own key
    // decides.
    QTest::newRow("own key wins over unmatched keys")
        << KeySpecs{{-1, KeyMatch::Mismatch}, {0, KeyMatch::Matches}} << 0
        << "Key matches this certificate" << Tone::Neutral;
    // The wording is the same as for a matching key of another certificate; only the tone rises
    // from warning to error.
    QTest::newRow("other certificate's mismatch is an error")
        << KeySpecs{{1, KeyMatch::Mismatch}} << 0 << "Key belongs to another certificate"
        << Tone::Error;
    QTest::newRow("unmatched encrypted key")
        << KeySpecs{{-1, KeyMatch::Encrypted}} << 0 << "Private key is encrypted" << Tone::Warning;
    // The text says "certificate" and not "this certificate", because the key is tied to no
    // particular one.
    QTest::newRow("unmatched mismatch") << KeySpecs{{-1, KeyMatch::Mismatch}} << 0
                                        << "Key does NOT match certificate" << Tone::Error;
    QTest::newRow("unmatched not verified")
        << KeySpecs{{-1, KeyMatch::NotVerified}} << 1 << "Private key present \u00B7 not verified"
        << Tone::Warning;
    QTest::newRow("unmatched, not examined")
        << KeySpecs{{-1, KeyMatch::None}} << 0 << QString() << Tone::Neutral;
}

void SummaryCardTest::keyRelationChip() {
    // The KeySpecs alias is needed here: QFETCH is a macro, and the comma in std::pair<int,
    // KeyMatch> would split its arguments.
    QFETCH(KeySpecs, keys);
    QFETCH(int, shown);
    QFETCH(QString, text);
    QFETCH(Tone, tone);
    CertBundle bundle = twoCertificates();
    for (const auto& [matchedIndex, match] : keys) {
        bundle.keys.append(key(matchedIndex, match));
    }
    SummaryCard card;
    card.setCertificate(&bundle, shown);
    const QStringList texts = chipTexts(card);
    // Without a key chip the summary must not have a private key line either. The early return
    // keeps texts.at(2) from reading past the two chips.
    if (text.isEmpty()) {
        QCOMPARE(texts.size(), 2);
        QVERIFY(!card.summaryText(shown).contains(QStringLiteral("Private key:")));
        return;
    }
    QCOMPARE(texts.size(), 3);
    QCOMPARE(texts.at(2), text);
    QCOMPARE(card.chipTone(2), tone);
    // The line breaks on both sides make this match the whole line, so extra words after the chip
    // text would fail.
    QVERIFY(card.summaryText(shown).contains(QStringLiteral("\nPrivate key: ") + text + '\n'));
}

void SummaryCardTest::notesChip() {
    CertBundle bundle = twoCertificates();
    CertEntry& entry = bundle.certificates[0];
    // The three notes come from different places: a flag of the certificate, its signature
    // algorithm and a flag of the bundle. They still share one chip, joined by dots in its text
    // and listed one per line in its tooltip.
    entry.selfIssued = true;
    entry.signatureAlgorithm = QStringLiteral("SHA-1");
    bundle.noPassword = true;

    SummaryCard card;
    card.setMetrics(Metrics{1.5});
    card.resize(800, 300);
    card.setCertificate(&bundle, 0);
    QCOMPARE(card.chips().size(), 3);
    ChipLabel* notes = card.chips().at(2);
    QCOMPARE(notes->text(),
             QStringLiteral("Self-issued \u00B7 No password set \u00B7 Weak algorithm"));
    QCOMPARE(notes->toolTip(), QStringLiteral("Self-issued\nNo password set\nWeak algorithm"));
    QCOMPARE(card.chipTone(2), Tone::Error);
    QCOMPARE(notes->textColor(), toneColor(Tone::Error, false));
    // 240 unscaled pixels at 1.5, and the text wraps inside that width.
    QCOMPARE(notes->wrapWidth(), 360);
    QVERIFY(notes->sizeHint().width() <= 360);
    const QFontMetrics fm(Metrics{1.5}.smallFont());
    // Whether the text needs a second line depends on the installed font, so the height is checked
    // only when it does. At 1.5 the side margins take 21 of the 360 pixels, so text wider than 339
    // must wrap, and the chip must then be taller than one line plus its 9 pixels of vertical
    // margin.
    if (fm.horizontalAdvance(notes->text()) + Metrics{1.5}.px(14) > 360) {
        QVERIFY(notes->sizeHint().height() > fm.height() + Metrics{1.5}.px(6));
    }
    QCOMPARE(notes->height(), notes->sizeHint().height());
    // The other chips stay on one line.
    QCOMPARE(card.chips().at(0)->wrapWidth(), 0);
}

void SummaryCardTest::bundleNotesRaiseTone() {
    CertBundle bundle = twoCertificates();
    bundle.certificatesNotShown = 2;
    bundle.keysNotShown = 1;
    SummaryCard card;
    // Shows the second certificate to make clear that these notes belong to the bundle and appear
    // whichever entry is selected.
    card.setCertificate(&bundle, 1);
    QCOMPARE(chipTexts(card).last(),
             QStringLiteral("2 certificates not shown \u00B7 1 key not shown"));
    QCOMPARE(card.chipTone(card.chips().size() - 1), Tone::Warning);

    // With both counts at zero the notes chip has to go away completely, leaving the two basic
    // chips and no empty third one.
    bundle.certificatesNotShown = 0;
    bundle.keysNotShown = 0;
    card.setCertificate(&bundle, 1);
    QCOMPARE(card.chips().size(), 2);
}

void SummaryCardTest::bundleNoteCounts_data() {
    QTest::addColumn<int>("certificates");
    QTest::addColumn<int>("oversized");
    QTest::addColumn<int>("keys");
    QTest::addColumn<QStringList>("notes");
    QTest::newRow("none") << 0 << 0 << 0 << QStringList{};
    // Fixes the order of the notes as well as the singular forms: certificates, oversized blocks,
    // then keys.
    QTest::newRow("one of each") << 1 << 1 << 1
                                 << QStringList{"1 certificate not shown",
                                                "1 oversized block skipped", "1 key not shown"};
    QTest::newRow("two of each") << 2 << 2 << 2
                                 << QStringList{"2 certificates not shown",
                                                "2 oversized blocks skipped", "2 keys not shown"};
    // Only exactly 1 takes the singular, so 11 and 21 stay plural although they end in 1. The 1000
    // is written without a digit separator.
    QTest::newRow("many") << 1000 << 11 << 21
                          << QStringList{"1000 certificates not shown",
                                         "11 oversized blocks skipped", "21 keys not shown"};
}

void SummaryCardTest::bundleNoteCounts() {
    QFETCH(int, certificates);
    QFETCH(int, oversized);
    QFETCH(int, keys);
    QFETCH(QStringList, notes);
    // bundleNotes() works on a bundle without certificates, so neither entries nor a card are
    // needed.
    CertBundle bundle;
    bundle.certificatesNotShown = certificates;
    bundle.oversizedBlocksSkipped = oversized;
    bundle.keysNotShown = keys;
    QCOMPARE(bundleNotes(bundle), notes);
}

// For each extension one flag says that it is present and a second says whether its content was
// usable. An unusable one makes the purpose undetermined, whereas a readable one that lacks the
// right entry makes it not valid for server auth.
void SummaryCardTest::purpose_data() {
    QTest::addColumn<bool>("hasKeyUsage");
    QTest::addColumn<bool>("bitsPresent");
    QTest::addColumn<QStringList>("keyUsage");
    QTest::addColumn<bool>("hasEku");
    QTest::addColumn<bool>("ekuWellFormed");
    QTest::addColumn<QStringList>("eku");
    QTest::addColumn<QString>("text");

    const QStringList signing{QStringLiteral("digitalSignature")};
    const QStringList serverAuth{QStringLiteral("serverAuth")};
    QTest::newRow("no extensions")
        << false << false << QStringList() << false << false << QStringList() << "No EKU";
    QTest::newRow("server auth") << true << true << signing << true << true << serverAuth
                                 << "Server auth";
    // The catch-all usage counts as server auth although serverAuth itself is not listed.
    QTest::newRow("any extended usage") << false << false << QStringList() << true << true
                                        << QStringList{"anyExtendedKeyUsage"} << "Server auth";
    QTest::newRow("client auth only") << false << false << QStringList() << true << true
                                      << QStringList{"clientAuth"} << "Not valid for server auth";
    // Both extensions must agree: the extended usage allows server auth, but signing certificates
    // and revocation lists alone does not, and that refusal wins.
    QTest::newRow("key usage without a usable bit")
        << true << true << QStringList{"keyCertSign", "cRLSign"} << true << true << serverAuth
        << "Not valid for server auth";
    // keyAgreement is enough to pass the key usage check. What remains to report is that there is
    // no extended key usage.
    QTest::newRow("key agreement is usable") << true << true << QStringList{"keyAgreement"} << false
                                             << false << QStringList() << "No EKU";
    // The capital D keeps this from matching digitalSignature, so the certificate counts as having
    // no usable bit.
    QTest::newRow("usage names compare exactly")
        << true << true << QStringList{"DigitalSignature"} << false << false << QStringList()
        << "Not valid for server auth";
    // The extension is there but sets no bits. That is reported as undetermined, not as a refusal,
    // and it outranks the valid serverAuth entry.
    QTest::newRow("empty key usage bit string")
        << true << false << QStringList() << true << true << serverAuth << "Purpose undetermined";
    QTest::newRow("broken extended key usage") << false << false << QStringList() << true << false
                                               << QStringList() << "Purpose undetermined";
}

void SummaryCardTest::purpose() {
    QFETCH(bool, hasKeyUsage);
    QFETCH(bool, bitsPresent);
    QFETCH(QStringList, keyUsage);
    QFETCH(bool, hasEku);
    QFETCH(bool, ekuWellFormed);
    QFETCH(QStringList, eku);
    QFETCH(QString, text);
    CertBundle bundle = twoCertificates();
    CertEntry& entry = bundle.certificates[0];
    entry.hasKeyUsage = hasKeyUsage;
    entry.keyUsageBitsPresent = bitsPresent;
    entry.keyUsage = keyUsage;
    entry.hasExtKeyUsage = hasEku;
    entry.extKeyUsageWellFormed = ekuWellFormed;
    entry.extKeyUsage = eku;
    QCOMPARE(purposeText(entry), text);
    SummaryCard card;
    card.setCertificate(&bundle, 0);
    // Checks only the end of the footer, where the purpose stands; footerAndHeader() covers the
    // rest. Three spaces on each side of the dot separate the footer's parts, while a single space
    // is used inside a part.
    QVERIFY(card.footerLabel()->text().endsWith(QStringLiteral("   \u00B7   ") + text));
}

void SummaryCardTest::footerAndHeader() {
    CertBundle bundle = twoCertificates();
    bundle.certificates[1].subjectShort.clear();
    bundle.certificates[1].issuerShort.clear();
    bundle.certificates[1].publicKeyAlgorithm = QStringLiteral("EC");
    bundle.certificates[1].keyBits = 256;
    bundle.certificates[1].signatureAlgorithm = QStringLiteral("MD5");

    SummaryCard card;
    // Wide enough that the title and subtitle are not shortened, because their labels hold the
    // shortened text when space is tight.
    card.resize(2000, 300);
    card.setCertificate(&bundle, 0);
    QCOMPARE(card.footerLabel()->text(),
             QStringLiteral(
                 "Revocation unchecked   \u00B7   SHA-256 \u00B7 RSA 2048   \u00B7   No EKU"));
    QCOMPARE(card.footerLabel()->toolTip(),
             QStringLiteral("Revocation unchecked\nSHA-256 \u00B7 RSA 2048\nNo EKU"));
    QCOMPARE(card.titleLabel()->text(), QStringLiteral("Example Org | alpha"));
    // The tooltip gives the full subject even though the label shows the short form.
    QCOMPARE(card.titleLabel()->toolTip(), bundle.certificates[0].subject);
    QCOMPARE(card.subtitleLabel()->text(), QStringLiteral("Issued by Example Org | Example CA"));
    QCOMPARE(card.subtitleLabel()->toolTip(), bundle.certificates[0].issuer);

    // Without short names the full names stand in; a weak algorithm is called out.
    card.setCertificate(&bundle, 1);
    QCOMPARE(card.titleLabel()->text(), bundle.certificates[1].subject);
    QCOMPARE(card.subtitleLabel()->text(),
             QStringLiteral("Issued by ") + bundle.certificates[1].issuer);
    QCOMPARE(
        card.footerLabel()->text(),
        QStringLiteral(
            "Revocation unchecked   \u00B7   Weak \u00B7 MD5 \u00B7 EC 256   \u00B7   No EKU"));
}

void SummaryCardTest::summaryText() {
    CertBundle bundle = twoCertificates();
    CertEntry& entry = bundle.certificates[0];
    // Fixed UTC times make the whole summary predictable, down to the seconds and the final Z.
    entry.notBefore = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), QTimeZone::utc());
    entry.notAfter = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), QTimeZone::utc());
    entry.chainStatus = ChainStatus::MissingIntermediate;
    entry.trustStatus = TrustStatus::Unverified;
    entry.selfIssued = true;
    entry.sha256 = QStringLiteral("AA:BB:CC");
    bundle.keys.append(key(0, KeyMatch::Matches));

    SummaryCard card;
    card.setCertificate(&bundle, 1);
    // Any certificate of the stored bundle, not only the one the card shows.
    QCOMPARE(card.summaryText(0), QStringLiteral("Subject: CN=alpha, O=Example Org, C=DE\n"
                                                 "Issuer: CN=Example CA, O=Example Org\n"
                                                 "NotBefore: 2024-01-02T03:04:05Z\n"
                                                 "NotAfter: 2026-01-02T03:04:05Z\n"
                                                 "Structure: Missing intermediate\n"
                                                 "Self-issued: yes\n"
                                                 "Trust: Unverified\n"
                                                 "Revocation: unchecked\n"
                                                 "Private key: Key matches this certificate\n"
                                                 "SHA-256: AA:BB:CC"));
    // The self-issued line is left out when it does not apply; the summary does not say "no".
    QVERIFY(!card.summaryText(1).contains(QStringLiteral("Self-issued")));
    // The key belongs to entry 0, so asking for entry 1 changes the wording. The relation is
    // worked out for the requested index, not for the certificate on display.
    QVERIFY(card.summaryText(1).contains(
        QStringLiteral("Private key: Key belongs to another certificate")));
    // The bundle holds entries 0 and 1, so 2 is the first index past the end. Both bad indexes
    // give an empty string.
    QVERIFY(card.summaryText(2).isEmpty());
    QVERIFY(card.summaryText(-1).isEmpty());
}

void SummaryCardTest::emptyCard() {
    CertBundle bundle = twoCertificates();
    SummaryCard card;
    QVERIFY(card.summaryText(0).isEmpty());
    card.setCertificate(&bundle, 0);
    // The card has to be filled first; on a new card the checks for cleared content below would
    // prove nothing.
    QVERIFY(!card.chips().isEmpty());

    // The nearest invalid index on either side of the valid range 0 to 1.
    for (int index : {-1, 2}) {
        card.setCertificate(&bundle, index);
        QVERIFY(card.chips().isEmpty());
        QCOMPARE(card.chipLayout()->count(), 0);
        // No event loop turn happens after setCertificate(), so old chips must be gone at once.
        // Chips merely scheduled with deleteLater() would still be found as children.
        QVERIFY(card.findChildren<ChipLabel*>().isEmpty());
        QVERIFY(card.titleLabel()->text().isEmpty());
        QVERIFY(card.subtitleLabel()->text().isEmpty());
        QVERIFY(card.footerLabel()->text().isEmpty());
    }
    // A null bundle is allowed and clears the card, including the data behind summaryText(), even
    // though index 0 was valid before.
    card.setCertificate(nullptr, 0);
    QVERIFY(card.chips().isEmpty());
    QVERIFY(card.summaryText(0).isEmpty());
}

void SummaryCardTest::narrowingElidesAndWraps() {
    CertBundle bundle = twoCertificates();
    bundle.certificates[0].subjectShort =
        QStringLiteral("A rather long organisation name | and an even longer common name for it");
    // Adds the key chip, and the next line adds the notes chip. Four chips fit on fewer rows at
    // 1200 pixels than at 220, which the height checks below rely on.
    bundle.keys.append(key(0, KeyMatch::Matches));
    bundle.noPassword = true;

    SummaryCard card;
    card.resize(1200, 200);
    card.setCertificate(&bundle, 0);
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card, testsupport::kEventTimeoutMs));
    // Resizing and laying out finish through events, so the text is polled until the full name
    // appears.
    QTRY_COMPARE_WITH_TIMEOUT(card.titleLabel()->text(), bundle.certificates[0].subjectShort,
                              testsupport::kEventTimeoutMs);
    // The height at 1200 pixels is the reference both for the growth when narrow and for the
    // return at the end.
    const int wideHeight = card.chipHost()->height();
    QVERIFY(wideHeight > 0);

    card.resize(220, 400);
    // 0x2026 is the ellipsis character that marks a shortened title.
    QTRY_VERIFY_WITH_TIMEOUT(card.titleLabel()->text().endsWith(QChar(0x2026)),
                             testsupport::kEventTimeoutMs);
    // The wrapping footer makes the card ask for more height when it is narrow.
    QVERIFY(card.heightForWidth(220) > card.heightForWidth(1200));
    // At least two lines high, so the footer wraps where the title is shortened.
    QVERIFY(card.footerLabel()->height() >= 2 * card.footerLabel()->fontMetrics().lineSpacing());
    QVERIFY(card.titleLabel()->text().size() < bundle.certificates[0].subjectShort.size());
    QTRY_VERIFY_WITH_TIMEOUT(card.chipHost()->height() > wideHeight, testsupport::kEventTimeoutMs);
    // The host must be exactly as high as its layout needs at this width; less would cut off the
    // last row and more would leave a gap.
    QCOMPARE(card.chipHost()->height(),
             card.chipLayout()->heightForWidth(card.chipHost()->width()));

    // Widening again must bring back the full title, so the card has to keep the name apart from
    // the shortened label text. The chip area must shrink back as well.
    card.resize(1200, 200);
    QTRY_COMPARE_WITH_TIMEOUT(card.titleLabel()->text(), bundle.certificates[0].subjectShort,
                              testsupport::kEventTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(card.chipHost()->height(), wideHeight, testsupport::kEventTimeoutMs);
}

void SummaryCardTest::themeRestylesChips() {
    CertBundle bundle = twoCertificates();
    bundle.certificates[0].trustStatus = TrustStatus::Unverified;
    SummaryCard card;
    card.setCertificate(&bundle, 0);
    ChipLabel* structure = card.chips().at(1);
    QCOMPARE(structure->borderColor(), QColor("#E0E0E0"));
    // The unverified trust status makes this chip a warning, so its text has the warning colour.
    // Its border is not tied to the tone and changes only with the theme.
    QCOMPARE(structure->textColor(), QColor("#9A4D00"));

    card.setDarkTheme(true);
    // The chip must be restyled in place, not replaced. This check comes before the colour checks
    // because they read through the same pointer.
    QCOMPARE(card.chips().at(1), structure);
    QCOMPARE(structure->borderColor(), QColor("#333333"));
    QCOMPARE(structure->textColor(), QColor("#E0A030"));
    QCOMPARE(card.chips().at(0)->textColor(), QColor("#EEEEEE"));
    QCOMPARE(card.subtitleLabel()->palette().color(QPalette::WindowText), QColor("#BDBDBD"));

    // A new certificate keeps the theme the card was given.
    card.setCertificate(&bundle, 1);
    // Reads the chip afresh from chips(), since setCertificate() may have replaced the ones seen
    // before.
    QCOMPARE(card.chips().at(0)->borderColor(), QColor("#333333"));

    // The scale is changed after the certificate is set, so chips that already exist must pick it
    // up. At 2.0 the expected values are doubles: fonts of 14 and 11, chip margins of 7 and 3, a
    // chip spacing of 6 and card margins of 12.
    card.setMetrics(Metrics{2.0});
    QCOMPARE(card.titleLabel()->font().pixelSize(), 28);
    QCOMPARE(card.chips().at(0)->font().pixelSize(), 22);
    QCOMPARE(card.chips().at(0)->contentsMargins(), QMargins(14, 6, 14, 6));
    QCOMPARE(card.chipLayout()->spacing(), 12);
    QCOMPARE(card.layout()->contentsMargins(), QMargins(24, 24, 24, 24));
}

// Runs the private slots in the order they are declared, each _data slot just before its test,
// with the QApplication that the labels and font metrics need.
QTEST_MAIN(SummaryCardTest)
#include "test_summary_card.moc"
