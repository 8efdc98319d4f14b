#pragma once

#include <QString>

namespace inspect {

// A value from a file or the network made safe for one line of a terminal: control characters,
// line and paragraph separators and bidirectional overrides become \xNN or \u{NNNN}, and a
// backslash is doubled, so the escape cannot be forged either.
QString escapedLine(const QString& value);

}  // namespace inspect
