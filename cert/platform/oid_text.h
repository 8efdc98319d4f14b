#pragma once

// Platform-internal: dotted text of the library's OBJECT IDENTIFIER values. Never include this
// outside cert/platform/.

#include <openssl/asn1.h>

#include <QString>

namespace cert::platform {

// "1.2.840.113549.1.1.11" and the like, always numeric; empty when the library cannot write it.
QString dottedOid(const ASN1_OBJECT* object);

}  // namespace cert::platform
