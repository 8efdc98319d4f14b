#pragma once

#include "cert/platform/certificate.h"

#include <QByteArray>
#include <QList>

#include <memory>

// A certificate store: an ordered list of certificates, enumerated in file order. Stores opened
// from a PKCS#12 container also hold the private keys bound to their certificates; those keys
// never leave the store as bytes.
namespace cert::platform {

class KeyObject;    // a private key held inside a store (cert/platform/key_object.h)
struct ChainCache;  // what the chain engine learnt about a store (cert/platform/chain_cache.h)

class CertStore {
public:
    struct Entry {
        CertificatePtr certificate;  // null only for a key of a container without certificates
        std::shared_ptr<const KeyObject> key;  // the bound key, when one could be opened
        bool declaresKey = false;              // the container names a key for it (localKeyId)
    };

    CertStore() = default;
    ~CertStore();
    CertStore(const CertStore&) = delete;
    CertStore& operator=(const CertStore&) = delete;

    void append(CertificatePtr certificate);
    void append(Entry entry);
    int count() const { return int(entries_.size()); }
    const Entry& at(int i) const { return entries_.at(i); }
    const QList<Entry>& entries() const { return entries_; }

    // Certificates of the source left unparsed because the bundle had no room for them, each
    // copy counted, as a bundle counts what it cannot hold.
    int omitted() const { return omitted_; }
    void noteOmitted() { ++omitted_; }
    // Certificates of the source left unparsed because they exceed kMaxCertificateBytes.
    int oversized() const { return oversized_; }
    void noteOversized() { ++oversized_; }
    // Bytes of the source after the structure the store was read from, left unread.
    qsizetype trailingBytes() const { return trailingBytes_; }
    void setTrailingBytes(qsizetype count) { trailingBytes_ = count; }
    // Certificates of the source that could not be read, each copy counted.
    int unreadable() const { return unreadable_; }
    void noteUnreadable() { ++unreadable_; }

    // 1 for a certificate with a usable bound key, 2 for one that declares a key that is
    // missing or unusable, 0 otherwise.
    int probePrivateKey(int i) const;

    // The chain engine's issuer lookups and signature checks for this store's certificates,
    // kept with the store so that all evaluations of one file share them.
    std::shared_ptr<ChainCache>& chainCacheSlot() const { return chainCache_; }

private:
    QList<Entry> entries_;
    int omitted_ = 0;
    int oversized_ = 0;
    qsizetype trailingBytes_ = 0;
    int unreadable_ = 0;
    mutable std::shared_ptr<ChainCache> chainCache_;
};

using StoreHandle = std::shared_ptr<CertStore>;

// A bundle never holds more certificates than this, so a PKCS#7 store parses no more than it
// can keep; the rest are only counted.
constexpr int kMaxPkcs7Certificates = 1000;

// The bytes start with one signed-data ContentInfo (BER accepted); bytes after it are left over,
// as the crypto library's reader leaves them. Only the layout is checked, no certificate is
// parsed; openPkcs7 opens exactly the inputs this accepts.
bool isPkcs7SignedData(const QByteArray& bytes);

// The PKCS#7 signed-data opener (signed or degenerate bundles, BER accepted). Each certificate
// is made from its own bytes in the file, de-duplicated by their SHA-256 and kept in file order.
// Elements that are no certificate are skipped and take no room; a certificate over
// kMaxCertificateBytes is counted in oversized(). Once parseBudget certificates are kept, the
// rest are not parsed into certificates: each element that is a certificate and no copy of a
// kept one is counted in omitted(). contentType receives 8 on success.
StoreHandle openPkcs7(const QByteArray& bytes, int* contentType = nullptr,
                      int parseBudget = kMaxPkcs7Certificates);

}  // namespace cert::platform
