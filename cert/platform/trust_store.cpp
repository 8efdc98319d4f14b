#include "cert/platform/trust_store.h"

#include "cert/platform/der_walk.h"
#include "cert/platform/module_state.h"
#include "cert/platform/name_key.h"
#include "cert/platform/openssl_handles.h"
#include "cert/platform/openssl_init.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <mutex>
#include <numeric>
#include <unordered_map>
#include <vector>

namespace cert::platform {

namespace {

// Bounds on what a store reads from outside: a bundle file larger than this is not a trust
// bundle, and a directory holds at most this many certificates under one hash.
constexpr qint64 kMaxBundleFileBytes = 64 * 1024 * 1024;
constexpr int kMaxHashCollisions = 64;

// The library's canonical subject hash (the one its hashed directories are named by), and the
// parsed name; both empty when the encoding is not a Name.
struct ParsedName {
    X509NamePtr name;
    unsigned long hash = 0;
};

ParsedName parseName(QByteArrayView encoded) {
    ParsedName parsed;
    const auto* p = reinterpret_cast<const unsigned char*>(encoded.data());
    parsed.name.reset(d2i_X509_NAME(nullptr, &p, long(encoded.size())));
    if (parsed.name) {
        int ok = 0;
        parsed.hash = X509_NAME_hash_ex(parsed.name.get(), nullptr, nullptr, &ok);
        if (!ok)
            parsed.name.reset();
    }
    clearOpenSslErrors();
    return parsed;
}

bool sameName(const X509_NAME* a, const X509_NAME* b) {
    return a && b && X509_NAME_cmp(a, b) == 0;
}

// The certificates of a PEM text: the bodies of CERTIFICATE, X509 CERTIFICATE and TRUSTED
// CERTIFICATE blocks, decoded, each cut to its certificate element (a trusted certificate's
// trailing trust settings are not read), with its subject Name and where that starts in it.
// Blocks that do not decode are skipped.
template <typename Visit>
void forEachPemCertificate(const QByteArray& text, Visit visit) {
    static constexpr QByteArrayView kBegin("-----BEGIN ");
    static constexpr QByteArrayView kDashes("-----");
    qsizetype at = 0;
    while ((at = text.indexOf(kBegin, at)) >= 0) {
        const qsizetype labelStart = at + kBegin.size();
        const qsizetype labelEnd = text.indexOf(kDashes, labelStart);
        if (labelEnd < 0)
            return;
        const QByteArrayView label = QByteArrayView(text).sliced(labelStart, labelEnd - labelStart);
        const qsizetype bodyStart = labelEnd + kDashes.size();
        const QByteArray end = "-----END " + label.toByteArray() + "-----";
        const qsizetype bodyEnd = text.indexOf(end, bodyStart);
        if (bodyEnd < 0)
            return;
        at = bodyEnd + end.size();
        if (label != "CERTIFICATE" && label != "X509 CERTIFICATE" && label != "TRUSTED CERTIFICATE")
            continue;
        QByteArray body(bodyEnd - bodyStart, Qt::Uninitialized);
        char* out = body.data();
        for (const char c : QByteArrayView(text).sliced(bodyStart, bodyEnd - bodyStart)) {
            if (c != '\n' && c != '\r' && c != ' ' && c != '\t')
                *out++ = c;
        }
        body.truncate(out - body.constData());
        // The library's block decoder is several times quicker than a general one, which
        // matters for a bundle of a few hundred roots read at first use.
        const qsizetype padding = body.endsWith("==") ? 2 : body.endsWith('=') ? 1 : 0;
        if (body.isEmpty() || body.size() % 4 != 0)
            continue;
        QByteArray decoded(body.size() / 4 * 3, Qt::Uninitialized);
        const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                                           reinterpret_cast<const unsigned char*>(body.constData()),
                                           int(body.size()));
        if (length < 0)
            continue;
        decoded.truncate(length - padding);
        QByteArrayView certificate;
        QByteArrayView subject;
        if (der::certificateSubject(decoded, &certificate, &subject))
            visit(certificate.toByteArray(), subject, subject.data() - certificate.data());
    }
}

QByteArray readBounded(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxBundleFileBytes)
        return {};
    // read(cap) would allocate the whole cap up front and keep it as the buffer's capacity; grow
    // with what is there instead (a device that reports no size may still have content).
    QByteArray bytes;
    bytes.reserve(qMax<qint64>(file.size(), 0));
    char chunk[16384];
    qint64 got = 0;
    while ((got = file.read(chunk, sizeof chunk)) > 0) {
        if (bytes.size() + got > kMaxBundleFileBytes)
            return {};
        bytes.append(chunk, got);
    }
    return bytes;
}

}  // namespace

TrustSources TrustSources::fromEnvironment() {
    TrustSources sources;
    const char* fileVariable = X509_get_default_cert_file_env();
    const char* directoryVariable = X509_get_default_cert_dir_env();
    sources.file = qEnvironmentVariableIsSet(fileVariable)
                       ? qEnvironmentVariable(fileVariable)
                       : QFile::decodeName(X509_get_default_cert_file());
    const QString directories = qEnvironmentVariableIsSet(directoryVariable)
                                    ? qEnvironmentVariable(directoryVariable)
                                    : QFile::decodeName(X509_get_default_cert_dir());
    for (const QString& directory : directories.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        sources.directories.append(directory);
    return sources;
}

struct TrustStore::Impl {
    struct Entry {
        QByteArray der;
        qsizetype subjectAt = 0;  // the subject Name inside der
        qsizetype subjectSize = 0;
        X509NamePtr subject;  // decoded on the first lookup that meets this entry
        bool subjectDecoded = false;
        CertificatePtr certificate;  // parsed on the first lookup of its subject
        bool parsed = false;

        const X509_NAME* subjectName() {
            if (!subjectDecoded) {
                subjectDecoded = true;
                subject = parseName(QByteArrayView(der).sliced(subjectAt, subjectSize)).name;
            }
            return subject.get();
        }
    };

    QStringList directories;
    std::vector<Entry> entries;                           // bundle file order
    std::unordered_map<size_t, std::vector<int>> byName;  // by nameMatchKey, ascending
    std::vector<int> unkeyed;  // names nameMatchKey does not walk, ascending
    std::atomic<int> parsedCount{0};

    mutable std::mutex mutex;
    // Every directory certificate read for a hash, so a directory is searched once per hash.
    std::unordered_map<unsigned long, QList<CertificatePtr>> directoryAnswers;

    const QList<CertificatePtr>& fromDirectories(unsigned long hash) {
        auto found = directoryAnswers.find(hash);
        if (found != directoryAnswers.end())
            return found->second;
        QList<CertificatePtr> answer;
        for (const QString& directory : std::as_const(directories)) {
            for (int n = 0; n < kMaxHashCollisions; ++n) {
                const QString path = directory + QLatin1Char('/') +
                                     QString::asprintf("%08lx.%d", hash & 0xffffffffUL, n);
                if (!QFile::exists(path))
                    break;
                forEachPemCertificate(
                    readBounded(path), [&](const QByteArray& der, QByteArrayView, qsizetype) {
                        if (CertificatePtr certificate = Certificate::fromDer(der))
                            answer.append(std::move(certificate));
                    });
            }
        }
        clearOpenSslErrors();
        return directoryAnswers.emplace(hash, std::move(answer)).first->second;
    }
};

TrustStore::TrustStore(const TrustSources& sources) : d_(std::make_unique<Impl>()) {
    d_->directories = sources.directories;
    if (!sources.file.isEmpty())
        index(readBounded(sources.file));
}

TrustStore::TrustStore(const QByteArray& bundleText) : d_(std::make_unique<Impl>()) {
    index(bundleText);
}

void TrustStore::index(const QByteArray& bundleText) {
    forEachPemCertificate(bundleText,
                          [&](const QByteArray& der, QByteArrayView subject, qsizetype subjectAt) {
                              const int at = int(d_->entries.size());
                              size_t key = 0;
                              if (nameMatchKey(subject, &key))
                                  d_->byName[key].push_back(at);
                              else
                                  d_->unkeyed.push_back(at);
                              Impl::Entry entry;
                              entry.der = der;
                              entry.subjectAt = subjectAt;
                              entry.subjectSize = subject.size();
                              d_->entries.push_back(std::move(entry));
                          });
}

TrustStore::~TrustStore() = default;

QList<CertificatePtr> TrustStore::withSubject(const QByteArray& encodedName) const {
    const ParsedName wanted = parseName(encodedName);
    if (!wanted.name)
        return {};
    QList<CertificatePtr> found;
    std::lock_guard lock(d_->mutex);
    // Candidates in file order: those sharing the wanted name's key and those without a key;
    // every entry when the wanted name has none.
    std::vector<int> candidates;
    size_t key = 0;
    if (nameMatchKey(encodedName, &key)) {
        const auto indexed = d_->byName.find(key);
        const std::vector<int> none;
        const std::vector<int>& keyed = indexed != d_->byName.end() ? indexed->second : none;
        std::merge(keyed.begin(), keyed.end(), d_->unkeyed.begin(), d_->unkeyed.end(),
                   std::back_inserter(candidates));
    } else {
        candidates.resize(d_->entries.size());
        std::iota(candidates.begin(), candidates.end(), 0);
    }
    for (const int i : candidates) {
        Impl::Entry& entry = d_->entries[size_t(i)];
        if (!sameName(entry.subjectName(), wanted.name.get()))
            continue;  // another name with the same key
        if (!entry.parsed) {
            entry.parsed = true;
            entry.certificate = Certificate::fromDer(entry.der);
            d_->parsedCount.fetch_add(1);
            clearOpenSslErrors();
        }
        if (entry.certificate && !found.contains(entry.certificate))
            found.append(entry.certificate);
    }
    for (const CertificatePtr& certificate : d_->fromDirectories(wanted.hash)) {
        const ParsedName subject = parseName(certificate->fields().subjectName);
        if (!sameName(subject.name.get(), wanted.name.get()))
            continue;
        const bool seen = std::any_of(found.cbegin(), found.cend(), [&](const CertificatePtr& c) {
            return c->encoded() == certificate->encoded();
        });
        if (!seen)
            found.append(certificate);
    }
    return found;
}

int TrustStore::indexedCount() const {
    return int(d_->entries.size());
}

int TrustStore::parsedCount() const {
    return d_->parsedCount.load();
}

namespace {

std::once_flag processStoreOnce;
const TrustStore* processStore = nullptr;

void releaseProcessStore() {
    delete processStore;
    processStore = nullptr;
}

}  // namespace

const TrustStore& processTrustStore() {
    std::call_once(processStoreOnce, [] {
        // The providers are registered for release first, so they outlive the roots' keys.
        ensureCryptoProviders();
        processStore = new TrustStore(TrustSources::fromEnvironment());
        releaseAtUnload(&releaseProcessStore);
    });
    return *processStore;
}

}  // namespace cert::platform
