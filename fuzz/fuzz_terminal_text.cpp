// File names and file values made terminal-safe, on arbitrary bytes: no crash, no control
// character left, and a valid UTF-8 name read exactly as Qt reads it.

#include "tools/cli/terminal_text.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

bool isControl(char16_t c) {
    return c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0);
}

void requireNoControl(const QString& text) {
    for (const QChar c : text) {
        if (isControl(c.unicode()))
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    requireNoControl(cli::terminalFileName(bytes));
    const QString decoded = QString::fromUtf8(bytes);
    requireNoControl(cli::terminalSafe(decoded));
    // A name Qt reads back to its own bytes is a valid one, and stays as it is.
    if (decoded.toUtf8() == bytes && cli::fileNameText(bytes) != decoded)
        std::abort();
    // The same bytes seen as UTF-16 code units, lone surrogates and all.
    QString units;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        units.append(QChar(char16_t(data[i] | (data[i + 1] << 8))));
    requireNoControl(cli::terminalSafe(units));
    return 0;
}
