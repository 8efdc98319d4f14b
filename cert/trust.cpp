/*
 * Reduces the chain engine's findings on one certificate to a trust verdict. evaluateTrust runs
 * the engine with the bundle's certificates as an extra store, and trustVerdict reads the status
 * bits. The store is cached in the bundle, and checkRevocation uses the same one.
 */
#include "cert/trust.h"

#include "cert/platform/chain_engine.h"

namespace cert {

namespace {

// Prefers the object already parsed and decodes the DER only without one; an entry with neither
// gives null.
platform::CertificatePtr certificateOf(const CertEntry& entry) {
    if (entry.context)
        return entry.context;
    if (entry.der.isEmpty())
        return {};
    return platform::Certificate::fromDer(entry.der);
}

}  // namespace

TrustStatus trustVerdict(const platform::ChainResult& chain) {
    if (!chain.built || chain.simpleChains < 1)
        return TrustStatus::Unverified;
    const quint32 first = chain.firstChainErrors;
    // An untrusted self-signed root decides the verdict whatever else is wrong, unless the
    // chain never reached a root at all.
    if ((first & platform::kChainUntrustedRoot) && !(first & platform::kChainPartialChain))
        return TrustStatus::UntrustedRoot;
    // An error bit in either status, whatever it concerns, is enough to lose the trusted verdict.
    if (chain.firstChainElements >= 1 && chain.chainErrors == 0 && first == 0)
        return TrustStatus::TrustedRoot;
    return TrustStatus::Unverified;
}

StoreHandle ensureChainStore(CertBundle& bundle) {
    const int count = int(bundle.certificates.size());
    // The count is the only sign of change: an entry replaced while the count stays the same would
    // leave the old store in use.
    if (bundle.chainStore && bundle.chainStoreCount == count)
        return bundle.chainStore;
    bundle.chainStore.reset();
    auto store = std::make_shared<platform::CertStore>();
    for (const CertEntry& entry : std::as_const(bundle.certificates)) {
        if (entry.der.isEmpty())
            continue;
        if (platform::CertificatePtr certificate = certificateOf(entry))
            store->append(std::move(certificate));
    }
    bundle.chainStoreCount = count;
    bundle.chainStore = store;
    return store;
}

void evaluateTrust(CertBundle& bundle, int index) {
    if (index < 0 || index >= bundle.certificates.size())
        return;
    CertEntry& entry = bundle.certificates[index];
    entry.trustChecked = true;
    // Each early return below leaves this verdict standing.
    entry.trustStatus = TrustStatus::Unverified;
    const platform::CertificatePtr certificate = certificateOf(entry);
    if (!certificate)
        return;
    const StoreHandle store = ensureChainStore(bundle);
    if (!store)
        return;
    bundle.certificates[index].trustStatus =
        trustVerdict(platform::evaluateChain(*certificate, *store));
}

}  // namespace cert
