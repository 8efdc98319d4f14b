#include "cert/ui/display_text.h"
#include "cert/ui/elided_label.h"
#include "tests/support/event_wait.h"

#include <QFontMetrics>
#include <QTest>

using cert::ui::boundedText;
using cert::ui::ElidedLabel;

class DisplayTextTest : public QObject {
    Q_OBJECT
private slots:
    void bounded_data();
    void bounded();
    void elidedLabelFitsItsWidth();
};

void DisplayTextTest::bounded_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("max");
    QTest::addColumn<QString>("expected");
    const QString ellipsis(QChar(0x2026));
    const QString clef = QString::fromUtf8("\xF0\x9D\x84\x9E");  // one character, two code units
    QTest::newRow("shorter stays") << "abc" << 5 << "abc";
    QTest::newRow("exactly the bound stays") << "abcde" << 5 << "abcde";
    QTest::newRow("longer is cut with an ellipsis") << "abcdefgh" << 5 << "abcd" + ellipsis;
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
    QCOMPARE(label.minimumSizeHint().width(), 0);

    label.resize(120, 30);
    label.show();
    QVERIFY(QTest::qWaitForWindowExposed(&label));
    QTRY_VERIFY_WITH_TIMEOUT(label.text().endsWith(QChar(0x2026)), testsupport::kEventTimeoutMs);
    QVERIFY(label.fontMetrics().horizontalAdvance(label.text()) <= label.contentsRect().width());
    QVERIFY(name.startsWith(label.text().chopped(1)));
    QCOMPARE(label.toolTip(), name);
    QCOMPARE(label.accessibleName(), name);

    label.resize(label.fontMetrics().horizontalAdvance(name) + 20, 30);
    QTRY_COMPARE_WITH_TIMEOUT(label.text(), name, testsupport::kEventTimeoutMs);
    QVERIFY(label.toolTip().isEmpty());

    // A name far longer than any line is bounded before it is elided.
    label.setFullText(QString(100000, QLatin1Char('A')));
    QCOMPARE(label.fullText().size(), cert::ui::kMaxLineChars);
}

QTEST_MAIN(DisplayTextTest)
#include "test_display_text.moc"
