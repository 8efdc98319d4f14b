#include "cert/assembly.h"

#include "cert/der_reader.h"
#include "cert/intake.h"
#include "cert/pem_scanner.h"
#include "cert/platform/crypto_util.h"
#include "cert/platform/parallel_work.h"
#include "cert/platform/secure_memory.h"
#include "cert/private_key.h"
#include "cert/side_objects.h"
#include "cert/x509_decoder.h"

#include <QStringList>

#include <algorithm>
#include <optional>
#include <vector>

namespace cert {

namespace {

// What copies of a certificate share: the hexadecimal of its SHA-256, or, should the library
// fail to compute it, its bytes (marked, so they never equal a digest's text).
QString identityText(const QByteArray& digest, const QByteArray& bytes) {
    if (digest.isEmpty())
        return QLatin1Char('!') + QString::fromLatin1(bytes.toHex());
    return QString::fromLatin1(digest.toHex());
}

QString digestText(const QByteArray& bytes) {
    return identityText(platform::sha256(bytes), bytes);
}

QString digestText(const platform::Certificate& certificate) {
    return identityText(certificate.sha256(), certificate.encoded());
}

void addPlaceholderKey(CertBundle& bundle, const QString& label) {
    if (bundle.keys.size() >= kMaxKeys) {
        ++bundle.keysNotShown;
        return;
    }
    KeyEntry key;
    key.label = label;
    key.formatUnsupported = true;
    key.match = KeyMatch::NotVerified;
    bundle.keys.append(std::move(key));
}

bool fail(QString* error, const QString& message) {
    if (error)
        *error = message;
    return false;
}

// Labels whose blocks hold a private key in a form the key parser reads.
bool isDecodedKeyLabel(const QString& label) {
    return label == QLatin1String("PRIVATE KEY") || label == QLatin1String("RSA PRIVATE KEY") ||
           label == QLatin1String("EC PRIVATE KEY") || label == QLatin1String("DSA PRIVATE KEY");
}

bool isCertificateLabel(const QString& label) {
    return label == QLatin1String("CERTIFICATE") || label == QLatin1String("X509 CERTIFICATE");
}

bool isIgnoredLabel(const QString& label) {
    return label == QLatin1String("CERTIFICATE REQUEST") ||
           label == QLatin1String("NEW CERTIFICATE REQUEST") ||
           label == QLatin1String("PUBLIC KEY");
}

// Block bodies that may be key material are zeroed before the scan is released, whatever the
// outcome of the assembly.
class ScanWiper {
public:
    explicit ScanWiper(PemScan& scan) : scan_(scan) {}
    ~ScanWiper() {
        for (PemBlock& block : scan_.blocks) {
            if (isKeyLabel(block.label) || looksLikePrivateKey(block.der))
                platform::wipe(block.der);
        }
    }
    ScanWiper(const ScanWiper&) = delete;
    ScanWiper& operator=(const ScanWiper&) = delete;

private:
    PemScan& scan_;
};

// A certificate parsed and decoded into an entry that is not yet in a bundle.
std::optional<CertEntry> decodedEntry(const platform::CertificatePtr& certificate) {
    if (!certificate)
        return std::nullopt;
    CertEntry entry;
    if (!decodeCertificate(*certificate, &entry))
        return std::nullopt;
    entry.context = certificate;
    return entry;
}

void appendEntry(CertBundle& bundle, CertEntry&& entry) {
    entry.index = int(bundle.certificates.size());
    bundle.certificates.append(std::move(entry));
}

// Decodes the certificates on a few threads; results come back in the order given.
std::vector<std::optional<CertEntry>> decodeAll(const QList<platform::CertificatePtr>& list) {
    std::vector<std::optional<CertEntry>> out(size_t(list.size()));
    platform::forEachIndex(list.size(),
                           [&](qsizetype i) { out[size_t(i)] = decodedEntry(list.at(i)); });
    return out;
}

// The bytes a certificate block adds: all of them, or for a trusted certificate only the
// leading certificate (its trust data is dropped). Empty when there is no certificate.
QByteArray certificateBytesOf(const PemBlock& block) {
    if (isCertificateLabel(block.label))
        return block.der;
    const qint64 length = derTotalLength(block.der);
    if (length < 1 || length > block.der.size())
        return {};
    return block.der.first(qsizetype(length));
}

bool isAnyCertificateLabel(const QString& label) {
    return isCertificateLabel(label) || label == QLatin1String("TRUSTED CERTIFICATE");
}

// The certificate blocks of one PEM scan, parsed and decoded ahead of the walk that adds them,
// a run of blocks at a time. A run never reaches past a PKCS7 block and never holds more
// certificates than the bundle has room for when it starts, so no more is parsed than a walk
// one block at a time would parse, and that walk uses the results as if it had made them.
class PemCertificates {
public:
    explicit PemCertificates(const PemScan& scan)
        : scan_(scan), decoded_(size_t(scan.blocks.size())) {}

    // The decoded entry of block i, whose digest the walk has just taken as new.
    std::optional<CertEntry> take(qsizetype i, const QByteArray& bytes,
                                  const QSet<QString>& digests, int room) {
        if (!ready_.contains(i))
            decodeRun(i, bytes, digests, room);
        ready_.remove(i);
        return std::move(decoded_[size_t(i)]);
    }

private:
    void decodeRun(qsizetype first, const QByteArray& firstBytes, const QSet<QString>& digests,
                   int room) {
        QList<qsizetype> blocks{first};
        QList<QByteArray> bytes{firstBytes};
        QSet<QString> ahead;
        for (qsizetype j = first + 1; j < scan_.blocks.size() && blocks.size() < room; ++j) {
            const PemBlock& block = scan_.blocks.at(j);
            if (block.label == QLatin1String("PKCS7"))
                break;
            if (!isAnyCertificateLabel(block.label))
                continue;
            const QByteArray candidate = certificateBytesOf(block);
            if (candidate.isEmpty())
                continue;
            const QString digest = digestText(candidate);
            if (digests.contains(digest) || ahead.contains(digest))
                continue;
            ahead.insert(digest);
            blocks.append(j);
            bytes.append(candidate);
        }
        platform::forEachIndex(blocks.size(), [&](qsizetype k) {
            decoded_[size_t(blocks.at(k))] =
                decodedEntry(platform::Certificate::fromDer(bytes.at(k)));
        });
        for (qsizetype block : std::as_const(blocks))
            ready_.insert(block);
    }

    const PemScan& scan_;
    std::vector<std::optional<CertEntry>> decoded_;
    QSet<qsizetype> ready_;
};

}  // namespace

bool addCertificateFromContext(CertBundle& bundle, const platform::CertificatePtr& certificate) {
    std::optional<CertEntry> entry = decodedEntry(certificate);
    if (!entry)
        return false;
    appendEntry(bundle, std::move(*entry));
    return true;
}

bool addCertificateFromDer(CertBundle& bundle, const QByteArray& bytes, QSet<QString>* digests) {
    if (bytes.isEmpty())
        return false;
    // Parsing is a DER walk, so a duplicate is parsed before it is recognised; the digest the
    // certificate keeps is then the one its fingerprint shows.
    platform::CertificatePtr certificate = platform::Certificate::fromDer(bytes);
    if (digests) {
        const QString digest = certificate ? digestText(*certificate) : digestText(bytes);
        if (digests->contains(digest))
            return false;
        digests->insert(digest);
    }
    return addCertificateFromContext(bundle, certificate);
}

void addKeyFromBlock(CertBundle& bundle, const QString& label, const QByteArray& bytes,
                     bool encrypted) {
    if (bundle.keys.size() >= kMaxKeys) {
        ++bundle.keysNotShown;
        return;
    }
    KeyEntry key;
    key.label = label;
    key.encrypted = encrypted;
    if (!encrypted) {
        // A copy of its own: the scanned block is wiped after assembly and must not take the
        // entry's bytes with it.
        key.der = platform::deepCopy(bytes);
        describePrivateKey(key, key.der);
    }
    bundle.keys.append(std::move(key));
}

bool enumerateStore(CertBundle& bundle, const platform::CertStore& store) {
    // Which certificates are added depends only on their digests and the room left (decoding a
    // parsed certificate does not fail), so they are chosen first and then decoded together.
    QSet<QString> digests;
    QList<platform::CertificatePtr> chosen;
    const qsizetype room = kMaxCertificates - bundle.certificates.size();
    for (const platform::CertStore::Entry& entry : store.entries()) {
        if (!entry.certificate)
            continue;
        const QString digest = digestText(*entry.certificate);
        if (digests.contains(digest))
            continue;
        if (chosen.size() < room) {
            digests.insert(digest);
            chosen.append(entry.certificate);
        } else {
            ++bundle.certificatesNotShown;
        }
    }
    for (std::optional<CertEntry>& entry : decodeAll(chosen)) {
        if (entry)
            appendEntry(bundle, std::move(*entry));
    }
    // Certificates the store did not even parse, since the bundle had no room for them.
    bundle.certificatesNotShown += store.omitted();
    bundle.oversizedBlocksSkipped += store.oversized();
    bundle.pkcs7TrailingBytes += store.trailingBytes();
    bundle.certificatesUnreadable += store.unreadable();
    if (!bundle.certificates.isEmpty()) {
        bundle.keysOnly = false;
        return true;
    }
    bundle.keysOnly = !bundle.keys.isEmpty();
    return bundle.keysOnly;
}

bool assembleDer(CertBundle& bundle, const QByteArray& bytes, QString* error) {
    if (addCertificateFromDer(bundle, bytes, nullptr))
        return true;
    // Counted and said as the PEM route says a block over the same cap.
    if (bytes.size() > platform::kMaxCertificateBytes && platform::isCertificate(bytes)) {
        ++bundle.oversizedBlocksSkipped;
        return true;
    }
    return fail(error, QStringLiteral("Not a DER certificate"));
}

bool assemblePkcs7(CertBundle& bundle, StoreHandle store, QString* error) {
    if (!store)
        return fail(error, QStringLiteral("Corrupted PKCS#7"));
    bundle.pkcs7Store = store;
    if (!enumerateStore(bundle, *store) && bundle.oversizedBlocksSkipped == 0)
        return fail(error, QStringLiteral("PKCS#7 contains no certificates"));
    return true;
}

bool assemblePem(CertBundle& bundle, const QByteArray& bytes, QString* error) {
    PemScan scan = scanPem(bytes);
    const ScanWiper wiper(scan);

    // A key announced by a BEGIN line whose block did not decode is still listed.
    for (const QString& keyLabel : std::as_const(scan.keyLabels)) {
        const bool decoded = std::any_of(scan.blocks.cbegin(), scan.blocks.cend(),
                                         [&](const PemBlock& b) { return b.label == keyLabel; });
        if (!decoded)
            addPlaceholderKey(bundle, keyLabel);
    }
    if (!scan.keyLabels.isEmpty())
        bundle.sawPrivateKey = true;

    if (scan.tooManyBlocks) {
        bundle.errorText = QStringLiteral("Too many PEM blocks (limit %1)").arg(kMaxPemBlocks);
        return fail(error, bundle.errorText);
    }

    const int notShownBefore = bundle.certificatesNotShown;
    bool contentAdded = false;
    QSet<QString> digests;
    QStringList labels;
    PemCertificates ahead(scan);
    for (qsizetype i = 0; i < scan.blocks.size(); ++i) {
        const PemBlock& block = scan.blocks.at(i);
        const QString& label = block.label;
        if (!labels.contains(label))
            labels.append(label);

        if (isAnyCertificateLabel(label)) {
            const QByteArray certificateBytes = certificateBytesOf(block);
            if (bundle.certificates.size() >= kMaxCertificates) {
                // Only an entry known to be a certificate is one not shown.
                if (platform::isCertificate(certificateBytes))
                    ++bundle.certificatesNotShown;
                continue;
            }
            if (certificateBytes.isEmpty())
                continue;
            const QString digest = digestText(certificateBytes);
            if (digests.contains(digest))
                continue;
            digests.insert(digest);
            const int room = int(kMaxCertificates - bundle.certificates.size());
            std::optional<CertEntry> entry = ahead.take(i, certificateBytes, digests, room);
            if (entry) {
                appendEntry(bundle, std::move(*entry));
                contentAdded = true;
            }
        } else if (label == QLatin1String("PKCS7")) {
            // One parse budget for the whole file: a store parses only what the bundle can
            // still hold.
            StoreHandle store =
                openPkcs7Store(block.der, int(kMaxCertificates - bundle.certificates.size()));
            if (store && enumerateStore(bundle, *store)) {
                bundle.pkcs7Store = std::move(store);
                contentAdded = true;
            }
        } else if (isDecodedKeyLabel(label)) {
            addKeyFromBlock(bundle, label, block.der, block.encrypted);
        } else if (label == QLatin1String("ENCRYPTED PRIVATE KEY")) {
            addKeyFromBlock(bundle, label, QByteArray(), true);
        } else if (isSideObjectLabel(label)) {
            addPemSideObject(bundle.sideObjects, label, block.der);
        } else if (isIgnoredLabel(label)) {
            continue;
        } else if (isKeyLabel(label) || looksLikePrivateKey(block.der)) {
            bundle.sawPrivateKey = true;
            addPlaceholderKey(bundle, label);
        }
    }

    bundle.pemLabels = labels.join(QStringLiteral(", "));
    bundle.keysOnly = bundle.certificates.isEmpty() && !bundle.keys.isEmpty();
    bundle.oversizedBlocksSkipped += scan.oversizedBlocks;

    const bool success = bundle.certificatesNotShown > notShownBefore ||
                         bundle.oversizedBlocksSkipped > 0 || contentAdded ||
                         !bundle.keys.isEmpty();
    if (!success && error)
        error->clear();
    return success;
}

}  // namespace cert
