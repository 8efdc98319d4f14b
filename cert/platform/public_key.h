#pragma once

// Platform-internal: a library key made straight from the SubjectPublicKeyInfo bytes, without
// the library's decoder framework (which costs ten times more per key). Never include this
// outside cert/platform/.

#include "cert/platform/certificate_parser.h"
#include "cert/platform/openssl_handles.h"

namespace cert::platform {

// RSA (rsaEncryption), EC on the named curves we know, Ed25519 and Ed448; null for any other
// key and for values the library will not import (a point off its curve, say), which the
// caller then hands to the library's own decoder.
EvpPkeyPtr importPublicKey(const ParsedCertificate& certificate);

}  // namespace cert::platform
