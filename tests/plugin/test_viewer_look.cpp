#include "tests/plugin/viewer_harness.h"

#include "cert/ui/theme.h"
#include "plugin/viewer_pages.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

namespace {

using cert::ui::ThemeRole;

QColor role(const QWidget* widget, QPalette::ColorRole colorRole) {
    return widget->palette().color(QPalette::Active, colorRole);
}

int scaled(double n, double scale) {
    return static_cast<int>(std::lround(n * scale));
}

// The page stack made ahead for the next viewer: until one takes it, a window of its own.
QStackedWidget* pagesMadeAhead() {
    prepareSparePages();
    QStackedWidget* found = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* stack = qobject_cast<QStackedWidget*>(widget))
            found = stack;
    }
    return found;
}

}  // namespace

// The host may set theme and display factor before and after initViewer; initViewer takes
// both from the options, later calls restyle the viewer and every widget it owns.
class ViewerLookTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        emptyFile = dir.filePath(QStringLiteral("empty.pem"));
        QFile file(emptyFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    void theme_data() {
        QTest::addColumn<int>("optionsTheme");
        QTest::addColumn<int>("before");  // -1: no call
        QTest::addColumn<int>("after");   // -1: no call
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("ahead");  // the viewer takes pages made ahead in the light theme

        for (const bool ahead : {false, true}) {
            const auto row = [ahead](const char* name) -> QTestData& {
                return QTest::addRow("%s%s", name, ahead ? ", pages made ahead" : "");
            };
            row("options dark") << 1 << -1 << -1 << true << ahead;
            row("options light") << 0 << -1 << -1 << false << ahead;
            row("a call before init yields to the options") << 0 << 1 << -1 << false << ahead;
            row("dark after init") << 0 << -1 << 1 << true << ahead;
            row("light after init") << 1 << -1 << 0 << false << ahead;
            row("2 is light") << 1 << -1 << 2 << false << ahead;
        }
    }

    void theme() {
        QFETCH(int, optionsTheme);
        QFETCH(int, before);
        QFETCH(int, after);
        QFETCH(bool, dark);
        QFETCH(bool, ahead);

        const QPointer<QStackedWidget> spare = ahead ? pagesMadeAhead() : nullptr;
        ViewerHarness harness;
        harness.options.theme = optionsTheme;
        if (before >= 0) {
            harness.viewer->setTheme(before);
            QCOMPARE(Access::dark(harness.viewer), before == 1);
            QCOMPARE(role(harness.viewer, QPalette::Window),
                     cert::ui::themeColor(ThemeRole::Window, before == 1));
        }
        harness.open(emptyFile);
        if (ahead)
            QCOMPARE(Access::stack(harness.viewer), spare.data());
        if (after >= 0)
            harness.viewer->setTheme(after);
        QCOMPARE(Access::dark(harness.viewer), dark);

        const Tessaly* v = harness.viewer;
        const QColor selection = cert::ui::themeColor(ThemeRole::Selection, dark);
        const QColor accent = cert::ui::themeColor(ThemeRole::Accent, dark);
        QCOMPARE(role(v, QPalette::Window), cert::ui::themeColor(ThemeRole::Window, dark));
        QCOMPARE(role(v, QPalette::WindowText), cert::ui::themeColor(ThemeRole::Text, dark));
        QCOMPARE(role(v, QPalette::Base), cert::ui::themeColor(ThemeRole::Surface, dark));
        QCOMPARE(role(v, QPalette::Button), cert::ui::themeColor(ThemeRole::Surface, dark));
        QCOMPARE(role(v, QPalette::Highlight), selection);
        QVERIFY(v->autoFillBackground());
        QCOMPARE(role(Access::statusLabel(v), QPalette::WindowText),
                 cert::ui::themeColor(ThemeRole::Muted, dark));
        QCOMPARE(role(Access::headerLabel(v), QPalette::WindowText),
                 cert::ui::themeColor(ThemeRole::Muted, dark));
        QCOMPARE(role(Access::backButton(v), QPalette::ButtonText), accent);
        // The Text button reads on the host's bar, whatever colour the host gave it.
        const QColor bar = Access::textButton(v)->parentWidget()->palette().color(QPalette::Window);
        const QColor textAccent = role(Access::textButton(v), QPalette::ButtonText);
        QCOMPARE(textAccent, cert::ui::accentOn(bar, dark));
        QVERIFY(cert::ui::contrastRatio(textAccent, bar) >= cert::ui::kTextContrast);
        // The owned widgets were restyled too.
        QCOMPARE(role(Access::emptyState(v), QPalette::Window),
                 cert::ui::themeColor(ThemeRole::Window, dark));
        QCOMPARE(role(Access::passphraseBar(v)->passwordField(), QPalette::Base),
                 cert::ui::themeColor(ThemeRole::Surface, dark));
    }

    void displayFactor_data() {
        QTest::addColumn<double>("optionsFactor");
        QTest::addColumn<double>("before");  // 0: no call
        QTest::addColumn<bool>("callAfter");
        QTest::addColumn<double>("after");
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("ahead");  // the viewer takes pages made ahead at scale 1

        QTest::newRow("options 1.5, pages made ahead") << 1.5 << 0.0 << false << 0.0 << 1.5 << true;
        QTest::newRow("1.25 after init, pages made ahead")
            << 1.0 << 0.0 << true << 1.25 << 1.25 << true;
        QTest::newRow("options 1.5") << 1.5 << 0.0 << false << 0.0 << 1.5 << false;
        QTest::newRow("a call before init yields to the options")
            << 1.0 << 2.0 << false << 0.0 << 1.0 << false;
        QTest::newRow("1.25 after init") << 1.0 << 0.0 << true << 1.25 << 1.25 << false;
        QTest::newRow("zero after init acts as 1") << 1.5 << 0.0 << true << 0.0 << 1.0 << false;
        QTest::newRow("-2 after init acts as 1") << 1.5 << 0.0 << true << -2.0 << 1.0 << false;
        // Factors no screen has: not finite or not above 0 act as 1, the rest is held within
        // 1/16 and 8.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("options 0 acts as 1") << 0.0 << 0.0 << false << 0.0 << 1.0 << false;
        QTest::newRow("options -1 acts as 1") << -1.0 << 0.0 << false << 0.0 << 1.0 << false;
        QTest::newRow("options NaN acts as 1") << nan << 0.0 << false << 0.0 << 1.0 << false;
        QTest::newRow("options infinite acts as 1") << inf << 0.0 << false << 0.0 << 1.0 << false;
        QTest::newRow("options 100 held at 8") << 100.0 << 0.0 << false << 0.0 << 8.0 << false;
        QTest::newRow("options 1e-9 held at 1/16")
            << 1e-9 << 0.0 << false << 0.0 << 0.0625 << false;
        QTest::newRow("NaN after init acts as 1") << 1.5 << 0.0 << true << nan << 1.0 << false;
        QTest::newRow("-infinite after init acts as 1")
            << 1.5 << 0.0 << true << -inf << 1.0 << false;
        QTest::newRow("infinite after init acts as 1") << 1.5 << 0.0 << true << inf << 1.0 << false;
        QTest::newRow("100 after init held at 8") << 1.0 << 0.0 << true << 100.0 << 8.0 << false;
    }

    void displayFactor() {
        QFETCH(double, optionsFactor);
        QFETCH(double, before);
        QFETCH(bool, callAfter);
        QFETCH(double, after);
        QFETCH(double, scale);
        QFETCH(bool, ahead);

        const QPointer<QStackedWidget> spare = ahead ? pagesMadeAhead() : nullptr;
        ViewerHarness harness;
        harness.options.displayFactor = optionsFactor;
        if (before != 0.0) {
            harness.viewer->setDisplayFactor(before);
            QCOMPARE(Access::displayFactor(harness.viewer), before);
            QCOMPARE(harness.viewer->font().pixelSize(), scaled(12, before));
        }
        harness.open(emptyFile);
        if (ahead)
            QCOMPARE(Access::stack(harness.viewer), spare.data());
        if (callAfter)
            harness.viewer->setDisplayFactor(after);
        QCOMPARE(Access::displayFactor(harness.viewer), scale);

        const Tessaly* v = harness.viewer;
        QCOMPARE(v->font().pixelSize(), scaled(12, scale));
        QCOMPARE(Access::statusLabel(v)->font().pixelSize(), scaled(12, scale));
        QCOMPARE(Access::backButton(v)->font().pixelSize(), scaled(11, scale));
        QCOMPARE(Access::textButton(v)->font().pixelSize(), scaled(11, scale));
        QCOMPARE(
            Access::statusPage(v)->layout()->contentsMargins(),
            QMargins(scaled(16, scale), scaled(16, scale), scaled(16, scale), scaled(16, scale)));
        QCOMPARE(Access::contentPage(v)->layout()->contentsMargins(),
                 QMargins(scaled(14, scale), 0, scaled(14, scale), scaled(14, scale)));
        QCOMPARE(Access::narrowHeader(v)->layout()->contentsMargins(),
                 QMargins(0, scaled(6, scale), 0, scaled(6, scale)));
        QCOMPARE(Access::emptyState(v)->titleLabel()->font().pixelSize(), scaled(12, scale));
    }

    // Before initViewer the calls only store what they are given; nothing to restyle yet.
    void callsBeforeInit() {
        ViewerHarness harness;
        harness.viewer->setDisplayFactor(-2.0);
        QCOMPARE(Access::displayFactor(harness.viewer), 1.0);
        harness.viewer->setTheme(1);
        QVERIFY(Access::dark(harness.viewer));
        harness.viewer->publishFileInfo();
        harness.viewer->copyToClipboard();
        QVERIFY(harness.commands.isEmpty());
        QVERIFY(!Access::stack(harness.viewer));
    }

private:
    QTemporaryDir dir;
    QString emptyFile;
};

QTEST_MAIN(ViewerLookTest)
#include "test_viewer_look.moc"
