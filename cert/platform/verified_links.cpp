#include "cert/platform/verified_links.h"

#include "cert/platform/cancellation.h"
#include "cert/platform/certificate_impl.h"
#include "cert/platform/public_key.h"
#include "cert/platform/signature_check.h"

#include <algorithm>

namespace cert::platform {

int SignatureResults::find(const QByteArray& issuerKey) const {
    std::lock_guard lock(mutex_);
    for (const auto& [key, verified] : results_) {
        if (key == issuerKey)
            return verified ? 1 : 0;
    }
    return -1;
}

void SignatureResults::record(const QByteArray& issuerKey, bool verified) {
    std::lock_guard lock(mutex_);
    if (results_.size() >= kMaxKept)
        return;
    for (const auto& entry : results_) {
        if (entry.first == issuerKey)
            return;  // another thread checked the same pair meanwhile
    }
    // A copy of its own: the issuer's bytes may go before the subject does.
    results_.emplace_back(QByteArray(issuerKey.constData(), issuerKey.size()), verified);
}

bool signatureKnown(const Certificate& subject, const Certificate& issuer) {
    return subject.impl().signatures.find(issuer.fields().subjectPublicKeyInfo) >= 0;
}

int signatureCheckCost(const Certificate& issuer) {
    return verificationCost(issuer.impl().parsed);
}

bool verifySignedBy(const Certificate& subject, const Certificate& issuer) {
    const QByteArray& issuerKey = issuer.fields().subjectPublicKeyInfo;
    if (issuerKey.isEmpty())
        return !workCancelled() && checkSignature(subject, issuer);
    SignatureResults& results = subject.impl().signatures;
    const int known = results.find(issuerKey);
    if (known >= 0)
        return known == 1;
    // Called off: no new check, and no answer kept, as none was found.
    if (workCancelled())
        return false;
    const bool verified = checkSignature(subject, issuer);
    results.record(issuerKey, verified);
    return verified;
}

}  // namespace cert::platform
