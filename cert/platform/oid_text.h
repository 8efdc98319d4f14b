#pragma once

// Platform-internal: OBJECT IDENTIFIER content octets read and written as dotted text. Never
// include this outside cert/platform/.

#include "cert/platform/der_input.h"

#include <QString>

namespace cert::platform {

// True for well-formed content: not empty, every arc minimally encoded (no leading 0x80
// octet) and the last octet closing its arc.
[[nodiscard]] bool isValidOid(der::Input content);

// "1.2.840.113549.1.1.11" and the like, arcs of any size; empty for malformed content.
QString dottedOid(der::Input content);

// The content octets of a dotted OID whose arcs fit 64 bits; empty when it is not one.
QByteArray oidContent(const QString& dotted);

}  // namespace cert::platform
