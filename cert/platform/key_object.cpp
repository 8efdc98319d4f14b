/*
 * Wraps an OpenSSL key and extracts its public half at construction, so later comparisons work on
 * stored values and only parse the certificate's side.
 */
#include "cert/platform/key_object.h"

#include "cert/platform/openssl_handles.h"

namespace cert::platform {

void KeyObject::Free::operator()(evp_pkey_st* key) const {
    EVP_PKEY_free(key);
}

std::shared_ptr<const KeyObject> KeyObject::adopt(evp_pkey_st* key) {
    if (!key)
        return {};
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<const KeyObject>(new KeyObject(key));
}

// The public half is read once: every comparison and lookup of the key uses it.
KeyObject::KeyObject(evp_pkey_st* key) : key_(key) {
    // A null pointer makes i2d_PUBKEY allocate the output itself.
    unsigned char* raw = nullptr;
    const int length = i2d_PUBKEY(key_.get(), &raw);
    const OpenSslBuffer buffer(raw);
    // On failure the encoding stays empty and the values Unreadable, so comparisons answer
    // Unknown.
    if (length <= 0) {
        clearOpenSslErrors();
        return;
    }
    publicKeyEncoding_ = QByteArray(reinterpret_cast<const char*>(buffer.get()), length);
    publicValues_ = publicKeyValuesOf(publicKeyEncoding_);
}

int KeyObject::bits() const {
    return EVP_PKEY_get_bits(key_.get());
}

KeyComparison KeyObject::compareWithCertificate(const Certificate& certificate) const {
    return comparePublicKeys(publicValues_,
                             publicKeyValuesOf(certificate.fields().subjectPublicKeyInfo));
}

}  // namespace cert::platform
