/*
 * Trust is evaluated for one certificate only, the summary pick, and is skipped when that pick is
 * -1, as with keys alone.
 */
#include "cert/analysis.h"

#include "cert/issuer_graph.h"
#include "cert/key_matching.h"
#include "cert/trust.h"

namespace cert {

void analyzeBundle(CertBundle& bundle) {
    matchKeys(bundle);
    linkIssuers(bundle);
    const int summary = pickSummaryCertificate(bundle);
    if (summary >= 0)
        evaluateTrust(bundle, summary);
}

void analyzeBundle(const BundlePtr& bundle) {
    if (bundle)
        analyzeBundle(*bundle);
}

}  // namespace cert
