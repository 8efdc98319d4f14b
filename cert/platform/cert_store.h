#pragma once

#include "cert/platform/certificate.h"

#include <QByteArray>
#include <QList>

#include <memory>

// A certificate store: an ordered list of certificates, enumerated in file order. Stores opened
// from a PKCS#12 container also hold the private keys bound to their certificates; those keys
// never leave the store as bytes.
namespace cert::platform {

class KeyObject;  // a private key held inside a store (cert/platform/key_object.h)

class CertStore {
public:
    struct Entry {
        CertificatePtr certificate;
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

    // 1 for a certificate with a usable bound key, 2 for one that declares a key that is
    // missing or unusable, 0 otherwise.
    int probePrivateKey(int i) const;

private:
    QList<Entry> entries_;
};

using StoreHandle = std::shared_ptr<CertStore>;

// The PKCS#7 signed-data test and opener (signed or degenerate bundles, BER accepted).
// contentType receives 8 (signed) or 9 (unsigned) on success.
StoreHandle openPkcs7(const QByteArray& bytes, int* contentType = nullptr);

}  // namespace cert::platform
