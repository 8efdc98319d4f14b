#include "tools/cli/terminal_text.h"

namespace cli {

namespace {

void appendHexEscape(QString& out, unsigned value) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    out += QLatin1Char('\\');
    out += QLatin1Char(kDigits[(value >> 4) & 0xf]);
    out += QLatin1Char(kDigits[value & 0xf]);
}

bool needsEscape(char32_t c) {
    return c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || c == '\\';
}

// Code points are appended one by one: a UTF-32 decoder would take a U+FEFF for a byte order
// mark and drop it.
void appendSafe(QString& out, char32_t c) {
    if (needsEscape(c))
        appendHexEscape(out, unsigned(c));
    else
        out += QChar::fromUcs4(c);
}

// The length of the valid UTF-8 sequence at bytes[at] and its code point, or 0 when the byte
// there starts none (overlong forms, surrogates and values past U+10FFFF included).
int utf8Sequence(const QByteArray& bytes, qsizetype at, char32_t* codePoint) {
    const auto lead = uchar(bytes.at(at));
    int length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    } else if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2, value = lead & 0x1f, minimum = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3, value = lead & 0x0f, minimum = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    if (bytes.size() - at < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        const auto next = uchar(bytes.at(at + i));
        if ((next & 0xc0) != 0x80)
            return 0;
        value = (value << 6) | (next & 0x3f);
    }
    if (value < minimum || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
        return 0;
    *codePoint = value;
    return length;
}

template <typename AppendCodePoint>
QString decodeName(const QByteArray& bytes, AppendCodePoint append) {
    QString out;
    out.reserve(bytes.size());
    for (qsizetype at = 0; at < bytes.size();) {
        char32_t c = 0;
        const int length = utf8Sequence(bytes, at, &c);
        if (length == 0) {
            appendHexEscape(out, uchar(bytes.at(at)));
            ++at;
        } else {
            append(out, c);
            at += length;
        }
    }
    return out;
}

}  // namespace

QString terminalSafe(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (needsEscape(c.unicode()))
            appendHexEscape(out, c.unicode());
        else
            out += c;
    }
    return out;
}

QString fileNameText(const QByteArray& nativeName) {
    return decodeName(nativeName, [](QString& out, char32_t c) { out += QChar::fromUcs4(c); });
}

QString terminalFileName(const QByteArray& nativeName) {
    return decodeName(nativeName, appendSafe);
}

}  // namespace cli
