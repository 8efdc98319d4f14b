#include "cert/platform/chain_engine.h"

#include "cert/platform/cancellation.h"
#include "cert/platform/certificate_impl.h"
#include "cert/platform/chain_cache.h"
#include "cert/platform/library_path_check.h"
#include "cert/platform/revocation_check.h"
#include "cert/platform/signature_check.h"
#include "cert/platform/trust_store.h"

#include <QHash>

#include <algorithm>
#include <atomic>
#include <bit>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace cert::platform {

namespace {

using Node = ChainSearch::Node;
using Link = ChainSearch::Link;

// Candidate links one evaluation may follow: a file of many same-name certificates costs a
// bounded search, not one that explodes.
constexpr int kMaxLinksPerEvaluation = 4096;
// Paths to trusted roots the library checks, shortest first, before the best of them is taken;
// and paths kept for it beyond the shortest ones. Each check costs no more than its chain's
// links, whose signatures are already known.
constexpr int kMaxTrustedPathsTried = 32;
constexpr int kMaxTrustedPathsKept = 256;

std::vector<const Certificate*> certificatesOf(const std::vector<Node*>& path) {
    std::vector<const Certificate*> certificates;
    certificates.reserve(path.size());
    for (const Node* node : path)
        certificates.push_back(node->certificate.get());
    return certificates;
}

// Every path from the start to a trust anchor within the bounds, beyond the ones in `skip`, in the
// order they should be tried: fewest links whose signature failed first, then the shortest, then
// the order of the search (which never depends on the order of the file).
class AnchorPaths {
public:
    AnchorPaths(ChainSearch& search, const std::vector<std::vector<Node*>>& skip)
        : search_(search), skip_(skip) {}

    std::vector<std::vector<Node*>> from(Node* start) {
        path_.assign(1, start);
        unverified_ = 0;
        walk();
        std::stable_sort(found_.begin(), found_.end(), [](const Found& a, const Found& b) {
            if (a.unverified != b.unverified)
                return a.unverified < b.unverified;
            return a.path.size() < b.path.size();
        });
        std::vector<std::vector<Node*>> paths;
        for (Found& found : found_)
            paths.push_back(std::move(found.path));
        return paths;
    }

private:
    struct Found {
        std::vector<Node*> path;
        int unverified;
    };

    void walk() {
        Node* node = path_.back();
        if (search_.isAnchor(node)) {
            if (int(found_.size()) < kMaxTrustedPathsKept &&
                std::find(skip_.begin(), skip_.end(), path_) == skip_.end())
                found_.push_back(Found{path_, unverified_});
            return;
        }
        if (search_.isSelfSigned(node) || int(path_.size()) > kMaxLinks)
            return;
        const std::vector<Link>* issuers = search_.issuersOf(node);
        if (!issuers)
            return;
        for (const Link& link : *issuers) {
            if (budget_ == 0)
                return;
            if (std::find(path_.begin(), path_.end(), link.issuer) != path_.end())
                continue;
            --budget_;
            path_.push_back(link.issuer);
            unverified_ += link.verified ? 0 : 1;
            walk();
            unverified_ -= link.verified ? 0 : 1;
            path_.pop_back();
        }
    }

    ChainSearch& search_;
    const std::vector<std::vector<Node*>>& skip_;
    std::vector<Node*> path_;
    int unverified_ = 0;
    int budget_ = kMaxLinksPerEvaluation;
    std::vector<Found> found_;
};

}  // namespace

// The best chain the certificates allow. A breadth-first search over the issuer links (file and
// trust store) finds the shortest paths first and never depends on the order of the file; the
// verdict comes from the library's own check of the chosen path. A path to a trusted root wins
// over one to an untrusted root, which wins over a chain that stops short of any root. When the
// library rejects the shortest paths to the trusted roots, every other path to them within the
// bounds is tried: a re-issued copy of an intermediate that cannot issue the certificate (expired,
// say) must not hide the good copy beside it.
ChainResult evaluateChain(const Certificate& certificate, const CertStore& additional) {
    return evaluateChainWithRevocation(certificate, additional, {}, nullptr);
}

ChainResult evaluateChainWithRevocation(const Certificate& certificate, const CertStore& additional,
                                        const QList<CrlPtr>& lists, RevocationResult* revocation) {
    if (workCancelled())
        return {};
    std::optional<RevocationCheck> check;
    if (revocation)
        check.emplace(lists, revocation);
    RevocationCheck* const checking = check ? &*check : nullptr;
    const std::shared_ptr<ChainCache> cache = cacheFor(additional);
    std::lock_guard lock(cache->mutex);
    ChainSearch search(*cache, processTrustStore());
    if (!cache->filled) {
        cache->filled = true;
        for (const CertStore::Entry& entry : additional.entries()) {
            if (entry.certificate)
                search.nodeFor(entry.certificate, true);
        }
    }
    // The certificate is a node of the cache when the file or the trust store holds the same
    // bytes; otherwise it gets a node for this evaluation only, as the cache must not keep a
    // certificate it does not own.
    search.trusted(certificate.fields().subjectName);
    Node* start = cache->byEncoding.value(certificate.encoded());
    std::unique_ptr<Node> ownStart;
    if (!start) {
        ownStart = search.makeNode(CertificatePtr(CertificatePtr(), &certificate));
        start = ownStart.get();
    }

    struct Visit {
        Node* node;
        int parent;
        int links;
    };
    std::vector<Visit> visits{{start, -1, 0}};
    QHash<Node*, int> seen{{start, 0}};
    std::vector<int> trustedTops;
    std::vector<int> untrustedTops;
    bool cut = false;
    int budget = kMaxLinksPerEvaluation;
    for (size_t i = 0; i < visits.size(); ++i) {
        const Visit visit = visits[i];
        if (search.isAnchor(visit.node)) {
            trustedTops.push_back(int(i));
            continue;
        }
        if (search.isSelfSigned(visit.node)) {
            untrustedTops.push_back(int(i));
            continue;
        }
        const std::vector<Link>* issuers = search.issuersOf(visit.node);
        if (!issuers) {
            cut = true;
            continue;
        }
        if (issuers->empty())
            continue;
        if (visit.links == kMaxLinks || int(issuers->size()) > budget) {
            cut = true;
            continue;
        }
        budget -= int(issuers->size());
        for (const Link& link : *issuers) {
            if (seen.contains(link.issuer))
                continue;
            seen.insert(link.issuer, int(visits.size()));
            visits.push_back(Visit{link.issuer, int(i), visit.links + 1});
        }
    }

    const auto pathTo = [&](int i) {
        std::vector<Node*> path;
        for (; i >= 0; i = visits[size_t(i)].parent)
            path.push_back(visits[size_t(i)].node);
        std::reverse(path.begin(), path.end());
        return path;
    };

    if (!trustedTops.empty()) {
        ChainResult best;
        RevocationResult bestRevocation;  // what the lists said on the best path
        int tried = 0;
        const auto attempt = [&](const std::vector<Node*>& path) {
            ++tried;
            const ChainResult result =
                verifyPath(certificate, certificatesOf(path), true, checking);
            if (!best.built || (result.built && std::popcount(result.chainErrors) <
                                                    std::popcount(best.chainErrors))) {
                best = result;
                if (revocation)
                    bestRevocation = *revocation;
            }
            if (revocation)
                *revocation = bestRevocation;
            return result.built && result.chainErrors == 0;
        };
        std::vector<std::vector<Node*>> shortest;
        for (int top : trustedTops) {
            if (tried == kMaxTrustedPathsTried)
                break;
            shortest.push_back(pathTo(top));
            if (attempt(shortest.back()))
                return best;
        }
        if (cache->furtherPathChecksLeft <= 0)
            return best;
        for (const std::vector<Node*>& path : AnchorPaths(search, shortest).from(start)) {
            if (tried == kMaxTrustedPathsTried || cache->furtherPathChecksLeft <= 0)
                break;
            --cache->furtherPathChecksLeft;
            if (attempt(path))
                return best;
        }
        return best;
    }
    if (!untrustedTops.empty())
        return verifyPath(certificate, certificatesOf(pathTo(untrustedTops.front())), false,
                          checking);
    if (cut) {
        // No root within the bounds: too long a chain (or too tangled a file) to judge.
        ChainResult result;
        result.built = true;
        result.chainErrors = kChainOtherError;
        result.simpleChains = 1;
        result.firstChainErrors = kChainOtherError;
        result.firstChainElements = visits.back().links + 1;
        return result;
    }
    // A chain that stops short of any root: the longest one found, the first of equals.
    int deepest = 0;
    for (size_t i = 1; i < visits.size(); ++i) {
        if (visits[i].links > visits[size_t(deepest)].links)
            deepest = int(i);
    }
    return verifyPath(certificate, certificatesOf(pathTo(deepest)), false, checking);
}

namespace {
std::atomic<bool> trustWarmed{false};
}  // namespace

void warmTrustStore() {
    processTrustStore();
    warmSignatureChecks();
    warmLibraryDecoders();
    trustWarmed.store(true, std::memory_order_release);
}

bool trustStoreWarmed() {
    return trustWarmed.load(std::memory_order_acquire);
}

}  // namespace cert::platform
