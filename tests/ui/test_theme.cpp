#include "cert/ui/theme.h"

#include <QFontInfo>
#include <QTest>
#include <QWidget>

using cert::ui::Metrics;
using cert::ui::ThemeRole;
using cert::ui::Tone;

class ThemeTest : public QObject {
    Q_OBJECT
private slots:
    void px_data();
    void px();
    void fonts();
    void roleColors_data();
    void roleColors();
    void toneColors();
    void withRolesSetsEveryGroupAndKeepsOthers();
};

void ThemeTest::px_data() {
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("base");
    QTest::addColumn<int>("expected");
    QTest::newRow("1.0 keeps 11") << 1.0 << 11.0 << 11;
    QTest::newRow("2.0 doubles 7") << 2.0 << 7.0 << 14;
    QTest::newRow("1.25 of 11") << 1.25 << 11.0 << 14;
    QTest::newRow("1.25 of 6 rounds up to 8") << 1.25 << 6.0 << 8;
    QTest::newRow("1.5 of 7") << 1.5 << 7.0 << 11;
    QTest::newRow("1.5 of 3") << 1.5 << 3.0 << 5;
    QTest::newRow("1.5 of 1 is a tie, away from zero") << 1.5 << 1.0 << 2;
    QTest::newRow("negative rounds away from zero") << 1.25 << -6.0 << -8;
    QTest::newRow("1.1 of 14 rounds down") << 1.1 << 14.0 << 15;
    QTest::newRow("0.75 of 7") << 0.75 << 7.0 << 5;
}

void ThemeTest::px() {
    QFETCH(double, scale);
    QFETCH(double, base);
    QFETCH(int, expected);
    QCOMPARE(Metrics{scale}.px(base), expected);
}

void ThemeTest::fonts() {
    const Metrics m{1.25};
    struct Case {
        QFont font;
        const char* family;
        int pixels;
    };
    const Case cases[] = {{m.smallFont(), "Segoe UI", 14},
                          {m.bodyFont(), "Segoe UI", 15},
                          {m.monoFont(), "Consolas", 14},
                          {m.titleFont(), "Segoe UI", 18}};
    for (const Case& c : cases) {
        QCOMPARE(c.font.family(), QString::fromLatin1(c.family));
        QCOMPARE(c.font.pixelSize(), c.pixels);
        QVERIFY(!c.font.bold());
        QVERIFY(!c.font.italic());
    }
}

void ThemeTest::roleColors_data() {
    QTest::addColumn<ThemeRole>("role");
    QTest::addColumn<QString>("dark");
    QTest::addColumn<QString>("light");
    QTest::newRow("window") << ThemeRole::Window << "#121212"
                            << "#ffffff";
    QTest::newRow("surface") << ThemeRole::Surface << "#1e1e1e"
                             << "#f5f5f5";
    QTest::newRow("panel") << ThemeRole::Panel << "#1e1e1e"
                           << "#fafafa";
    QTest::newRow("text") << ThemeRole::Text << "#eeeeee"
                          << "#212121";
    QTest::newRow("muted") << ThemeRole::Muted << "#bdbdbd"
                           << "#666666";
    QTest::newRow("border") << ThemeRole::Border << "#333333"
                            << "#e0e0e0";
    QTest::newRow("warning") << ThemeRole::Warning << "#e0a030"
                             << "#9a4d00";
    QTest::newRow("error") << ThemeRole::Error << "#ef9a9a"
                           << "#c62828";
    QTest::newRow("accent") << ThemeRole::Accent << "#0288d1"
                            << "#0288d1";
}

void ThemeTest::roleColors() {
    QFETCH(ThemeRole, role);
    QFETCH(QString, dark);
    QFETCH(QString, light);
    QCOMPARE(cert::ui::themeColor(role, true).name(), dark);
    QCOMPARE(cert::ui::themeColor(role, false).name(), light);
    QCOMPARE(cert::ui::themeColor(role, true).alpha(), 255);
}

void ThemeTest::toneColors() {
    for (bool dark : {false, true}) {
        QCOMPARE(cert::ui::toneColor(Tone::Neutral, dark),
                 cert::ui::themeColor(ThemeRole::Text, dark));
        QCOMPARE(cert::ui::toneColor(Tone::Warning, dark),
                 cert::ui::themeColor(ThemeRole::Warning, dark));
        QCOMPARE(cert::ui::toneColor(Tone::Error, dark),
                 cert::ui::themeColor(ThemeRole::Error, dark));
    }
    QCOMPARE(static_cast<int>(Tone::Warning), 1);
    QCOMPARE(static_cast<int>(Tone::Error), 2);
    const QColor hoverDark = cert::ui::themeColor(ThemeRole::HoverOverlay, true);
    const QColor hoverLight = cert::ui::themeColor(ThemeRole::HoverOverlay, false);
    QCOMPARE(hoverDark, QColor(255, 255, 255, 15));
    QCOMPARE(hoverLight, QColor(0, 0, 0, 15));
}

void ThemeTest::withRolesSetsEveryGroupAndKeepsOthers() {
    QWidget widget;
    QPalette start = widget.palette();
    start.setColor(QPalette::All, QPalette::Highlight, QColor("#123456"));
    widget.setPalette(start);

    cert::ui::applyRoles(&widget, {{QPalette::Window, QColor("#abcdef")}});
    const QPalette after = widget.palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        QCOMPARE(after.color(group, QPalette::Window), QColor("#abcdef"));
        QCOMPARE(after.brush(group, QPalette::Window).style(), Qt::SolidPattern);
        QCOMPARE(after.color(group, QPalette::Highlight), QColor("#123456"));
    }
}

QTEST_MAIN(ThemeTest)
#include "test_theme.moc"
