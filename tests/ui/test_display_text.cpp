/*
 * Checks the text helpers and the eliding label that put certificate names, values and times on
 * screen. The pure functions run from tables: a slot ending in _data fills rows, and the slot with
 * the matching name runs once for each row. The label is tested as a real shown widget, because
 * its text depends on the width it is given. Most expectations are exact strings, except where the
 * result depends on the font, and there properties of the pieces are checked instead.
 */
#include "cert/ui/display_text.h"
#include "cert/ui/elided_label.h"
#include "tests/support/event_wait.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QTest>
#include <QTimeZone>

using cert::ui::boundedText;
using cert::ui::ElidedLabel;

class DisplayTextTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test finds these private slots through the meta-object and pairs bounded_data with
    // bounded by name, so both must be renamed together.
    void bounded_data();
    void bounded();
    void elidedLabelFitsItsWidth();
    void utcOffset_data();
    void utcOffset();
    void overlongRunsOnlyBreak_data();
    void overlongRunsOnlyBreak();
};

void DisplayTextTest::bounded_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("max");
    QTest::addColumn<QString>("expected");
    const QString ellipsis(QChar(0x2026));
    const QString clef = QString::fromUtf8("\xF0\x9D\x84\x9E");  // one character, two code units
    QTest::newRow("shorter stays") << "abc" << 5 << "abc";
    QTest::newRow("exactly the bound stays") << "abcde" << 5 << "abcde";
    // The ellipsis counts towards the bound: four letters plus one mark make five code units.
    QTest::newRow("longer is cut with an ellipsis") << "abcdefgh" << 5 << "abcd" + ellipsis;
    // Four units would end on the first half of the clef, so the cut moves back to "abc" and the
    // result has four units, one below the bound.
    QTest::newRow("a surrogate pair is not split")
        << "abc" + clef + "defg" << 5 << "abc" + ellipsis;
    QTest::newRow("no bound leaves it") << "abcdefgh" << 0 << "abcdefgh";
}

void DisplayTextTest::bounded() {
    QFETCH(QString, text);
    QFETCH(int, max);
    QFETCH(QString, expected);
    const QString result = boundedText(text, max);
    QCOMPARE(result, expected);
    if (max > 0) {
        QVERIFY(result.size() <= max);
    }
}

void DisplayTextTest::elidedLabelFitsItsWidth() {
    const QString name =
        QStringLiteral("Tessaly Test | Audit Intermediate Certification Authority");
    ElidedLabel label;
    label.setFullText(name);
    // Hidden, it has no width to cut to and holds the whole name.
    QCOMPARE(label.text(), name);
    // A zero minimum lets a layout squeeze the label below the width of its text.
    QCOMPARE(label.minimumSizeHint().width(), 0);

    label.resize(120, 30);
    label.show();
    QVERIFY(QTest::qWaitForWindowExposed(&label));
    // The cut text may arrive only after further events, so the check polls instead of reading
    // once.
    QTRY_VERIFY_WITH_TIMEOUT(label.text().endsWith(QChar(0x2026)), testsupport::kEventTimeoutMs);
    QVERIFY(label.fontMetrics().horizontalAdvance(label.text()) <= label.contentsRect().width());
    // With the ellipsis chopped off, the rest must be the start of the name, so the cut is at the
    // right end.
    QVERIFY(name.startsWith(label.text().chopped(1)));
    QCOMPARE(label.toolTip(), name);
    QCOMPARE(label.accessibleName(), name);

    // Once the whole name fits, with 20 pixels to spare, the tooltip has nothing to add and must
    // go.
    label.resize(label.fontMetrics().horizontalAdvance(name) + 20, 30);
    QTRY_COMPARE_WITH_TIMEOUT(label.text(), name, testsupport::kEventTimeoutMs);
    QVERIFY(label.toolTip().isEmpty());

    // A name far longer than any line is bounded before it is elided.
    label.setFullText(QString(100000, QLatin1Char('A')));
    QCOMPARE(label.fullText().size(), cert::ui::kMaxLineChars);
}

void DisplayTextTest::overlongRunsOnlyBreak_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("columns");  // the line's width in characters of a monospaced font
    QTest::addColumn<QString>("expected");
    const QString clef = QString::fromUtf8("\xF0\x9D\x84\x9E");
    // The longest run, the E= part with its comma, has 39 characters and fits 40 columns, although
    // the whole text has 70.
    QTest::newRow("a run that fits the line stays whole, however long the line")
        << "C=DE, E=certificateadministrator@example.org, dnQualifier=dnQualifier0" << 40
        << "C=DE, E=certificateadministrator@example.org, dnQualifier=dnQualifier0";
    QTest::newRow("a run longer than the line is cut where it runs out")
        << "ABCDEFGHIJKLMNOPQRSTUVWXYZ" << 10 << "ABCDEFGHIJ|KLMNOPQRST|UVWXYZ";
    // Ten characters would reach "36:5A:58:6", so the piece falls back to the last colon and has
    // nine.
    QTest::newRow("a piece ends after punctuation where one fits")
        << "36:5A:58:67:7E:EC:67:11" << 10 << "36:5A:58:|67:7E:EC:|67:11";
    // The run starting at CN= breaks after the equals sign, then its 26 letters split into 12, 12
    // and 2.
    QTest::newRow("only the overlong run of a spaced line")
        << "O=Org, CN=ABCDEFGHIJKLMNOPQRSTUVWXYZ" << 12
        << "O=Org, CN=|ABCDEFGHIJKL|MNOPQRSTUVWX|YZ";
    QTest::newRow("lines apart, empty lines kept")
        << "ABCDEFGHIJKL\n\nshort\nMNOPQRSTUVWX" << 8 << "ABCDEFGH|IJKL\n\nshort\nMNOPQRST|UVWX";
    // Expected empty: the pieces are checked, not spelled out (the glyph's width is the font's).
    QTest::newRow("a surrogate pair is never split") << "ABCDEFG" + clef.repeated(12) << 8 << "";
    QTest::newRow("no width leaves it") << "ABCDEFGHIJ" << 0 << "ABCDEFGHIJ";
}

// A word-wrapped value breaks a run of characters only where the line cannot hold it, into
// pieces that each fit; everything that fits is left to the line breaker.
void DisplayTextTest::overlongRunsOnlyBreak() {
    QFETCH(QString, text);
    QFETCH(int, columns);
    QFETCH(QString, expected);
    const QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const QFontMetricsF metrics(font);
    const qreal column = metrics.horizontalAdvance(QLatin1Char('W'));
    // Half a column to spare, so the width holds exactly that many characters.
    const int width = columns > 0 ? int(column * columns + column / 2) : 0;
    const QString broken = cert::ui::breakOverlongRuns(text, metrics, width, QLatin1Char('|'));
    if (!expected.isEmpty()) {
        QCOMPARE(broken, expected);
        return;
    }
    QVERIFY(broken.contains(QLatin1Char('|')));
    // Taking the separators out must give back the input, so breaking only inserts and never drops
    // or reorders.
    QCOMPARE(QString(broken).remove(QLatin1Char('|')), text);
    for (const QString& piece : broken.split(QLatin1Char('|'))) {
        QVERIFY(!piece.front().isLowSurrogate() && !piece.back().isHighSurrogate());
        QVERIFY(metrics.horizontalAdvance(piece) <= width);
    }
}

void DisplayTextTest::utcOffset_data() {
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0 << "UTC+00:00";
    QTest::newRow("half hour ahead") << 19800 << "UTC+05:30";
    // The sign covers the whole offset: -12600 seconds is minus 3 hours 30 minutes, not -4 hours
    // plus 30.
    QTest::newRow("behind") << -12600 << "UTC-03:30";
    QTest::newRow("quarter hour") << 20700 << "UTC+05:45";
    QTest::newRow("far behind") << -36000 << "UTC-10:00";
}

void DisplayTextTest::utcOffset() {
    QFETCH(int, seconds);
    QFETCH(QString, text);
    // A fixed-offset zone keeps the result independent of the machine's own time zone and of
    // daylight saving.
    const QDateTime local(QDate(2025, 3, 1), QTime(10, 0), QTimeZone(seconds));
    QCOMPARE(cert::ui::utcOffsetText(local), text);
}

QTEST_MAIN(DisplayTextTest)
#include "test_display_text.moc"
