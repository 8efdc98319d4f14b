/*
 * Checks the panel that stands in when there is no certificate content to show: a title, a detail
 * line and up to three action buttons. Each test builds its own panel, so no state passes between
 * them. Content and the set of offered actions go in through showContent, and the tests read back
 * the child widgets, the emitted signals or the palettes. The panel is a top-level widget here, so
 * showContent alone must make it visible.
 */
#include "cert/ui/empty_state.h"
#include "tests/support/event_wait.h"

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using cert::ui::EmptyState;
using cert::ui::EmptyStateActions;

class EmptyStateTest : public QObject {
    Q_OBJECT
private slots:
    void showContent_data();
    void showContent();
    void onlyRevealIsCentred();
    void eachButtonEmitsItsOwnSignal();
    void clearHidesAndShowContentShowsAgain();
    void themeRoles();
};

void EmptyStateTest::showContent_data() {
    QTest::addColumn<bool>("view");
    QTest::addColumn<bool>("properties");
    QTest::addColumn<bool>("reveal");
    // With no action offered the whole button row must disappear, not just its buttons.
    QTest::newRow("none") << false << false << false;
    QTest::newRow("view and properties") << true << true << false;
    QTest::newRow("reveal only") << false << false << true;
    QTest::newRow("all") << true << true << true;
}

void EmptyStateTest::showContent() {
    QFETCH(bool, view);
    QFETCH(bool, properties);
    QFETCH(bool, reveal);
    EmptyState state;
    // An explicit hide first proves that showContent itself brings the panel back.
    state.hide();
    state.showContent(QStringLiteral("No certificate content"),
                      QStringLiteral("This file is empty"),
                      EmptyStateActions{view, properties, reveal});
    QVERIFY(state.isVisible());
    QCOMPARE(state.titleLabel()->text(), QStringLiteral("No certificate content"));
    QCOMPARE(state.detailLabel()->text(), QStringLiteral("This file is empty"));
    // A child counts as visible only while its parents are, so these checks mean something only
    // after the panel is shown.
    QCOMPARE(state.viewButton()->isVisible(), view);
    QCOMPARE(state.propertiesButton()->isVisible(), properties);
    QCOMPARE(state.revealButton()->isVisible(), reveal);
    QCOMPARE(state.buttonRow()->isVisible(), view || properties || reveal);
    // Plain text keeps markup characters in a title from being rendered as rich text.
    QCOMPARE(state.titleLabel()->textFormat(), Qt::PlainText);
    QVERIFY(state.titleLabel()->wordWrap());
}

void EmptyStateTest::onlyRevealIsCentred() {
    EmptyState state;
    state.resize(500, 300);
    state.showContent(QStringLiteral("This file contains a private key"), QString(),
                      EmptyStateActions{false, false, true});
    // Button positions are settled by the layout, so geometry is read only after the window is
    // exposed.
    QVERIFY(QTest::qWaitForWindowExposed(&state, testsupport::kEventTimeoutMs));
    QCOMPARE(state.revealButton()->text(), QStringLiteral("Reveal in Text Viewer"));
    const int centre = state.revealButton()->geometry().center().x();
    // Integer rounding needs the one-pixel tolerance: a 100-pixel button centred in a 500-pixel
    // row spans 200 to 299, its centre comes out as 249, and half the row is 250.
    QVERIFY2(qAbs(centre - state.buttonRow()->width() / 2) <= 1,
             qPrintable(QString::number(centre)));
}

void EmptyStateTest::eachButtonEmitsItsOwnSignal() {
    EmptyState state;
    state.showContent(QStringLiteral("t"), QStringLiteral("d"),
                      EmptyStateActions{true, true, true});
    // The spies are attached after showContent, so they count only what the clicks emit.
    QSignalSpy view(&state, &EmptyState::viewAsTextRequested);
    QSignalSpy properties(&state, &EmptyState::propertiesRequested);
    QSignalSpy reveal(&state, &EmptyState::revealKeyRequested);

    QTest::mouseClick(state.propertiesButton(), Qt::LeftButton);
    QCOMPARE(properties.count(), 1);
    QCOMPARE(view.count() + reveal.count(), 0);
    QTest::mouseClick(state.viewButton(), Qt::LeftButton);
    QCOMPARE(view.count(), 1);
    QTest::mouseClick(state.revealButton(), Qt::LeftButton);
    QCOMPARE(reveal.count(), 1);
    // Counts add up over the test, so a value still at 1 shows that the later clicks did not emit
    // this signal again.
    QCOMPARE(properties.count(), 1);
    QCOMPARE(view.count(), 1);
}

void EmptyStateTest::clearHidesAndShowContentShowsAgain() {
    EmptyState state;
    state.showContent(QStringLiteral("t"), QStringLiteral("d"),
                      EmptyStateActions{true, false, false});
    state.clear();
    // isHidden reads the panel's own hidden flag, so it tells an explicit hide from a panel that
    // merely is not on screen.
    QVERIFY(state.isHidden());
    QVERIFY(state.titleLabel()->text().isEmpty());
    QVERIFY(state.detailLabel()->text().isEmpty());
    // The second call offers no action, so the view button's row from the first call must not
    // linger.
    state.showContent(QStringLiteral("again"), QString(), EmptyStateActions{});
    QVERIFY(state.isVisible());
    QCOMPARE(state.titleLabel()->text(), QStringLiteral("again"));
    QVERIFY(!state.buttonRow()->isVisible());
}

void EmptyStateTest::themeRoles() {
    EmptyState state;
    // The panel is never shown here; fonts, spacing and palettes can be read without it. The scale
    // must reach both labels and the layout, not only the panel.
    state.setMetrics(cert::ui::Metrics{2.0});
    QCOMPARE(state.titleLabel()->font().pixelSize(), 24);
    QCOMPARE(state.detailLabel()->font().pixelSize(), 22);
    QCOMPARE(state.layout()->spacing(), 16);

    // Kept as a copy before the theme changes, to compare with after the round trip.
    const QPalette lightDetail = state.detailLabel()->palette();
    state.setDarkTheme(true);
    QCOMPARE(state.palette().color(QPalette::Window), QColor("#121212"));
    QCOMPARE(state.titleLabel()->palette().color(QPalette::WindowText), QColor("#EEEEEE"));
    QCOMPARE(state.detailLabel()->palette().color(QPalette::WindowText), QColor("#BDBDBD"));
    // View and reveal share the accent colour, while properties takes the quieter colour of the
    // detail text.
    QCOMPARE(state.viewButton()->palette().color(QPalette::ButtonText), QColor("#028CD7"));
    QCOMPARE(state.revealButton()->palette().color(QPalette::ButtonText), QColor("#028CD7"));
    QCOMPARE(state.propertiesButton()->palette().color(QPalette::ButtonText), QColor("#BDBDBD"));
    state.setDarkTheme(false);
    QCOMPARE(state.detailLabel()->palette().color(QPalette::WindowText), QColor("#666666"));
    // Going dark and back must restore the label's background role too, not only its text colour.
    QCOMPARE(state.detailLabel()->palette().color(QPalette::Window),
             lightDetail.color(QPalette::Window));
}

QTEST_MAIN(EmptyStateTest)
#include "test_empty_state.moc"
