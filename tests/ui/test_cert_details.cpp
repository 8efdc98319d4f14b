/*
 * Checks the panel that shows one certificate or key as rows of caption and value, and the value
 * labels it is made of. A test fills a bundle, tells the panel which entry to show, then reads the
 * rows or sends mouse and key events and looks at the clipboard and the copied signal. Three forms
 * of a value are kept apart throughout: the raw value that is copied, the display text, and the
 * label's text, which may hold extra break characters. The panel keeps a pointer to the bundle and
 * reads it again later, so the bundle must outlive it. Expected local times rest on the time zone
 * set before main runs.
 */
#include "cert/field_format.h"
#include "cert/ui/cert_details.h"
#include "cert/ui/copy_value_label.h"
#include "cert/ui/display_text.h"
#include "tests/support/event_wait.h"
#include "tests/support/fixtures.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QHoverEvent>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextLayout>
#include <QTimeZone>

#include <time.h>

using namespace cert;
using namespace cert::ui;

namespace {

// The process runs five and a half hours ahead of UTC; set before Qt first reads the zone.
const bool kZoneSet = [] {
    // In POSIX notation the sign is reversed: minus means east of Greenwich, so local time is UTC
    // plus 5:30. tzset then makes the C library read the variable again. Running as the
    // initialiser of a static puts this ahead of main and so ahead of the application object.
    qputenv("TZ", "IST-05:30");
    tzset();
    return true;
}();

// The zero width space: an invisible place where a line may break. It may appear in a label's text
// but must never reach the clipboard.
const QChar kZwsp(0x200B);

// Makes a fingerprint-like string whose bytes rise by 7: start 3 gives 03:0A:11 and so on. The
// mask keeps each value to one byte and the padding keeps two digits, so n bytes always give 3n -
// 1 characters: 95 for 32 bytes, 59 for 20.
QString colonHex(int bytes, int start) {
    QStringList pairs;
    for (int i = 0; i < bytes; ++i) {
        pairs
            << QStringLiteral("%1").arg((start + i * 7) & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
    }
    return pairs.join(QLatin1Char(':'));
}

QDateTime utc(int year, int month, int day, int hour, int minute) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone::utc());
}

// An entry with a value for each row the panel can show for a certificate. Tests take a copy and
// clear or change single fields. The der is left empty, so a test that needs real bytes must fill
// it in, as copyAsPem does.
CertEntry fullEntry() {
    CertEntry e;
    e.index = 0;
    e.subject = QStringLiteral("CN=web.example, O=Example Org");
    e.subjectShort = QStringLiteral("Example Org | web.example");
    e.issuer = QStringLiteral("CN=Example CA, O=Example Org");
    // 64 characters without a break, long enough to overflow a narrow line.
    e.serial = QStringLiteral("0123456789ABCDEF").repeated(4);
    e.notBefore = utc(2025, 3, 1, 10, 0);
    // Late on the last day of the year, so that in local time the date, month and year all change:
    // 20:00 plus 5:30 is 01:30 on 1 January 2026.
    e.notAfter = utc(2025, 12, 31, 20, 0);
    e.publicKeyAlgorithm = QStringLiteral("EC");
    e.keyBits = 256;
    e.curveName = QStringLiteral("P-256");
    e.signatureAlgorithm = QStringLiteral("ECDSA-SHA256");
    e.hasKeyUsage = true;
    e.keyUsageBitsPresent = true;
    e.keyUsage = {QStringLiteral("digitalSignature"), QStringLiteral("keyAgreement")};
    e.hasExtKeyUsage = true;
    e.extKeyUsageWellFormed = true;
    e.extKeyUsage = {QStringLiteral("serverAuth"), QStringLiteral("clientAuth")};
    e.basicConstraints = {QStringLiteral("CA:FALSE")};
    e.sha256 = colonHex(32, 3);
    e.sha1 = colonHex(20, 5);
    e.subjectAltNames = {{QStringLiteral("DNS"), QStringLiteral("web.example")},
                         {QStringLiteral("IP"), QStringLiteral("192.0.2.1")}};
    e.aiaUrls = {QStringLiteral("http://ocsp.example/"),
                 QStringLiteral("http://ca.example/ca.crt")};
    e.subjectKeyId = QStringLiteral("A1B2C3D4E5F60718293A4B5C6D7E8F9001122334");
    e.authorityKeyId = QStringLiteral("FFEEDDCCBBAA99887766554433221100FFEEDDCC");
    // The flag marks the extension as critical. Only the first one is, so the list shows the mark
    // once.
    e.extensions = {{QStringLiteral("2.5.29.15"), true},
                    {QStringLiteral("2.5.29.17"), false},
                    {QStringLiteral("1.3.6.1.5.5.7.1.1"), false}};
    return e;
}

QStringList captions(const CertDetails& details) {
    QStringList result;
    for (const auto& [caption, value] : details.rows()) {
        result << caption->text();
    }
    return result;
}

// Finds a value by its caption; the first match wins. The result is null when there is no such
// row, and also for a caption that has no value of its own, such as Extensions. Tests that expect
// the row use the result unchecked.
CopyValueLabel* valueOf(const CertDetails& details, const QString& caption) {
    for (const auto& [label, value] : details.rows()) {
        if (label->text() == caption) {
            return value;
        }
    }
    return nullptr;
}

// The bundle is declared before the panel, so it is destroyed after it; the panel holds a pointer
// to it. The panel is already shown, at a fixed size, before any entry is set. Copying this struct
// is not possible, as a widget cannot be copied.
struct Shown {
    CertBundle bundle;
    CertDetails details;
    Shown() {
        details.resize(700, 900);
        details.show();
    }
};

// The widest line of the text as a label wraps it into the given width.
qreal widestLine(const QString& text, const QFont& font, int width) {
    qreal widest = 0;
    // QTextLayout lays out a single paragraph and does not break at a line feed, so each line of
    // the text is measured on its own.
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font);
        QTextOption option;
        // Breaks only between words. A run with no break place therefore stays whole and its
        // natural width comes out larger than the given width, which is how callers notice text
        // that does not fit.
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        // The width must be set before a line is measured and before the next one is created,
        // since it decides where the line ends. createLine returns an invalid line once the text
        // is used up.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            widest = qMax(widest, line.naturalTextWidth());
        }
        layout.endLayout();
    }
    return widest;
}

// Lets the layout come to rest after a resize. Handling one layout request can post another,
// because a wrapped label's height depends on its new width, so a single pass may not be enough.
// The fixed number of passes keeps this from running without end.
void settle() {
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

// A certificate whose subject holds a name no line can hold whole.
CertEntry longNameEntry() {
    CertEntry e = fullEntry();
    // A common name of 109 characters, "Audit" and 104 times x, with no space or punctuation to
    // break at.
    e.subject = QStringLiteral("O=Audit Org, CN=Audit") + QString(104, QLatin1Char('x'));
    e.issuer = QStringLiteral(
        "C=DE, O=Audit Org, OU=Audit Intermediate Certification Authority, "
        "CN=Audit Intermediate CA");
    e.subjectAltNames.append(
        {QStringLiteral("DNS"),
         QStringLiteral("a-rather-long-host-name.in.a.deep.subdomain.example")});
    return e;
}

}  // namespace

// Slots whose name ends in _data supply rows for the slot of the same name. The tests share no
// member state; what they do share is the clipboard of the process, so a test that expects it
// unchanged first puts a known text there.
class CertDetailsTest : public QObject {
    Q_OBJECT
private slots:
    void certificateRowsInOrder();
    void sparseCertificate();
    void valueVariants_data();
    void valueVariants();
    void serialWrapsButCopiesWhole();
    void fingerprintFormats_data();
    void fingerprintFormats();
    void formatButtonRoundTrip();
    void dragDistance_data();
    void dragDistance();
    void extensionsBlock();
    void copyAsPem();
    void keyRows();
    void rebuildsOnlyOnChange();
    void keptRowsAreWholeAgain();
    void noteBanner();
    void rowsTakeTheirWrappedHeight();
    void hoverFill();
    void metricsAndTheme();
    void cardFrameInBorderColour();
    void panelFitsItsViewportAtEveryWidth_data();
    void panelFitsItsViewportAtEveryWidth();
    void keyboardReachesAndCopiesValues();
    void focusedValueShowsAFrame();
    void valuesAreAccessible();
    void hugeValuesAreBoundedButCopyWhole();
    void valueLabelAsksForCopyOnItsOwn_data();
    void valueLabelAsksForCopyOnItsOwn();
    void runsBreakOnlyWhereTheyDoNotFit_data();
    void runsBreakOnlyWhereTheyDoNotFit();
};

void CertDetailsTest::certificateRowsInOrder() {
    // The local times below are right only with the zone set during static initialisation. Reading
    // the constant here also ties the test to that step.
    QVERIFY(kZoneSet);
    Shown s;
    s.bundle.certificates = {fullEntry()};
    s.details.showCertificate(&s.bundle, 0);
    QCOMPARE(captions(s.details),
             (QStringList{"Subject", "Issuer", "Serial", "Not before", "Not after", "Public key",
                          "Signature", "Key usage", "EKU", "Basic constraints", "SHA-256", "SHA-1",
                          "SAN", "AIA", "Subject key id", "Authority key id", "Extensions"}));
    // After the names, after the constraints and before the buttons; never first.
    QCOMPARE(s.details.separatorCount(), 3);
    // The two indices exclude each other: while a certificate is shown there is no key index, and
    // keyRows checks the reverse.
    QCOMPARE(s.details.certificateIndex(), 0);
    QCOMPARE(s.details.keyIndex(), -1);

    QCOMPARE(valueOf(s.details, "Subject")->text(), s.bundle.certificates[0].subject);
    // UTC first, then local time, then the offset: 10:00 plus 5:30 is 15:30 on the same day.
    QCOMPARE(valueOf(s.details, "Not before")->text(),
             QStringLiteral("2025-03-01 10:00 UTC  \u00B7  2025-03-01 15:30  \u00B7  UTC+05:30"));
    QCOMPARE(valueOf(s.details, "Not after")->text(),
             QStringLiteral("2025-12-31 20:00 UTC  \u00B7  2026-01-01 01:30  \u00B7  UTC+05:30"));
    // The curve follows the size because its name differs from the algorithm's; valueVariants
    // covers the case where the two are equal.
    QCOMPARE(valueOf(s.details, "Public key")->text(), QStringLiteral("EC 256   \u00B7 P-256"));
    QCOMPARE(valueOf(s.details, "Key usage")->text(),
             QStringLiteral("digitalSignature, keyAgreement"));
    QCOMPARE(valueOf(s.details, "EKU")->text(), QStringLiteral("serverAuth, clientAuth"));
    // rawValue counts rows from 0 in the caption order above, which makes SAN row 12 and AIA row
    // 13. Adding or moving a row before them shifts both numbers.
    QCOMPARE(s.details.rawValue(12), QStringLiteral("DNS: web.example\nIP: 192.0.2.1"));
    QCOMPARE(s.details.rawValue(13),
             QStringLiteral("http://ocsp.example/\nhttp://ca.example/ca.crt"));
    // Compared through displayText, since text may contain break characters when the line is too
    // short.
    QCOMPARE(valueOf(s.details, "Subject key id")->displayText(),
             s.bundle.certificates[0].subjectKeyId);
    // Only the extensions caption has no value of its own.
    for (const auto& [caption, value] : s.details.rows()) {
        // Checks both directions at once: the Extensions row has no value, and no other row lacks
        // one.
        QCOMPARE(value == nullptr, caption->text() == QStringLiteral("Extensions"));
    }
    QVERIFY(s.details.pemButton());
    QCOMPARE(s.details.pemButton()->text(), QStringLiteral("Copy as PEM"));
    QCOMPARE(s.details.pemButton()->toolTip(), QStringLiteral("Copy this certificate as PEM"));
    QVERIFY(s.details.formatButton());
    // Revealing is offered only for a private key.
    QVERIFY(!s.details.revealButton());
}

// Only the issuer is filled in, so the rows depend on what is present, while the button for
// copying as PEM is there even without any der.
void CertDetailsTest::sparseCertificate() {
    Shown s;
    CertEntry e;
    e.index = 0;
    e.issuer = QStringLiteral("CN=somebody");
    s.bundle.certificates = {e};
    s.details.showCertificate(&s.bundle, 0);
    // Missing fields leave no rows and no placeholders; no fingerprint, no format button.
    QCOMPARE(captions(s.details), QStringList{"Issuer"});
    // Every separator after the first row stays, even when its section turned out empty.
    QCOMPARE(s.details.separatorCount(), 3);
    QVERIFY(!s.details.formatButton());
    QVERIFY(!s.details.extensionButton());
    QVERIFY(s.details.pemButton());

    // An index past the end clears the panel, rows and buttons included, instead of leaving the
    // former entry on screen. A null bundle does the same.
    s.details.showCertificate(&s.bundle, 5);
    QVERIFY(s.details.rows().isEmpty());
    QVERIFY(!s.details.pemButton());
    s.details.showCertificate(nullptr, 0);
    QVERIFY(s.details.rows().isEmpty());
}

void CertDetailsTest::valueVariants_data() {
    QTest::addColumn<QString>("caption");
    // Each row carries a function that edits a copy of the full entry, so a row states only what
    // differs from the ordinary case.
    QTest::addColumn<std::function<void(CertEntry&)>>("change");
    QTest::addColumn<QString>("value");  // empty: no row
    using Change = std::function<void(CertEntry&)>;

    // With the curve name set to "EC" as well, the value is "EC 256" and not "EC 256" followed by
    // a second "EC".
    QTest::newRow("curve equal to algorithm is not repeated")
        << "Public key" << Change([](CertEntry& e) { e.curveName = e.publicKeyAlgorithm; })
        << "EC 256";
    // A size of 0 means unknown and is left out; it must not read as "RSA 0".
    QTest::newRow("unknown key size") << "Public key" << Change([](CertEntry& e) {
        e.publicKeyAlgorithm = QStringLiteral("RSA");
        e.keyBits = 0;
        e.curveName.clear();
    }) << "RSA";
    // hasKeyUsage stays true here: the extension is there but its bits could not be read. That is
    // told apart from an absent extension, which has no row at all.
    QTest::newRow("undecodable key usage") << "Key usage" << Change([](CertEntry& e) {
        e.keyUsageBitsPresent = false;
        e.keyUsage.clear();
    }) << "(undecodable)";
    // The list of usages is still filled in, so this shows that the flag decides and not the list.
    QTest::newRow("undecodable extended key usage")
        << "EKU" << Change([](CertEntry& e) { e.extKeyUsageWellFormed = false; })
        << "(undecodable)";
    QTest::newRow("absent key usage has no row") << "Key usage" << Change([](CertEntry& e) {
        e.hasKeyUsage = false;
        e.keyUsage.clear();
    }) << QString();
    QTest::newRow("invalid date has no row")
        << "Not after" << Change([](CertEntry& e) { e.notAfter = QDateTime(); }) << QString();
    // The expected text calls the same conversion as the panel is meant to use. The row checks
    // that the panel applies it to DNS names, not that the conversion itself is right.
    QTest::newRow("international name shown both ways") << "SAN" << Change([](CertEntry& e) {
        e.subjectAltNames = {{QStringLiteral("DNS"), QStringLiteral("xn--bcher-kva.example")}};
    }) << QStringLiteral("DNS: ") + idnDisplay(QStringLiteral("xn--bcher-kva.example"));
}

void CertDetailsTest::valueVariants() {
    QFETCH(QString, caption);
    QFETCH(std::function<void(CertEntry&)>, change);
    QFETCH(QString, value);
    CertBundle bundle;
    bundle.certificates = {fullEntry()};
    // The entry is changed before it is shown, because the rows are filled at that moment.
    change(bundle.certificates[0]);
    CertDetails details;
    details.showCertificate(&bundle, 0);
    CopyValueLabel* label = valueOf(details, caption);
    // An empty expected value means that the row must be missing, so there is no label to compare.
    if (value.isEmpty()) {
        QVERIFY(!label);
        return;
    }
    QVERIFY(label);
    QCOMPARE(label->displayText(), value);
}

void CertDetailsTest::serialWrapsButCopiesWhole() {
    Shown s;
    s.bundle.certificates = {fullEntry()};
    s.details.showCertificate(&s.bundle, 0);
    QVERIFY(QTest::qWaitForWindowExposed(&s.details, testsupport::kEventTimeoutMs));
    settle();
    CopyValueLabel* serial = valueOf(s.details, "Serial");
    const QString raw = s.bundle.certificates[0].serial;
    QCOMPARE(raw.size(), 64);
    // family() gives the name that was asked for, so this holds on a system without that font too.
    QCOMPARE(serial->font().family(), QStringLiteral("Consolas"));
    QCOMPARE(serial->toolTip(), QStringLiteral("Click to copy"));
    // Where the line holds it, the serial stays whole; where it does not, it is cut into
    // pieces that each fit the line, and nothing else is added.
    for (int width : {1000, 330}) {
        // One width where the serial fits on its line and one where it does not; the check on
        // width below makes sure that both cases really occur.
        s.details.resize(width, 900);
        settle();
        const int line = serial->contentsRect().width();
        const bool fits = serial->fontMetrics().horizontalAdvance(raw) < line;
        // The two characters the label may insert, a line feed and the zero width space, are
        // treated as cuts. Joining the pieces must give back the raw serial, so no hyphen or space
        // may be added either.
        const QStringList pieces =
            serial->text().split(QRegularExpression(QStringLiteral("[\\n\\x{200B}]")));
        QCOMPARE(pieces.join(QString()), raw);
        // Whole exactly when it fits: cutting a serial that has room is as wrong as leaving one
        // that has none.
        QCOMPARE(pieces.size() == 1, fits);
        // Guards the test itself. If the font were so wide or narrow that both widths fell on the
        // same side, one branch would go untested without notice.
        QVERIFY2(width == 1000 ? fits : !fits, qPrintable(QString::number(line)));
        for (const QString& piece : pieces) {
            QVERIFY(serial->fontMetrics().horizontalAdvance(piece) <= line);
        }
    }

    QSignalSpy copied(&s.details, &CertDetails::copied);
    // The label is still narrow and its text cut here, yet the clipboard must hold the serial
    // without any break characters.
    QTest::mouseClick(serial, Qt::LeftButton, {}, QPoint(6, 4));
    QCOMPARE(QGuiApplication::clipboard()->text(), raw);
    QCOMPARE(copied.count(), 1);
    QCOMPARE(copied.first().first().toString(), QStringLiteral("Copied"));
}

void CertDetailsTest::fingerprintFormats_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QString>("message");
    QTest::newRow("hex") << "hex"
                         << "Format: Hex" << true << "Copied fingerprint (Hex)";
    QTest::newRow("colon") << "colon"
                           << "Format: AA:BB" << false << "Copied";
    // The comparison is exact, so "HEX" in capitals is not the hex format and falls back to the
    // colon form.
    QTest::newRow("anything else counts as colon") << "HEX"
                                                   << "Format: AA:BB" << false << "Copied";
}

void CertDetailsTest::fingerprintFormats() {
    QFETCH(QString, format);
    QFETCH(QString, button);
    QFETCH(bool, hex);
    QFETCH(QString, message);
    Shown s;
    s.bundle.certificates = {fullEntry()};
    // The source is set before the certificate is shown, so the first rendering already uses the
    // wanted format.
    s.details.setFingerprintFormatSource([format] { return format; });
    s.details.showCertificate(&s.bundle, 0);
    QVERIFY(QTest::qWaitForWindowExposed(&s.details, testsupport::kEventTimeoutMs));
    QCOMPARE(s.details.formatButton()->text(), button);
    QCOMPARE(s.details.formatButton()->toolTip(),
             QStringLiteral("Click to switch fingerprint format"));

    QSignalSpy copied(&s.details, &CertDetails::copied);
    for (const QString& caption : {QStringLiteral("SHA-256"), QStringLiteral("SHA-1")}) {
        const QString raw = caption == QLatin1String("SHA-256") ? s.bundle.certificates[0].sha256
                                                                : s.bundle.certificates[0].sha1;
        // The hex form is the raw value without colons: 64 digits for SHA-256, 40 for SHA-1.
        QString digits = raw;
        digits.remove(QLatin1Char(':'));
        CopyValueLabel* value = valueOf(s.details, caption);
        if (hex) {
            QCOMPARE(value->displayText(), digits);
        } else {
            QCOMPARE(value->displayText(), raw);
        }
        // Cleared on each pass, so that the count and first() below speak of this click alone.
        copied.clear();
        QTest::mouseClick(value, Qt::LeftButton, {}, QPoint(6, 4));
        QCOMPARE(QGuiApplication::clipboard()->text(), hex ? digits : raw);
        // A fingerprint can be wrapped with invisible break characters; they would spoil a pasted
        // value.
        QVERIFY(!QGuiApplication::clipboard()->text().contains(kZwsp));
        QCOMPARE(copied.count(), 1);
        // Only the hex form names the format in its message, since what is copied then differs
        // from the raw value.
        QCOMPARE(copied.first().first().toString(), message);
    }
    // Ordinary rows copy unchanged whatever the format.
    copied.clear();
    QTest::mouseClick(valueOf(s.details, "Subject key id"), Qt::LeftButton, {}, QPoint(6, 4));
    QCOMPARE(QGuiApplication::clipboard()->text(), s.bundle.certificates[0].subjectKeyId);
    QCOMPARE(copied.first().first().toString(), QStringLiteral("Copied"));
}

void CertDetailsTest::formatButtonRoundTrip() {
    CertBundle bundle;
    bundle.certificates = {fullEntry()};
    // Stands in for the setting kept outside the panel. The source lambda reads it by reference,
    // so the variable has to live as long as the panel.
    QString stored = QStringLiteral("colon");
    QStringList writes;
    CertDetails details;
    details.setFingerprintFormatSource([&stored] { return stored; });
    // Storing the choice is left to the receiver: the panel announces the new format, this handler
    // writes it, and the source then returns it. Without the write, the second click would not go
    // back to colon.
    connect(&details, &CertDetails::fingerprintFormatChanged, [&](const QString& format) {
        stored = format;
        writes << format;
    });
    details.showCertificate(&bundle, 0);
    CopyValueLabel* sha256 = valueOf(details, "SHA-256");
    const QString before = sha256->text();

    details.formatButton()->click();
    QCOMPARE(writes, QStringList{"hex"});
    QCOMPARE(details.formatButton()->text(), QStringLiteral("Format: Hex"));
    QVERIFY(!sha256->text().contains(QLatin1Char(':')));
    // Comparing pointers proves that the same label is still in place, so focus and scroll
    // position need not be lost when the format changes.
    QCOMPARE(valueOf(details, "SHA-256"), sha256);  // re-rendered, not rebuilt

    details.formatButton()->click();
    QCOMPARE(writes, (QStringList{"hex", "colon"}));
    QCOMPARE(stored, QStringLiteral("colon"));
    QCOMPARE(details.formatButton()->text(), QStringLiteral("Format: AA:BB"));
    // Two clicks must give exactly the first text again, breaks included.
    QCOMPARE(sha256->text(), before);

    // Without a source the panel keeps the choice itself.
    CertDetails standalone;
    // A second panel may show the same bundle; its format is its own, and starts as colon.
    standalone.showCertificate(&bundle, 0);
    QCOMPARE(standalone.fingerprintFormat(), QStringLiteral("colon"));
    standalone.formatButton()->click();
    QCOMPARE(standalone.fingerprintFormat(), QStringLiteral("hex"));
    QCOMPARE(standalone.formatButton()->text(), QStringLiteral("Format: Hex"));
}

void CertDetailsTest::dragDistance_data() {
    QTest::addColumn<int>("dx");
    QTest::addColumn<int>("dy");
    QTest::addColumn<bool>("copies");
    // Taken from the application instead of a fixed number, as the platform sets it. With a
    // distance of 10, the rows move by 0, 10, 5 + 5 = 10, 6 + 5 = 11 and 32 in all.
    const int d = QApplication::startDragDistance();
    QTest::newRow("still") << 0 << 0 << true;
    QTest::newRow("exactly the drag distance") << d << 0 << true;
    // The second part is d - d / 2 and not d / 2, so that the sum is exactly d for an odd distance
    // too.
    QTest::newRow("diagonal within, by Manhattan length") << d / 2 << d - d / 2 << true;
    QTest::newRow("diagonal one past") << d / 2 + 1 << d - d / 2 << false;
    QTest::newRow("a drag") << d + 20 << 2 << false;
}

void CertDetailsTest::dragDistance() {
    QFETCH(int, dx);
    QFETCH(int, dy);
    QFETCH(bool, copies);
    Shown s;
    s.bundle.certificates = {fullEntry()};
    s.details.showCertificate(&s.bundle, 0);
    QVERIFY(QTest::qWaitForWindowExposed(&s.details, testsupport::kEventTimeoutMs));
    CopyValueLabel* subject = valueOf(s.details, "Subject");
    // A known text, so that a missing copy can be told from a copy of the same value by an earlier
    // test.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QSignalSpy copied(&s.details, &CertDetails::copied);
    const QPoint start(5, 4);
    // Press, move and release go to the same label. The distance between press and release decides
    // whether this is a click, and one equal to the drag distance still is.
    QTest::mousePress(subject, Qt::LeftButton, {}, start);
    QTest::mouseMove(subject, start + QPoint(dx, dy));
    QTest::mouseRelease(subject, Qt::LeftButton, {}, start + QPoint(dx, dy));
    QCOMPARE(copied.count(), copies ? 1 : 0);
    QCOMPARE(QGuiApplication::clipboard()->text(),
             copies ? s.bundle.certificates[0].subject : QStringLiteral("before"));

    // A press on one value and a release on another copies nothing.
    copied.clear();
    // Both points have the same position within their own label, so comparing local positions
    // alone would wrongly take this as a click.
    QTest::mousePress(subject, Qt::LeftButton, {}, start);
    QTest::mouseRelease(valueOf(s.details, "Issuer"), Qt::LeftButton, {}, start);
    QCOMPARE(copied.count(), 0);
}

void CertDetailsTest::extensionsBlock() {
    Shown s;
    s.bundle.certificates = {fullEntry()};
    s.details.showCertificate(&s.bundle, 0);
    QVERIFY(QTest::qWaitForWindowExposed(&s.details, testsupport::kEventTimeoutMs));
    QPushButton* button = s.details.extensionButton();
    CopyValueLabel* label = s.details.extensionLabel();
    QVERIFY(button && label);
    QCOMPARE(button->text(), QStringLiteral("Show 3 extension IDs"));
    QCOMPARE(button->toolTip(), QStringLiteral("Show the DER extension identifiers"));
    // The list starts closed. isHidden looks at the widget's own state, so it does not depend on
    // whether its parents are visible.
    QVERIFY(label->isHidden());
    // One identifier on each line in the certificate's order, with the mark only after the
    // critical one.
    QCOMPARE(label->text(),
             QStringLiteral("2.5.29.15  \u00B7 critical\n2.5.29.17\n1.3.6.1.5.5.7.1.1"));
    // Unlike the rows, this label takes no hover events and offers no context menu of its own.
    QVERIFY(!label->testAttribute(Qt::WA_Hover));
    QCOMPARE(label->contextMenuPolicy(), Qt::NoContextMenu);

    button->click();
    QVERIFY(label->isVisible());
    QCOMPARE(button->text(), QStringLiteral("Hide 3 extension IDs"));
    QSignalSpy copied(&s.details, &CertDetails::copied);
    // The text is short enough to need no break characters, so what is copied equals text().
    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(6, 4));
    QCOMPARE(QGuiApplication::clipboard()->text(), label->text());
    QCOMPARE(copied.count(), 1);
    QCOMPARE(copied.first().first().toString(), QStringLiteral("Copied"));

    button->click();
    QVERIFY(label->isHidden());
    QCOMPARE(button->text(), QStringLiteral("Show 3 extension IDs"));

    s.bundle.certificates[0].extensions.clear();
    // A new panel is needed: showing the same index again on the first one would not rebuild it,
    // and the removed extensions would still be listed.
    CertDetails without;
    without.showCertificate(&s.bundle, 0);
    QVERIFY(!captions(without).contains(QStringLiteral("Extensions")));
    QVERIFY(!without.extensionButton());

    // One extension reads in the singular.
    s.bundle.certificates[0].extensions = {{QStringLiteral("2.5.29.19"), true}};
    CertDetails single;
    single.showCertificate(&s.bundle, 0);
    QCOMPARE(single.extensionButton()->text(), QStringLiteral("Show 1 extension ID"));
    single.extensionButton()->click();
    QCOMPARE(single.extensionButton()->text(), QStringLiteral("Hide 1 extension ID"));
}

void CertDetailsTest::copyAsPem() {
    using testsupport::KeyKind;
    using testsupport::TestKey;
    CertBundle bundle;
    bundle.certificates = {fullEntry()};
    // The shared entry has no der, so a real certificate is generated here; its other fields need
    // not agree with the rows shown.
    bundle.certificates[0].der =
        testsupport::selfSigned(testsupport::leafSpec(QStringLiteral("pem.example")),
                                TestKey::cached(KeyKind::EcP256))
            .der();
    CertDetails details;
    details.showCertificate(&bundle, 0);
    QSignalSpy copied(&details, &CertDetails::copied);
    details.pemButton()->click();
    QCOMPARE(copied.count(), 1);
    QCOMPARE(copied.first().first().toString(), QStringLiteral("Copied as PEM"));
    QCOMPARE(QGuiApplication::clipboard()->text(), certificatePem(bundle.certificates[0]));
    QVERIFY(QGuiApplication::clipboard()->text().startsWith(
        QStringLiteral("-----BEGIN CERTIFICATE-----\n")));

    // Nothing to encode: no clipboard change, no message.
    bundle.certificates[0].der.clear();
    QGuiApplication::clipboard()->setText(QStringLiteral("unchanged"));
    details.pemButton()->click();
    // Still 1 from the first click: the failed copy sends no signal.
    QCOMPARE(copied.count(), 1);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("unchanged"));
}

void CertDetailsTest::keyRows() {
    Shown s;
    // Has each optional part of a key that can be read: size, curve and the container flag, which
    // adds the Storage row.
    KeyEntry bound;
    bound.label = QStringLiteral("EC PRIVATE KEY");
    bound.algorithm = QStringLiteral("EC");
    bound.keyBits = 256;
    bound.curveOid = "1.2.840.10045.3.1.7";
    // Recognisable bytes that the search through all labels below would find if the body were
    // shown anywhere.
    bound.der = QByteArray("secret key bytes");
    bound.containerBound = true;
    bound.match = KeyMatch::Matches;
    bound.matchedIndex = 0;
    // Neither algorithm nor size nor curve is set, so those rows fall away or use general wording,
    // and the Format row takes the place of Storage.
    KeyEntry odd;
    odd.label = QStringLiteral("PRIVATE KEY");
    odd.encrypted = true;
    odd.formatUnsupported = true;
    s.bundle.keys = {bound, odd};

    s.details.showKey(&s.bundle, 0);
    QCOMPARE(captions(s.details), (QStringList{"Block type", "Algorithm", "Key size", "Curve",
                                               "Match status", "Encrypted", "Storage"}));
    QCOMPARE(s.details.separatorCount(), 2);
    QCOMPARE(valueOf(s.details, "Algorithm")->text(), QStringLiteral("EC 256"));
    QCOMPARE(valueOf(s.details, "Key size")->text(), QStringLiteral("256 bits"));
    QCOMPARE(valueOf(s.details, "Curve")->displayText(), QStringLiteral("1.2.840.10045.3.1.7"));
    QCOMPARE(valueOf(s.details, "Match status")->text(), QStringLiteral("Key matches certificate"));
    QCOMPARE(valueOf(s.details, "Encrypted")->text(), QStringLiteral("No"));
    QCOMPARE(valueOf(s.details, "Storage")->text(), QStringLiteral("Container-bound"));
    QVERIFY(!s.details.pemButton());
    QVERIFY(!s.details.formatButton());
    // The key body appears nowhere.
    for (QLabel* label : s.details.findChildren<QLabel*>()) {
        QVERIFY(!label->text().contains(QStringLiteral("secret")));
    }

    QSignalSpy reveal(&s.details, &CertDetails::revealKeyRequested);
    QVERIFY(s.details.revealButton());
    QCOMPARE(s.details.revealButton()->text(), QStringLiteral("Reveal in Text Viewer"));
    QCOMPARE(s.details.revealButton()->toolTip(),
             QStringLiteral("Leave this viewer and show the private key as text"));
    // The panel only asks for the key to be revealed; it shows nothing itself.
    s.details.revealButton()->click();
    QCOMPARE(reveal.count(), 1);

    s.details.showKey(&s.bundle, 1);
    QCOMPARE(captions(s.details),
             (QStringList{"Block type", "Algorithm", "Match status", "Encrypted", "Format"}));
    // With no algorithm known, a general wording is used instead of an empty row.
    QCOMPARE(valueOf(s.details, "Algorithm")->text(), QStringLiteral("Private key"));
    QCOMPARE(valueOf(s.details, "Match status")->text(),
             QStringLiteral("Private key format not supported"));
    QCOMPARE(valueOf(s.details, "Encrypted")->text(), QStringLiteral("Yes"));
    QCOMPARE(valueOf(s.details, "Format")->text(), QStringLiteral("Unsupported"));
    // Going to a key resets the certificate index, so the two never point at entries at the same
    // time.
    QCOMPARE(s.details.keyIndex(), 1);
    QCOMPARE(s.details.certificateIndex(), -1);
}

void CertDetailsTest::rebuildsOnlyOnChange() {
    CertBundle bundle;
    bundle.certificates = {fullEntry(), fullEntry()};
    bundle.certificates[1].index = 1;
    bundle.certificates[1].subject = QStringLiteral("CN=second");
    KeyEntry key;
    key.label = QStringLiteral("PRIVATE KEY");
    bundle.keys = {key};
    CertDetails details;
    details.showCertificate(&bundle, 0);
    // A rebuild sets every row's text again; a mark left in one shows whether it ran.
    const QString mark = QStringLiteral("not rebuilt");
    // Written behind the panel's back, straight into the label. Showing the same entry again must
    // leave it alone, and any rebuild overwrites it.
    details.rows().first().second->setDisplayText(mark);

    details.showCertificate(&bundle, 0);
    QCOMPARE(details.rows().first().second->displayText(), mark);

    // Another index of the same kind has to rebuild, for the text and for the raw value that a
    // copy uses.
    details.showCertificate(&bundle, 1);
    QCOMPARE(details.rows().first().second->displayText(), QStringLiteral("CN=second"));
    QCOMPARE(details.rawValue(0), QStringLiteral("CN=second"));

    details.rows().first().second->setDisplayText(mark);
    // The index 0 was used for a certificate before; kind and index together decide whether
    // anything changed.
    details.showKey(&bundle, 0);
    QCOMPARE(details.rows().first().second->displayText(), QStringLiteral("PRIVATE KEY"));
    QCOMPARE(captions(details).first(), QStringLiteral("Block type"));
    // Certificate 1 was also the last certificate shown, but a key came between, so the rows must
    // be built again.
    details.showCertificate(&bundle, 1);
    QCOMPARE(captions(details).first(), QStringLiteral("Subject"));
}

// A rebuild takes the rows made ahead and those of the rebuild before: none is made while
// enough are kept, and a row taken again is whole, as a new one would be.
void CertDetailsTest::keptRowsAreWholeAgain() {
    CertEntry second = fullEntry();
    second.index = 1;
    second.subject = QStringLiteral("CN=second");
    // One row fewer than the full entry, so the rows after it move up and each kept row gets a
    // caption other than before.
    second.sha1.clear();
    KeyEntry key;
    key.label = QStringLiteral("PRIVATE KEY");
    key.algorithm = QStringLiteral("EC");
    key.keyBits = 256;

    Shown s;
    s.bundle.certificates = {fullEntry(), second};
    s.bundle.keys = {key};
    // Sixteen is what the full entry needs: 17 captions, of which Extensions has no value.
    s.details.prepareRows(16);
    const auto values = [&s] { return s.details.findChildren<CopyValueLabel*>().size(); };
    const qsizetype madeAhead = values();
    s.details.showCertificate(&s.bundle, 0);
    // Only the extension list is new.
    QCOMPARE(values(), madeAhead + 1);
    // Passing through a key view, which has fewer rows and other fonts, puts many rows away and
    // takes them out again for a different use.
    s.details.showKey(&s.bundle, 0);
    s.details.showCertificate(&s.bundle, 1);
    settle();

    // The yardstick: a panel that shows the second certificate as its first entry and so has no
    // past. It gets its own copy of the bundle.
    Shown fresh;
    fresh.bundle = s.bundle;
    fresh.details.showCertificate(&fresh.bundle, 1);
    settle();
    const auto rows = s.details.rows();
    const auto expected = fresh.details.rows();
    QCOMPARE(captions(s.details), captions(fresh.details));
    for (int i = 0; i < rows.size(); ++i) {
        const auto& [caption, value] = rows.at(i);
        const auto& [freshCaption, freshValue] = expected.at(i);
        // Kept rows were hidden in between, so they must have been shown again.
        QVERIFY(caption->isVisible());
        QCOMPARE(caption->font(), freshCaption->font());
        QCOMPARE(caption->palette(), freshCaption->palette());
        if (!value) {
            continue;
        }
        QVERIFY2(value->isVisible(), qPrintable(caption->text()));
        QCOMPARE(value->displayText(), freshValue->displayText());
        QCOMPARE(value->font(), freshValue->font());
        QCOMPARE(value->palette(), freshValue->palette());
        // The name for screen readers must follow the new caption and not stay that of the row's
        // former use.
        QCOMPARE(value->accessibleName(), caption->text());
        // A height left from a longer former value would show as a gap, or a shorter one would cut
        // the text.
        QCOMPARE(value->height(), freshValue->height());
        QVERIFY(!value->isHovered());
    }

    // Rows that changed their font with the view they were taken for.
    const Metrics m;
    for (const auto& [caption, font] :
         {std::pair{"Issuer", m.monoFont()}, std::pair{"Not before", m.bodyFont()}}) {
        QCOMPARE(valueOf(s.details, caption)->font().family(), font.family());
        QCOMPARE(valueOf(s.details, caption)->font().pixelSize(), font.pixelSize());
    }

    // Tab goes from value to value in row order.
    QList<QWidget*> inRows;
    for (const auto& [caption, value] : rows) {
        if (value) {
            inRows << value;
        }
    }
    QList<QWidget*> chain;
    // The focus chain is a ring through the whole window, buttons included. The walk starts at the
    // first value, keeps only the values and ends on coming round to the start.
    QWidget* widget = inRows.first();
    do {
        if (inRows.contains(widget)) {
            chain << widget;
        }
        widget = widget->nextInFocusChain();
    } while (widget != inRows.first());
    QCOMPARE(chain, inRows);

    // A click copies the value the row shows now.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    CopyValueLabel* subject = valueOf(s.details, "Subject");
    QTest::mouseClick(subject, Qt::LeftButton, {}, QPoint(5, 4));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("CN=second"));

    // A focused value that is put away takes the focus with it: no hidden row keeps it.
    fresh.details.hide();
    s.details.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&s.details));
    // The last row may be the extensions caption, which has no value; then the one before it is
    // taken. The pair list was read earlier but is still valid, as nothing was rebuilt since.
    CopyValueLabel* last =
        rows.last().second ? rows.last().second : rows.at(rows.size() - 2).second;
    last->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY_WITH_TIMEOUT(last->hasFocus(), testsupport::kEventTimeoutMs);
    // The key view needs fewer rows than the certificate, so the last one is put away while it has
    // the focus. The label is still used afterwards, which works because such rows are kept and
    // not deleted.
    s.details.showKey(&s.bundle, 0);
    QVERIFY(!last->isVisible());
    QVERIFY(!last->hasFocus());
    // No focus at all is fine; a focused widget that cannot be seen is not, as key presses would
    // go there.
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(!focus || focus->isVisible());
}

void CertDetailsTest::noteBanner() {
    CertDetails details;
    // isVisible is true only when the parents are shown too, so the panel has to be shown first.
    details.show();
    QVERIFY(details.noteLabel()->isHidden());
    details.setNote(QStringLiteral("Inspecting certificate \u00B7 summary shows leaf"));
    QVERIFY(details.noteLabel()->isVisible());
    QCOMPARE(details.noteLabel()->text(),
             QStringLiteral("Inspecting certificate \u00B7 summary shows leaf"));
    // First in the layout, so the note stands above everything else in the panel.
    QCOMPARE(details.layout()->itemAt(0)->widget(), details.noteLabel());
    // An empty text hides the banner, so it takes no space.
    details.setNote(QString());
    QVERIFY(details.noteLabel()->isHidden());
}

void CertDetailsTest::rowsTakeTheirWrappedHeight() {
    Shown s;
    // Narrow enough that the fingerprint has to wrap, and tall enough for all the rows.
    s.details.resize(360, 1400);
    s.bundle.certificates = {fullEntry()};
    s.details.showCertificate(&s.bundle, 0);
    QVERIFY(QTest::qWaitForWindowExposed(&s.details, testsupport::kEventTimeoutMs));
    // Each value is as tall as its text needs at its width: wrapped lines get room and short
    // values are not padded to a guessed height.
    for (const QString& caption : {QStringLiteral("Subject"), QStringLiteral("Not before"),
                                   QStringLiteral("SHA-256"), QStringLiteral("Signature")}) {
        CopyValueLabel* value = valueOf(s.details, caption);
        // Heights settle only after the width is known and the layout has run again, so the
        // comparison is retried until it holds or the time is up.
        QTRY_COMPARE_WITH_TIMEOUT(value->height(), value->heightForWidth(value->width()),
                                  testsupport::kEventTimeoutMs);
    }
    // The bounds tell one line from two: a wrapped fingerprint takes at least two line heights, a
    // short signature name less than two.
    const int line = QFontMetrics(valueOf(s.details, "Signature")->font()).lineSpacing();
    QVERIFY(valueOf(s.details, "SHA-256")->height() >= 2 * line);
    QVERIFY(valueOf(s.details, "Signature")->height() < 2 * line);
}

void CertDetailsTest::hoverFill() {
    Shown s;
    s.bundle.certificates = {fullEntry()};
    s.details.showCertificate(&s.bundle, 0);
    QVERIFY(QTest::qWaitForWindowExposed(&s.details, testsupport::kEventTimeoutMs));
    CopyValueLabel* subject = valueOf(s.details, "Subject");
    CopyValueLabel* issuer = valueOf(s.details, "Issuer");
    // Sends made-up hover events straight to the label, so the result does not depend on where the
    // real pointer is. The position before the event lies outside the label.
    auto hover = [](QWidget* target, QEvent::Type type) {
        QHoverEvent event(type, QPointF(3, 3), target->mapToGlobal(QPointF(3, 3)), QPointF(-1, -1));
        QApplication::sendEvent(target, &event);
    };

    // An alpha of 0 means that nothing is painted behind the value.
    QCOMPARE(subject->hoverFill().alpha(), 0);
    hover(subject, QEvent::HoverEnter);
    QCOMPARE(subject->hoverFill(), QColor(0, 0, 0, 15));
    QCOMPARE(subject->cornerRadius(), 4.0);
    // No leave event was sent to the first label, yet its fill must go: at most one value is
    // highlighted, even if a leave event gets lost.
    hover(issuer, QEvent::HoverEnter);
    QCOMPARE(subject->hoverFill().alpha(), 0);
    QCOMPARE(issuer->hoverFill(), QColor(0, 0, 0, 15));

    // The theme keeps the fill on the hovered label only, in its own colour.
    s.details.setDarkTheme(true);
    QCOMPARE(issuer->hoverFill(), QColor(255, 255, 255, 15));
    QCOMPARE(subject->hoverFill().alpha(), 0);

    hover(issuer, QEvent::HoverLeave);
    QCOMPARE(issuer->hoverFill().alpha(), 0);
}

void CertDetailsTest::metricsAndTheme() {
    CertBundle bundle;
    bundle.certificates = {fullEntry()};
    CertDetails details;
    details.showCertificate(&bundle, 0);
    // Scale and theme are set after the rows exist, so this checks that existing rows are restyled
    // and not only new ones.
    details.setMetrics(Metrics{1.5});
    details.setDarkTheme(true);

    CopyValueLabel* serial = valueOf(details, "Serial");
    CopyValueLabel* signature = valueOf(details, "Signature");
    // Monospaced values and captions use 17 pixels at this factor, proportional values 18; the
    // difference is intended and must survive scaling.
    QCOMPARE(serial->font().pixelSize(), 17);
    QCOMPARE(serial->font().family(), QStringLiteral("Consolas"));
    QCOMPARE(signature->font().pixelSize(), 18);
    QCOMPARE(signature->font().family(), QStringLiteral("Segoe UI"));
    QCOMPARE(serial->contentsMargins(), QMargins(6, 0, 6, 0));
    QCOMPARE(details.rows().first().first->font().pixelSize(), 17);
    QCOMPARE(details.pemButton()->font().pixelSize(), 17);
    QCOMPARE(details.noteLabel()->contentsMargins(), QMargins(0, 6, 0, 6));

    QCOMPARE(signature->palette().color(QPalette::Window), QColor("#1E1E1E"));
    QCOMPARE(signature->palette().color(QPalette::WindowText), QColor("#EEEEEE"));
    QCOMPARE(details.rows().first().first->palette().color(QPalette::WindowText),
             QColor("#BDBDBD"));
    QCOMPARE(details.pemButton()->palette().color(QPalette::ButtonText), QColor("#028CD7"));
    QCOMPARE(details.noteLabel()->palette().color(QPalette::WindowText), QColor("#BDBDBD"));
    QCOMPARE(details.scrollArea()->verticalScrollBar()->property("is_readonly"), QVariant(true));
    // There is no sideways scrolling, so whatever does not wrap into the width would be cut off.
    // The width tests below rely on this.
    QCOMPARE(details.scrollArea()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    // Rows built later take the stored theme and scale, whether they are made new (a panel
    // themed before it shows anything) or taken again (one that showed a certificate before).
    const auto everyRowIsDark = [](const CertDetails& panel) {
        // A failing QCOMPARE returns from the lambda only, not from the test; the failure is still
        // recorded.
        for (const auto& [caption, value] : panel.rows()) {
            QCOMPARE(caption->palette().color(QPalette::WindowText), QColor("#BDBDBD"));
            if (value) {
                QCOMPARE(value->palette().color(QPalette::Window), QColor("#1E1E1E"));
                QCOMPARE(value->palette().color(QPalette::WindowText), QColor("#EEEEEE"));
            }
        }
    };
    // Both entries hold the same data. Showing position 1 is what makes the panel build its rows
    // again.
    bundle.certificates.append(fullEntry());
    details.showCertificate(&bundle, 1);
    QCOMPARE(valueOf(details, "Signature")->font().pixelSize(), 18);
    everyRowIsDark(details);
    CertDetails themedFirst;
    // Here the theme comes before any row exists, so it has to be remembered and applied when the
    // rows are made.
    themedFirst.setDarkTheme(true);
    themedFirst.showCertificate(&bundle, 0);
    everyRowIsDark(themedFirst);

    // Back to light, to show that the change works both ways and leaves no dark colour behind.
    details.setDarkTheme(false);
    QCOMPARE(valueOf(details, "Signature")->palette().color(QPalette::Window), QColor("#FAFAFA"));
    QCOMPARE(details.rows().first().first->palette().color(QPalette::WindowText),
             QColor("#666666"));
}

void CertDetailsTest::cardFrameInBorderColour() {
    Shown s;
    s.bundle.certificates = {fullEntry()};
    s.details.showCertificate(&s.bundle, 0);
    QVERIFY(QTest::qWaitForWindowExposed(&s.details));
    // The frame belongs to the widget around the scroll area, so that one is drawn and examined.
    QWidget* card = s.details.scrollArea()->parentWidget();
    QVERIFY(qobject_cast<QFrame*>(card));
    // Dark comes first, since a panel starts light: each pass is then a real change of theme.
    for (bool dark : {true, false}) {
        s.details.setDarkTheme(dark);
        const QImage image = card->grab().toImage();
        const QColor border = themeColor(ThemeRole::Border, dark);
        // The middle of each of the four edges, away from the corners. Positions come from the
        // image's own size, which may differ from the widget's on a scaled display.
        QCOMPARE(image.pixelColor(0, image.height() / 2), border);
        QCOMPARE(image.pixelColor(image.width() - 1, image.height() / 2), border);
        QCOMPARE(image.pixelColor(image.width() / 2, 0), border);
        QCOMPARE(image.pixelColor(image.width() / 2, image.height() - 1), border);
    }
}

void CertDetailsTest::panelFitsItsViewportAtEveryWidth_data() {
    // The factor scales fonts, margins and the tested widths alike, so rounding is tried at
    // several sizes.
    QTest::addColumn<double>("factor");
    QTest::newRow("1x") << 1.0;
    QTest::newRow("1.5x") << 1.5;
    QTest::newRow("2x") << 2.0;
}

// From the narrowest the panel can be up to wide, no label or button reaches past the
// viewport and no label's text is wider than the label.
void CertDetailsTest::panelFitsItsViewportAtEveryWidth() {
    QFETCH(double, factor);
    const Metrics m{factor};
    CertBundle bundle;
    bundle.certificates = {longNameEntry()};
    CertDetails details;
    details.setMetrics(m);
    details.showCertificate(&bundle, 0);
    // Opens the extension list, because a hidden label is skipped by the checks below.
    details.extensionButton()->click();
    details.resize(m.px(1200), m.px(700));
    details.show();
    QVERIFY(QTest::qWaitForWindowExposed(&details));
    // The lower bound comes from the panel itself. It must stay small, as a long name could
    // otherwise force the panel wide and the loop would never try a narrow one.
    const int narrowest = details.minimumSizeHint().width();
    // The panel serves the narrow layout: it must not ask for the width the fault needed.
    QVERIFY2(narrowest <= m.px(340), qPrintable(QString::number(narrowest)));

    QWidget* viewport = details.scrollArea()->viewport();
    QWidget* content = details.scrollArea()->widget();
    int checked = 0;
    // Steps of 3 up to 600 scaled pixels, where a small change moves line breaks, and of 61 above
    // that, where little changes and the time is better saved.
    for (int width = narrowest; width <= m.px(1200); width += (width < m.px(600) ? 3 : 61)) {
        details.resize(width, m.px(700));
        settle();
        // A window does not shrink below its minimum, so this makes sure that the intended width
        // is the one measured.
        QCOMPARE(details.width(), width);
        const int right = viewport->width();
        for (QWidget* widget : content->findChildren<QWidget*>()) {
            if (!widget->isVisible() || widget->width() <= 0) {
                continue;
            }
            // The right edge in the viewport's coordinates. The point at x = width lies just past
            // the last pixel, so being equal to the viewport's width still fits.
            const int widgetRight = widget->mapTo(viewport, QPoint(widget->width(), 0)).x();
            QVERIFY2(widgetRight <= right,
                     qPrintable(QStringLiteral("%1 at width %2 ends at %3 of %4")
                                    .arg(widget->metaObject()->className())
                                    .arg(width)
                                    .arg(widgetRight)
                                    .arg(right)));
            if (auto* label = qobject_cast<QLabel*>(widget)) {
                const int available = label->contentsRect().width();
                // The label's text is laid out again here, independently of the label, at the
                // width left inside its margins. Half a pixel is allowed, as text widths are
                // fractions while widget widths are whole numbers.
                const qreal widest = widestLine(label->text(), label->font(), available);
                QVERIFY2(widest <= available + 0.5,
                         qPrintable(QStringLiteral("\"%1\" at width %2: %3 of %4")
                                        .arg(label->text().left(40))
                                        .arg(width)
                                        .arg(widest)
                                        .arg(available)));
                ++checked;
            }
        }
    }
    // Guards against a loop that passes because it found no labels to measure.
    QVERIFY(checked > 100);
}

void CertDetailsTest::keyboardReachesAndCopiesValues() {
    Shown s;
    s.bundle.certificates = {fullEntry()};
    s.details.showCertificate(&s.bundle, 0);
    // Keyboard focus is given only in an active window, so being exposed is not enough here.
    QVERIFY(QTest::qWaitForWindowActive(&s.details));
    QSignalSpy copied(&s.details, &CertDetails::copied);
    CopyValueLabel* subject = valueOf(s.details, "Subject");
    CopyValueLabel* issuer = valueOf(s.details, "Issuer");
    CopyValueLabel* serial = valueOf(s.details, "Serial");
    subject->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY_WITH_TIMEOUT(subject->hasFocus(), testsupport::kEventTimeoutMs);
    // Tab leads from one value to the next without stopping at the captions.
    QTest::keyClick(subject, Qt::Key_Tab);
    QTRY_VERIFY_WITH_TIMEOUT(issuer->hasFocus(), testsupport::kEventTimeoutMs);

    struct Press {
        CopyValueLabel* target;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString expected;
    };
    const CertEntry& c = s.bundle.certificates[0];
    // One press for each accepted key: Return, Space, the copy shortcut and Enter on the number
    // pad, which carries its own modifier and must not be refused for it. The values differ, so a
    // copy from the wrong row would be noticed.
    const Press presses[] = {
        {issuer, Qt::Key_Return, Qt::NoModifier, c.issuer},
        {serial, Qt::Key_Space, Qt::NoModifier, c.serial},
        {subject, Qt::Key_C, Qt::ControlModifier, c.subject},
        {valueOf(s.details, "Not after"), Qt::Key_Enter, Qt::KeypadModifier,
         formatDetailTime(c.notAfter)},
    };
    for (const Press& press : presses) {
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        copied.clear();
        // The event is sent to the target itself, so the focus need not be moved there first.
        QTest::keyClick(press.target, press.key, press.modifiers);
        QCOMPARE(QGuiApplication::clipboard()->text(), press.expected);
        QCOMPARE(copied.count(), 1);
        QCOMPARE(copied.first().first().toString(), QStringLiteral("Copied"));
    }

    // A fingerprint in the hex form copies as a click does, with the same message.
    s.details.formatButton()->click();
    copied.clear();
    QTest::keyClick(valueOf(s.details, "SHA-256"), Qt::Key_Return);
    // Removing the colons from a copy leaves the bundle's own value as it is.
    QCOMPARE(QGuiApplication::clipboard()->text(), QString(c.sha256).remove(QLatin1Char(':')));
    QCOMPARE(copied.first().first().toString(), QStringLiteral("Copied fingerprint (Hex)"));

    // The extension list copies whole from the keyboard too.
    s.details.extensionButton()->click();
    QTest::keyClick(s.details.extensionLabel(), Qt::Key_Space);
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QStringLiteral("2.5.29.15  \u00B7 critical\n2.5.29.17\n1.3.6.1.5.5.7.1.1"));

    // Other keys do nothing.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    copied.clear();
    QTest::keyClick(subject, Qt::Key_A);
    QCOMPARE(copied.count(), 0);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
}

void CertDetailsTest::focusedValueShowsAFrame() {
    Shown s;
    s.bundle.certificates = {fullEntry()};
    s.details.showCertificate(&s.bundle, 0);
    QVERIFY(QTest::qWaitForWindowActive(&s.details));
    CopyValueLabel* signature = valueOf(s.details, "Signature");
    // The middle of the top edge: text does not reach it, so it shows either the background or the
    // frame.
    const QPoint edge(signature->width() / 2, 0);
    const QColor before = signature->grab().toImage().pixelColor(edge);
    // The panel is light by default, and without focus this pixel has the plain background.
    QCOMPARE(before, themeColor(ThemeRole::Panel, false));
    signature->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY_WITH_TIMEOUT(signature->hasFocus(), testsupport::kEventTimeoutMs);
    QCOMPARE(signature->grab().toImage().pixelColor(edge), themeColor(ThemeRole::Accent, false));
    // Focus goes to another value instead of being cleared, as it would with Tab. The frame must
    // then vanish completely, leaving the first colour.
    valueOf(s.details, "Subject")->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY_WITH_TIMEOUT(!signature->hasFocus(), testsupport::kEventTimeoutMs);
    QCOMPARE(signature->grab().toImage().pixelColor(edge), before);
}

void CertDetailsTest::valuesAreAccessible() {
    Shown s;
    s.bundle.certificates = {fullEntry()};
    s.details.showCertificate(&s.bundle, 0);
    QVERIFY(QTest::qWaitForWindowExposed(&s.details));
    int values = 0;
    const auto rows = s.details.rows();
    for (int i = 0; i < rows.size(); ++i) {
        const auto& [caption, value] = rows.at(i);
        if (!value) {
            continue;
        }
        // Asks through Qt's accessibility layer, as a screen reader would, instead of reading the
        // widget's properties.
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(value);
        QVERIFY(face);
        QCOMPARE(face->text(QAccessible::Name), caption->text());
        // The description is the raw value, free of break characters. The row number is the same
        // in both lists, since rows without a value count too.
        QCOMPARE(face->text(QAccessible::Description), s.details.rawValue(i));
        QVERIFY(value->focusPolicy() & Qt::TabFocus);
        ++values;
    }
    // Every row but the extensions caption has a value.
    QCOMPARE(values, rows.size() - 1);
    // Keeps the test from passing on an almost empty panel.
    QVERIFY(values > 10);
}

void CertDetailsTest::hugeValuesAreBoundedButCopyWhole() {
    Shown s;
    CertEntry e = fullEntry();
    // Over half a million characters: laying out all of them would make the panel very slow.
    e.subject = QStringLiteral("CN=") + QString(510000, QLatin1Char('A'));
    s.bundle.certificates = {e};
    s.details.showCertificate(&s.bundle, 0);
    QVERIFY(QTest::qWaitForWindowExposed(&s.details));
    CopyValueLabel* subject = valueOf(s.details, "Subject");
    const QString shown = subject->displayText();
    // The ellipsis shows that the text was cut, and it counts towards the limit checked next.
    QVERIFY(shown.endsWith(QChar(0x2026)));
    QVERIFY(shown.size() <= cert::ui::kMaxValueChars);
    // A lower bound too, so that the cut does not throw away far more than it needs to.
    QVERIFY(shown.size() > cert::ui::kMaxValueChars / 2);
    // What the label lays out, with the breaks its width needs, stays within a small multiple.
    QVERIFY(subject->text().size() <= 2 * cert::ui::kMaxValueChars);
    QVERIFY(subject->accessibleDescription().size() <= cert::ui::kMaxValueChars);
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(subject, Qt::LeftButton, {}, QPoint(6, 4));
    // The copy comes from the raw value, so it holds all 510003 characters, not the shortened
    // text.
    QCOMPARE(QGuiApplication::clipboard()->text(), e.subject);
}

void CertDetailsTest::runsBreakOnlyWhereTheyDoNotFit_data() {
    QTest::addColumn<double>("factor");
    QTest::newRow("1x") << 1.0;
    QTest::newRow("1.5x") << 1.5;
    QTest::newRow("2x") << 2.0;
}

// In a wide panel no name, address or identifier that fits its line is split, and rows of as
// many lines are as tall, whether their text could break or not: monospaced lines keep one
// pitch. Narrowed, an address too long for the line is cut into pieces that fit.
void CertDetailsTest::runsBreakOnlyWhereTheyDoNotFit() {
    QFETCH(double, factor);
    const Metrics m{factor};
    CertEntry e = fullEntry();
    // Has a long address in the middle and short parts around it, so that in a narrow panel only
    // the address fails to fit a line.
    e.subject =
        QStringLiteral("C=DE, E=certificateadministrator@example.org, dnQualifier=dnQualifier0");
    e.subjectAltNames = {{QStringLiteral("DNS"), QStringLiteral("web.example")},
                         {QStringLiteral("DNS"), QStringLiteral("api.example")}};
    e.aiaUrls = {QStringLiteral("http://ocsp.example/"),
                 QStringLiteral("http://ca.example/ca.crt")};
    // Shorter than in the shared entry, so that it takes one line and can be compared in height
    // with the subject.
    e.serial = QStringLiteral("0123456789ABCDEF");
    CertBundle bundle;
    bundle.certificates = {e};
    CertDetails details;
    details.setMetrics(m);
    details.showCertificate(&bundle, 0);
    details.resize(m.px(900), m.px(900));
    details.show();
    QVERIFY(QTest::qWaitForWindowExposed(&details));
    settle();

    for (const char* caption : {"Subject", "Issuer", "Serial", "SAN", "AIA", "Subject key id"}) {
        CopyValueLabel* value = valueOf(details, caption);
        // Equal texts mean that no break character was put in.
        QCOMPARE(value->text(), value->displayText());
    }
    // Both hold two lines. Below, the subject, serial and key id hold one line each, so equal
    // heights show that the line pitch does not depend on the content.
    QCOMPARE(valueOf(details, "SAN")->height(), valueOf(details, "AIA")->height());
    QCOMPARE(valueOf(details, "Subject")->height(), valueOf(details, "Serial")->height());
    QCOMPARE(valueOf(details, "Serial")->height(), valueOf(details, "Subject key id")->height());

    // Narrow: the address no longer fits and is cut, only it; the copy is the whole value.
    details.resize(details.minimumSizeHint().width(), m.px(900));
    settle();
    CopyValueLabel* subject = valueOf(details, "Subject");
    const QString shown = subject->text();
    QVERIFY2(shown != subject->displayText(), qPrintable(shown));
    // Taking the breaks out again must give the exact subject, so nothing was lost or added by the
    // cutting.
    QCOMPARE(QString(shown).remove(QRegularExpression(QStringLiteral("[\\n\\x{200B}]"))),
             e.subject);
    // The last part fits on a line and must stay in one piece.
    QVERIFY(shown.contains(QStringLiteral("dnQualifier=dnQualifier0")));
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(subject, Qt::LeftButton, {}, QPoint(6, 4));
    QCOMPARE(QGuiApplication::clipboard()->text(), e.subject);
}

void CertDetailsTest::valueLabelAsksForCopyOnItsOwn_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("requests");
    QTest::newRow("click") << "click" << 1;
    QTest::newRow("drag past the drag distance") << "drag" << 0;
    QTest::newRow("Return") << "return" << 1;
    QTest::newRow("Space") << "space" << 1;
    QTest::newRow("Ctrl+C") << "copy" << 1;
    // The key alone would copy, but a modifier makes it another key combination, which is left
    // alone.
    QTest::newRow("Shift+Return") << "shift-return" << 0;
    QTest::newRow("a letter") << "letter" << 0;
}

// Outside any panel, the label itself turns a click or a copy key into a copy request; a drag
// selects instead, and other keys are not taken.
void CertDetailsTest::valueLabelAsksForCopyOnItsOwn() {
    QFETCH(QString, input);
    QFETCH(int, requests);
    CopyValueLabel label{Metrics{}};
    label.setDisplayText(QStringLiteral("CN=standalone value"));
    // Set by hand because there is no panel to do it. Selectable text gives a drag something to
    // do, which is why it must not copy as well.
    label.setTextInteractionFlags(Qt::TextSelectableByMouse);
    label.setFocusPolicy(Qt::StrongFocus);
    label.resize(300, 30);
    label.show();
    QVERIFY(QTest::qWaitForWindowActive(&label, testsupport::kEventTimeoutMs));
    // Key events need the focus here, and the window has to be active before it can be given.
    label.setFocus();
    QSignalSpy copy(&label, &CopyValueLabel::copyRequested);
    const QPoint start(6, 10);
    if (input == QLatin1String("click")) {
        QTest::mouseClick(&label, Qt::LeftButton, {}, start);
    } else if (input == QLatin1String("drag")) {
        QTest::mousePress(&label, Qt::LeftButton, {}, start);
        // Twenty pixels past the limit, so this is a drag whatever distance the platform uses.
        QTest::mouseMove(&label, start + QPoint(QApplication::startDragDistance() + 20, 0));
        QTest::mouseRelease(&label, Qt::LeftButton, {},
                            start + QPoint(QApplication::startDragDistance() + 20, 0));
    } else if (input == QLatin1String("return")) {
        QTest::keyClick(&label, Qt::Key_Return);
    } else if (input == QLatin1String("space")) {
        QTest::keyClick(&label, Qt::Key_Space);
    } else if (input == QLatin1String("copy")) {
        // Uses the platform's own copy shortcut instead of fixed keys.
        QTest::keySequence(&label, QKeySequence::Copy);
    } else if (input == QLatin1String("shift-return")) {
        QTest::keyClick(&label, Qt::Key_Return, Qt::ShiftModifier);
    } else {
        // The remaining input, a plain letter, must be passed over.
        QTest::keyClick(&label, Qt::Key_A);
    }
    QCOMPARE(copy.count(), requests);
}

// Widgets, fonts and the clipboard need a full application object, unlike a test that runs with a
// core application only.
QTEST_MAIN(CertDetailsTest)
#include "test_cert_details.moc"
