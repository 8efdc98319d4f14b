#include "cert/assembly.h"

#include "cert/der_reader.h"
#include "cert/intake.h"
#include "cert/pem_scanner.h"
#include "cert/pkcs12_import.h"
#include "cert/platform/crypto_util.h"
#include "cert/platform/secure_memory.h"
#include "cert/private_key.h"
#include "cert/x509_decoder.h"

#include <QStringList>

#include <algorithm>

namespace cert {

namespace {

QString digestText(const QByteArray& bytes) {
    return QString::fromLatin1(platform::sha256(bytes).toHex());
}

QString digestText(const platform::Certificate& certificate) {
    return QString::fromLatin1(certificate.sha256().toHex());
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

}  // namespace

bool addCertificateFromContext(CertBundle& bundle, const platform::CertificatePtr& certificate) {
    if (!certificate)
        return false;
    CertEntry entry;
    entry.index = int(bundle.certificates.size());
    if (!decodeCertificate(*certificate, &entry))
        return false;
    entry.context = certificate;
    bundle.certificates.append(std::move(entry));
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
    QSet<QString> digests;
    for (const platform::CertStore::Entry& entry : store.entries()) {
        if (!entry.certificate)
            continue;
        const QString digest = digestText(*entry.certificate);
        if (digests.contains(digest))
            continue;
        if (bundle.certificates.size() < kMaxCertificates) {
            digests.insert(digest);
            addCertificateFromContext(bundle, entry.certificate);
        } else {
            ++bundle.certificatesNotShown;
        }
    }
    // Distinct certificates the store did not even parse, since no bundle could hold them.
    bundle.certificatesNotShown += store.omittedDistinct();
    importPfxKeys(bundle, store);
    if (!bundle.certificates.isEmpty()) {
        bundle.keysOnly = false;
        return true;
    }
    bundle.keysOnly = !bundle.keys.isEmpty();
    return bundle.keysOnly;
}

bool assembleDer(CertBundle& bundle, const QByteArray& bytes, QString* error) {
    if (!addCertificateFromDer(bundle, bytes, nullptr))
        return fail(error, QStringLiteral("Not a DER certificate"));
    return true;
}

bool assemblePkcs7(CertBundle& bundle, StoreHandle store, QString* error) {
    if (!store)
        return fail(error, QStringLiteral("Corrupted PKCS#7"));
    bundle.pkcs7Store = store;
    if (!enumerateStore(bundle, *store))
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
    for (const PemBlock& block : std::as_const(scan.blocks)) {
        const QString& label = block.label;
        if (!labels.contains(label))
            labels.append(label);

        if (isCertificateLabel(label) || label == QLatin1String("TRUSTED CERTIFICATE")) {
            if (bundle.certificates.size() >= kMaxCertificates) {
                ++bundle.certificatesNotShown;
                continue;
            }
            QByteArray certificateBytes = block.der;
            if (!isCertificateLabel(label)) {
                // The trust data after the leading certificate is dropped.
                const qint64 length = derTotalLength(block.der);
                if (length < 1 || length > block.der.size())
                    continue;
                certificateBytes = block.der.first(qsizetype(length));
            }
            if (addCertificateFromDer(bundle, certificateBytes, &digests))
                contentAdded = true;
        } else if (label == QLatin1String("PKCS7")) {
            StoreHandle store = openPkcs7Store(block.der);
            if (store && enumerateStore(bundle, *store)) {
                bundle.pkcs7Store = std::move(store);
                contentAdded = true;
            }
        } else if (isDecodedKeyLabel(label)) {
            addKeyFromBlock(bundle, label, block.der, block.encrypted);
        } else if (label == QLatin1String("ENCRYPTED PRIVATE KEY")) {
            addKeyFromBlock(bundle, label, QByteArray(), true);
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
