#include "cert/platform/chain_engine.h"

namespace cert::platform {

ChainResult evaluateChain(const Certificate& certificate, const CertStore& additional) {
    Q_UNUSED(certificate);
    Q_UNUSED(additional);
    return {};
}

void warmTrustStore() {}

}  // namespace cert::platform
