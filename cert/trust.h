#pragma once

#include "cert/bundle.h"
#include "cert/platform/chain_engine.h"

// The trust verdict of one certificate from the platform chain engine, with the file's own
// certificates offered as an additional store. Evaluated at most once per certificate.
namespace cert {

// Evaluates the certificate at index and stores its trustStatus; sets trustChecked first, so
// a failure is not retried. Does nothing for an index outside the list.
void evaluateTrust(CertBundle& bundle, int index);

// The store of all the bundle's certificates, built once for the current certificate count;
// null when it cannot be made.
StoreHandle ensureChainStore(CertBundle& bundle);

// The verdict read off the engine's statuses: an untrusted root unless the chain is partial;
// trusted only when the chain has elements and both statuses are clean; else unverified.
TrustStatus trustVerdict(const platform::ChainResult& chain);

}  // namespace cert
