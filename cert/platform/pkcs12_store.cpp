#include "cert/platform/pkcs12_store.h"

#include "cert/platform/certificate_impl.h"
#include "cert/platform/key_object.h"
#include "cert/platform/openssl_handles.h"
#include "cert/platform/openssl_init.h"
#include "cert/platform/secure_memory.h"

#include <QHash>
#include <QList>

#include <memory>

namespace cert::platform {

namespace {

thread_local quint32 tLastError = kPfxErrorNone;
thread_local SecretWipeObserver tWipeObserver = nullptr;
thread_local quint64 tDerivations = 0;

// Safe-contents bags nested deeper than this make the container unreadable; the pre-flight
// draws the same line.
constexpr int kMaxBagNesting = 8;

using Pkcs8Ptr = std::unique_ptr<PKCS8_PRIV_KEY_INFO, OpenSslDeleter<PKCS8_PRIV_KEY_INFO_free>>;

void freeContentInfos(STACK_OF(PKCS7) * stack) {
    sk_PKCS7_pop_free(stack, PKCS7_free);
}
void freeBags(STACK_OF(PKCS12_SAFEBAG) * stack) {
    sk_PKCS12_SAFEBAG_pop_free(stack, PKCS12_SAFEBAG_free);
}
using ContentInfosPtr = std::unique_ptr<STACK_OF(PKCS7), OpenSslDeleter<freeContentInfos>>;
using BagsPtr = std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), OpenSslDeleter<freeBags>>;

// The password as the crypto library takes it: UTF-8 in a buffer that is wiped when it goes.
// A null UTF-16 pointer stays null, which the library treats differently from "".
class Utf8Password {
public:
    explicit Utf8Password(const char16_t* units) {
        if (!units)
            return;
        std::size_t count = 0;
        while (units[count] != 0)
            ++count;
        capacity_ = 3 * count + 1;  // a UTF-16 unit never needs more than three octets
        buffer_ = new char[capacity_];
        std::size_t out = 0;
        for (std::size_t i = 0; i < count; ++i) {
            char32_t c = units[i];
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 &&
                units[i + 1] <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
                ++i;
            } else if (c >= 0xD800 && c <= 0xDFFF) {
                c = 0xFFFD;  // a lone surrogate
            }
            if (c < 0x80) {
                buffer_[out++] = char(c);
            } else if (c < 0x800) {
                buffer_[out++] = char(0xC0 | (c >> 6));
                buffer_[out++] = char(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                buffer_[out++] = char(0xE0 | (c >> 12));
                buffer_[out++] = char(0x80 | ((c >> 6) & 0x3F));
                buffer_[out++] = char(0x80 | (c & 0x3F));
            } else {
                buffer_[out++] = char(0xF0 | (c >> 18));
                buffer_[out++] = char(0x80 | ((c >> 12) & 0x3F));
                buffer_[out++] = char(0x80 | ((c >> 6) & 0x3F));
                buffer_[out++] = char(0x80 | (c & 0x3F));
            }
        }
        buffer_[out] = '\0';
        length_ = int(out);
    }
    ~Utf8Password() {
        if (!buffer_)
            return;
        wipeMemory(buffer_, capacity_);
        notifySecretWiped(SecretKind::PasswordUtf8, buffer_, capacity_);
        delete[] buffer_;
    }
    Utf8Password(const Utf8Password&) = delete;
    Utf8Password& operator=(const Utf8Password&) = delete;

    const char* data() const { return buffer_; }
    int length() const { return length_; }

private:
    char* buffer_ = nullptr;
    std::size_t capacity_ = 0;
    int length_ = 0;
};

// The parsed container, or null with the invalid-data error set.
Pkcs12Ptr parseContainer(const PfxBlob& blob) {
    Pkcs12Ptr p12;
    if (blob.data && blob.size > 0 && blob.size <= 0x7FFFFFFF) {
        const auto* p = reinterpret_cast<const unsigned char*>(blob.data);
        p12.reset(d2i_PKCS12(nullptr, &p, long(blob.size)));
    }
    if (!p12) {
        ERR_clear_error();
        setPfxLastError(kPfxErrorInvalidData);
    }
    return p12;
}

// What every decryption of one call needs: the password and the guard that admits each
// derivation.
struct Decryption {
    const Utf8Password& password;
    const PfxDerivationGuard& guard;
};

QByteArray algorithmEncoding(const X509_ALGOR* algorithm) {
    if (!algorithm)
        return {};
    unsigned char* raw = nullptr;
    const int length = i2d_X509_ALGOR(algorithm, &raw);
    const OpenSslBuffer buffer(raw);
    if (length <= 0)
        return {};
    return QByteArray(reinterpret_cast<const char*>(buffer.get()), length);
}

// Asks the guard before a derivation under algorithm; a refusal sets the last error.
bool admitted(const Decryption& decryption, const X509_ALGOR* algorithm) {
    const QByteArray encoded = algorithmEncoding(algorithm);
    ERR_clear_error();
    if (encoded.isEmpty()) {
        setPfxLastError(kPfxErrorInvalidData);
        return false;
    }
    if (!decryption.guard || !decryption.guard(encoded)) {
        setPfxLastError(kPfxErrorNotSupported);
        return false;
    }
    ++tDerivations;
    return true;
}

using CipherContextPtr = std::unique_ptr<EVP_CIPHER_CTX, OpenSslDeleter<EVP_CIPHER_CTX_free>>;
// Why a decryption failed: a scheme the library cannot set up is unsupported; one that sets up
// but does not decrypt was given the wrong password. Asked only after a failure, because setting
// up derives the key again.
quint32 decryptionError(const X509_ALGOR* algorithm, const Utf8Password& password) {
    ERR_clear_error();
    if (!algorithm)
        return kPfxErrorInvalidData;
    CipherContextPtr context(EVP_CIPHER_CTX_new());
    ++tDerivations;
    const bool setsUp = context && EVP_PBE_CipherInit_ex(algorithm->algorithm, password.data(),
                                                         password.length(), algorithm->parameter,
                                                         context.get(), 0, nullptr, nullptr) == 1;
    ERR_clear_error();
    return setsUp ? kPfxErrorWrongPassword : kPfxErrorNotSupported;
}

// MAC check; on failure sets the last error: a mismatch leaves no library error behind.
bool verifyMac(PKCS12* p12, const Utf8Password& password) {
    ERR_clear_error();
    ++tDerivations;
    if (PKCS12_verify_mac(p12, password.data(), password.length()) == 1)
        return true;
    setPfxLastError(ERR_peek_error() == 0 ? kPfxErrorInvalidPassword : kPfxErrorInvalidData);
    ERR_clear_error();
    return false;
}

// The bags of one content information: plain or password-encrypted. Null on failure with the
// last error set.
BagsPtr unpackBags(PKCS7* contentInfo, const Decryption& decryption, bool* known) {
    const Utf8Password& password = decryption.password;
    *known = true;
    ERR_clear_error();
    BagsPtr bags;
    switch (OBJ_obj2nid(contentInfo->type)) {
        case NID_pkcs7_data:
            bags.reset(PKCS12_unpack_p7data(contentInfo));
            if (!bags)
                setPfxLastError(kPfxErrorInvalidData);
            break;
        case NID_pkcs7_encrypted: {
            const PKCS7_ENCRYPT* encrypted = contentInfo->d.encrypted;
            const X509_ALGOR* algorithm =
                encrypted && encrypted->enc_data ? encrypted->enc_data->algorithm : nullptr;
            if (!admitted(decryption, algorithm))
                break;
            bags.reset(PKCS12_unpack_p7encdata(contentInfo, password.data(), password.length()));
            if (!bags)
                setPfxLastError(decryptionError(algorithm, password));
            break;
        }
        default:
            *known = false;
            break;
    }
    ERR_clear_error();
    return bags;
}

// The algorithm a shrouded key is encrypted under; null when the bag holds none.
const X509_ALGOR* shroudedKeyAlgorithm(const PKCS12_SAFEBAG* bag) {
    const X509_SIG* encrypted = PKCS12_SAFEBAG_get0_pkcs8(bag);
    if (!encrypted)
        return nullptr;
    const X509_ALGOR* algorithm = nullptr;
    X509_SIG_get0(encrypted, &algorithm, nullptr);
    return algorithm;
}

// Decrypts every shrouded key of the bags, following nested safe contents.
bool shroudedKeysDecrypt(const STACK_OF(PKCS12_SAFEBAG) * bags, const Decryption& decryption,
                         int depth) {
    if (depth > kMaxBagNesting) {
        setPfxLastError(kPfxErrorInvalidData);
        return false;
    }
    const Utf8Password& password = decryption.password;
    for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
        const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, i);
        const int nid = PKCS12_SAFEBAG_get_nid(bag);
        if (nid == NID_pkcs8ShroudedKeyBag) {
            const X509_ALGOR* algorithm = shroudedKeyAlgorithm(bag);
            if (!admitted(decryption, algorithm))
                return false;
            Pkcs8Ptr info(PKCS12_decrypt_skey(bag, password.data(), password.length()));
            if (!info) {
                setPfxLastError(decryptionError(algorithm, password));
                return false;
            }
        } else if (nid == NID_safeContentsBag) {
            if (!shroudedKeysDecrypt(PKCS12_SAFEBAG_get0_safes(bag), decryption, depth + 1))
                return false;
        }
    }
    return true;
}

// Without a MAC nothing vouches for the password but the content it decrypts.
bool contentDecrypts(PKCS12* p12, const Decryption& decryption) {
    ERR_clear_error();
    ContentInfosPtr contents(PKCS12_unpack_authsafes(p12));
    if (!contents) {
        setPfxLastError(kPfxErrorInvalidData);
        ERR_clear_error();
        return false;
    }
    for (int i = 0; i < sk_PKCS7_num(contents.get()); ++i) {
        bool known = false;
        BagsPtr bags = unpackBags(sk_PKCS7_value(contents.get(), i), decryption, &known);
        if (!known)
            continue;
        if (!bags || !shroudedKeysDecrypt(bags.get(), decryption, 0))
            return false;
    }
    return true;
}

QByteArray localKeyId(const PKCS12_SAFEBAG* bag, bool* present) {
    const ASN1_TYPE* attribute = PKCS12_SAFEBAG_get0_attr(bag, NID_localKeyID);
    *present = attribute && attribute->type == V_ASN1_OCTET_STRING;
    if (!*present)
        return {};
    const ASN1_OCTET_STRING* id = attribute->value.octet_string;
    return QByteArray(reinterpret_cast<const char*>(ASN1_STRING_get0_data(id)),
                      ASN1_STRING_length(id));
}

struct CertificateBag {
    CertificatePtr certificate;
    QByteArray localKeyId;
    bool hasLocalKeyId = false;
};

struct KeyBag {
    KeyObjectPtr key;  // null when the key could not be decrypted or decoded
    QByteArray localKeyId;
    bool hasLocalKeyId = false;
};

KeyObjectPtr keyFromInfo(const PKCS8_PRIV_KEY_INFO* info) {
    if (!info)
        return {};
    return KeyObject::adopt(EVP_PKCS82PKEY(info));
}

// Collects certificates and keys from the bags in order. False when a derivation was refused
// or the nesting is too deep (the last error is set).
bool collectBags(const STACK_OF(PKCS12_SAFEBAG) * bags, const Decryption& decryption, int depth,
                 QList<CertificateBag>& certificates, QList<KeyBag>& keys) {
    if (depth > kMaxBagNesting) {
        setPfxLastError(kPfxErrorInvalidData);
        return false;
    }
    const Utf8Password& password = decryption.password;
    for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
        const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, i);
        switch (PKCS12_SAFEBAG_get_nid(bag)) {
            case NID_certBag: {
                if (PKCS12_SAFEBAG_get_bag_nid(bag) != NID_x509Certificate)
                    break;
                CertificateBag entry;
                entry.certificate = certificateFromX509(X509Ptr(PKCS12_SAFEBAG_get1_cert(bag)));
                if (!entry.certificate)
                    break;
                entry.localKeyId = localKeyId(bag, &entry.hasLocalKeyId);
                certificates.append(std::move(entry));
                break;
            }
            case NID_keyBag: {
                KeyBag entry;
                entry.key = keyFromInfo(PKCS12_SAFEBAG_get0_p8inf(bag));
                entry.localKeyId = localKeyId(bag, &entry.hasLocalKeyId);
                keys.append(std::move(entry));
                break;
            }
            case NID_pkcs8ShroudedKeyBag: {
                if (!admitted(decryption, shroudedKeyAlgorithm(bag)))
                    return false;
                KeyBag entry;
                Pkcs8Ptr info(PKCS12_decrypt_skey(bag, password.data(), password.length()));
                entry.key = keyFromInfo(info.get());
                entry.localKeyId = localKeyId(bag, &entry.hasLocalKeyId);
                keys.append(std::move(entry));
                break;
            }
            case NID_safeContentsBag:
                if (!collectBags(PKCS12_SAFEBAG_get0_safes(bag), decryption, depth + 1,
                                 certificates, keys))
                    return false;
                break;
            default:
                break;
        }
        ERR_clear_error();
    }
    return true;
}

// The public key of a certificate as the library re-encodes it: catches encodings that differ
// from the library's own only in form.
QByteArray canonicalPublicKey(const Certificate& certificate) {
    const EVP_PKEY* key = X509_get0_pubkey(x509Of(certificate));
    unsigned char* raw = nullptr;
    const int length = key ? i2d_PUBKEY(key, &raw) : -1;
    const OpenSslBuffer buffer(raw);
    clearOpenSslErrors();
    if (length <= 0)
        return {};
    return QByteArray(reinterpret_cast<const char*>(buffer.get()), length);
}

// Binds each certificate to the first usable key in bag order that its localKeyId names, else
// to the first whose public half is the certificate's key. Keys are indexed once by id and by
// public-key encoding, so binding stays linear in the number of bags.
QList<CertStore::Entry> bindKeys(const QList<CertificateBag>& certificates,
                                 const QList<KeyBag>& keys) {
    QHash<QByteArray, KeyObjectPtr> byLocalKeyId;
    QHash<QByteArray, KeyObjectPtr> byPublicKey;
    for (const KeyBag& key : keys) {
        if (!key.key)
            continue;
        if (key.hasLocalKeyId && !byLocalKeyId.contains(key.localKeyId))
            byLocalKeyId.insert(key.localKeyId, key.key);
        const QByteArray encoding = key.key->publicKeyEncoding();
        if (!encoding.isEmpty() && !byPublicKey.contains(encoding))
            byPublicKey.insert(encoding, key.key);
    }
    QList<CertStore::Entry> entries;
    entries.reserve(certificates.size());
    for (const CertificateBag& certificate : certificates) {
        CertStore::Entry entry;
        entry.certificate = certificate.certificate;
        entry.declaresKey = certificate.hasLocalKeyId;
        if (certificate.hasLocalKeyId)
            entry.key = byLocalKeyId.value(certificate.localKeyId);
        if (!entry.key && !byPublicKey.isEmpty()) {
            entry.key = byPublicKey.value(certificate.certificate->fields().subjectPublicKeyInfo);
            if (!entry.key)
                entry.key = byPublicKey.value(canonicalPublicKey(*certificate.certificate));
        }
        entries.append(std::move(entry));
    }
    return entries;
}

}  // namespace

quint64 pfxDerivationCount() {
    return tDerivations;
}

void setPfxLastError(quint32 code) {
    tLastError = code;
}

quint32 pfxLastError() {
    return tLastError;
}

bool pfxVerifyPassword(const PfxBlob& blob, const char16_t* password,
                       const PfxDerivationGuard& guard) {
    ensureCryptoProviders();
    Pkcs12Ptr p12 = parseContainer(blob);
    if (!p12)
        return false;
    const Utf8Password utf8(password);
    if (PKCS12_mac_present(p12.get()))
        return verifyMac(p12.get(), utf8);
    return contentDecrypts(p12.get(), Decryption{utf8, guard});
}

StoreHandle pfxImportCertStore(const PfxBlob& blob, const char16_t* password,
                               const PfxDerivationGuard& guard) {
    ensureCryptoProviders();
    Pkcs12Ptr p12 = parseContainer(blob);
    if (!p12)
        return nullptr;
    const Utf8Password utf8(password);
    if (PKCS12_mac_present(p12.get()) && !verifyMac(p12.get(), utf8))
        return nullptr;

    ERR_clear_error();
    ContentInfosPtr contents(PKCS12_unpack_authsafes(p12.get()));
    if (!contents) {
        ERR_clear_error();
        setPfxLastError(kPfxErrorInvalidData);
        return nullptr;
    }
    const Decryption decryption{utf8, guard};
    QList<CertificateBag> certificates;
    QList<KeyBag> keys;
    for (int i = 0; i < sk_PKCS7_num(contents.get()); ++i) {
        bool known = false;
        BagsPtr bags = unpackBags(sk_PKCS7_value(contents.get(), i), decryption, &known);
        if (!known)
            continue;
        if (!bags || !collectBags(bags.get(), decryption, 0, certificates, keys))
            return nullptr;
    }

    auto store = std::make_shared<CertStore>();
    for (CertStore::Entry& entry : bindKeys(certificates, keys))
        store->append(std::move(entry));
    return store;
}

void setSecretWipeObserver(SecretWipeObserver observer) {
    tWipeObserver = observer;
}

void notifySecretWiped(SecretKind kind, const void* data, std::size_t size) {
    if (tWipeObserver)
        tWipeObserver(kind, data, size);
}

}  // namespace cert::platform
