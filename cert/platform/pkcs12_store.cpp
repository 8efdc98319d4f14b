#include "cert/platform/pkcs12_store.h"

#include "cert/platform/certificate_impl.h"
#include "cert/platform/der_walk.h"
#include "cert/platform/key_object.h"
#include "cert/platform/oid_text.h"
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
thread_local quint64 tDerivations = 0;
thread_local quint64 tKeyDecodes = 0;

// The password as the crypto library takes it: UTF-8 in a buffer that is wiped when it goes.
using Utf8Password = SecureUtf8;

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
    bool* formMatters = nullptr;  // set once a derivation tells the null and "" apart
};

// PKCS#12's own derivation turns "" into a terminating zero and the null password into nothing,
// so the two give different keys; PBKDF2 and PBES1 take both as no octets at all.
bool distinguishesEmptyForms(const QByteArray& algorithm) {
    der::Parser outer(der::inputOf(algorithm));
    der::Element sequence, oid;
    if (!outer.read(der::kSequence, &sequence) ||
        !der::Parser(sequence.content).read(der::kOid, &oid))
        return true;
    const QString dotted = dottedOid(oid.content);
    return !(dotted == QLatin1String("1.2.840.113549.1.5.13") ||
             dotted.startsWith(QLatin1String("1.2.840.113549.1.5.")));
}

// Asks the guard before a derivation under the AlgorithmIdentifier encoded in algorithm; a
// refusal sets the last error.
bool admitted(const Decryption& decryption, const QByteArray& algorithm) {
    ERR_clear_error();
    if (algorithm.isEmpty()) {
        setPfxLastError(kPfxErrorInvalidData);
        return false;
    }
    if (!decryption.guard || !decryption.guard(algorithm)) {
        setPfxLastError(kPfxErrorNotSupported);
        return false;
    }
    if (decryption.formMatters && distinguishesEmptyForms(algorithm))
        *decryption.formMatters = true;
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

// The container is read with the layer's own DER parser, and the library is handed one small
// piece at a time (a key when it is opened, a safe when it is decrypted): its own parse of a
// whole container builds objects many times the size of the file.

bool isOid(const der::Element& element, const char* dotted) {
    return element.tag == der::kOid && dottedOid(element.content) == QLatin1String(dotted);
}

// An OCTET STRING's content: primitive (a view into the container), or constructed from
// primitive segments (joined into storage).
bool octetContent(const der::Element& element, QByteArray* storage, der::Input* out) {
    if (element.tag == der::kOctetString) {
        *out = element.content;
        return true;
    }
    if (element.tag != (der::kOctetString | der::kConstructed))
        return false;
    der::Parser segments(element.content);
    der::Element segment;
    QByteArray joined;
    while (segments.read(der::kOctetString, &segment))
        joined.append(segment.content.chars(), segment.content.size);
    if (!segments.atEnd())
        return false;
    *storage = joined;
    *out = der::Input(*storage);
    return true;
}

// One safe's SafeContents, and what keeps its bytes alive: the container copy of the call, or
// the decrypted content of an encrypted safe.
struct SafeBytes {
    std::shared_ptr<const SecureBytes> owner;  // null when the bytes are the container's
    der::Input contents;
};

// PFX ::= SEQUENCE { version INTEGER, authSafe ContentInfo, macData MacData OPTIONAL }
// ContentInfo ::= SEQUENCE { contentType OID (data), content [0] EXPLICIT OCTET STRING }
// The AuthenticatedSafe octets; false when the container is not laid out so.
bool authenticatedSafe(const PfxBlob& blob, QByteArray* storage, der::Input* out,
                       bool* hasMac = nullptr) {
    der::Parser top(der::Input(reinterpret_cast<const quint8*>(blob.data), blob.size));
    der::Element pfx, version, contentInfo, type, wrapper, octets;
    if (!top.read(der::kSequence, &pfx))
        return false;
    der::Parser fields(pfx.content);
    if (!fields.read(der::kInteger, &version) || !fields.read(der::kSequence, &contentInfo))
        return false;
    der::Parser info(contentInfo.content);
    if (!info.read(der::kOid, &type) || !isOid(type, "1.2.840.113549.1.7.1") ||
        !info.read(der::kContextSpecific | der::kConstructed | 0, &wrapper))
        return false;
    if (hasMac)
        *hasMac = !fields.atEnd();
    der::Parser inner(wrapper.content);
    return inner.readAny(&octets) && inner.atEnd() && octetContent(octets, storage, out);
}

// EncryptedData ::= SEQUENCE { version INTEGER, EncryptedContentInfo }
// EncryptedContentInfo ::= SEQUENCE { contentType OID, AlgorithmIdentifier,
//     encryptedContent [0] IMPLICIT OCTET STRING OPTIONAL }
// Decrypts one safe; false with the last error set.
bool decryptSafe(der::Input encryptedData, const Decryption& decryption, SafeBytes* out) {
    der::Parser outer(encryptedData);
    der::Element data, version, info, type, algorithm, content;
    if (!outer.read(der::kSequence, &data)) {
        setPfxLastError(kPfxErrorInvalidData);
        return false;
    }
    der::Parser fields(data.content);
    if (!fields.read(der::kInteger, &version) || !fields.read(der::kSequence, &info)) {
        setPfxLastError(kPfxErrorInvalidData);
        return false;
    }
    der::Parser parts(info.content);
    if (!parts.read(der::kOid, &type) || !parts.read(der::kSequence, &algorithm)) {
        setPfxLastError(kPfxErrorInvalidData);
        return false;
    }
    QByteArray joined;
    der::Input encrypted;
    if (parts.readAny(&content)) {
        der::Element asOctets = content;
        asOctets.tag = content.tag == (der::kContextSpecific | 0)
                           ? der::kOctetString
                           : (content.tag == (der::kContextSpecific | der::kConstructed | 0)
                                  ? quint8(der::kOctetString | der::kConstructed)
                                  : quint8(0));
        if (!octetContent(asOctets, &joined, &encrypted)) {
            setPfxLastError(kPfxErrorInvalidData);
            return false;
        }
    }
    const QByteArray algorithmDer = algorithm.whole.toByteArray();
    if (!admitted(decryption, algorithmDer))
        return false;
    const auto* p = algorithm.whole.data;
    const X509AlgorPtr parsed(d2i_X509_ALGOR(nullptr, &p, long(algorithm.whole.size)));
    if (!parsed || encrypted.size > 0x7FFFFFFF) {
        clearOpenSslErrors();
        setPfxLastError(kPfxErrorInvalidData);
        return false;
    }
    // Decrypted straight into the buffer the bags are read from: the plain safe exists once.
    const Utf8Password& password = decryption.password;
    ERR_clear_error();
    const EvpCipherCtxPtr context(EVP_CIPHER_CTX_new());
    if (!context || !EVP_PBE_CipherInit_ex(parsed->algorithm, password.data(), password.length(),
                                           parsed->parameter, context.get(), 0, nullptr, nullptr)) {
        setPfxLastError(decryptionError());
        return false;
    }
    auto owner = std::make_shared<SecureBytes>();
    QByteArray& plain = owner->bytes();
    plain.resize(encrypted.size + EVP_MAX_BLOCK_LENGTH);
    auto* into = reinterpret_cast<unsigned char*>(plain.data());
    int written = 0;
    int last = 0;
    if (!EVP_CipherUpdate(context.get(), into, &written, encrypted.data, int(encrypted.size))) {
        setPfxLastError(decryptionError());
        return false;
    }
    // The cipher ran over all of it: padding that does not check out is the wrong password.
    if (!EVP_CipherFinal_ex(context.get(), into + written, &last)) {
        clearOpenSslErrors();
        setPfxLastError(kPfxErrorWrongPassword);
        return false;
    }
    wipeMemory(into + written + last, std::size_t(plain.size() - written - last));
    plain.truncate(written + last);
    out->owner = owner;
    out->contents = der::Input(owner->bytes());
    return true;
}

// SafeBag ::= SEQUENCE { bagId OID, bagValue [0] EXPLICIT ANY, bagAttributes SET OF Attribute }
// Attribute ::= SEQUENCE { attrType OID, attrValues SET OF ANY }
struct BagFields {
    der::Element id;
    der::Input value;  // the single element inside [0]
    QByteArray localKeyId;
    bool hasLocalKeyId = false;
};

bool readBag(const der::Element& bag, BagFields* out) {
    der::Parser fields(bag.content);
    der::Element wrapper, attributes;
    if (!fields.read(der::kOid, &out->id) ||
        !fields.read(der::kContextSpecific | der::kConstructed | 0, &wrapper))
        return false;
    der::Parser value(wrapper.content);
    der::Element element;
    if (!value.readAny(&element) || !value.atEnd())
        return false;
    out->value = element.whole;
    if (fields.atEnd())
        return true;
    if (!fields.read(der::kSet, &attributes) || !fields.atEnd())
        return false;
    der::Parser list(attributes.content);
    der::Element attribute;
    while (list.read(der::kSequence, &attribute)) {
        der::Parser parts(attribute.content);
        der::Element type, values, first;
        if (!parts.read(der::kOid, &type) || !parts.read(der::kSet, &values) || !parts.atEnd())
            return false;
        // The first localKeyId attribute and its first value decide, as the library reads it.
        if (out->hasLocalKeyId || !isOid(type, "1.2.840.113549.1.9.21"))
            continue;
        der::Parser valueList(values.content);
        if (valueList.readAny(&first) && first.tag == der::kOctetString) {
            out->hasLocalKeyId = true;
            out->localKeyId = first.content.toByteArray();
        }
    }
    return list.atEnd();
}

// CertBag ::= SEQUENCE { certId OID, certValue [0] EXPLICIT OCTET STRING }; only X.509
// certificates are read, as the bag holds them.
QByteArray certificateBytes(der::Input certBag) {
    der::Parser outer(certBag);
    der::Element bag, type, wrapper, octets;
    if (!outer.read(der::kSequence, &bag))
        return {};
    der::Parser fields(bag.content);
    if (!fields.read(der::kOid, &type) || !isOid(type, "1.2.840.113549.1.9.22.1") ||
        !fields.read(der::kContextSpecific | der::kConstructed | 0, &wrapper))
        return {};
    der::Parser inner(wrapper.content);
    QByteArray joined;
    der::Input content;
    if (!inner.readAny(&octets) || !octetContent(octets, &joined, &content))
        return {};
    return content.toByteArray();
}

struct CertificateBag {
    CertificatePtr certificate;  // copies of the same bytes share one parsed certificate
    QByteArray localKeyId;
    bool hasLocalKeyId = false;
};

// A key bag, opened only when a binding asks for it.
struct KeyBag {
    std::shared_ptr<const SecureBytes> owner;  // keeps value readable; null for the container's
    der::Input value;  // PrivateKeyInfo, or EncryptedPrivateKeyInfo when shrouded
    bool shrouded = false;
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

// EncryptedPrivateKeyInfo ::= SEQUENCE { encryptionAlgorithm AlgorithmIdentifier, OCTET STRING }
QByteArray shroudedKeyAlgorithm(der::Input encryptedKey) {
    der::Parser outer(encryptedKey);
    der::Element info, algorithm;
    if (!outer.read(der::kSequence, &info))
        return {};
    der::Parser fields(info.content);
    if (!fields.read(der::kSequence, &algorithm))
        return {};
    return algorithm.whole.toByteArray();
}

// Decrypts and decodes one shrouded key; null when it does not decrypt (the errors stay).
Pkcs8InfoPtr decryptShroudedKey(der::Input encryptedKey, const Utf8Password& password) {
    const auto* p = encryptedKey.data;
    const X509SigPtr sig(d2i_X509_SIG(nullptr, &p, long(encryptedKey.size)));
    if (!sig)
        return {};
    return Pkcs8InfoPtr(
        PKCS8_decrypt_ex(sig.get(), password.data(), password.length(), nullptr, nullptr));
}

// Decrypts the shrouded keys in bag order until kMaxPfxKeyOpenings of them have shown the
// password right: that many vouch for it as well as all would, and the check then costs no more
// than the import opens. False with the last error set.
bool shroudedKeysDecrypt(const QList<KeyBag>& keys, const Decryption& decryption) {
    int left = kMaxPfxKeyOpenings;
    for (const KeyBag& key : keys) {
        if (left == 0)
            break;
        if (!key.shrouded)
            continue;
        if (!admitted(decryption, shroudedKeyAlgorithm(key.value)))
            return false;
        ERR_clear_error();
        if (!decryptShroudedKey(key.value, decryption.password)) {
            setPfxLastError(decryptionError());
            return false;
        }
        --left;
    }
    return true;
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

    // SafeContents ::= SEQUENCE OF SafeBag. False when it is not one, or nests too deep (the
    // last error is set).
    bool collect(const std::shared_ptr<const SecureBytes>& owner, der::Input contents, int depth) {
        if (depth > kMaxPfxBagNesting) {
            setPfxLastError(kPfxErrorInvalidData);
            return false;
        }
        der::Parser outer(contents);
        der::Element sequence;
        if (!outer.read(der::kSequence, &sequence) || !outer.atEnd()) {
            setPfxLastError(kPfxErrorInvalidData);
            return false;
        }
        der::Parser bags(sequence.content);
        der::Element bag;
        while (bags.read(der::kSequence, &bag)) {
            BagFields fields;
            if (!readBag(bag, &fields)) {
                setPfxLastError(kPfxErrorInvalidData);
                return false;
            }
            const QString type = dottedOid(fields.id.content);
            if (type == QLatin1String("1.2.840.113549.1.12.10.1.3")) {
                addCertificate(fields);
            } else if (type == QLatin1String("1.2.840.113549.1.12.10.1.1") ||
                       type == QLatin1String("1.2.840.113549.1.12.10.1.2")) {
                KeyBag entry;
                entry.owner = owner;
                entry.value = fields.value;
                entry.shrouded = type.endsWith(QLatin1Char('2'));
                entry.localKeyId = fields.localKeyId;
                entry.hasLocalKeyId = fields.hasLocalKeyId;
                keys.append(std::move(entry));
            } else if (type == QLatin1String("1.2.840.113549.1.12.10.1.6")) {
                if (!collect(owner, fields.value, depth + 1))
                    return false;
            }
        }
        if (!bags.atEnd()) {
            setPfxLastError(kPfxErrorInvalidData);
            return false;
        }
        return true;
    }

private:
    void addCertificate(const BagFields& fields) {
        const QByteArray bytes = certificateBytes(fields.value);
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
        entry.localKeyId = fields.localKeyId;
        entry.hasLocalKeyId = fields.hasLocalKeyId;
        certificates.append(std::move(entry));
    }

    QHash<QByteArray, CertificatePtr> parsed_;  // null for bytes that did not parse
    QSet<QByteArray> omitted_;
};

// AuthenticatedSafe ::= SEQUENCE OF ContentInfo: data safes are read in place, encrypted ones
// decrypted one at a time, safes of other types passed over. A safe's bytes stay only while a
// key bag of it waits to be opened. False with the last error set.
bool collectSafes(const PfxBlob& blob, const Decryption& decryption, BagCollection* collected) {
    QByteArray joined;
    der::Input safes;
    if (!authenticatedSafe(blob, &joined, &safes)) {
        setPfxLastError(kPfxErrorInvalidData);
        return false;
    }
    // Joined segments are kept, wiped at the end, by the safes that point into them.
    std::shared_ptr<const SecureBytes> base;
    if (!joined.isEmpty()) {
        auto owner = std::make_shared<SecureBytes>(joined);
        platform::wipe(joined);
        safes = der::Input(owner->bytes());
        base = std::move(owner);
    }
    der::Parser top(safes);
    der::Element sequence;
    if (!top.read(der::kSequence, &sequence) || !top.atEnd()) {
        setPfxLastError(kPfxErrorInvalidData);
        return false;
    }
    der::Parser contents(sequence.content);
    der::Element contentInfo;
    while (contents.read(der::kSequence, &contentInfo)) {
        der::Parser fields(contentInfo.content);
        der::Element type, wrapper, inner;
        if (!fields.read(der::kOid, &type) ||
            !fields.read(der::kContextSpecific | der::kConstructed | 0, &wrapper)) {
            setPfxLastError(kPfxErrorInvalidData);
            return false;
        }
        der::Parser value(wrapper.content);
        if (!value.readAny(&inner)) {
            setPfxLastError(kPfxErrorInvalidData);
            return false;
        }
        SafeBytes safe;
        safe.owner = base;
        bool decrypted = false;
        if (isOid(type, "1.2.840.113549.1.7.1")) {
            QByteArray segments;
            if (!octetContent(inner, &segments, &safe.contents)) {
                setPfxLastError(kPfxErrorInvalidData);
                return false;
            }
            if (!segments.isEmpty()) {
                auto owner = std::make_shared<SecureBytes>(segments);
                platform::wipe(segments);
                safe.owner = owner;
                safe.contents = der::Input(owner->bytes());
            }
        } else if (isOid(type, "1.2.840.113549.1.7.6")) {
            if (!decryptSafe(inner.whole, decryption, &safe))
                return false;
            decrypted = true;
        } else {
            continue;
        }
        if (!collected->collect(safe.owner, safe.contents, 0)) {
            // A wrong password can leave padding that checks out over bytes that are no bags.
            if (decrypted)
                setPfxLastError(kPfxErrorWrongPassword);
            return false;
        }
    }
    if (!contents.atEnd()) {
        setPfxLastError(kPfxErrorInvalidData);
        return false;
    }
    return true;
}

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
        if (!key.shrouded) {
            const auto* p = key.value.data;
            Pkcs8InfoPtr info(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, long(key.value.size)));
            key.key = keyFromInfo(info.get());
        } else {
            if (!admitted(decryption_, shroudedKeyAlgorithm(key.value)))
                return false;
            Pkcs8InfoPtr info = decryptShroudedKey(key.value, decryption_.password);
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

StoreHandle pfxOpenCertStore(const PfxBlob& blob, const char16_t* password,
                             const PfxDerivationGuard& guard, PfxOpening* opening, PfxStep step) {
    PfxOpening local;
    PfxOpening& result = opening ? *opening : local;
    result = PfxOpening{};
    ensureLegacyProvider();
    bool hasMac = false;
    QByteArray unused;
    der::Input safes;
    if (!blob.data || blob.size <= 0 || !authenticatedSafe(blob, &unused, &safes, &hasMac)) {
        setPfxLastError(kPfxErrorInvalidData);
        return nullptr;
    }
    platform::wipe(unused);
    const Utf8Password utf8(password);
    Decryption decryption{utf8, guard, &result.formMatters};
    if (hasMac) {
        // The MAC's own derivation tells the null and the empty password apart.
        result.formMatters = true;
        Pkcs12Ptr p12 = parseContainer(blob);
        if (!p12 || !verifyMac(p12.get(), utf8))
            return nullptr;
        result.checked = true;
        if (step == PfxStep::CheckOnly)
            return nullptr;
    }
    BagCollection collected;
    if (!collectSafes(blob, decryption, &collected))
        return nullptr;
    if (!hasMac) {
        // Without a MAC nothing vouches for the password but the content it decrypts.
        if (!shroudedKeysDecrypt(collected.keys, decryption))
            return nullptr;
        result.checked = true;
        if (step == PfxStep::CheckOnly)
            return nullptr;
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

bool pfxVerifyPassword(const PfxBlob& blob, const char16_t* password,
                       const PfxDerivationGuard& guard) {
    PfxOpening opening;
    (void)pfxOpenCertStore(blob, password, guard, &opening, PfxStep::CheckOnly);
    return opening.checked;
}

StoreHandle pfxImportCertStore(const PfxBlob& blob, const char16_t* password,
                               const PfxDerivationGuard& guard) {
    PfxOpening opening;
    return pfxOpenCertStore(blob, password, guard, &opening, PfxStep::CheckAndImport);
}

quint64 pfxKeyDecodeCount() {
    return tKeyDecodes;
}

}  // namespace cert::platform
