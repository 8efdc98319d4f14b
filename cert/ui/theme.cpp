/*
 * Resolves colours, lengths and fonts for the widgets and installs colours in their palettes.
 * Tones and the adjusted accent build on the role lookup, and the fonts of Metrics take their
 * sizes from the same rounding as the lengths. Nothing is remembered between calls, so after a
 * theme or scale change a widget must ask again.
 */
#include "cert/ui/theme.h"

#include <QWidget>

#include <cmath>

namespace cert::ui {

namespace {

// The dark value comes first; both parameters have the same type, so a swapped pair would compile
// unnoticed.
QColor pick(bool dark, const char* darkValue, const char* lightValue) {
    return QColor(QString::fromLatin1(dark ? darkValue : lightValue));
}

}  // namespace

QColor themeColor(ThemeRole role, bool dark) {
    switch (role) {
        case ThemeRole::Window:
            return pick(dark, kDarkWindow, kLightWindow);
        case ThemeRole::Surface:
            return pick(dark, kDarkSurface, kLightSurface);
        case ThemeRole::Panel:
            // Panel has a colour of its own only in the light theme; in the dark one it equals
            // Surface.
            return pick(dark, kDarkSurface, kLightPanel);
        case ThemeRole::Text:
            return pick(dark, kDarkText, kLightText);
        case ThemeRole::Muted:
            return pick(dark, kDarkMuted, kLightMuted);
        case ThemeRole::Border:
            return pick(dark, kDarkBorder, kLightBorder);
        case ThemeRole::Warning:
            return pick(dark, kDarkWarning, kLightWarning);
        case ThemeRole::Error:
            return pick(dark, kDarkError, kLightError);
        case ThemeRole::Accent:
            return pick(dark, kAccentOnDark, kAccentOnLight);
        case ThemeRole::Selection:
            return QColor(QString::fromLatin1(kAccentOnLight));
        case ThemeRole::HoverOverlay:
            return dark ? QColor(255, 255, 255, kHoverAlpha) : QColor(0, 0, 0, kHoverAlpha);
        case ThemeRole::Disabled: {
            // Averages each channel with integer division: in the dark theme 189 and 51 give 120,
            // in the light one 102 and 224 give 163.
            const QColor muted = themeColor(ThemeRole::Muted, dark);
            const QColor border = themeColor(ThemeRole::Border, dark);
            return QColor((muted.red() + border.red()) / 2, (muted.green() + border.green()) / 2,
                          (muted.blue() + border.blue()) / 2);
        }
    }
    return {};
}

namespace {

// Undoes the sRGB transfer curve for a channel from 0 to 1: linear near black, a power above it.
// Luminance weights apply only to linear values.
double channelLuminance(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double relativeLuminance(const QColor& color) {
    return 0.2126 * channelLuminance(color.redF()) + 0.7152 * channelLuminance(color.greenF()) +
           0.0722 * channelLuminance(color.blueF());
}

}  // namespace

// Sorting the luminances makes the argument order irrelevant. The 0.05 also prevents division by
// zero on black: white on black gives 1.05 / 0.05 = 21.
double contrastRatio(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

QColor accentOn(const QColor& background, bool dark) {
    QColor color = themeColor(ThemeRole::Accent, dark);
    // A background counts as light when black stands out on it more than white does; this picks
    // the direction in which contrast can grow furthest.
    const bool lightBackground =
        contrastRatio(background, Qt::white) < contrastRatio(background, Qt::black);
    // An accent that already has enough contrast is returned unchanged. Each step changes the
    // brightness by about 2 percent, and the step limit bounds the loop.
    for (int step = 0; step < 100 && contrastRatio(color, background) < kTextContrast; ++step) {
        color = lightBackground ? color.darker(102) : color.lighter(102);
    }
    return color;
}

QColor toneColor(Tone tone, bool dark) {
    switch (tone) {
        case Tone::Warning:
            return themeColor(ThemeRole::Warning, dark);
        case Tone::Error:
            return themeColor(ThemeRole::Error, dark);
        case Tone::Neutral:
            break;
    }
    return themeColor(ThemeRole::Text, dark);
}

int scaledLength(double n, double scale) {
    const double product = n * scale;
    // The cast truncates toward zero, so the half must carry the sign of the product: 11 at 1.5 is
    // 16.5 and gives 17, and -11 gives -17.
    return product >= 0 ? static_cast<int>(product + 0.5) : static_cast<int>(product - 0.5);
}

int Metrics::px(double n) const {
    return scaledLength(n, scale);
}

QFont makeFont(const QString& family, int pixelSize) {
    QFont font(family, -1, -1, false);
    // A pixel size must be positive; a degenerate factor still yields a drawable font.
    font.setPixelSize(qMax(pixelSize, 1));
    return font;
}

QFont Metrics::smallFont() const {
    return makeFont(QString::fromLatin1(kUiFamily), px(11));
}

QFont Metrics::bodyFont() const {
    return makeFont(QString::fromLatin1(kUiFamily), px(12));
}

QFont Metrics::monoFont() const {
    return makeFont(QString::fromLatin1(kMonoFamily), px(11));
}

QFont Metrics::titleFont() const {
    return makeFont(QString::fromLatin1(kUiFamily), px(14));
}

QPalette withRoles(QPalette palette, RoleColors roles) {
    for (const auto& [role, color] : roles) {
        palette.setBrush(QPalette::All, role, QBrush(color, Qt::SolidPattern));
    }
    return palette;
}

void applyRoles(QWidget* widget, RoleColors roles) {
    if (!widget) {
        return;
    }
    widget->setPalette(withRoles(widget->palette(), roles));
}

void applyDisabledRoles(QWidget* widget, RoleColors roles) {
    if (!widget) {
        return;
    }
    // Starting from the current palette keeps the active colours that applyRoles installed. In the
    // reverse order withRoles, which writes all groups, would overwrite the disabled ones for the
    // same roles.
    QPalette palette = widget->palette();
    for (const auto& [role, color] : roles) {
        palette.setBrush(QPalette::Disabled, role, QBrush(color, Qt::SolidPattern));
    }
    widget->setPalette(palette);
}

}  // namespace cert::ui
