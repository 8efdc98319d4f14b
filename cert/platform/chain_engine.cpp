#include "cert/platform/chain_engine.h"

#include "cert/platform/certificate_impl.h"
#include "cert/platform/der_walk.h"
#include "cert/platform/name_key.h"
#include "cert/platform/openssl_handles.h"
#include "cert/platform/revocation_check.h"
#include "cert/platform/signature_check.h"
#include "cert/platform/trust_store.h"

#include <QByteArray>
#include <QHash>

#include <algorithm>
#include <atomic>
#include <bit>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace cert::platform {

// The issuer search of one store's certificates. Nodes are the distinct certificates (by their
// bytes) of the file and of the trust store that a search has met; a node's issuers are found
// and their signatures checked once, then shared by every evaluation against the same store.
struct ChainCache {
    struct Node;
    struct Link {
        Node* issuer = nullptr;
        bool verified = false;
    };
    struct Node {
        CertificatePtr certificate;
        // Read on the first search step that needs them: a file of a thousand certificates
        // has its names decoded only where a chain passes.
        bool namesRead = false;
        X509NamePtr subject;
        X509NamePtr issuer;
        QByteArray subjectKeyId;
        QByteArray authorityKeyId;
        bool inTrustStore = false;
        bool inFile = false;
        int selfSigned = -1;  // not yet known
        bool candidatesKnown = false;
        std::vector<Node*> candidates;  // at most kMaxCandidatesPerStep, in the order tried
        bool issuersKnown = false;
        std::vector<Link> issuers;
    };

    std::mutex mutex;
    int storeCount = -1;
    bool filled = false;  // the store's certificates are nodes
    int checksLeft = 0;   // signature checks the issuer search may still make for this store
    std::vector<std::unique_ptr<Node>> nodes;
    QHash<QByteArray, Node*> byEncoding;
    // File nodes by the name key of their subject (store order); those whose subject the key
    // does not read are candidates for every issuer.
    std::unordered_map<size_t, std::vector<Node*>> fileBySubject;
    std::vector<Node*> fileUnkeyed;
    QHash<QByteArray, QList<Node*>> trustAnswers;  // by the encoded subject asked for
};

namespace {

using Node = ChainCache::Node;
using Link = ChainCache::Link;

// The library's verification depth: intermediates between the certificate and its anchor. Real
// chains are a few certificates long; a deeper one is reported as an error.
constexpr int kMaxChainDepth = 32;
// So a path holds at most this many issuer links.
constexpr int kMaxLinks = kMaxChainDepth + 1;
// Issuer candidates taken for one certificate, and candidate links one evaluation may follow:
// a file of many same-name certificates costs a bounded search, not one that explodes.
constexpr int kMaxCandidatesPerStep = 64;
constexpr int kMaxLinksPerEvaluation = 4096;
// Signature checks of issuer candidates for all evaluations against one store: a file whose
// certificates all share a name would otherwise cost 64 checks for each one evaluated.
constexpr int kMaxSignatureChecksPerStore = 8192;
// Paths to trusted roots tried, shortest first, before the best of them is taken.
constexpr int kMaxTrustedPathsTried = 8;

X509NamePtr parseName(const QByteArray& encoded) {
    const auto* p = reinterpret_cast<const unsigned char*>(encoded.constData());
    X509NamePtr name(d2i_X509_NAME(nullptr, &p, long(encoded.size())));
    clearOpenSslErrors();
    return name;
}

bool sameName(const X509_NAME* a, const X509_NAME* b) {
    return a && b && X509_NAME_cmp(a, b) == 0;
}

// SubjectKeyIdentifier ::= OCTET STRING
QByteArray subjectKeyIdOf(const Certificate& certificate) {
    const RawExtension* extension = certificate.findExtension(QStringLiteral("2.5.29.14"));
    QByteArrayView id;
    if (!extension || !der::only(extension->value, der::kOctetString, &id))
        return {};
    return id.toByteArray();
}

// AuthorityKeyIdentifier ::= SEQUENCE { keyIdentifier [0] IMPLICIT OCTET STRING OPTIONAL, ... }
QByteArray authorityKeyIdOf(const Certificate& certificate) {
    const RawExtension* extension = certificate.findExtension(QStringLiteral("2.5.29.35"));
    QByteArrayView fields;
    QByteArrayView keyIdentifier;
    if (!extension || !der::only(extension->value, der::kSequence, &fields) ||
        !der::first(fields, der::kContextSpecific, &keyIdentifier))
        return {};
    return keyIdentifier.toByteArray();
}

class Search {
public:
    Search(ChainCache& cache, const TrustStore& trust) : cache_(cache), trust_(trust) {}

    static std::unique_ptr<Node> makeNode(const CertificatePtr& certificate) {
        auto node = std::make_unique<Node>();
        node->certificate = certificate;
        return node;
    }

    static Node* withNames(Node* node) {
        if (!node->namesRead) {
            node->namesRead = true;
            const Certificate& certificate = *node->certificate;
            node->subject = parseName(certificate.fields().subjectName);
            node->issuer = parseName(certificate.fields().issuerName);
            node->subjectKeyId = subjectKeyIdOf(certificate);
            node->authorityKeyId = authorityKeyIdOf(certificate);
        }
        return node;
    }

    // The cache's node of these bytes, made on first sight.
    Node* nodeFor(const CertificatePtr& certificate, bool fromFile) {
        if (Node* known = cache_.byEncoding.value(certificate->encoded()))
            return known;
        std::unique_ptr<Node> node = makeNode(certificate);
        Node* raw = node.get();
        cache_.nodes.push_back(std::move(node));
        cache_.byEncoding.insert(certificate->encoded(), raw);
        if (fromFile) {
            raw->inFile = true;
            size_t key = 0;
            if (nameMatchKey(certificate->fields().subjectName, &key))
                cache_.fileBySubject[key].push_back(raw);
            else
                cache_.fileUnkeyed.push_back(raw);
        }
        return raw;
    }

    // The trust store's certificates with this subject, as nodes; marks them trusted.
    const QList<Node*>& trusted(const QByteArray& encodedSubject) {
        auto found = cache_.trustAnswers.constFind(encodedSubject);
        if (found != cache_.trustAnswers.constEnd())
            return *found;
        QList<Node*> nodes;
        for (const CertificatePtr& certificate : trust_.withSubject(encodedSubject)) {
            Node* node = nodeFor(certificate, false);
            node->inTrustStore = true;
            if (!nodes.contains(node))
                nodes.append(node);
        }
        return *cache_.trustAnswers.insert(encodedSubject, nodes);
    }

    bool isTrusted(Node* node) {
        trusted(node->certificate->fields().subjectName);
        return node->inTrustStore;
    }

    bool isSelfSigned(Node* node) {
        if (node->selfSigned < 0) {
            withNames(node);
            node->selfSigned = sameName(node->subject.get(), node->issuer.get()) &&
                               verifySignedBy(*node->certificate, *node->certificate);
        }
        return node->selfSigned == 1;
    }

    // The certificates that may have issued this one: the trust store's and the file's with the
    // issuer's name, those whose key identifier matches first, then the trust store's in store
    // order, then the file's in an order of their own bytes (never the file's order). Only the
    // candidates whose signature verifies are kept; when none does, all of them are, unverified,
    // so the chain reports the bad signature instead of a missing issuer. Null when the store's
    // budget of signature checks cannot pay for the candidates.
    const std::vector<Link>* issuersOf(Node* node) {
        if (node->issuersKnown)
            return &node->issuers;
        const std::vector<Node*>& candidates = candidatesOf(node);
        if (int(candidates.size()) > cache_.checksLeft)
            return nullptr;
        cache_.checksLeft -= int(candidates.size());
        node->issuersKnown = true;
        for (Node* candidate : candidates) {
            if (verifySignedBy(*node->certificate, *candidate->certificate))
                node->issuers.push_back(Link{candidate, true});
        }
        if (node->issuers.empty()) {
            for (Node* candidate : candidates)
                node->issuers.push_back(Link{candidate, false});
        }
        return &node->issuers;
    }

private:
    const std::vector<Node*>& candidatesOf(Node* node) {
        if (node->candidatesKnown)
            return node->candidates;
        node->candidatesKnown = true;
        std::vector<Node*>& candidates = node->candidates;
        if (!withNames(node)->issuer)
            return candidates;
        for (Node* candidate : trusted(node->certificate->fields().issuerName)) {
            if (candidate != node)
                candidates.push_back(candidate);
        }
        // The file's candidates, split by whether their key identifier matches; each group is
        // taken in the order of the certificates' bytes, and only as far as the cap needs.
        const auto keyMatches = [&](Node* c) {
            return !node->authorityKeyId.isEmpty() &&
                   withNames(c)->subjectKeyId == node->authorityKeyId;
        };
        std::vector<Node*> fileMatching;
        std::vector<Node*> fileOther;
        const std::vector<Node*> fromStore = candidates;  // a few at most
        const auto consider = [&](Node* candidate) {
            if (candidate == node ||
                !sameName(withNames(candidate)->subject.get(), node->issuer.get()) ||
                std::find(fromStore.begin(), fromStore.end(), candidate) != fromStore.end())
                return;
            (keyMatches(candidate) ? fileMatching : fileOther).push_back(candidate);
        };
        size_t key = 0;
        if (nameMatchKey(node->certificate->fields().issuerName, &key)) {
            const auto file = cache_.fileBySubject.find(key);
            if (file != cache_.fileBySubject.end()) {
                for (Node* candidate : file->second)
                    consider(candidate);
            }
            for (Node* candidate : cache_.fileUnkeyed)
                consider(candidate);
        } else {
            // An issuer name the key does not read may equal any subject.
            for (const std::unique_ptr<Node>& candidate : cache_.nodes) {
                if (candidate->inFile)
                    consider(candidate.get());
            }
        }
        std::vector<Node*> ordered;
        const auto take = [&](std::vector<Node*> group, bool sortByBytes) {
            const size_t room = size_t(kMaxCandidatesPerStep) -
                                std::min(ordered.size(), size_t(kMaxCandidatesPerStep));
            const size_t taken = std::min(room, group.size());
            if (sortByBytes) {
                std::partial_sort(group.begin(), group.begin() + qsizetype(taken), group.end(),
                                  [](const Node* a, const Node* b) {
                                      return a->certificate->encoded() < b->certificate->encoded();
                                  });
            }
            ordered.insert(ordered.end(), group.begin(), group.begin() + qsizetype(taken));
        };
        std::vector<Node*> storeMatching;
        std::vector<Node*> storeOther;
        for (Node* candidate : candidates)
            (keyMatches(candidate) ? storeMatching : storeOther).push_back(candidate);
        take(std::move(storeMatching), false);
        take(std::move(fileMatching), true);
        take(std::move(storeOther), false);
        take(std::move(fileOther), true);
        candidates = std::move(ordered);
        return candidates;
    }

    ChainCache& cache_;
    const TrustStore& trust_;
};

quint32 errorBits(int error) {
    switch (error) {
        case X509_V_OK:
            return 0;
        case X509_V_ERR_CERT_NOT_YET_VALID:
        case X509_V_ERR_CERT_HAS_EXPIRED:
        case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
        case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
            return kChainTimeInvalid;
        case X509_V_ERR_CERT_SIGNATURE_FAILURE:
        case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
        case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
            return kChainSignatureInvalid;
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_CERT_UNTRUSTED:
        case X509_V_ERR_CERT_REJECTED:
            return kChainUntrustedRoot;
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
            return kChainPartialChain;
        case X509_V_ERR_INVALID_CA:
        case X509_V_ERR_PATH_LENGTH_EXCEEDED:
        case X509_V_ERR_PROXY_PATH_LENGTH_EXCEEDED:
        case X509_V_ERR_PERMITTED_VIOLATION:
        case X509_V_ERR_EXCLUDED_VIOLATION:
        case X509_V_ERR_SUBTREE_MINMAX:
        case X509_V_ERR_UNSUPPORTED_CONSTRAINT_TYPE:
        case X509_V_ERR_UNSUPPORTED_CONSTRAINT_SYNTAX:
        case X509_V_ERR_UNSUPPORTED_NAME_SYNTAX:
            return kChainConstraintInvalid;
        default:
            return kChainOtherError;
    }
}

struct VerifyState {
    quint32 errors = 0;
    RevocationCheck* revocation = nullptr;  // set when lists are offered
};

// Records every problem and lets the library carry on, so that one evaluation reports all of
// them instead of the first.
int recordError(int ok, X509_STORE_CTX* context) {
    if (!ok) {
        auto* state = static_cast<VerifyState*>(X509_STORE_CTX_get_app_data(context));
        const int error = X509_STORE_CTX_get_error(context);
        if (state && !(state->revocation && state->revocation->record(context, error)))
            state->errors |= errorBits(error);
    }
    return 1;
}

bool pushReference(STACK_OF(X509) * stack, X509* x509) {
    if (!x509 || X509_up_ref(x509) != 1)
        return false;
    if (sk_X509_push(stack, x509) > 0)
        return true;
    X509_free(x509);
    return false;
}

// Lets the library check one chosen path: the certificate, the path's certificates as the only
// untrusted ones and, when the path ends in a trusted root, that root as the only anchor. The
// library then finds exactly this chain and applies its own checks (signatures, time,
// constraints, trust).
ChainResult verifyPath(const Certificate& certificate, const std::vector<Node*>& path,
                       bool endsTrusted, RevocationCheck* revocation) {
    ChainResult result;
    X509StorePtr anchorStore(X509_STORE_new());  // holds only the verification parameters
    X509StackPtr untrusted(sk_X509_new_null());
    X509StackPtr anchors(sk_X509_new_null());
    if (!anchorStore || !untrusted || !anchors)
        return result;
    prepareLibrarySignatureCheck(certificate);
    for (const Node* node : path)
        prepareLibrarySignatureCheck(*node->certificate);
    for (size_t i = 1; i < path.size(); ++i) {
        const bool anchor = endsTrusted && i + 1 == path.size();
        pushReference(anchor ? anchors.get() : untrusted.get(), x509Of(*path[i]->certificate));
    }
    if (endsTrusted && path.size() == 1)
        pushReference(anchors.get(), x509Of(*path[0]->certificate));

    const X509Ptr subject = x509ForEvaluation(certificate);
    // Declared after the stacks and the subject it refers to, so it is freed first.
    X509StoreCtxPtr context(X509_STORE_CTX_new());
    if (!context || !subject ||
        X509_STORE_CTX_init(context.get(), anchorStore.get(), subject.get(), untrusted.get()) !=
            1) {
        clearOpenSslErrors();
        return result;
    }
    X509_STORE_CTX_set0_trusted_stack(context.get(), anchors.get());
    VerifyState state;
    state.revocation = revocation;
    if (revocation)
        revocation->prepare(context.get());
    X509_STORE_CTX_set_app_data(context.get(), &state);
    X509_STORE_CTX_set_verify_cb(context.get(), recordError);
    X509_STORE_CTX_set_depth(context.get(), kMaxChainDepth);

    const int verified = X509_verify_cert(context.get());
    if (verified < 0) {
        clearOpenSslErrors();
        return result;
    }
    if (verified == 0) {
        // A failure the callback was not asked about (out of memory, say).
        const quint32 bits = errorBits(X509_STORE_CTX_get_error(context.get()));
        state.errors |= bits ? bits : quint32(kChainOtherError);
    }
    STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(context.get());
    if (revocation)
        revocation->finish(subject.get());
    result.built = true;
    result.chainErrors = state.errors;
    result.simpleChains = 1;
    result.firstChainErrors = state.errors;
    result.firstChainElements = chain ? sk_X509_num(chain) : 0;
    clearOpenSslErrors();
    return result;
}

// The cache of this store, made (or remade, when certificates were added) on first use.
std::shared_ptr<ChainCache> cacheFor(const CertStore& store) {
    static constinit std::mutex slotMutex;
    std::lock_guard lock(slotMutex);
    std::shared_ptr<ChainCache>& slot = store.chainCacheSlot();
    if (!slot || slot->storeCount != store.count()) {
        slot = std::make_shared<ChainCache>();
        slot->storeCount = store.count();
        slot->checksLeft = kMaxSignatureChecksPerStore;
    }
    return slot;
}

}  // namespace

// The best chain the certificates allow. A breadth-first search over the issuer links (file and
// trust store) finds the shortest paths first and never depends on the order of the file; the
// verdict comes from the library's own check of the chosen path. A path to a trusted root wins
// over one to an untrusted root, which wins over a chain that stops short of any root.
ChainResult evaluateChain(const Certificate& certificate, const CertStore& additional) {
    return evaluateChainWithRevocation(certificate, additional, {}, nullptr);
}

ChainResult evaluateChainWithRevocation(const Certificate& certificate, const CertStore& additional,
                                        const QList<CrlPtr>& lists, RevocationResult* revocation) {
    std::optional<RevocationCheck> check;
    if (revocation)
        check.emplace(lists, revocation);
    RevocationCheck* const checking = check ? &*check : nullptr;
    const std::shared_ptr<ChainCache> cache = cacheFor(additional);
    std::lock_guard lock(cache->mutex);
    Search search(*cache, processTrustStore());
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
        if (search.isSelfSigned(visit.node)) {
            (search.isTrusted(visit.node) ? trustedTops : untrustedTops).push_back(int(i));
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
        const int tried = std::min(int(trustedTops.size()), kMaxTrustedPathsTried);
        for (int k = 0; k < tried; ++k) {
            const ChainResult result =
                verifyPath(certificate, pathTo(trustedTops[size_t(k)]), true, checking);
            if (result.built && result.chainErrors == 0)
                return result;
            if (!best.built || (result.built && std::popcount(result.chainErrors) <
                                                    std::popcount(best.chainErrors)))
                best = result;
        }
        return best;
    }
    if (!untrustedTops.empty())
        return verifyPath(certificate, pathTo(untrustedTops.front()), false, checking);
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
    return verifyPath(certificate, pathTo(deepest), false, checking);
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
