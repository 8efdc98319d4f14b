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

// What one signature check with this key costs, in ordinary checks (a P-256 or RSA-4096
// verification, about 0.07 ms here); 0 for a key no check is made with: an RSA public exponent
// longer than 64 bits, which no CA issues and which makes every check a full exponentiation.
int verificationCost(const ParsedCertificate& certificate);

// Above this many bits an RSA public exponent is refused.
inline constexpr int kMaxRsaExponentBits = 64;

}  // namespace cert::platform
