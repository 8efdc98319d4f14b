#pragma once

// Platform-internal: what a Certificate holds, for the other files of this layer (signature
// checks, stores, chain building). Never include this outside cert/platform/.

#include "cert/platform/certificate.h"
#include "cert/platform/certificate_parser.h"
#include "cert/platform/openssl_handles.h"
#include "cert/platform/verified_links.h"

#include <atomic>
#include <mutex>

namespace cert::platform {

struct Certificate::Impl {
    QByteArray encoded;   // unshared copy of the bytes the certificate was made from
    QByteArray readFrom;  // the DER form the fields were read from, when encoded is BER
    // Views into encoded, or into readFrom when it is set; the signed part always into encoded.
    ParsedCertificate parsed;
    CertificateFields fields;
    int publicKeyBits = 0;

    // Made on first use, once, by whichever thread asks first; read-only afterwards.
    mutable std::once_flag x509Once;
    mutable X509Ptr x509;
    mutable std::atomic<bool> x509Made{false};  // set once x509 above has been made
    mutable std::once_flag publicKeyOnce;
    mutable EvpPkeyPtr publicKey;
    mutable std::once_flag sha256Once;
    mutable QByteArray sha256;
    // What is known of this certificate's signature under the issuer keys it was checked with,
    // its own included.
    mutable SignatureResults signatures;
};

// The library's certificate object, parsed from the encoding on first use; null when the
// library refuses the certificate (our reader takes some it does not). Valid as long as the
// Certificate lives. Shared read-only: callers must not change it.
X509* x509Of(const Certificate& certificate);

// Readies the library's key decoders, which its certificate objects use, ahead of the first one.
void warmLibraryDecoders();

// The library object for one chain evaluation of the certificate: the shared one when it has been
// made already, otherwise a private one the caller frees. Null as for x509Of.
X509Ptr x509ForEvaluation(const Certificate& certificate);

// The subject public key as a library key, decoded on first use; null when the library cannot
// read it. Valid as long as the Certificate lives; shared read-only.
EVP_PKEY* publicKeyOf(const Certificate& certificate);

// Wraps a certificate the library has already parsed (from a PKCS#12 structure), so the same
// bytes are not parsed twice by the library. The result is an ordinary Certificate over the
// library's encoding of x509 (which keeps the signed part as it was read), read by our own
// reader like any other, with x509 as its library object. Null when x509 is null, cannot be
// encoded, or its encoding is no certificate to our reader.
CertificatePtr certificateFromX509(X509Ptr x509);

}  // namespace cert::platform
