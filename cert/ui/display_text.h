#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

class QDateTime;
class QFont;
class QFontMetricsF;

// Bounds on what a widget lays out. A label, row or tooltip never shows more than a screenful
// of text, so a hostile certificate cannot hold the GUI thread in text layout; the full values
// stay in the model and are what every copy action uses.
namespace cert::ui {

// Characters a value label in the details panel shows.
inline constexpr int kMaxValueChars = 4096;
// Characters of a single-line text: list rows, titles, the narrow header.
inline constexpr int kMaxLineChars = 512;
// Characters of a tooltip.
inline constexpr int kMaxTooltipChars = 2048;

// The text cut to at most maxChars characters, with "…" in place of what was cut; shorter
// text is returned unchanged. A cut never splits a surrogate pair.
QString boundedText(const QString& text, int maxChars);

// The items joined with ", "; empty for none.
QString joinList(const QStringList& items);
// "2025-03-01 10:00 UTC  ·  2025-03-01 15:30  ·  UTC+05:30"; empty for an invalid time.
QString formatDetailTime(const QDateTime& utc);
// "UTC+05:30" for the offset of a local time.
QString utcOffsetText(const QDateTime& local);

// Where a word-wrapped label may break a run of characters that no line can hold.
inline constexpr QChar kZeroWidthSpace(0x200B);

// The text with breakChar put into every run of non-blank characters wider than width in the
// font's metrics: the run is cut into pieces that each fit, a piece ending after punctuation
// (: / . @ , - _ =) where one fits. Runs that fit, line feeds and blanks are left as they are,
// so a word is only broken where it cannot fit the line; width < 1 leaves the text alone.
QString breakOverlongRuns(const QString& text, const QFontMetricsF& metrics, int width,
                          QChar breakChar);

// True when the font itself draws a zero-width space. Where it does not, the character is
// drawn from a fallback font whose taller line would make that line's pitch differ from the
// others; a line feed is the break that every font lays out alike.
bool drawsZeroWidthSpace(const QFont& font);

}  // namespace cert::ui
