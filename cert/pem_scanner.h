#pragma once

#include "cert/bundle.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Splits PEM text into labelled, decoded blocks. Forgiving about layout (byte order mark, any
// line ending, indentation, text around the blocks), strict about limits.
namespace cert {

// At most this many BEGIN lines are accepted; the next one stops the scan.
inline constexpr int kMaxPemBlocks = 4096;
// A block whose decoded body is larger is dropped and counted.
inline constexpr qsizetype kMaxPemBlockBytes = 1048576;
// At most this many distinct key labels are recorded.
inline constexpr int kMaxPemKeyLabels = 32;

// Scans the bytes (not changed). Every temporary holding file content is wiped before release.
PemScan scanPem(const QByteArray& bytes);

// The label names a private or secret key ("PRIVATE KEY" or "SECRET KEY" inside it).
bool isKeyLabel(const QString& label);

struct MarkerLabel {
    QString label;  // trimmed, upper case; empty when the line does not start with the marker
    bool dashFollows = false;
};

enum class PemMarker { Begin, End };

// The label after "-----BEGIN " or "-----END " at the start of a trimmed line, up to the first
// dash after the marker (or the end of the line).
MarkerLabel pemMarkerLabel(const QString& line, PemMarker marker);

// Strict base64 of a collected body; nullopt when it does not decode.
std::optional<QByteArray> decodeBase64Body(const QByteArray& body);

}  // namespace cert
