#include "cert/platform/key_object.h"

#include "cert/platform/openssl_handles.h"
#include "cert/platform/openssl_init.h"

namespace cert::platform {

std::shared_ptr<const KeyObject> KeyObject::adopt(evp_pkey_st* key) {
    if (!key)
        return {};
    return std::shared_ptr<const KeyObject>(new KeyObject(key));
}

KeyObject::~KeyObject() {
    EVP_PKEY_free(key_);
}

QString KeyObject::algorithmName() const {
    const char* name = EVP_PKEY_get0_type_name(key_);
    return name ? QString::fromLatin1(name) : QString();
}

int KeyObject::bits() const {
    return EVP_PKEY_get_bits(key_);
}

KeyComparison KeyObject::compareWithCertificate(const Certificate& certificate) const {
    ensureCryptoProviders();
    const QByteArray& spki = certificate.fields().subjectPublicKeyInfo;
    if (spki.isEmpty())
        return KeyComparison::Unknown;
    const auto* p = reinterpret_cast<const unsigned char*>(spki.constData());
    EvpPkeyPtr publicKey(d2i_PUBKEY(nullptr, &p, long(spki.size())));
    if (!publicKey) {
        clearOpenSslErrors();
        return KeyComparison::Unknown;
    }
    // 1 equal, 0 different values, -1 different key types, -2 no comparison for this type.
    const int result = EVP_PKEY_eq(publicKey.get(), key_);
    clearOpenSslErrors();
    if (result == 1)
        return KeyComparison::Same;
    return result == 0 || result == -1 ? KeyComparison::Different : KeyComparison::Unknown;
}

QByteArray KeyObject::publicKeyEncoding() const {
    unsigned char* raw = nullptr;
    const int length = i2d_PUBKEY(key_, &raw);
    const OpenSslBuffer buffer(raw);
    if (length <= 0) {
        clearOpenSslErrors();
        return {};
    }
    return QByteArray(reinterpret_cast<const char*>(buffer.get()), length);
}

}  // namespace cert::platform
