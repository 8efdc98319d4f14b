#pragma once

#include "cert/bundle.h"

// The analysis pass a bundle goes through once all its certificates and keys are in: keys
// matched, issuers linked and classified, the summary certificate chosen and its trust
// evaluated. Runs on the thread that owns the bundle.
namespace cert {

void analyzeBundle(CertBundle& bundle);
// Does nothing for a null bundle.
void analyzeBundle(const BundlePtr& bundle);

}  // namespace cert
