#include "cert/platform/chain_engine.h"

#include "cert/platform/cancellation.h"
#include "cert/platform/certificate_impl.h"
#include "cert/platform/der_walk.h"
#include "cert/platform/name_key.h"
#include "cert/platform/openssl_handles.h"
#include "cert/platform/revocation_check.h"
#include "cert/platform/signature_check.h"
#include "cert/platform/trust_store.h"
#include "cert/platform/verified_links.h"

#include <openssl/x509v3.h>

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
    qint64 checksLeft =
        0;  // ordinary checks' worth the issuer search may still spend on this store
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

// The library's verification depth: intermediates between the certificate and its anchor. Its
// own default, so a chain the library's command accepts is accepted here too; a deeper one is
// reported as an error.
constexpr int kMaxChainDepth = 100;
// So a path holds at most this many issuer links.
constexpr int kMaxLinks = kMaxChainDepth + 1;
// Issuer candidates taken for one certificate, and candidate links one evaluation may follow:
// a file of many same-name certificates costs a bounded search, not one that explodes.
constexpr int kMaxCandidatesPerStep = 64;
constexpr int kMaxLinksPerEvaluation = 4096;
// Signature checks of issuer candidates for all evaluations against one store, in ordinary
// checks' worth (a P-384 check counts fifteen): a file whose certificates all share a name would
// otherwise cost 64 checks for each one evaluated.
constexpr int kMaxSignatureChecksPerStore = 8192;
// Paths to trusted roots the library checks, shortest first, before the best of them is taken;
// and paths kept for it beyond the shortest ones. Each check costs no more than its chain's
// links, whose signatures are already known.
constexpr int kMaxTrustedPathsTried = 32;
constexpr int kMaxTrustedPathsKept = 256;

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

    // A trust anchor: bytes the trust store holds, with its own name as issuer. Its
    // self-signature is not what makes it one (a digest the library no longer supports, say):
    // the library does not check an anchor's own signature either.
    bool isAnchor(Node* node) {
        withNames(node);
        return sameName(node->subject.get(), node->issuer.get()) && isTrusted(node);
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
        // Only checks not made before count, each by what it costs.
        qint64 cost = 0;
        for (const Node* candidate : candidates) {
            if (!signatureKnown(*node->certificate, *candidate->certificate))
                cost += std::max(1, signatureCheckCost(*candidate->certificate));
        }
        if (cost > cache_.checksLeft)
            return nullptr;
        cache_.checksLeft -= cost;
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
    // The library objects of the chain offered, with the certificates they were made from.
    std::vector<std::pair<const X509*, const Certificate*>> certificates;

    const Certificate* certificateOf(const X509* x509) const {
        for (const auto& [object, certificate] : certificates) {
            if (object == x509)
                return certificate;
        }
        return nullptr;
    }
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

void reportProblem(X509_STORE_CTX* context, X509* certificate, int depth, int error) {
    X509_STORE_CTX_set_error_depth(context, depth);
    X509_STORE_CTX_set_current_cert(context, certificate);
    X509_STORE_CTX_set_error(context, error);
    recordError(0, context);
}

// The top of a chain whose own signature is not looked at: the library takes a certificate
// that names itself as issuer (and, where both key identifiers are there, names its own key) as
// one it may have signed itself.
bool namesItselfAsIssuer(X509* certificate) {
    if (X509_NAME_cmp(X509_get_subject_name(certificate), X509_get_issuer_name(certificate)) != 0)
        return false;
    const ASN1_OCTET_STRING* authority = X509_get0_authority_key_id(certificate);
    const ASN1_OCTET_STRING* own = X509_get0_subject_key_id(certificate);
    return !authority || !own || ASN1_OCTET_STRING_cmp(authority, own) == 0;
}

// The library's last step, the walk down the chain that checks each signature and validity
// period, with the signatures answered by the cache of verified links: what the search has
// checked is not checked again. Key usage of each issuer is checked as the library does before a
// signature; an anchor's own signature is not checked, as the library does not by default.
int verifyFromCache(X509_STORE_CTX* context) {
    const auto* state = static_cast<VerifyState*>(X509_STORE_CTX_get_app_data(context));
    STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(context);
    int n = chain ? sk_X509_num(chain) - 1 : -1;
    if (!state || n < 0)
        return 0;
    X509* issuer = sk_X509_value(chain, n);
    X509* subject = issuer;
    if (!namesItselfAsIssuer(issuer)) {
        // The top's own signature cannot be checked: nothing above it is known.
        if (n == 0) {
            reportProblem(context, issuer, 0, X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE);
        } else {
            --n;
            subject = sk_X509_value(chain, n);
        }
    }
    while (n >= 0) {
        if (subject != issuer) {
            const bool proxy = (X509_get_extension_flags(subject) & EXFLAG_PROXY) != 0;
            const uint32_t needed = proxy ? KU_DIGITAL_SIGNATURE : KU_KEY_CERT_SIGN;
            if ((X509_get_extension_flags(issuer) & EXFLAG_KUSAGE) &&
                !(X509_get_key_usage(issuer) & needed)) {
                reportProblem(context, issuer, n + 1,
                              proxy ? X509_V_ERR_KEYUSAGE_NO_DIGITAL_SIGNATURE
                                    : X509_V_ERR_KEYUSAGE_NO_CERTSIGN);
            }
            const Certificate* s = state->certificateOf(subject);
            const Certificate* i = state->certificateOf(issuer);
            bool verified = false;
            if (s && i) {
                verified = verifySignedBy(*s, *i);
            } else if (EVP_PKEY* key = X509_get0_pubkey(issuer)) {
                verified = X509_verify(subject, key) == 1;
            }
            if (!verified)
                reportProblem(context, subject, n, X509_V_ERR_CERT_SIGNATURE_FAILURE);
        }
        // The validity period, of the anchor too.
        const int start = X509_cmp_time(X509_get0_notBefore(subject), nullptr);
        if (start == 0)
            reportProblem(context, subject, n, X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD);
        else if (start > 0)
            reportProblem(context, subject, n, X509_V_ERR_CERT_NOT_YET_VALID);
        const int end = X509_cmp_time(X509_get0_notAfter(subject), nullptr);
        if (end == 0)
            reportProblem(context, subject, n, X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD);
        else if (end < 0)
            reportProblem(context, subject, n, X509_V_ERR_CERT_HAS_EXPIRED);
        if (--n >= 0) {
            issuer = subject;
            subject = sk_X509_value(chain, n);
        }
    }
    clearOpenSslErrors();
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
    VerifyState state;
    for (size_t i = 1; i < path.size(); ++i) {
        const bool anchor = endsTrusted && i + 1 == path.size();
        X509* x509 = x509Of(*path[i]->certificate);
        pushReference(anchor ? anchors.get() : untrusted.get(), x509);
        state.certificates.emplace_back(x509, path[i]->certificate.get());
    }
    if (endsTrusted && path.size() == 1)
        pushReference(anchors.get(), x509Of(*path[0]->certificate));

    const X509Ptr subject = x509ForEvaluation(certificate);
    state.certificates.emplace_back(subject.get(), &certificate);
    // Declared after the stacks and the subject it refers to, so it is freed first.
    X509StoreCtxPtr context(X509_STORE_CTX_new());
    if (!context || !subject ||
        X509_STORE_CTX_init(context.get(), anchorStore.get(), subject.get(), untrusted.get()) !=
            1) {
        clearOpenSslErrors();
        return result;
    }
    X509_STORE_CTX_set0_trusted_stack(context.get(), anchors.get());
    state.revocation = revocation;
    if (revocation)
        revocation->prepare(context.get());
    X509_STORE_CTX_set_app_data(context.get(), &state);
    X509_STORE_CTX_set_verify_cb(context.get(), recordError);
    X509_STORE_CTX_set_verify(context.get(), verifyFromCache);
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

namespace {

// Every path from the start to a trust anchor within the bounds, beyond the ones in `skip`, in the
// order they should be tried: fewest links whose signature failed first, then the shortest, then
// the order of the search (which never depends on the order of the file).
class AnchorPaths {
public:
    AnchorPaths(Search& search, const std::vector<std::vector<Node*>>& skip)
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

    Search& search_;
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
            const ChainResult result = verifyPath(certificate, path, true, checking);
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
        for (const std::vector<Node*>& path : AnchorPaths(search, shortest).from(start)) {
            if (tried == kMaxTrustedPathsTried)
                break;
            if (attempt(path))
                return best;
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
