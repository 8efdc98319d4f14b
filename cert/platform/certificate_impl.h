#pragma once

// Platform-internal: what a Certificate holds, for the other files of this layer (signature
// checks, stores, chain building). Never include this outside cert/platform/.

#include "cert/platform/certificate.h"
#include "cert/platform/openssl_handles.h"

namespace cert::platform {

struct Certificate::Impl {
    QByteArray encoded;  // unshared copy of the bytes the certificate was made from
    X509Ptr x509;
    CertificateFields fields;
    int publicKeyBits = 0;
};

// The parsed certificate; valid as long as the Certificate lives. Shared read-only: callers
// must not change it.
inline X509* x509Of(const Certificate& certificate) {
    return certificate.impl().x509.get();
}

// Wraps a certificate the library has already parsed (from a PKCS#7 or PKCS#12 structure), so
// the same bytes are not parsed twice. The result is an ordinary Certificate whose encoding is
// the re-encoding of x509. Null when x509 is null or cannot be encoded.
CertificatePtr certificateFromX509(X509Ptr x509);

}  // namespace cert::platform
