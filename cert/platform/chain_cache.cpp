#include "cert/platform/chain_cache.h"

#include "cert/platform/certificate_impl.h"
#include "cert/platform/der_walk.h"
#include "cert/platform/extension_oids.h"
#include "cert/platform/name_key.h"
#include "cert/platform/trust_store.h"
#include "cert/platform/verified_links.h"

#include <algorithm>

namespace cert::platform {

namespace {

using Node = ChainSearch::Node;
using Link = ChainSearch::Link;

// Issuer candidates taken for one certificate: a file of many same-name certificates costs a
// bounded search, not one that explodes.
constexpr int kMaxCandidatesPerStep = 64;
// Signature checks of issuer candidates for all evaluations against one store, in ordinary
// checks' worth (a P-384 check counts fifteen): a file whose certificates all share a name would
// otherwise cost 64 checks for each one evaluated.
constexpr int kMaxSignatureChecksPerStore = 8192;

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
    const std::optional<RawExtension> extension =
        certificate.findExtension(QLatin1String(oid::kSubjectKeyId));
    QByteArrayView id;
    if (!extension || !der::only(extension->value, der::kOctetString, &id))
        return {};
    return id.toByteArray();
}

// AuthorityKeyIdentifier ::= SEQUENCE { keyIdentifier [0] IMPLICIT OCTET STRING OPTIONAL, ... }
QByteArray authorityKeyIdOf(const Certificate& certificate) {
    const std::optional<RawExtension> extension =
        certificate.findExtension(QLatin1String(oid::kAuthorityKeyId));
    QByteArrayView fields;
    QByteArrayView keyIdentifier;
    if (!extension || !der::only(extension->value, der::kSequence, &fields) ||
        !der::first(fields, der::kContextSpecific, &keyIdentifier))
        return {};
    return keyIdentifier.toByteArray();
}

}  // namespace

std::unique_ptr<ChainSearch::Node> ChainSearch::makeNode(const CertificatePtr& certificate) {
    auto node = std::make_unique<Node>();
    node->certificate = certificate;
    return node;
}

ChainSearch::Node* ChainSearch::withNames(Node* node) {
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
ChainSearch::Node* ChainSearch::nodeFor(const CertificatePtr& certificate, bool fromFile) {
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
const QList<ChainSearch::Node*>& ChainSearch::trusted(const QByteArray& encodedSubject) {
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

bool ChainSearch::isTrusted(Node* node) {
    trusted(node->certificate->fields().subjectName);
    return node->inTrustStore;
}

// A trust anchor: bytes the trust store holds, with its own name as issuer. Its
// self-signature is not what makes it one (a digest the library no longer supports, say):
// the library does not check an anchor's own signature either.
bool ChainSearch::isAnchor(Node* node) {
    withNames(node);
    return sameName(node->subject.get(), node->issuer.get()) && isTrusted(node);
}

bool ChainSearch::isSelfSigned(Node* node) {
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
const std::vector<ChainSearch::Link>* ChainSearch::issuersOf(Node* node) {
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

const std::vector<ChainSearch::Node*>& ChainSearch::candidatesOf(Node* node) {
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
        const size_t room =
            size_t(kMaxCandidatesPerStep) - std::min(ordered.size(), size_t(kMaxCandidatesPerStep));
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

}  // namespace cert::platform
