#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

#include <initializer_list>
#include <utility>

class QWidget;

// The shared look of every widget: sixteen colours, two themes picking from them, two font
// families at a few pixel sizes, and one display factor applied to every length.
namespace cert::ui {

// The sixteen palette colours; each is stored once and converted where it is used.
inline constexpr char kAccent[] = "#0288D1";
inline constexpr char kDarkWindow[] = "#121212";
inline constexpr char kDarkSurface[] = "#1E1E1E";
inline constexpr char kDarkText[] = "#EEEEEE";
inline constexpr char kDarkMuted[] = "#BDBDBD";
inline constexpr char kDarkBorder[] = "#333333";
inline constexpr char kDarkWarning[] = "#E0A030";
inline constexpr char kDarkError[] = "#EF9A9A";
inline constexpr char kLightWindow[] = "#FFFFFF";
inline constexpr char kLightSurface[] = "#F5F5F5";
inline constexpr char kLightPanel[] = "#FAFAFA";
inline constexpr char kLightText[] = "#212121";
inline constexpr char kLightMuted[] = "#666666";
inline constexpr char kLightBorder[] = "#E0E0E0";
inline constexpr char kLightWarning[] = "#9A4D00";
inline constexpr char kLightError[] = "#C62828";

// Highlighted text in the certificate list, both themes.
inline constexpr char kHighlightedText[] = "#FFFFFF";

// kAccent shifted in lightness only, as far as readable text needs: small accent text reaches
// 4.5:1 on every light background (kAccentOnLight) and on every dark one (kAccentOnDark), and
// white text on the selection (kAccentOnLight in both themes) reaches 4.5:1 too.
inline constexpr char kAccentOnLight[] = "#0276B6";
inline constexpr char kAccentOnDark[] = "#028CD7";

// Smallest contrast ratios: text against its background, and a status mark against its own.
inline constexpr double kTextContrast = 4.5;
inline constexpr double kMarkContrast = 3.0;

// The two families; when one is missing the platform's font matching picks a substitute.
inline constexpr char kUiFamily[] = "Segoe UI";
inline constexpr char kMonoFamily[] = "Consolas";

// Alpha of the hover overlay (white on dark, black on light).
inline constexpr int kHoverAlpha = 15;

// What a colour is for; each role picks one constant per theme.
enum class ThemeRole {
    Window,
    Surface,
    Panel,
    Text,
    Muted,
    Border,
    Warning,
    Error,
    Accent,     // accent-coloured text (action buttons)
    Selection,  // selected rows, under kHighlightedText
    HoverOverlay,
    Disabled  // text of a control that cannot be used now: halfway from muted to border
};

QColor themeColor(ThemeRole role, bool dark);

// The accent for text on a background the viewer does not choose (the host's control bar): the
// theme's accent, made darker on a light background or lighter on a dark one, in small steps of
// lightness, until it reaches kTextContrast.
QColor accentOn(const QColor& background, bool dark);

// The contrast ratio of two opaque colours, from their relative luminances (1 to 21).
double contrastRatio(const QColor& a, const QColor& b);

// Stored in item data and compared, so the numbers are fixed.
enum class Tone : int { Neutral = 0, Warning = 1, Error = 2 };

// Neutral is the text colour: a certificate without problems gets no colour of its own.
QColor toneColor(Tone tone, bool dark);

// The display factor and the lengths and fonts derived from it.
struct Metrics {
    double scale = 1.0;

    // n × scale, rounded half away from zero.
    int px(double n) const;

    QFont smallFont() const;  // "Segoe UI" at px(11)
    QFont bodyFont() const;   // "Segoe UI" at px(12)
    QFont monoFont() const;   // "Consolas" at px(11)
    QFont titleFont() const;  // "Segoe UI" at px(14), the summary card's title only
};

// A font of the family at the pixel size: point size -1, normal weight, no italics.
QFont makeFont(const QString& family, int pixelSize);

// n × scale, rounded half away from zero; what Metrics::px does.
int scaledLength(double n, double scale);

using RoleColors = std::initializer_list<std::pair<QPalette::ColorRole, QColor>>;

// Sets the roles for every colour group on a copy of the palette and returns it; other roles
// keep what the parent or the host style put there.
QPalette withRoles(QPalette palette, RoleColors roles);

// withRoles on the widget's current palette, installed on the widget.
void applyRoles(QWidget* widget, RoleColors roles);

// Sets the roles for the disabled colour group only, after applyRoles: a control that cannot be
// used is then drawn in those colours instead of looking live.
void applyDisabledRoles(QWidget* widget, RoleColors roles);

}  // namespace cert::ui
