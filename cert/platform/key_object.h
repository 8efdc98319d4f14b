#pragma once

#include "cert/platform/certificate.h"

#include <QByteArray>
#include <QString>

#include <memory>

struct evp_pkey_st;

// A private key held inside a certificate store. Its material never leaves the platform layer:
// callers may ask what it is and whether it belongs to a certificate, never for its bytes.
namespace cert::platform {

// How a key's public half compares with a certificate's public key.
enum class KeyComparison { Same, Different, Unknown };

class KeyObject {
public:
    // Takes ownership of a key made by the platform layer; null for a null key.
    static std::shared_ptr<const KeyObject> adopt(evp_pkey_st* key);

    ~KeyObject();
    KeyObject(const KeyObject&) = delete;
    KeyObject& operator=(const KeyObject&) = delete;

    // "RSA", "EC", "ED25519", ... as the crypto library names the key type; empty when unknown.
    QString algorithmName() const;
    int bits() const;
    // Same when the key's public half equals the certificate's public key, Different when it
    // does not (another type of key included), Unknown when the two cannot be compared.
    KeyComparison compareWithCertificate(const Certificate& certificate) const;
    bool matchesCertificate(const Certificate& certificate) const {
        return compareWithCertificate(certificate) == KeyComparison::Same;
    }
    // The public half as a DER SubjectPublicKeyInfo; empty when it cannot be encoded.
    QByteArray publicKeyEncoding() const;

private:
    explicit KeyObject(evp_pkey_st* key) : key_(key) {}
    evp_pkey_st* key_ = nullptr;
};

using KeyObjectPtr = std::shared_ptr<const KeyObject>;

}  // namespace cert::platform
