/*
 * Builds JSON text in a byte buffer and passes it to a FILE in large chunks, or keeps it all when
 * there is no FILE. Each scalar goes through beforeValue(), which places commas and indentation,
 * and afterValue(), which flushes a full buffer. The stack hasMembers_ holds one flag per open
 * container, saying whether a comma is due, and its size is the indentation depth. afterKey_ links
 * key() to the value that follows. Begin and end calls must pair up, and inside an object each
 * value needs a key() before it.
 */
#include "tools/json_writer.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace inspect {

namespace {

// Written out when the buffer passes this; a few pages keep the write calls few.
constexpr qsizetype kFlushBytes = 64 * 1024;
constexpr int kIndentWidth = 4;
// Doubles are exact integers below this.
constexpr double kExactIntegerLimit = 9007199254740992.0;  // 2^53

// Masks to the low four bits itself, so callers can pass a shifted unit as it is.
char hexDigit(unsigned value) {
    value &= 0xf;
    return char(value < 10 ? '0' + value : 'a' + value - 10);
}

void appendUnicodeEscape(QByteArray& out, char16_t unit) {
    const char escape[] = {
        '\\', 'u', hexDigit(unit >> 12), hexDigit(unit >> 8), hexDigit(unit >> 4), hexDigit(unit)};
    out.append(escape, sizeof escape);
}

// Plain ASCII (every key we write) goes in as it is; anything else through the full escaper.
void appendLatin1(QByteArray& out, QLatin1StringView text) {
    // The test has to match what appendEscaped() copies unchanged. Bytes from 0x80 up fail it
    // because Latin-1 and UTF-8 differ there: 0xe9 must become the two bytes c3 a9.
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
        const auto u = uchar(c);
        return u >= 0x20 && u < 0x80 && u != '"' && u != '\\';
    });
    if (plain)
        out.append(text.data(), text.size());
    else
        JsonWriter::appendEscaped(out, QString(text));
}

}  // namespace

JsonWriter::JsonWriter(std::FILE* out, Layout layout)
    : out_(out), compact_(layout == Layout::Compact) {
    // The extra room lets the value that crosses the threshold usually fit without reallocating; a
    // longer one just makes the buffer grow.
    buffer_.reserve(kFlushBytes + 4096);
}

JsonWriter::~JsonWriter() {
    // Sends out the last partial chunk, so the FILE must still be open when the writer is
    // destroyed.
    flush();
}

void JsonWriter::flush() {
    // With no FILE this does nothing and the buffer goes on growing until takeBuffer().
    if (out_ != nullptr && !buffer_.isEmpty()) {
        std::fwrite(buffer_.constData(), 1, size_t(buffer_.size()), out_);
        // resize(0) keeps the reserved memory for the next chunk.
        buffer_.resize(0);
    }
}

QByteArray JsonWriter::takeBuffer() {
    QByteArray taken;
    // The swap hands over the bytes without copying and leaves the writer's buffer empty.
    taken.swap(buffer_);
    return taken;
}

void JsonWriter::indent(qsizetype depth) {
    if (!compact_)
        buffer_.append(depth * kIndentWidth, ' ');
}

void JsonWriter::separator() {
    buffer_.append(compact_ ? QByteArrayView(",") : QByteArrayView(",\n"));
}

void JsonWriter::lineEnd() {
    if (!compact_)
        buffer_.append('\n');
}

void JsonWriter::beforeValue() {
    // key() has already written the comma, the indentation and the name, so the value follows on
    // the same line. Clearing the flag makes this hold for one value only.
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    // An array element: members of objects have had their line started by key().
    if (!hasMembers_.empty()) {
        if (hasMembers_.back())
            separator();
        // Set on the enclosing container before a nested one pushes its own flag, so the parent
        // still knows, once the nested one is closed, that a comma is due.
        hasMembers_.back() = true;
        indent(qsizetype(hasMembers_.size()));
    }
}

void JsonWriter::afterValue() {
    // Checked only after a value, so the buffer can pass the limit by the length of that value.
    if (buffer_.size() >= kFlushBytes)
        flush();
}

void JsonWriter::key(QLatin1StringView name) {
    // Needs an open object: back() on an empty stack is undefined.
    if (hasMembers_.back())
        separator();
    hasMembers_.back() = true;
    indent(qsizetype(hasMembers_.size()));
    buffer_.append('"');
    appendLatin1(buffer_, name);
    buffer_.append(compact_ ? QByteArrayView("\":") : QByteArrayView("\": "));
    afterKey_ = true;
}

void JsonWriter::beginObject() {
    beforeValue();
    buffer_.append('{');
    lineEnd();
    // Pushed after beforeValue(), which must still see the parent's flag and depth.
    hasMembers_.push_back(false);
}

void JsonWriter::endObject() {
    // The last member leaves its line open, as a comma might have followed. An empty object skips
    // this, since beginObject() has already ended the line, and comes out as { and } on two lines.
    if (hasMembers_.back())
        lineEnd();
    // Popped before indenting, so the brace lines up with the line that opened the object: closing
    // at depth 2 indents by 4 spaces, not 8.
    hasMembers_.pop_back();
    indent(qsizetype(hasMembers_.size()));
    buffer_.append('}');
    if (hasMembers_.empty())
        lineEnd();
    afterValue();
}

void JsonWriter::beginArray() {
    beforeValue();
    buffer_.append('[');
    lineEnd();
    hasMembers_.push_back(false);
}

void JsonWriter::endArray() {
    if (hasMembers_.back())
        lineEnd();
    hasMembers_.pop_back();
    indent(qsizetype(hasMembers_.size()));
    buffer_.append(']');
    afterValue();
}

void JsonWriter::value(QStringView text) {
    beforeValue();
    buffer_.append('"');
    appendEscaped(buffer_, text);
    buffer_.append('"');
    afterValue();
}

void JsonWriter::value(QLatin1StringView text) {
    beforeValue();
    buffer_.append('"');
    appendLatin1(buffer_, text);
    buffer_.append('"');
    afterValue();
}

void JsonWriter::value(const QStringList& texts) {
    beginArray();
    for (const QString& text : texts)
        value(text);
    endArray();
}

void JsonWriter::value(const QList<int>& numbers) {
    beginArray();
    for (const int number : numbers)
        value(number);
    endArray();
}

void JsonWriter::value(const QDateTime& time) {
    // Converted to UTC first, so 12:00 at +02:00 is written as 10:00:00Z. The calls here do their
    // own beforeValue(); calling it here too would add a second comma in an array.
    if (time.isValid())
        value(time.toUTC().toString(Qt::ISODate));
    else
        null();
}

void JsonWriter::plainString(const QByteArray& ascii) {
    beforeValue();
    buffer_.append('"');
    // Large strings (a big certificate's base64) go straight out instead of through the buffer.
    if (out_ != nullptr && ascii.size() >= kFlushBytes) {
        // The buffer holds everything before this string, its opening quote included, and must
        // reach the file first.
        flush();
        std::fwrite(ascii.constData(), 1, size_t(ascii.size()), out_);
    } else {
        buffer_.append(ascii);
    }
    buffer_.append('"');
    afterValue();
}

void JsonWriter::value(int number) {
    value(qint64(number));
}

void JsonWriter::value(qint64 number) {
    beforeValue();
    buffer_.append(QByteArray::number(number));
    afterValue();
}

void JsonWriter::value(double number) {
    // JSON has no form for NaN or infinity. This comes before beforeValue() because null() makes
    // that call itself.
    if (!std::isfinite(number)) {
        null();
        return;
    }
    beforeValue();
    // The limit also keeps the cast to qint64 in range. So 3.0 gives 3 and 0.5 gives 0.5, while
    // 1e300 is whole but too large and takes the other branch.
    if (number == std::trunc(number) && std::fabs(number) < kExactIntegerLimit)
        buffer_.append(QByteArray::number(qint64(number)));
    else
        buffer_.append(QByteArray::number(number, 'g', QLocale::FloatingPointShortest));
    afterValue();
}

void JsonWriter::value(bool flag) {
    beforeValue();
    buffer_.append(flag ? "true" : "false");
    afterValue();
}

void JsonWriter::null() {
    beforeValue();
    buffer_.append("null");
    afterValue();
}

void JsonWriter::appendEscaped(QByteArray& out, QStringView text) {
    const char16_t* src = text.utf16();
    const char16_t* const end = src + text.size();
    // Takes one UTF-16 unit per round, or two for a surrogate pair, and picks the UTF-8 length
    // from its range: U+00E9 gives c3 a9, U+20AC gives e2 82 ac.
    while (src != end) {
        const char16_t u = *src++;
        if (u < 0x80) {
            if (u >= 0x20 && u != '"' && u != '\\') {
                out.append(char(u));
                continue;
            }
            switch (u) {
                case '"':
                    out.append("\\\"");
                    break;
                case '\\':
                    out.append("\\\\");
                    break;
                case '\b':
                    out.append("\\b");
                    break;
                case '\f':
                    out.append("\\f");
                    break;
                case '\n':
                    out.append("\\n");
                    break;
                case '\r':
                    out.append("\\r");
                    break;
                case '\t':
                    out.append("\\t");
                    break;
                default:
                    appendUnicodeEscape(out, u);
            }
        } else if (u < 0x800) {
            out.append(char(0xc0 | (u >> 6)));
            out.append(char(0x80 | (u & 0x3f)));
        } else if (u < 0xd800 || u > 0xdfff) {
            out.append(char(0xe0 | (u >> 12)));
            out.append(char(0x80 | ((u >> 6) & 0x3f)));
            out.append(char(0x80 | (u & 0x3f)));
        } else if (u < 0xdc00 && src != end && *src >= 0xdc00 && *src <= 0xdfff) {
            // Joins the pair, and src++ consumes the second unit: d83d de00 gives 0x10000 + 0xf400
            // + 0x200 = 0x1f600, written as f0 9f 98 80.
            const char32_t c = 0x10000 + ((char32_t(u) - 0xd800) << 10) + (*src++ - 0xdc00);
            out.append(char(0xf0 | (c >> 18)));
            out.append(char(0x80 | ((c >> 12) & 0x3f)));
            out.append(char(0x80 | ((c >> 6) & 0x3f)));
            out.append(char(0x80 | (c & 0x3f)));
        } else {
            // A high surrogate with no low one after it, or a low one on its own. Only this unit
            // is consumed, so the next is judged afresh.
            appendUnicodeEscape(out, u);
        }
    }
}

}  // namespace inspect
