#pragma once

#include <QByteArray>
#include <QString>

namespace zorvane {

// What the host's text viewer shows of a file: the start of it, as UTF-8 text when it is text,
// otherwise as a hex dump. Reading is bounded, and nothing but regular files is read.
struct RawText {
    QString text;
    bool binary = false;
    qint64 shownBytes = 0;  // bytes of the file that text represents
    qint64 fileSize = 0;
    bool linesCapped = false;  // text ends at the line cap, before shownBytes ran out
    qint64 cutLines = 0;       // lines shown only up to the column cap
    QString error;             // set when nothing could be read
};

inline constexpr qint64 kRawTextLimit = 4 * 1024 * 1024;
inline constexpr qint64 kRawHexLimit = 256 * 1024;
// A text view holds a few hundred bytes per line and lays a whole line out at once: these keep
// what it holds to some tens of MB and what it shows at once to a blink.
inline constexpr qint64 kRawTextLineLimit = 20000;
inline constexpr qint64 kRawTextColumnLimit = 4096;

RawText readRawText(const QString& path, qint64 textLimit = kRawTextLimit,
                    qint64 hexLimit = kRawHexLimit, qint64 lineLimit = kRawTextLineLimit,
                    qint64 columnLimit = kRawTextColumnLimit);

// Bytes as "offset  hex bytes  |ascii|" lines of 16 bytes each.
QString hexDump(const QByteArray& bytes);

// True when bytes read as UTF-8 text: no NUL and no invalid sequence (a sequence cut at the end
// of a truncated read is not an error).
bool looksLikeUtf8Text(const QByteArray& bytes);

}  // namespace zorvane
