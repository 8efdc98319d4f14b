#include "cert/issuer_graph.h"

#include "cert/cycles.h"
#include "cert/platform/parallel_work.h"
#include "cert/platform/verified_links.h"

#include <QHash>
#include <QSet>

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

// The signature checks of one pass. Answers come from the platform's cache of verified links,
// so a pair checked before (by an earlier pass, or by the chain engine) costs nothing; a result
// depends only on the two certificates, so checks planned ahead of the walk and made on several
// threads give the walk exactly the answers it would have computed itself. A check the plan
// missed is made when the walk asks for it.
class SignatureChecker {
public:
    explicit SignatureChecker(CertContextCache& cache) : cache_(cache) {}

    bool verify(int subject, int issuer) { return cache_.verify(subject, issuer); }

    // What the check costs, in ordinary checks; at least 1, also for a key refused at once.
    int cost(int issuer) {
        const platform::Certificate* i = cache_.get(issuer);
        return i ? std::max(1, platform::signatureCheckCost(*i)) : 1;
    }

    void plan(int subject, int issuer) { planned_.push_back({subject, issuer}); }

    // Makes the planned checks not yet known, on several threads when there are enough to pay
    // for them.
    void runPlanned() {
        struct Check {
            const platform::Certificate* subject;
            const platform::Certificate* issuer;
        };
        std::vector<Check> checks;
        QSet<quint64> queued;
        qsizetype work = 0;  // in ordinary checks
        for (const auto& [subject, issuer] : planned_) {
            const quint64 key = issuerLinkKey(issuer, subject);
            if (queued.contains(key))
                continue;
            queued.insert(key);
            // Contexts are made here, on this thread; the workers only read them.
            const platform::Certificate* s = cache_.get(subject);
            const platform::Certificate* i = cache_.get(issuer);
            if (!s || !i || platform::signatureKnown(*s, *i))
                continue;
            checks.push_back({s, i});
            // A check digests the subject's signed bytes, so a large certificate costs more.
            work += platform::signatureCheckCost(*i) + s->encoded().size() / kBytesPerCheck;
        }
        planned_.clear();
        platform::forEachIndexOn(platform::workThreadsFor(work, platform::kMinCheckCostPerThread,
                                                          platform::kMaxCheckThreads),
                                 qsizetype(checks.size()), [&](qsizetype k) {
                                     const Check& c = checks[size_t(k)];
                                     platform::verifySignedBy(*c.subject, *c.issuer);
                                 });
    }

private:
    static constexpr qsizetype kBytesPerCheck = 32768;  // digested in about one check's time

    CertContextCache& cache_;
    std::vector<std::pair<int, int>> planned_;
};

// The issuer search of one certificate: candidates admitted under the per-certificate and
// per-file limits, then verified and linked in admission order. A planning search makes no
// check and no link: it records the checks the walk will ask for, taking each as passed.
class IssuerSearch {
public:
    IssuerSearch(CertBundle& bundle, SignatureChecker& checker, std::vector<int>& takenBy,
                 int* work, int self, bool planning)
        : bundle_(bundle),
          checker_(checker),
          takenBy_(takenBy),
          work_(*work),
          self_(self),
          planning_(planning) {}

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
            if (requireNoKeyId && !bundle_.certificates.at(v).subjectKeyId.isEmpty())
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
        const bool subjectHasDer = !bundle_.certificates.at(self_).der.isEmpty();
        for (; verified_ < candidates_.size(); ++verified_) {
            if (checks_ >= kMaxSignatureChecks || work_ >= kIssuerSearchWorkLimit) {
                truncated_ = true;
                break;
            }
            const int v = candidates_[verified_];
            if (subjectHasDer && !bundle_.certificates.at(v).der.isEmpty()) {
                ++checks_;
                // Weighed by what the check costs: a file of keys that are slow to check
                // (P-384, say) reaches the limit in fewer checks.
                work_ += checker_.cost(v);
                if (planning_)
                    checker_.plan(self_, v);
                else if (!checker_.verify(self_, v))
                    continue;
            }
            if (!planning_) {
                bundle_.certificates[self_].issuerIndices.append(v);
                bundle_.certificates[v].childIndices.append(self_);
            }
            ++linked;
        }
        return linked;
    }

    bool truncated() const { return truncated_; }

private:
    CertBundle& bundle_;
    SignatureChecker& checker_;
    std::vector<int>& takenBy_;
    int& work_;
    const int self_;
    const bool planning_;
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
bool replacesRepresentative(const CertBundle& bundle, int m, int c) {
    const CertEntry& em = bundle.certificates.at(m);
    const CertEntry& ec = bundle.certificates.at(c);
    if (em.isCa != ec.isCa)
        return !em.isCa;
    const bool mHasId = !em.subjectKeyId.isEmpty();
    const bool cHasId = !ec.subjectKeyId.isEmpty();
    if (mHasId != cHasId)
        return mHasId;
    if (em.subjectKeyId == ec.subjectKeyId)
        return m < c;
    return em.subjectKeyId < ec.subjectKeyId;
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
    byKeyId.reserve(count);
    bySubject.reserve(count);
    for (const CertEntry& entry : std::as_const(bundle.certificates)) {
        const int i = int(&entry - bundle.certificates.constData());
        if (!entry.subjectKeyId.isEmpty())
            byKeyId[entry.subjectKeyId.toLatin1()].append(i);
        bySubject[entry.subject].append(i);
    }
    // Only the fallback reads normalized names. Most files never need it, and a normalized copy
    // of every name costs as much again as the names, which can be a megabyte each.
    QHash<QString, QList<int>> byNormalizedSubject;
    bool normalizedIndexBuilt = false;
    auto normalizedLookup = [&](const QString& normalizedIssuer) {
        if (!normalizedIndexBuilt) {
            normalizedIndexBuilt = true;
            byNormalizedSubject.reserve(count);
            for (int i = 0; i < count; ++i) {
                const QString normalized = normalizedName(bundle.certificates.at(i).subject);
                if (!normalized.isEmpty())
                    byNormalizedSubject[normalized].append(i);
            }
        }
        return lookup(byNormalizedSubject, normalizedIssuer);
    };

    CertContextCache cache(bundle);
    SignatureChecker checker(cache);
    bundle.uncheckedKeys = 0;
    for (int i = 0; i < count; ++i) {
        const platform::Certificate* certificate = cache.get(i);
        if (certificate && platform::signatureCheckCost(*certificate) == 0)
            ++bundle.uncheckedKeys;
        CertEntry& entry = bundle.certificates[i];
        entry.issuerIndices.clear();
        entry.childIndices.clear();
        entry.onCycle = false;
        entry.searchTruncated = false;
    }

    auto ownNameAsIssuer = [&](int i) {
        const CertEntry& entry = bundle.certificates.at(i);
        return entry.subject == entry.issuer && !entry.der.isEmpty();
    };
    for (int i = 0; i < count; ++i) {
        if (ownNameAsIssuer(i))
            checker.plan(i, i);
    }
    checker.runPlanned();
    for (int i = 0; i < count; ++i) {
        CertEntry& entry = bundle.certificates[i];
        entry.selfSigned = ownNameAsIssuer(i) && checker.verify(i, i);
        entry.selfIssued = ownNameAsIssuer(i) && !entry.selfSigned;
    }

    // The walk runs twice: first to plan its checks, which are then made together, then for
    // real. Only a fallback the plan did not foresee makes checks of its own.
    std::vector<int> takenBy;
    auto walk = [&](bool planning) {
        int work = 0;
        takenBy.assign(size_t(count), -1);
        for (int i = 0; i < count; ++i) {
            const CertEntry& entry = bundle.certificates.at(i);
            if (entry.selfSigned)
                continue;
            IssuerSearch search(bundle, checker, takenBy, &work, i, planning);
            if (entry.authorityKeyId.isEmpty()) {
                search.admit(lookup(bySubject, entry.issuer), true, false);
            } else {
                search.admit(lookup(byKeyId, entry.authorityKeyId.toLatin1()), true, false);
                search.admit(lookup(bySubject, entry.issuer), false, true);
            }
            if (search.verifyAndLink() == 0) {
                const QString normalizedIssuer = normalizedName(entry.issuer);
                if (!normalizedIssuer.isEmpty()) {
                    search.admit(normalizedLookup(normalizedIssuer), true, false);
                    search.verifyAndLink();
                }
            }
            if (!planning)
                bundle.certificates[i].searchTruncated = search.truncated();
        }
    };
    walk(true);
    checker.runPlanned();
    walk(false);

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
            if (replacesRepresentative(bundle, member, choice))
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
