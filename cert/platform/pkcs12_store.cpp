#include "cert/platform/pkcs12_store.h"

#include "cert/platform/key_object.h"
#include "cert/platform/openssl_handles.h"
#include "cert/platform/openssl_init.h"
#include "cert/platform/secure_memory.h"

#include <QList>

#include <memory>

namespace cert::platform {

namespace {

thread_local quint32 tLastError = kPfxErrorNone;
thread_local SecretWipeObserver tWipeObserver = nullptr;

// Nested safe-contents bags deeper than this are not followed.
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

Pkcs12Ptr parseContainer(const PfxBlob& blob) {
    if (!blob.data || blob.size <= 0 || blob.size > 0x7FFFFFFF)
        return nullptr;
    const auto* p = reinterpret_cast<const unsigned char*>(blob.data);
    return Pkcs12Ptr(d2i_PKCS12(nullptr, &p, long(blob.size)));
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
    const bool setsUp = context && EVP_PBE_CipherInit_ex(algorithm->algorithm, password.data(),
                                                         password.length(), algorithm->parameter,
                                                         context.get(), 0, nullptr, nullptr) == 1;
    ERR_clear_error();
    return setsUp ? kPfxErrorWrongPassword : kPfxErrorNotSupported;
}

// MAC check; on failure sets the last error: a mismatch leaves no library error behind.
bool verifyMac(PKCS12* p12, const Utf8Password& password) {
    ERR_clear_error();
    if (PKCS12_verify_mac(p12, password.data(), password.length()) == 1)
        return true;
    setPfxLastError(ERR_peek_error() == 0 ? kPfxErrorInvalidPassword : kPfxErrorInvalidData);
    ERR_clear_error();
    return false;
}

// The bags of one content information: plain or password-encrypted. Null on failure with the
// last error set.
BagsPtr unpackBags(PKCS7* contentInfo, const Utf8Password& password, bool* known) {
    *known = true;
    ERR_clear_error();
    BagsPtr bags;
    switch (OBJ_obj2nid(contentInfo->type)) {
        case NID_pkcs7_data:
            bags.reset(PKCS12_unpack_p7data(contentInfo));
            if (!bags)
                setPfxLastError(kPfxErrorInvalidData);
            break;
        case NID_pkcs7_encrypted:
            bags.reset(PKCS12_unpack_p7encdata(contentInfo, password.data(), password.length()));
            if (!bags) {
                const PKCS7_ENCRYPT* encrypted = contentInfo->d.encrypted;
                setPfxLastError(decryptionError(
                    encrypted && encrypted->enc_data ? encrypted->enc_data->algorithm : nullptr,
                    password));
            }
            break;
        default:
            *known = false;
            break;
    }
    ERR_clear_error();
    return bags;
}

// Decrypts every shrouded key of the bags, following nested safe contents.
bool shroudedKeysDecrypt(const STACK_OF(PKCS12_SAFEBAG) * bags, const Utf8Password& password,
                         int depth) {
    if (depth > kMaxBagNesting)
        return true;
    for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
        const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, i);
        const int nid = PKCS12_SAFEBAG_get_nid(bag);
        if (nid == NID_pkcs8ShroudedKeyBag) {
            ERR_clear_error();
            Pkcs8Ptr info(PKCS12_decrypt_skey(bag, password.data(), password.length()));
            if (!info) {
                const X509_ALGOR* algorithm = nullptr;
                X509_SIG_get0(PKCS12_SAFEBAG_get0_pkcs8(bag), &algorithm, nullptr);
                setPfxLastError(decryptionError(algorithm, password));
                return false;
            }
        } else if (nid == NID_safeContentsBag) {
            if (!shroudedKeysDecrypt(PKCS12_SAFEBAG_get0_safes(bag), password, depth + 1))
                return false;
        }
    }
    return true;
}

// Without a MAC nothing vouches for the password but the content it decrypts.
bool contentDecrypts(PKCS12* p12, const Utf8Password& password) {
    ERR_clear_error();
    ContentInfosPtr contents(PKCS12_unpack_authsafes(p12));
    if (!contents) {
        setPfxLastError(kPfxErrorInvalidData);
        ERR_clear_error();
        return false;
    }
    for (int i = 0; i < sk_PKCS7_num(contents.get()); ++i) {
        bool known = false;
        BagsPtr bags = unpackBags(sk_PKCS7_value(contents.get(), i), password, &known);
        if (!known)
            continue;
        if (!bags || !shroudedKeysDecrypt(bags.get(), password, 0))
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

// Collects certificates and keys from the bags in order.
void collectBags(const STACK_OF(PKCS12_SAFEBAG) * bags, const Utf8Password& password, int depth,
                 QList<CertificateBag>& certificates, QList<KeyBag>& keys) {
    if (depth > kMaxBagNesting)
        return;
    for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
        const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, i);
        switch (PKCS12_SAFEBAG_get_nid(bag)) {
            case NID_certBag: {
                if (PKCS12_SAFEBAG_get_bag_nid(bag) != NID_x509Certificate)
                    break;
                X509Ptr x509(PKCS12_SAFEBAG_get1_cert(bag));
                unsigned char* raw = nullptr;
                const int length = x509 ? i2d_X509(x509.get(), &raw) : -1;
                const OpenSslBuffer der(raw);
                if (length <= 0)
                    break;
                const QByteArray encoded(reinterpret_cast<const char*>(der.get()), length);
                CertificateBag entry;
                entry.certificate = Certificate::fromDer(encoded);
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
                KeyBag entry;
                Pkcs8Ptr info(PKCS12_decrypt_skey(bag, password.data(), password.length()));
                entry.key = keyFromInfo(info.get());
                entry.localKeyId = localKeyId(bag, &entry.hasLocalKeyId);
                keys.append(std::move(entry));
                break;
            }
            case NID_safeContentsBag:
                collectBags(PKCS12_SAFEBAG_get0_safes(bag), password, depth + 1, certificates,
                            keys);
                break;
            default:
                break;
        }
        ERR_clear_error();
    }
}

// The key named by the certificate's localKeyId, else one whose public half is the
// certificate's key.
CertStore::Entry bindKey(const CertificateBag& certificate, const QList<KeyBag>& keys) {
    CertStore::Entry entry;
    entry.certificate = certificate.certificate;
    entry.declaresKey = certificate.hasLocalKeyId;
    if (certificate.hasLocalKeyId) {
        for (const KeyBag& key : keys) {
            if (key.hasLocalKeyId && key.localKeyId == certificate.localKeyId && key.key) {
                entry.key = key.key;
                return entry;
            }
        }
    }
    for (const KeyBag& key : keys) {
        if (key.key && key.key->matchesCertificate(*certificate.certificate)) {
            entry.key = key.key;
            break;
        }
    }
    return entry;
}

}  // namespace

void setPfxLastError(quint32 code) {
    tLastError = code;
}

quint32 pfxLastError() {
    return tLastError;
}

bool pfxVerifyPassword(const PfxBlob& blob, const char16_t* password) {
    ensureCryptoProviders();
    Pkcs12Ptr p12 = parseContainer(blob);
    if (!p12) {
        ERR_clear_error();
        setPfxLastError(kPfxErrorInvalidData);
        return false;
    }
    const Utf8Password utf8(password);
    if (PKCS12_mac_present(p12.get()))
        return verifyMac(p12.get(), utf8);
    return contentDecrypts(p12.get(), utf8);
}

StoreHandle pfxImportCertStore(const PfxBlob& blob, const char16_t* password) {
    ensureCryptoProviders();
    Pkcs12Ptr p12 = parseContainer(blob);
    if (!p12) {
        ERR_clear_error();
        setPfxLastError(kPfxErrorInvalidData);
        return nullptr;
    }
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
    QList<CertificateBag> certificates;
    QList<KeyBag> keys;
    for (int i = 0; i < sk_PKCS7_num(contents.get()); ++i) {
        bool known = false;
        BagsPtr bags = unpackBags(sk_PKCS7_value(contents.get(), i), utf8, &known);
        if (!known)
            continue;
        if (!bags)
            return nullptr;
        collectBags(bags.get(), utf8, 0, certificates, keys);
    }

    auto store = std::make_shared<CertStore>();
    for (const CertificateBag& certificate : certificates)
        store->append(bindKey(certificate, keys));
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
