#pragma once

#include <QByteArray>

#include <mutex>
#include <utility>
#include <vector>

// The one cache of verified issuer links: every question "does this certificate's signature
// verify with that one's key", whoever asks it (the issuer graph, the chain engine's search, the
// library's own path check), is answered by at most one check per pair for as long as the subject
// lives.
namespace cert::platform {

class Certificate;

// The answers known for one subject certificate, held by the subject itself so that they go with
// it. Keyed by the issuer's SubjectPublicKeyInfo bytes (a copy), which alone decide the answer: a
// freed issuer can never be taken for a live one, and copies of one key share their answer.
class SignatureResults {
public:
    // 1 verified, 0 did not, -1 not known.
    int find(const QByteArray& issuerKey) const;
    void record(const QByteArray& issuerKey, bool verified);

private:
    // Far more issuers than any search asks about for one certificate; past it, answers are not
    // kept, so a hostile file cannot grow a certificate's cache without bound.
    static constexpr size_t kMaxKept = 512;

    mutable std::mutex mutex_;
    std::vector<std::pair<QByteArray, bool>> results_;
};

// Whether the answer for this pair is known, so asking costs no check.
bool signatureKnown(const Certificate& subject, const Certificate& issuer);

// What one check with the issuer's key costs, in ordinary checks (a P-256 verification); 0 for a
// key no check is made with, an RSA public exponent longer than 64 bits: every signature checked
// with it reads as not verifying.
int signatureCheckCost(const Certificate& issuer);

}  // namespace cert::platform
