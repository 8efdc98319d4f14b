#pragma once

// Platform-internal: whether one certificate's signature verifies with another's public key.
// Never include this outside cert/platform/.

namespace cert::platform {

class Certificate;

// The subject's signature over its TBSCertificate bytes, checked with the issuer's key. The
// common algorithms (RSA PKCS#1 v1.5, ECDSA, DSA, Ed25519, Ed448) are checked directly; any
// other form (RSA-PSS with its parameters, say) goes through the library's certificate object,
// and fails when the library cannot take the subject.
bool checkSignature(const Certificate& subject, const Certificate& issuer);

// Fetches what the common signature checks use, so that the first check does not pay for the
// library's first-use set-up.
void warmSignatureChecks();

}  // namespace cert::platform
