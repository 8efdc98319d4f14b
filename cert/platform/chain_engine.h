#pragma once

#include "cert/platform/cert_store.h"
#include "cert/platform/certificate.h"

#include <QtGlobal>

// Chain building and trust against the process-wide trust store (cert/platform/trust_store.h),
// built once, lazily, by the crypto library's default-path rules and shared read-only by all
// threads. The current time, any purpose, no revocation, no network.
//
// The engine builds the best chain it can find: every certificate with the issuer's name, from
// the file and from the trust store, is a candidate (at most 64 a step); a candidate whose
// signature does not verify is taken only when no candidate verifies; a path to a trusted root
// wins over one to an untrusted root, which wins over a chain that stops short. The same
// certificates in any order get the same result. Chains are at most 100 intermediates deep, one
// evaluation follows at most 4096 candidate links, and all evaluations against one store make
// at most 8192 signature checks of candidates between them; past a bound, a certificate without
// a root found reads "other error".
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

// Builds the chain of the certificate with the store's certificates offered as untrusted. What
// the search learns (issuer candidates, signature checks) is kept with the store and shared by
// later evaluations against it, so evaluating every certificate of a file costs about as much
// as its links, not their square.
ChainResult evaluateChain(const Certificate& certificate, const CertStore& additional);

// Builds the process-wide trust store now (it is otherwise built on first use) and readies the
// crypto library for the signature checks and chain evaluations that follow. Safe to call from
// any thread, at the same time as evaluations; true once it has run to the end somewhere.
void warmTrustStore();
bool trustStoreWarmed();

}  // namespace cert::platform
