#pragma once

#include "cert/platform/cert_store.h"
#include "cert/platform/certificate.h"

#include <QtGlobal>

// Chain building and trust against one process-wide trust store, built once, lazily, from the
// system's default locations (SSL_CERT_FILE and SSL_CERT_DIR honoured) and shared read-only by
// all threads. The current time, any purpose, no revocation, no network.
namespace cert::platform {

// Status bits with the values the trust verdict reads.
enum ChainErrorBits : quint32 {
    kChainTimeInvalid = 0x00000001,
    kChainSignatureInvalid = 0x00000008,
    kChainUntrustedRoot = 0x00000020,
    kChainConstraintInvalid = 0x00000400,  // basic constraints, path length, name constraints
    kChainPartialChain = 0x00010000,
    kChainOtherError = 0x80000000,
};

struct ChainResult {
    bool built = false;            // the engine produced a chain context
    quint32 chainErrors = 0;       // error status of the chain context
    int simpleChains = 0;          // 0 or 1
    quint32 firstChainErrors = 0;  // error status of the first simple chain
    int firstChainElements = 0;    // certificates in the first simple chain
};

// Builds the chain of the certificate with the store's certificates offered as untrusted.
ChainResult evaluateChain(const Certificate& certificate, const CertStore& additional);

// Builds the process-wide trust store now (it is otherwise built on first use).
void warmTrustStore();

}  // namespace cert::platform
