/*
 * Checks how sizes scale, which colours the dark and light themes use, and how well those colours
 * contrast. Tests with many cases take rows from a function ending in _data and fetch the columns
 * by name; the others build their cases in place. The expected colours and ratios are written out,
 * so changing a theme colour means updating both the hex table and the contrast figures that
 * depend on it.
 */
#include "cert/ui/theme.h"

#include <QFontInfo>
#include <QTest>
#include <QWidget>

using cert::ui::Metrics;
using cert::ui::ThemeRole;
using cert::ui::Tone;

// Qt Test finds the private slots through the meta-object and pairs px_data with px by name alone,
// so both halves of a pair must be renamed together.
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
    void contrastOfEveryPair_data();
    void contrastOfEveryPair();
    void selectedRowContrast();
    void accentOnForeignBackgrounds_data();
    void accentOnForeignBackgrounds();
};

// Each row is scale times base, rounded to the nearest pixel with ties away from zero. 1.5 of 3 is
// 4.5 and must give 5, where ties-to-even would give 4; 1.25 of -6 is -7.5 and must give -8, where
// adding a half and flooring would give -7.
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

// QFont::family() returns the family asked for, not the one found, so this passes where Segoe UI
// or Consolas is not installed. pixelSize() is -1 for a font sized in points, so sizes must be set
// in pixels.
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

// The strings are compared with QColor::name(), which writes lowercase #rrggbb, so a row in
// capitals would fail even for the right colour.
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
    QTest::newRow("accent") << ThemeRole::Accent << "#028cd7"
                            << "#0276b6";
    QTest::newRow("selection") << ThemeRole::Selection << "#0276b6"
                               << "#0276b6";
    QTest::newRow("disabled") << ThemeRole::Disabled << "#787878"
                              << "#a3a3a3";
}

void ThemeTest::roleColors() {
    QFETCH(ThemeRole, role);
    QFETCH(QString, dark);
    QFETCH(QString, light);
    QCOMPARE(cert::ui::themeColor(role, true).name(), dark);
    QCOMPARE(cert::ui::themeColor(role, false).name(), light);
    // name() leaves out alpha, so opacity needs its own check.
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
    // Pins the numeric values: reordering the enumerators fails here even when the colours still
    // match.
    QCOMPARE(static_cast<int>(Tone::Warning), 1);
    QCOMPARE(static_cast<int>(Tone::Error), 2);
    const QColor hoverDark = cert::ui::themeColor(ThemeRole::HoverOverlay, true);
    const QColor hoverLight = cert::ui::themeColor(ThemeRole::HoverOverlay, false);
    // QColor equality includes alpha: 15 of 255 is about 6 percent.
    QCOMPARE(hoverDark, QColor(255, 255, 255, 15));
    QCOMPARE(hoverLight, QColor(0, 0, 0, 15));
}

// Highlight gets a marker colour first: if applyRoles started from a fresh palette instead of the
// widget's own, #123456 would be lost. A palette stores its groups separately, so each is read
// back; setting just the active one would leave a disabled widget in the old colour.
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

// Each pair becomes a light row and a dark row with the same minimum. For #212121 on white, the
// text's luminance is about 0.0152, so the ratio is 1.05 / 0.0652 = 16.10. Panel and Surface are
// both #1e1e1e in the dark theme, so their dark figures agree. The tightest figure is 4.51, the
// light accent on Surface.
void ThemeTest::contrastOfEveryPair_data() {
    QTest::addColumn<bool>("dark");
    QTest::addColumn<ThemeRole>("foreground");
    QTest::addColumn<ThemeRole>("background");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("ratio");
    // Ratios worked out by hand from the hexadecimal values (WCAG relative luminance).
    struct Pair {
        const char* name;
        ThemeRole foreground;
        ThemeRole background;
        double minimum;
        double light;
        double dark;
    };
    constexpr double text = cert::ui::kTextContrast;
    const Pair pairs[] = {
        {"text on window", ThemeRole::Text, ThemeRole::Window, text, 16.10, 16.15},
        {"text on panel", ThemeRole::Text, ThemeRole::Panel, text, 15.43, 14.37},
        {"text on surface", ThemeRole::Text, ThemeRole::Surface, text, 14.77, 14.37},
        {"muted on window", ThemeRole::Muted, ThemeRole::Window, text, 5.74, 9.97},
        {"muted on panel", ThemeRole::Muted, ThemeRole::Panel, text, 5.50, 8.87},
        {"muted on surface", ThemeRole::Muted, ThemeRole::Surface, text, 5.27, 8.87},
        {"warning text on window", ThemeRole::Warning, ThemeRole::Window, text, 6.11, 8.24},
        {"error text on window", ThemeRole::Error, ThemeRole::Window, text, 5.62, 8.71},
        {"error text on panel", ThemeRole::Error, ThemeRole::Panel, text, 5.39, 7.75},
        {"accent text on window", ThemeRole::Accent, ThemeRole::Window, text, 4.92, 5.12},
        {"accent text on panel", ThemeRole::Accent, ThemeRole::Panel, text, 4.71, 4.55},
        {"accent text on surface", ThemeRole::Accent, ThemeRole::Surface, text, 4.51, 4.55},
        // Marks: status dots on the list, the focus frame of a value on the panel.
        {"warning dot on window", ThemeRole::Warning, ThemeRole::Window, cert::ui::kMarkContrast,
         6.11, 8.24},
        {"error dot on window", ThemeRole::Error, ThemeRole::Window, cert::ui::kMarkContrast, 5.62,
         8.71},
        {"focus frame on panel", ThemeRole::Accent, ThemeRole::Panel, cert::ui::kMarkContrast, 4.71,
         4.55},
    };
    for (const Pair& pair : pairs) {
        QTest::addRow("light %s", pair.name)
            << false << pair.foreground << pair.background << pair.minimum << pair.light;
        QTest::addRow("dark %s", pair.name)
            << true << pair.foreground << pair.background << pair.minimum << pair.dark;
    }
}

void ThemeTest::contrastOfEveryPair() {
    QFETCH(bool, dark);
    QFETCH(ThemeRole, foreground);
    QFETCH(ThemeRole, background);
    QFETCH(double, minimum);
    QFETCH(double, ratio);
    const double measured = cert::ui::contrastRatio(cert::ui::themeColor(foreground, dark),
                                                    cert::ui::themeColor(background, dark));
    // Half a unit in the second decimal: a colour change that still clears the minimum is caught
    // here.
    QVERIFY2(qAbs(measured - ratio) < 0.005, qPrintable(QString::number(measured)));
    QVERIFY(measured >= minimum);
}

// Selected rows: white text, and the white ring around a status dot, on the selection.
void ThemeTest::selectedRowContrast() {
    const QColor white(QString::fromLatin1(cert::ui::kHighlightedText));
    // Selection is #0276b6 in both themes, so one figure serves both: 1.05 / 0.2135 = 4.92.
    for (bool dark : {false, true}) {
        const double ratio =
            cert::ui::contrastRatio(white, cert::ui::themeColor(ThemeRole::Selection, dark));
        QVERIFY(qAbs(ratio - 4.92) < 0.005);
        QVERIFY(ratio >= cert::ui::kTextContrast);
    }
    // The colour the selection replaced did not reach it: the check has teeth.
    QVERIFY(cert::ui::contrastRatio(white, QColor(QString::fromLatin1(cert::ui::kAccent))) <
            cert::ui::kTextContrast);
}

// The last column says whether the theme's own accent must come back untouched. On white the light
// accent has 4.92 and stays; on #EFEFEF it drops to about 4.28 and has to move. In the last row
// even white would reach only about 1.15, so the accent must darken although the dark flag is set.
void ThemeTest::accentOnForeignBackgrounds_data() {
    QTest::addColumn<QString>("background");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("unchanged");
    QTest::newRow("white") << "#FFFFFF" << false << true;
    QTest::newRow("light grey bar") << "#EFEFEF" << false << false;
    QTest::newRow("mid grey bar") << "#D0D0D0" << false << false;
    QTest::newRow("dark theme window") << "#121212" << true << true;
    QTest::newRow("dark grey bar") << "#202226" << true << false;
    QTest::newRow("dark accent on a light bar") << "#EFEFEF" << true << false;
}

void ThemeTest::accentOnForeignBackgrounds() {
    QFETCH(QString, background);
    QFETCH(bool, dark);
    QFETCH(bool, unchanged);
    const QColor bg(background);
    const QColor accent = cert::ui::accentOn(bg, dark);
    QVERIFY2(cert::ui::contrastRatio(accent, bg) >= cert::ui::kTextContrast,
             qPrintable(accent.name()));
    // The hue check below allows 3 degrees for rounding. Both accents lie near 201, far from the
    // wrap at 360, so a plain difference works; a grey has hue -1 and fails.
    QCOMPARE(accent == cert::ui::themeColor(ThemeRole::Accent, dark), unchanged);
    // Still a blue: only the lightness moved.
    QVERIFY(qAbs(accent.hslHue() - cert::ui::themeColor(ThemeRole::Accent, dark).hslHue()) <= 3);
}

// QTEST_MAIN creates the QApplication that the QWidget above needs.
QTEST_MAIN(ThemeTest)
#include "test_theme.moc"
