#pragma once

#include "cert/platform/certificate.h"
#include "cert/platform/key_comparison.h"

#include <QByteArray>

#include <memory>

struct evp_pkey_st;

// A private key held inside a certificate store. Its material never leaves the platform layer:
// callers may ask what it is and whether it belongs to a certificate, never for its bytes.
namespace cert::platform {

class KeyObject {
public:
    // Takes ownership of a key made by the platform layer; null for a null key.
    static std::shared_ptr<const KeyObject> adopt(evp_pkey_st* key);

    KeyObject(const KeyObject&) = delete;
    KeyObject& operator=(const KeyObject&) = delete;

    int bits() const;
    // Same when the key's public half equals the certificate's public key, Different when it
    // does not (another type of key included), Unknown when the two cannot be compared.
    KeyComparison compareWithCertificate(const Certificate& certificate) const;
    bool matchesCertificate(const Certificate& certificate) const {
        return compareWithCertificate(certificate) == KeyComparison::Same;
    }
    // The public half as a DER SubjectPublicKeyInfo; empty when it cannot be encoded.
    const QByteArray& publicKeyEncoding() const { return publicKeyEncoding_; }
    // The values of the public half, as the key-to-certificate rule reads them.
    const PublicKeyValues& publicValues() const { return publicValues_; }

private:
    struct Free {
        void operator()(evp_pkey_st* key) const;
    };

    explicit KeyObject(evp_pkey_st* key);

    std::unique_ptr<evp_pkey_st, Free> key_;
    QByteArray publicKeyEncoding_;
    PublicKeyValues publicValues_;
};

using KeyObjectPtr = std::shared_ptr<const KeyObject>;

}  // namespace cert::platform
