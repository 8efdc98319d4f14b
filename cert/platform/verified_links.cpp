#include "cert/platform/verified_links.h"

#include "cert/platform/cancellation.h"
#include "cert/platform/certificate_impl.h"
#include "cert/platform/crypto_util.h"
#include "cert/platform/public_key.h"
#include "cert/platform/signature_check.h"

#include <algorithm>

namespace cert::platform {

int SignatureResults::find(const KeyDigest& issuerKey) const {
    std::lock_guard lock(mutex_);
    for (const auto& [key, verified] : results_) {
        if (key == issuerKey)
            return verified ? 1 : 0;
    }
    return -1;
}

void SignatureResults::record(const KeyDigest& issuerKey, bool verified) {
    std::lock_guard lock(mutex_);
    if (results_.size() >= kMaxKept)
        return;
    for (const auto& entry : results_) {
        if (entry.first == issuerKey)
            return;  // another thread checked the same pair meanwhile
    }
    results_.emplace_back(issuerKey, verified);
}

bool SignatureResults::ownKeyDigest(const QByteArray& subjectPublicKeyInfo, KeyDigest* out) const {
    std::call_once(ownKeyOnce_, [&] {
        const QByteArray digest = sha256(subjectPublicKeyInfo);
        if (subjectPublicKeyInfo.isEmpty() || digest.size() != qsizetype(ownKey_.size()))
            return;
        std::copy(digest.begin(), digest.end(), ownKey_.begin());
        ownKeyMade_ = true;
    });
    if (ownKeyMade_)
        *out = ownKey_;
    return ownKeyMade_;
}

namespace {

// The issuer's key digest; false when there is none to key an answer by.
bool issuerKeyOf(const Certificate& issuer, SignatureResults::KeyDigest* out) {
    return issuer.impl().signatures.ownKeyDigest(issuer.fields().subjectPublicKeyInfo, out);
}

}  // namespace

bool signatureKnown(const Certificate& subject, const Certificate& issuer) {
    SignatureResults::KeyDigest key;
    return issuerKeyOf(issuer, &key) && subject.impl().signatures.find(key) >= 0;
}

int signatureCheckCost(const Certificate& issuer) {
    return verificationCost(issuer.impl().parsed);
}

bool verifySignedBy(const Certificate& subject, const Certificate& issuer) {
    SignatureResults::KeyDigest issuerKey;
    if (!issuerKeyOf(issuer, &issuerKey))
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
