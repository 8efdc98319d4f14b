#include "cert/issuer_graph.h"

#include "cert/cycles.h"

#include <QHash>

#include <algorithm>
#include <vector>

namespace cert {

namespace {

bool validIndex(const CertBundle& bundle, int i) {
    return i >= 0 && i < bundle.certificates.size();
}

// One platform certificate per index for the length of a pass: the one assembly kept, or one
// parsed from der the first time a check asks for it.
class CertContextCache {
public:
    explicit CertContextCache(const CertBundle& bundle)
        : bundle_(bundle),
          made_(size_t(bundle.certificates.size()), false),
          parsed_(size_t(bundle.certificates.size())) {}

    const platform::Certificate* get(int i) {
        if (!validIndex(bundle_, i))
            return nullptr;
        const CertEntry& entry = bundle_.certificates[i];
        if (entry.context)
            return entry.context.get();
        if (!made_[size_t(i)]) {
            made_[size_t(i)] = true;
            if (!entry.der.isEmpty())
                parsed_[size_t(i)] = platform::Certificate::fromDer(entry.der);
        }
        return parsed_[size_t(i)].get();
    }

    bool verify(int subject, int issuer) {
        const platform::Certificate* s = get(subject);
        const platform::Certificate* i = get(issuer);
        return s && i && platform::verifySignedBy(*s, *i);
    }

private:
    const CertBundle& bundle_;
    std::vector<bool> made_;
    std::vector<platform::CertificatePtr> parsed_;
};

// The issuer search of one certificate: candidates admitted under the per-certificate and
// per-file limits, then verified and linked in admission order.
class IssuerSearch {
public:
    IssuerSearch(CertBundle& bundle, CertContextCache& cache, std::vector<int>& takenBy, int* work,
                 int self)
        : bundle_(bundle), cache_(cache), takenBy_(takenBy), work_(*work), self_(self) {}

    // Admits the lookup's candidates in order. stopAtBudget: an exhausted budget ends the
    // lookup at once (lookups by key id, by exact and by normalized name).
    void admit(const QList<int>* lookup, bool stopAtBudget, bool requireNoKeyId) {
        if (!lookup)
            return;
        for (int v : *lookup) {
            if (stopAtBudget && work_ >= kIssuerSearchWorkLimit) {
                truncated_ = true;
                return;
            }
            if (requireNoKeyId && !bundle_.certificates[v].subjectKeyId.isEmpty())
                continue;
            if (v == self_ || takenBy_[size_t(v)] == self_)
                continue;
            if (candidates_.size() >= kMaxIssuerCandidates || work_ >= kIssuerSearchWorkLimit) {
                // Nothing can be admitted any more, so later candidates would only repeat
                // this refusal.
                truncated_ = true;
                return;
            }
            takenBy_[size_t(v)] = self_;
            candidates_.append(v);
            ++work_;
        }
    }

    // Verifies and links the candidates admitted since the last call; returns the links made.
    int verifyAndLink() {
        int linked = 0;
        CertEntry& subject = bundle_.certificates[self_];
        for (; verified_ < candidates_.size(); ++verified_) {
            if (checks_ >= kMaxSignatureChecks || work_ >= kIssuerSearchWorkLimit) {
                truncated_ = true;
                break;
            }
            const int v = candidates_[verified_];
            CertEntry& issuer = bundle_.certificates[v];
            if (!subject.der.isEmpty() && !issuer.der.isEmpty()) {
                ++checks_;
                ++work_;
                if (!cache_.verify(self_, v))
                    continue;
            }
            subject.issuerIndices.append(v);
            issuer.childIndices.append(self_);
            ++linked;
        }
        return linked;
    }

    bool truncated() const { return truncated_; }

private:
    CertBundle& bundle_;
    CertContextCache& cache_;
    std::vector<int>& takenBy_;
    int& work_;
    const int self_;
    QList<int> candidates_;
    qsizetype verified_ = 0;
    int checks_ = 0;
    bool truncated_ = false;
};

template <typename Key>
const QList<int>* lookup(const QHash<Key, QList<int>>& index, const Key& key) {
    const auto it = index.constFind(key);
    return it == index.cend() ? nullptr : &it.value();
}

// Whether member m should replace the current choice c as a cycle's representative.
bool replacesRepresentative(const CertEntry& m, const CertEntry& c) {
    if (m.isCa != c.isCa)
        return !m.isCa;
    const bool mHasId = !m.subjectKeyId.isEmpty();
    const bool cHasId = !c.subjectKeyId.isEmpty();
    if (mHasId != cHasId)
        return mHasId;
    if (m.subjectKeyId == c.subjectKeyId)
        return m.index < c.index;
    return m.subjectKeyId < c.subjectKeyId;
}

}  // namespace

QString normalizedName(const QString& name) {
    QString text = name.simplified();
    for (QChar& c : text)
        c = c.toCaseFolded();
    return text;
}

bool verifySignedBy(const CertEntry& subject, const CertEntry& issuer) {
    platform::CertificatePtr s = subject.context;
    if (!s && !subject.der.isEmpty())
        s = platform::Certificate::fromDer(subject.der);
    platform::CertificatePtr i = issuer.context;
    if (!i && !issuer.der.isEmpty())
        i = &issuer == &subject ? s : platform::Certificate::fromDer(issuer.der);
    return s && i && platform::verifySignedBy(*s, *i);
}

void linkIssuers(CertBundle& bundle) {
    const int count = int(bundle.certificates.size());

    QHash<QByteArray, QList<int>> byKeyId;
    QHash<QString, QList<int>> bySubject;
    QHash<QString, QList<int>> byNormalizedSubject;
    byKeyId.reserve(count);
    bySubject.reserve(count);
    byNormalizedSubject.reserve(count);
    for (const CertEntry& entry : std::as_const(bundle.certificates)) {
        const int i = int(&entry - bundle.certificates.constData());
        if (!entry.subjectKeyId.isEmpty())
            byKeyId[entry.subjectKeyId.toLatin1()].append(i);
        bySubject[entry.subject].append(i);
        const QString normalized = normalizedName(entry.subject);
        if (!normalized.isEmpty())
            byNormalizedSubject[normalized].append(i);
    }

    CertContextCache cache(bundle);
    for (int i = 0; i < count; ++i) {
        CertEntry& entry = bundle.certificates[i];
        entry.issuerIndices.clear();
        entry.childIndices.clear();
        entry.onCycle = false;
        entry.searchTruncated = false;
    }
    for (int i = 0; i < count; ++i) {
        CertEntry& entry = bundle.certificates[i];
        entry.selfSigned = false;
        entry.selfIssued = false;
        if (entry.subject == entry.issuer && !entry.der.isEmpty()) {
            entry.selfSigned = cache.verify(i, i);
            entry.selfIssued = !entry.selfSigned;
        }
    }

    int work = 0;
    std::vector<int> takenBy(size_t(count), -1);
    for (int i = 0; i < count; ++i) {
        const CertEntry& entry = bundle.certificates[i];
        if (entry.selfSigned)
            continue;
        IssuerSearch search(bundle, cache, takenBy, &work, i);
        if (entry.authorityKeyId.isEmpty()) {
            search.admit(lookup(bySubject, entry.issuer), true, false);
        } else {
            search.admit(lookup(byKeyId, entry.authorityKeyId.toLatin1()), true, false);
            search.admit(lookup(bySubject, entry.issuer), false, true);
        }
        if (search.verifyAndLink() == 0) {
            const QString normalizedIssuer = normalizedName(entry.issuer);
            if (!normalizedIssuer.isEmpty()) {
                search.admit(lookup(byNormalizedSubject, normalizedIssuer), true, false);
                search.verifyAndLink();
            }
        }
        bundle.certificates[i].searchTruncated = search.truncated();
    }

    classifyStructure(bundle);
}

void classifyStructure(CertBundle& bundle) {
    const int count = int(bundle.certificates.size());
    QList<CertEntry>& certs = bundle.certificates;

    QList<int> seeds;
    for (int i = 0; i < count; ++i) {
        if (certs[i].selfSigned)
            seeds.append(i);
    }
    for (int i = 0; i < count; ++i) {
        if (certs[i].issuerIndices.isEmpty() && !certs[i].selfSigned)
            seeds.append(i);
    }
    QSet<quint64> backEdges;
    findCycleEdges(bundle, seeds, &backEdges);
    QList<QList<int>> cycles;
    QHash<int, int> cycleOf;
    findCycleComponents(bundle, &cycles, &cycleOf);

    for (int i = 0; i < count; ++i)
        certs[i].onCycle = cycleOf.contains(i);

    bundle.topIndices.clear();
    for (int i = 0; i < count; ++i) {
        if (certs[i].issuerIndices.isEmpty())
            bundle.topIndices.append(i);
    }
    for (qsizetype number = 0; number < cycles.size(); ++number) {
        const QList<int>& members = cycles[number];
        bool issuedFromOutside = false;
        for (int member : members) {
            for (int issuer : std::as_const(certs[member].issuerIndices)) {
                if (validIndex(bundle, issuer) && cycleOf.value(issuer, -1) != number)
                    issuedFromOutside = true;
            }
        }
        if (issuedFromOutside || members.isEmpty())
            continue;
        int choice = members.first();
        for (int member : members) {
            if (replacesRepresentative(certs[member], certs[choice]))
                choice = member;
        }
        bundle.topIndices.append(choice);
    }
    std::sort(bundle.topIndices.begin(), bundle.topIndices.end());
    bundle.topIndices.erase(std::unique(bundle.topIndices.begin(), bundle.topIndices.end()),
                            bundle.topIndices.end());

    bundle.leafIndices.clear();
    bundle.selfSignedIndices.clear();
    for (int i = 0; i < count; ++i) {
        CertEntry& entry = certs[i];
        bool leaf = true;
        for (int child : std::as_const(entry.childIndices)) {
            if (validIndex(bundle, child) && !backEdges.contains(issuerLinkKey(i, child)))
                leaf = false;
        }
        if (leaf)
            bundle.leafIndices.append(i);

        bool realIssuer = false;
        for (int issuer : std::as_const(entry.issuerIndices)) {
            if (validIndex(bundle, issuer) && !backEdges.contains(issuerLinkKey(issuer, i)))
                realIssuer = true;
        }
        if (entry.selfSigned) {
            entry.chainStatus = ChainStatus::SelfSigned;
            bundle.selfSignedIndices.append(i);
        } else if (realIssuer) {
            entry.chainStatus = ChainStatus::Complete;
        } else if (entry.searchTruncated) {
            entry.chainStatus = ChainStatus::Indeterminate;
        } else if (!entry.selfIssued && !entry.isCa && entry.childIndices.isEmpty() &&
                   !(entry.authorityKeyId.isEmpty() && entry.subject == entry.issuer)) {
            entry.chainStatus = ChainStatus::MissingIntermediate;
        } else {
            entry.chainStatus = ChainStatus::Orphan;
        }
    }

    std::vector<bool> anchored(size_t(count), false);
    std::vector<int> pending;
    for (int start : std::as_const(bundle.selfSignedIndices)) {
        if (anchored[size_t(start)])
            continue;
        anchored[size_t(start)] = true;
        pending.push_back(start);
        while (!pending.empty()) {
            const int v = pending.back();
            pending.pop_back();
            for (int child : std::as_const(certs[v].childIndices)) {
                if (validIndex(bundle, child) && !anchored[size_t(child)]) {
                    anchored[size_t(child)] = true;
                    pending.push_back(child);
                }
            }
        }
    }

    for (int i = 0; i < count; ++i) {
        CertEntry& entry = certs[i];
        if (entry.chainStatus == ChainStatus::Complete && !anchored[size_t(i)])
            entry.chainStatus = entry.searchTruncated ? ChainStatus::Indeterminate
                                                      : ChainStatus::MissingIntermediate;
    }
}

}  // namespace cert
