/*
 * Looks for a certificate's issuer among the machine's trusted roots: the store offers candidates
 * by subject name, and the first whose key verifies the signature wins.
 */
#include "cert/platform/trusted_issuer.h"

#include "cert/platform/trust_store.h"

namespace cert::platform {

TrustedIssuer trustedIssuerOf(const Certificate& certificate) {
    TrustedIssuer out;
    for (const CertificatePtr& candidate :
         processTrustStore().withSubject(certificate.fields().issuerName)) {
        if (candidate && verifySignedBy(certificate, *candidate)) {
            out.certificate = candidate;
            // Equal names alone prove nothing, so the candidate's own key must verify it too.
            out.isRoot = candidate->fields().subjectName == candidate->fields().issuerName &&
                         verifySignedBy(*candidate, *candidate);
            return out;
        }
    }
    return out;
}

}  // namespace cert::platform
