#pragma once

// Platform-internal: what the chain engine learns about one store's certificates, kept with the
// store and shared by every evaluation against it. Never include this outside cert/platform/.

#include "cert/platform/cert_store.h"
#include "cert/platform/certificate.h"
#include "cert/platform/openssl_handles.h"

#include <QByteArray>
#include <QHash>
#include <QList>

#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace cert::platform {

class TrustStore;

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
    // Ordinary checks' worth the issuer search may still spend on this store.
    qint64 checksLeft = 0;
    // Library checks of further paths to trusted roots, beyond the shortest ones, that all
    // evaluations against this store may still make: a file of many tangled paths that all fail
    // (under an expired leaf, say) costs a bounded number of them, not so many per certificate.
    int furtherPathChecksLeft = 2048;
    std::vector<std::unique_ptr<Node>> nodes;
    QHash<QByteArray, Node*> byEncoding;
    // File nodes by the name key of their subject (store order); those whose subject the key
    // does not read are candidates for every issuer.
    std::unordered_map<size_t, std::vector<Node*>> fileBySubject;
    std::vector<Node*> fileUnkeyed;
    QHash<QByteArray, QList<Node*>> trustAnswers;  // by the encoded subject asked for
};

// The issuer search's view of a cache: nodes by their bytes, the trust store's answers, and each
// node's issuers with their signatures checked. The caller holds the cache's mutex.
class ChainSearch {
public:
    using Node = ChainCache::Node;
    using Link = ChainCache::Link;

    ChainSearch(ChainCache& cache, const TrustStore& trust) : cache_(cache), trust_(trust) {}

    static std::unique_ptr<Node> makeNode(const CertificatePtr& certificate);
    // The cache's node of these bytes, made on first sight.
    Node* nodeFor(const CertificatePtr& certificate, bool fromFile);
    // The trust store's certificates with this subject, as nodes; marks them trusted.
    const QList<Node*>& trusted(const QByteArray& encodedSubject);
    bool isTrusted(Node* node);
    // A trust anchor: bytes the trust store holds, with its own name as issuer. Its
    // self-signature is not what makes it one (a digest the library no longer supports, say):
    // the library does not check an anchor's own signature either.
    bool isAnchor(Node* node);
    bool isSelfSigned(Node* node);
    // The certificates that may have issued this one: the trust store's and the file's with the
    // issuer's name, those whose key identifier matches first, then the trust store's in store
    // order, then the file's in an order of their own bytes (never the file's order). Only the
    // candidates whose signature verifies are kept; when none does, all of them are, unverified,
    // so the chain reports the bad signature instead of a missing issuer. Null when the store's
    // budget of signature checks cannot pay for the candidates.
    const std::vector<Link>* issuersOf(Node* node);

private:
    static Node* withNames(Node* node);
    const std::vector<Node*>& candidatesOf(Node* node);

    ChainCache& cache_;
    const TrustStore& trust_;
};

// The cache of this store, made (or remade, when certificates were added) on first use.
std::shared_ptr<ChainCache> cacheFor(const CertStore& store);

}  // namespace cert::platform
