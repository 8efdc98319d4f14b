#pragma once

#include "cert/platform/certificate.h"

// Whether the process-wide trust store holds the issuer of a certificate.
namespace cert::platform {

struct TrustedIssuer {
    CertificatePtr certificate;  // the store's certificate whose key verifies it; null for none
    bool isRoot = false;         // that certificate is self-signed
};

TrustedIssuer trustedIssuerOf(const Certificate& certificate);

}  // namespace cert::platform
