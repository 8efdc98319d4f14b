#pragma once

#include <QString>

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

}  // namespace cert::ui
