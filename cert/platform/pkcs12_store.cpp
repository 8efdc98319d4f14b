#include "cert/platform/pkcs12_store.h"

#include "cert/platform/certificate_impl.h"
#include "cert/platform/key_object.h"
#include "cert/platform/openssl_handles.h"
#include "cert/platform/openssl_init.h"
#include "cert/platform/secure_memory.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <memory>
#include <vector>

namespace cert::platform {

namespace {

thread_local quint32 tLastError = kPfxErrorNone;
thread_local SecretWipeObserver tWipeObserver = nullptr;
thread_local quint64 tDerivations = 0;
thread_local quint64 tKeyDecodes = 0;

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
    ensureCryptoProviders();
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

// Why a decryption failed, read from the errors it left: one that ran but did not unpad or
// decode was given the wrong password; one the library could not even set up is unsupported.
// Reading the errors derives nothing again.
quint32 decryptionError() {
    bool ran = false;
    for (unsigned long code = ERR_get_error(); code != 0; code = ERR_get_error()) {
        const int library = ERR_GET_LIB(code);
        const int reason = ERR_GET_REASON(code);
        if ((library == ERR_LIB_PKCS12 &&
             (reason == PKCS12_R_PKCS12_CIPHERFINAL_ERROR || reason == PKCS12_R_DECODE_ERROR)) ||
            (library == ERR_LIB_EVP && reason == EVP_R_BAD_DECRYPT))
            ran = true;
    }
    return ran ? kPfxErrorWrongPassword : kPfxErrorNotSupported;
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
                setPfxLastError(decryptionError());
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

// Decrypts the shrouded keys of the bags, following nested safe contents, until *left of them
// have shown the password right: that many vouch for it as well as all would, and the check
// then costs no more than the import opens.
bool shroudedKeysDecrypt(const STACK_OF(PKCS12_SAFEBAG) * bags, const Decryption& decryption,
                         int depth, int* left) {
    if (depth > kMaxPfxBagNesting) {
        setPfxLastError(kPfxErrorInvalidData);
        return false;
    }
    const Utf8Password& password = decryption.password;
    for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags) && *left > 0; ++i) {
        const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, i);
        const int nid = PKCS12_SAFEBAG_get_nid(bag);
        if (nid == NID_pkcs8ShroudedKeyBag) {
            const X509_ALGOR* algorithm = shroudedKeyAlgorithm(bag);
            if (!admitted(decryption, algorithm))
                return false;
            ERR_clear_error();
            Pkcs8Ptr info(PKCS12_decrypt_skey(bag, password.data(), password.length()));
            if (!info) {
                setPfxLastError(decryptionError());
                return false;
            }
            --*left;
        } else if (nid == NID_safeContentsBag) {
            if (!shroudedKeysDecrypt(PKCS12_SAFEBAG_get0_safes(bag), decryption, depth + 1, left))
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
    int keysLeft = kMaxPfxKeyOpenings;
    for (int i = 0; i < sk_PKCS7_num(contents.get()); ++i) {
        bool known = false;
        BagsPtr bags = unpackBags(sk_PKCS7_value(contents.get(), i), decryption, &known);
        if (!known)
            continue;
        if (!bags || !shroudedKeysDecrypt(bags.get(), decryption, 0, &keysLeft))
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
    CertificatePtr certificate;  // copies of the same bytes share one parsed certificate
    QByteArray localKeyId;
    bool hasLocalKeyId = false;
};

// A key bag, opened only when a binding asks for it.
struct KeyBag {
    const PKCS12_SAFEBAG* bag = nullptr;  // owned by the unpacked safes of the import
    QByteArray localKeyId;
    bool hasLocalKeyId = false;
    bool opened = false;
    KeyObjectPtr key;  // null when the key could not be decrypted or decoded
};

KeyObjectPtr keyFromInfo(const PKCS8_PRIV_KEY_INFO* info) {
    if (!info)
        return {};
    ++tKeyDecodes;
    return KeyObject::adopt(EVP_PKCS82PKEY(info));
}

// One DER element inside [pos, end): its tag, and where its content starts and ends.
struct DerSpan {
    unsigned char tag = 0;
    qsizetype content = 0;
    qsizetype end = 0;
};

bool readDer(const QByteArray& der, qsizetype pos, qsizetype end, DerSpan* out) {
    if (end - pos < 2)
        return false;
    der::Parser parser(
        der::Input(reinterpret_cast<const quint8*>(der.constData()) + pos, end - pos));
    der::Element element;
    if (!parser.readAny(&element))
        return false;
    out->tag = element.tag;
    out->content = pos + (element.whole.size - element.content.size);
    out->end = pos + element.whole.size;
    return true;
}

// The certificate of an X.509 certificate bag, as the bag holds it; empty for other bags.
// SafeBag ::= SEQUENCE { bagId, [0] EXPLICIT CertBag, attributes }, CertBag ::= SEQUENCE {
// certId, [0] EXPLICIT OCTET STRING }. Read from the bag's encoding, so the certificate itself
// is not decoded to get at its bytes.
QByteArray certificateBytes(const PKCS12_SAFEBAG* bag) {
    if (PKCS12_SAFEBAG_get_bag_nid(bag) != NID_x509Certificate)
        return {};
    unsigned char* raw = nullptr;
    const int length = i2d_PKCS12_SAFEBAG(bag, &raw);
    const OpenSslBuffer buffer(raw);
    if (length <= 0) {
        clearOpenSslErrors();
        return {};
    }
    const QByteArray der = QByteArray::fromRawData(reinterpret_cast<const char*>(raw), length);
    DerSpan safeBag, bagId, value, certBag, certId, wrapper, octets;
    if (!readDer(der, 0, der.size(), &safeBag) || safeBag.tag != 0x30 ||
        !readDer(der, safeBag.content, safeBag.end, &bagId) ||
        !readDer(der, bagId.end, safeBag.end, &value) || value.tag != 0xA0 ||
        !readDer(der, value.content, value.end, &certBag) || certBag.tag != 0x30 ||
        !readDer(der, certBag.content, certBag.end, &certId) ||
        !readDer(der, certId.end, certBag.end, &wrapper) || wrapper.tag != 0xA0 ||
        !readDer(der, wrapper.content, wrapper.end, &octets) || octets.tag != 0x04)
        return {};
    return QByteArray(der.constData() + octets.content, octets.end - octets.content);
}

// The bags of one import, in bag order. Certificates are parsed once per distinct encoding and
// only as many distinct ones as a store holds; keys are not opened here at all, so the cost of
// a container with many bags stays that of reading them.
class BagCollection {
public:
    QList<CertificateBag> certificates;
    QList<KeyBag> keys;
    int omittedCertificates = 0;
    int unreadableCertificates = 0;  // certificate bags whose certificate could not be read

    // False when the nesting is too deep (the last error is set).
    bool collect(const STACK_OF(PKCS12_SAFEBAG) * bags, int depth) {
        if (depth > kMaxPfxBagNesting) {
            setPfxLastError(kPfxErrorInvalidData);
            return false;
        }
        for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
            const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, i);
            switch (PKCS12_SAFEBAG_get_nid(bag)) {
                case NID_certBag:
                    addCertificate(bag);
                    break;
                case NID_keyBag:
                case NID_pkcs8ShroudedKeyBag: {
                    KeyBag entry;
                    entry.bag = bag;
                    entry.localKeyId = localKeyId(bag, &entry.hasLocalKeyId);
                    keys.append(std::move(entry));
                    break;
                }
                case NID_safeContentsBag:
                    if (!collect(PKCS12_SAFEBAG_get0_safes(bag), depth + 1))
                        return false;
                    break;
                default:
                    break;
            }
            ERR_clear_error();
        }
        return true;
    }

private:
    void addCertificate(const PKCS12_SAFEBAG* bag) {
        const QByteArray bytes = certificateBytes(bag);
        if (bytes.isEmpty()) {
            ++unreadableCertificates;
            return;
        }
        CertificatePtr certificate;
        const auto known = parsed_.constFind(bytes);
        if (known != parsed_.cend()) {
            certificate = known.value();
        } else if (omitted_.contains(bytes)) {
            return;
        } else if (parsed_.size() >= kMaxPfxCertificates) {
            omitted_.insert(bytes);
            ++omittedCertificates;
            return;
        } else {
            certificate = Certificate::fromDer(bytes);
            parsed_.insert(bytes, certificate);
        }
        if (!certificate) {
            ++unreadableCertificates;
            return;
        }
        CertificateBag entry;
        entry.certificate = std::move(certificate);
        entry.localKeyId = localKeyId(bag, &entry.hasLocalKeyId);
        certificates.append(std::move(entry));
    }

    QHash<QByteArray, CertificatePtr> parsed_;  // null for bytes that did not parse
    QSet<QByteArray> omitted_;
};

// Binds each certificate to the first usable key in bag order that its localKeyId names, else
// to the first whose public half is the certificate's key. Keys are opened on demand, each at
// most once and no more than kMaxPfxKeyOpenings in all; past the first kMaxPfxBoundKeys
// certificates with a key, a bundle only counts keys, so a named key is counted as declared
// without being opened and no key is searched for.
class KeyBinder {
public:
    KeyBinder(QList<KeyBag>& keys, const Decryption& decryption)
        : keys_(keys), decryption_(decryption) {
        for (qsizetype i = 0; i < keys_.size(); ++i) {
            if (keys_.at(i).hasLocalKeyId)
                byLocalKeyId_[keys_.at(i).localKeyId].append(i);
        }
    }

    // False when a derivation was refused (the last error is set).
    bool bind(const QList<CertificateBag>& certificates, CertStore& store) {
        int withKey = 0;
        for (const CertificateBag& certificate : certificates) {
            CertStore::Entry entry;
            entry.certificate = certificate.certificate;
            entry.declaresKey = certificate.hasLocalKeyId;
            if (withKey < kMaxPfxBoundKeys) {
                if (certificate.hasLocalKeyId && !byId(certificate.localKeyId, &entry.key))
                    return false;
                if (!entry.key && !byPublicKey(*certificate.certificate, &entry.key))
                    return false;
            }
            if (entry.key || entry.declaresKey)
                ++withKey;
            store.append(std::move(entry));
        }
        return true;
    }

    // A container without certificates: one entry per key, opened as far as a bundle shows
    // them, the rest only counted.
    bool listKeys(CertStore& store) {
        for (qsizetype i = 0; i < keys_.size(); ++i) {
            CertStore::Entry entry;
            entry.declaresKey = true;
            if (i < kMaxPfxBoundKeys) {
                if (!open(i))
                    return false;
                entry.key = keys_.at(i).key;
            }
            store.append(std::move(entry));
        }
        return true;
    }

private:
    // Opens key i once; false when its derivation was refused.
    bool open(qsizetype i) {
        KeyBag& key = keys_[i];
        if (key.opened || openings_ >= kMaxPfxKeyOpenings)
            return true;
        key.opened = true;
        ++openings_;
        if (PKCS12_SAFEBAG_get_nid(key.bag) == NID_keyBag) {
            key.key = keyFromInfo(PKCS12_SAFEBAG_get0_p8inf(key.bag));
        } else {
            if (!admitted(decryption_, shroudedKeyAlgorithm(key.bag)))
                return false;
            const Utf8Password& password = decryption_.password;
            Pkcs8Ptr info(PKCS12_decrypt_skey(key.bag, password.data(), password.length()));
            key.key = keyFromInfo(info.get());
        }
        ERR_clear_error();
        return true;
    }

    bool byId(const QByteArray& id, KeyObjectPtr* out) {
        for (const qsizetype i : byLocalKeyId_.value(id)) {
            if (!open(i))
                return false;
            if (keys_.at(i).key) {
                *out = keys_.at(i).key;
                return true;
            }
        }
        return true;
    }

    // Opens further keys in bag order until one has the certificate's public key, by the one
    // rule of key_comparison.h; keys are looked up by the bytes that rule's equal keys share.
    bool byPublicKey(const Certificate& certificate, KeyObjectPtr* out) {
        if (keys_.isEmpty())
            return true;
        const PublicKeyValues values = publicKeyValuesOf(certificate.fields().subjectPublicKeyInfo);
        const QByteArray pairing = pairingKey(values);
        const auto lookUp = [&]() -> KeyObjectPtr {
            if (pairing.isEmpty())
                return {};
            for (const KeyObjectPtr& key : byPairing_.value(pairing)) {
                if (comparePublicKeys(key->publicValues(), values) == KeyComparison::Same)
                    return key;
            }
            return {};
        };
        if ((*out = lookUp()))
            return true;
        while (searched_ < keys_.size()) {
            const qsizetype i = searched_;
            if (!keys_.at(i).opened && openings_ >= kMaxPfxKeyOpenings)
                return true;
            ++searched_;
            if (!open(i))
                return false;
            const KeyObjectPtr& key = keys_.at(i).key;
            if (!key)
                continue;
            const QByteArray keyPairing = pairingKey(key->publicValues());
            if (keyPairing.isEmpty())
                continue;
            byPairing_[keyPairing].append(key);
            if ((*out = lookUp()))
                return true;
        }
        return true;
    }

    QList<KeyBag>& keys_;
    const Decryption& decryption_;
    QHash<QByteArray, QList<qsizetype>> byLocalKeyId_;
    QHash<QByteArray, QList<KeyObjectPtr>> byPairing_;  // the searched keys, in bag order
    qsizetype searched_ = 0;
    int openings_ = 0;
};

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
    ensureLegacyProvider();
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
    ensureLegacyProvider();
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
    std::vector<BagsPtr> safes;  // the collected bags point into these
    BagCollection collected;
    for (int i = 0; i < sk_PKCS7_num(contents.get()); ++i) {
        bool known = false;
        BagsPtr bags = unpackBags(sk_PKCS7_value(contents.get(), i), decryption, &known);
        if (!known)
            continue;
        if (!bags || !collected.collect(bags.get(), 0))
            return nullptr;
        safes.push_back(std::move(bags));
    }

    auto store = std::make_shared<CertStore>();
    KeyBinder binder(collected.keys, decryption);
    const bool bound = collected.certificates.isEmpty()
                           ? binder.listKeys(*store)
                           : binder.bind(collected.certificates, *store);
    if (!bound)
        return nullptr;
    for (int i = 0; i < collected.omittedCertificates; ++i)
        store->noteOmitted();
    for (int i = 0; i < collected.unreadableCertificates; ++i)
        store->noteUnreadable();
    return store;
}

quint64 pfxKeyDecodeCount() {
    return tKeyDecodes;
}

void setSecretWipeObserver(SecretWipeObserver observer) {
    tWipeObserver = observer;
}

void notifySecretWiped(SecretKind kind, const void* data, std::size_t size) {
    if (tWipeObserver)
        tWipeObserver(kind, data, size);
}

}  // namespace cert::platform
