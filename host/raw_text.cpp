/*
 * Reads a bounded start of a regular file and turns it into displayable text. readRawText does one
 * read large enough for either form, tries the text part as UTF-8 and falls back to a hex dump
 * when decoding is refused. Text is capped by lines first and by columns second, while the byte
 * count keeps referring to the file's own bytes. Failures come back in the result's error string.
 */
#include "host/raw_text.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <optional>

namespace zorvane {

namespace {

// The text of bytes when they are UTF-8 without NULs. Stateful decoding keeps a sequence cut at
// the end pending (and out of the text) instead of flagging it.
std::optional<QString> decodeUtf8Text(const QByteArray& bytes) {
    // NUL is valid UTF-8, so the decoder would accept it; this check is what sends such files to
    // the hex dump. Empty input passes and counts as text.
    if (bytes.contains('\0')) {
        return std::nullopt;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return decoded;
}

// The bytes of the first lineLimit lines (each with its line end).
qsizetype firstLinesLength(const QByteArray& bytes, qint64 lineLimit) {
    qsizetype at = 0;
    for (qint64 line = 0; line < lineLimit; ++line) {
        // For "a\nb\nc" and a limit of 2, at moves to 2 and then to 4, so 4 is returned. With
        // fewer line ends than the limit, the whole length is returned.
        const qsizetype end = bytes.indexOf('\n', at);
        if (end < 0)
            return bytes.size();
        at = end + 1;
    }
    return at;
}

// Every line longer than columnLimit characters cut there; returns how many were cut.
qint64 cutLongLines(QString& text, qint64 columnLimit) {
    qint64 cut = 0;
    QString out;
    qsizetype at = 0;
    while (at < text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), at);
        const qsizetype next = end < 0 ? text.size() : end + 1;
        if (end < 0)
            end = text.size();
        // Length is counted in QChar units without the line end. With a limit of 3,
        // "ab\nabcdef\nx" becomes "ab\nabc\nx" and 1 is returned.
        if (end - at > columnLimit) {
            // The copy starts at the first cut, taking over everything before it; text without
            // long lines is left untouched and costs no copy.
            if (cut == 0)
                out = text.left(at);
            ++cut;
            out += QStringView(text).mid(at, columnLimit);
            out += QStringView(text).mid(end, next - end);
        } else if (cut > 0) {
            out += QStringView(text).mid(at, next - at);
        }
        at = next;
    }
    if (cut > 0)
        text = std::move(out);
    return cut;
}

}  // namespace

bool looksLikeUtf8Text(const QByteArray& bytes) {
    return decodeUtf8Text(bytes).has_value();
}

QString hexDump(const QByteArray& bytes) {
    constexpr qsizetype kRow = 16;
    QString out;
    // A full row takes 79 characters: 10 for the offset, 48 for the hex, 1 for the gap and 20 for
    // the ASCII column with its frame and line end. The added 1 covers a partial last row.
    out.reserve((bytes.size() / kRow + 1) * 80);
    for (qsizetype offset = 0; offset < bytes.size(); offset += kRow) {
        const qsizetype count = std::min(kRow, bytes.size() - offset);
        out += QStringLiteral("%1  ").arg(offset, 8, 16, QLatin1Char('0'));
        QString ascii;
        for (qsizetype i = 0; i < kRow; ++i) {
            if (i < count) {
                const auto byte = static_cast<unsigned char>(bytes.at(offset + i));
                out += QStringLiteral("%1 ").arg(byte, 2, 16, QLatin1Char('0'));
                ascii += (byte >= 0x20 && byte < 0x7f) ? QChar(byte) : QLatin1Char('.');
            } else {
                // Pads a short last row so that its ASCII column lines up with the rows above.
                out += QStringLiteral("   ");
            }
            if (i == kRow / 2 - 1) {
                out += QLatin1Char(' ');
            }
        }
        out += QStringLiteral(" |%1|\n").arg(ascii);
    }
    return out;
}

RawText readRawText(const QString& path, qint64 textLimit, qint64 hexLimit, qint64 lineLimit,
                    qint64 columnLimit) {
    RawText raw;
    const QFileInfo info(path);
    if (!info.exists()) {
        raw.error = QStringLiteral("The file does not exist.");
        return raw;
    }
    // A FIFO or device would block or never end; only regular files are shown.
    if (!info.isFile()) {
        raw.error = QStringLiteral("Not a regular file.");
        return raw;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        raw.error = QStringLiteral("The file cannot be read: %1").arg(file.errorString());
        return raw;
    }
    raw.fileSize = file.size();
    const QByteArray head = file.read(std::max<qint64>(0, std::max(textLimit, hexLimit)));
    // A failed read can return an empty array just as an empty file does; the error state tells
    // them apart.
    if (file.error() != QFileDevice::NoError) {
        raw.error = QStringLiteral("The file cannot be read: %1").arg(file.errorString());
        return raw;
    }
    const QByteArray textPart = head.left(textLimit);
    if (std::optional<QString> text = decodeUtf8Text(textPart)) {
        const qsizetype lines = firstLinesLength(textPart, lineLimit);
        if (lines < textPart.size()) {
            raw.linesCapped = true;
            // The cut falls just after a line end, or at 0, and never inside a multi-byte
            // sequence, so this second decoding succeeds and text holds a value below.
            text = decodeUtf8Text(textPart.left(lines));
        }
        raw.text = std::move(*text);
        // Counted before long lines are cut, so the hidden ends of those lines are included.
        raw.shownBytes = raw.linesCapped ? lines : textPart.size();
        raw.cutLines = cutLongLines(raw.text, columnLimit);
        return raw;
    }
    raw.binary = true;
    // The text part decides what is binary, and it may be longer than the hex part. With the
    // default limits, a NUL at offset 300,000 gives a dump of the first 262,144 bytes, in which
    // that NUL does not appear.
    const QByteArray hexPart = head.left(hexLimit);
    raw.text = hexDump(hexPart);
    raw.shownBytes = hexPart.size();
    return raw;
}

}  // namespace zorvane
