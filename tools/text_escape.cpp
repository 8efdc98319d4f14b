/*
 * Rebuilds a string one code point at a time, replacing characters that could break, hide or
 * reorder terminal text with visible escapes.
 */
#include "tools/text_escape.h"

#include <QList>

namespace inspect {

namespace {

bool needsEscape(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029 ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

}  // namespace

QString escapedLine(const QString& value) {
    QString out;
    out.reserve(value.size());
    // Going through UCS-4 keeps a surrogate pair together as one character.
    for (const uint u : value.toUcs4()) {
        const char32_t c = u;
        if (c == U'\\') {
            out += QStringLiteral("\\\\");
        } else if (!needsEscape(c)) {
            out += QString::fromUcs4(&c, 1);
        } else if (c < 0x100) {
            // Zero-filled to two digits: a tab becomes \x09, while U+202E takes the longer form
            // below.
            out += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
        } else {
            out += QStringLiteral("\\u{%1}").arg(uint(c), 4, 16, QLatin1Char('0'));
        }
    }
    return out;
}

}  // namespace inspect
