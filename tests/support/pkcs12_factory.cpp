/*
 * Builds PKCS#12 containers in two ways. The first turns a spec into a working container through
 * OpenSSL: bags are made, gathered into contents, packed, covered by a MAC, encoded, and only then
 * given another version number if one is asked for. The second assembles single structures by hand
 * from DER pieces, with filler octets for salts, ciphertext, digests and signatures, so a file can
 * state any cost without anyone paying it. The two meet where key bags are nested, which uses a
 * hand-built wrapper.
 */
#include "tests/support/pkcs12_factory.h"

#include "tests/support/fixtures_openssl.h"

#include <QDateTime>
#include <QStringList>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include <memory>

namespace testsupport {

namespace {

// The free function is a template argument, so the deleter holds no state. It has to be a real
// function, which is why the stack and buffer cases below have wrappers of their own.
template <auto Free>
struct Deleter {
    template <typename T>
    void operator()(T* p) const {
        Free(p);
    }
};
void freeBags(STACK_OF(PKCS12_SAFEBAG) * bags) {
    // Frees the elements along with the stack. A bag that has been pushed therefore belongs to the
    // stack, and its former owner must release it or it would be freed twice.
    sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
}
void freeContents(STACK_OF(PKCS7) * contents) {
    sk_PKCS7_pop_free(contents, PKCS7_free);
}
void freeBuffer(unsigned char* p) {
    OPENSSL_free(p);
}
using X509Ptr = std::unique_ptr<X509, Deleter<X509_free>>;
using Pkcs12Ptr = std::unique_ptr<PKCS12, Deleter<PKCS12_free>>;
using Pkcs7Ptr = std::unique_ptr<PKCS7, Deleter<PKCS7_free>>;
using Pkcs8Ptr = std::unique_ptr<PKCS8_PRIV_KEY_INFO, Deleter<PKCS8_PRIV_KEY_INFO_free>>;
using SigPtr = std::unique_ptr<X509_SIG, Deleter<X509_SIG_free>>;
using AlgorPtr = std::unique_ptr<X509_ALGOR, Deleter<X509_ALGOR_free>>;
using BagPtr = std::unique_ptr<PKCS12_SAFEBAG, Deleter<PKCS12_SAFEBAG_free>>;
using BagsPtr = std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), Deleter<freeBags>>;
using ContentsPtr = std::unique_ptr<STACK_OF(PKCS7), Deleter<freeContents>>;
using BufferPtr = std::unique_ptr<unsigned char, Deleter<freeBuffer>>;

// RC2 and RC4 live in the legacy provider; loading it turns off the implicit default one.
// Made after the library has set itself up, so the providers are unloaded before its clean-up.
struct LoadedProviders {
    std::unique_ptr<OSSL_PROVIDER, Deleter<OSSL_PROVIDER_unload>> standard{
        OSSL_PROVIDER_load(nullptr, "default")};
    std::unique_ptr<OSSL_PROVIDER, Deleter<OSSL_PROVIDER_unload>> legacy{
        OSSL_PROVIDER_load(nullptr, "legacy")};
};

void loadProviders() {
    // A local static is built once, on the first call, even when threads race for it. Later calls
    // do nothing.
    static const LoadedProviders providers;
}

[[noreturn]] void fail(const char* what) {
    // Printed first because qFatal does not return, and the library's error queue would be lost
    // with the process.
    ERR_print_errors_fp(stderr);
    qFatal("pkcs12_factory: %s", what);
}

// Borrows the octets of the spec's password, so it must not outlive the spec. A null pointer means
// that no password was given, which PKCS#12 key derivation treats differently from an empty one.
struct Password {
    const char* data = nullptr;
    int length = 0;
};

Password passwordOf(const Pkcs12Spec& spec) {
    if (!spec.password)
        return {};
    return {spec.password->constData(), int(spec.password->size())};
}

// A PBES2 or PKCS#12 PBE algorithm identifier with a fresh salt.
X509_ALGOR* makeAlgorithm(const Pkcs12Encryption& encryption) {
    if (encryption.scheme == Pkcs12Encryption::Scheme::Pbes2) {
        const EVP_CIPHER* cipher = EVP_get_cipherbyname(encryption.cipher.toLatin1().constData());
        const int prf = OBJ_txt2nid(encryption.prf.toLatin1().constData());
        if (!cipher || prf == NID_undef)
            fail("unknown PBES2 cipher or PRF");
        // The null salt and IV make the library draw random ones, so two calls with the same
        // settings give different identifiers. The caller owns the result and checks it for null.
        return PKCS5_pbe2_set_iv_ex(cipher, encryption.iterations, nullptr, 0, nullptr, prf,
                                    nullptr);
    }
    const int nid = OBJ_txt2nid(encryption.pbe.toLatin1().constData());
    if (nid == NID_undef)
        fail("unknown PBE scheme");
    return PKCS5_pbe_set_ex(nid, encryption.iterations, nullptr, 0, nullptr);
}

X509Ptr x509Of(const TestCert& certificate) {
    // Kept in a variable because the parser reads through a pointer into it. d2i_X509 also
    // advances that pointer, hence the separate p.
    const QByteArray der = certificate.der();
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    X509Ptr x509(d2i_X509(nullptr, &p, long(der.size())));
    if (!x509)
        fail("certificate does not parse");
    return x509;
}

void addLocalKeyId(PKCS12_SAFEBAG* bag, const QByteArray& id) {
    // An empty id adds no attribute at all. Otherwise the library copies the octets, and the cast
    // is there only because its parameter is not const.
    if (!id.isEmpty() &&
        !PKCS12_add_localkeyid(bag, reinterpret_cast<unsigned char*>(const_cast<char*>(id.data())),
                               int(id.size())))
        fail("localKeyId");
}

Pkcs8Ptr keyInfoOf(const Pkcs12KeyBag& keyBag) {
    if (!keyBag.unusable) {
        Pkcs8Ptr info(EVP_PKEY2PKCS8(rawKey(keyBag.key)));
        if (!info)
            fail("key to PKCS#8");
        return info;
    }
    // An RSA key info whose key octets are no RSAPrivateKey: decrypts, never decodes.
    Pkcs8Ptr info(PKCS8_PRIV_KEY_INFO_new());
    const int length = 16;
    // Comes from the library's allocator because PKCS8_pkey_set0 takes the buffer over and frees
    // it later with the key info.
    auto* garbage = static_cast<unsigned char*>(OPENSSL_malloc(length));
    // An RSAPrivateKey starts with the SEQUENCE tag 0x30, so 0xA5 makes decoding fail at the first
    // octet, while the key info around it stays well formed.
    for (int i = 0; i < length; ++i)
        garbage[i] = static_cast<unsigned char>(0xA5);
    if (!info || !PKCS8_pkey_set0(info.get(), OBJ_nid2obj(NID_rsaEncryption), 0, V_ASN1_NULL,
                                  nullptr, garbage, length))
        fail("unusable key info");
    return info;
}

// Yields either a plain key bag or a shrouded one, depending on the spec's key encryption. The
// create0 and set0 calls take over their argument only when they succeed, so each smart pointer is
// released after the result has been checked.
BagPtr keyBagOf(const Pkcs12KeyBag& keyBag, const Pkcs12Spec& spec) {
    Pkcs8Ptr info = keyInfoOf(keyBag);
    BagPtr bag;
    if (spec.keyEncryption.scheme == Pkcs12Encryption::Scheme::None) {
        bag.reset(PKCS12_SAFEBAG_create0_p8inf(info.get()));
        if (bag)
            (void)info.release();
    } else {
        const Password password = passwordOf(spec);
        AlgorPtr algorithm(makeAlgorithm(spec.keyEncryption));
        if (!algorithm)
            fail("key algorithm");
        // Takes over the algorithm but only reads the key info, which is therefore still freed by
        // its own pointer.
        SigPtr sig(PKCS8_set0_pbe_ex(password.data, password.length, info.get(), algorithm.get(),
                                     nullptr, nullptr));
        if (!sig)
            fail("key encryption");
        (void)algorithm.release();
        // Has to follow the encryption, which reads its cost from the same identifier. With
        // iterations 1000 and declaredIterations 5000000, the key is derived in 1000 rounds while
        // the file states 5000000.
        if (spec.keyEncryption.declaredIterations > 0) {
            // Claims a cost that was never paid: the key stays encrypted with the real count.
            Pkcs12Encryption declared = spec.keyEncryption;
            declared.iterations = spec.keyEncryption.declaredIterations;
            // Draws a salt of its own, so the parameters written to the file do not decrypt the
            // key even at the stated cost.
            AlgorPtr claimed(makeAlgorithm(declared));
            X509_ALGOR* written = nullptr;
            // Gives a pointer into sig, so the copy below changes the identifier in place.
            X509_SIG_getm(sig.get(), &written, nullptr);
            if (!claimed || !written || !X509_ALGOR_copy(written, claimed.get()))
                fail("declared key algorithm");
        }
        bag.reset(PKCS12_SAFEBAG_create0_pkcs8(sig.get()));
        if (bag)
            (void)sig.release();
    }
    if (!bag)
        fail("key bag");
    addLocalKeyId(bag.get(), keyBag.localKeyId);
    return bag;
}

// A data or encryptedData content information over the bags; takes the bags.
PKCS7* contentOf(BagsPtr bags, const Pkcs12Encryption& encryption, const Password& password) {
    if (encryption.scheme == Pkcs12Encryption::Scheme::None) {
        // Encodes the bags into the new content, so the stack can be freed when this function
        // returns.
        PKCS7* p7 = PKCS12_pack_p7data(bags.get());
        if (!p7)
            fail("data content");
        return p7;
    }
    Pkcs7Ptr p7(PKCS7_new());
    // Setting the type also creates the inner encrypted-content structure that is filled in below.
    if (!p7 || !PKCS7_set_type(p7.get(), NID_pkcs7_encrypted))
        fail("encrypted content type");
    AlgorPtr algorithm(makeAlgorithm(encryption));
    if (!algorithm)
        fail("content algorithm");
    // Encodes the whole stack as one SafeContents and encrypts that. The 1 has the library wipe
    // the plaintext encoding afterwards.
    ASN1_OCTET_STRING* encrypted =
        PKCS12_item_i2d_encrypt_ex(algorithm.get(), ASN1_ITEM_rptr(PKCS12_SAFEBAGS), password.data,
                                   password.length, bags.get(), 1, nullptr, nullptr);
    if (!encrypted)
        fail("content encryption");
    PKCS7_ENC_CONTENT* content = p7->d.encrypted->enc_data;
    // The new structure already holds an empty algorithm and may hold data, so both are freed
    // before being replaced. The algorithm is handed over only now because the encryption above
    // still had to read it.
    X509_ALGOR_free(content->algorithm);
    content->algorithm = algorithm.release();
    ASN1_OCTET_STRING_free(content->enc_data);
    content->enc_data = encrypted;
    return p7.release();
}

// The bags wrapped in levels safe-contents bags, one inside the other.
BagsPtr nestBags(BagsPtr bags, int levels) {
    // Each round replaces the whole stack with a single bag that contains it. Two key bags and
    // levels 2 give one bag holding one bag holding the two keys; levels 0 returns the stack
    // untouched.
    for (int level = 0; level < levels; ++level) {
        QList<QByteArray> encoded;
        for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags.get()); ++i) {
            unsigned char* raw = nullptr;
            const int length = i2d_PKCS12_SAFEBAG(sk_PKCS12_SAFEBAG_value(bags.get(), i), &raw);
            const BufferPtr buffer(raw);
            if (length <= 0)
                fail("bag encoding");
            encoded.append(QByteArray(reinterpret_cast<const char*>(buffer.get()), length));
        }
        // The wrapper is put together as DER and parsed back, so the result can be pushed and
        // packed like any other bag.
        const QByteArray holder = pfxder::safeContentsBag(encoded);
        const auto* p = reinterpret_cast<const unsigned char*>(holder.constData());
        BagPtr bag(d2i_PKCS12_SAFEBAG(nullptr, &p, long(holder.size())));
        BagsPtr wrapped(sk_PKCS12_SAFEBAG_new_null());
        if (!bag || !wrapped || !sk_PKCS12_SAFEBAG_push(wrapped.get(), bag.get()))
            fail("safe-contents bag");
        (void)bag.release();
        bags = std::move(wrapped);
    }
    return bags;
}

// Both lengths are relative to the element's own position: the next element starts at that
// position plus headerLength plus length.
struct DerElement {
    quint8 tag = 0;
    qsizetype headerLength = 0;
    qsizetype length = 0;
};

// Reports failure to the caller instead of ending the process, so each caller can name what it was
// doing. The element's fields are only complete when the result is true.
bool readElement(const QByteArray& der, qsizetype pos, DerElement* element) {
    if (der.size() - pos < 2)
        return false;
    element->tag = quint8(der[pos]);
    const auto first = quint8(der[pos + 1]);
    if (first < 0x80) {
        element->headerLength = 2;
        element->length = first;
    } else {
        const int count = first & 0x7F;
        // A count of 0 is the octet 0x80, the indefinite form, which DER does not allow. Four
        // octets can state lengths up to 4294967295.
        if (count < 1 || count > 4 || der.size() - pos - 2 < count)
            return false;
        qsizetype length = 0;
        for (int i = 0; i < count; ++i)
            length = (length << 8) | quint8(der[pos + 2 + i]);
        element->headerLength = 2 + count;
        element->length = length;
    }
    // Compares with what is left after the header rather than adding the length to pos, so a huge
    // stated length cannot overflow the sum.
    return element->length <= der.size() - pos - element->headerLength;
}

void appendIndefinite(const QByteArray& der, qsizetype pos, qsizetype end, QByteArray& out) {
    while (pos < end) {
        DerElement element;
        if (!readElement(der, pos, &element))
            fail("indefiniteLengthForm: not DER");
        const qsizetype contentStart = pos + element.headerLength;
        const qsizetype contentEnd = contentStart + element.length;
        // Constructed elements lose their length and gain an end marker: 30 03 02 01 05 becomes 30
        // 80 02 01 05 00 00. Primitive ones are copied whole, since BER allows the indefinite form
        // only for constructed encodings.
        if (element.tag & 0x20) {
            out.append(char(element.tag));
            out.append(char(0x80));
            appendIndefinite(der, contentStart, contentEnd, out);
            out.append(2, '\0');
        } else {
            out.append(der.mid(pos, contentEnd - pos));
        }
        pos = contentEnd;
    }
}

}  // namespace

QByteArray makePkcs12(const Pkcs12Spec& spec) {
    // Must come before the lookups and encryption below, which need the algorithms of both
    // providers.
    loadProviders();
    const Password password = passwordOf(spec);
    ContentsPtr contents(sk_PKCS7_new_null());

    BagsPtr certificateBags(sk_PKCS12_SAFEBAG_new_null());
    for (const Pkcs12CertBag& certBag : spec.certificates) {
        X509Ptr x509 = x509Of(certBag.certificate);
        // The bag holds its own encoding of the certificate, so x509 can go at the end of each
        // round.
        BagPtr bag(PKCS12_SAFEBAG_create_cert(x509.get()));
        if (!bag)
            fail("certificate bag");
        addLocalKeyId(bag.get(), certBag.localKeyId);
        if (!sk_PKCS12_SAFEBAG_push(certificateBags.get(), bag.get()))
            fail("push");
        (void)bag.release();
    }
    BagsPtr keyBags(sk_PKCS12_SAFEBAG_new_null());
    for (const Pkcs12KeyBag& keyBag : spec.keys) {
        BagPtr bag = keyBagOf(keyBag, spec);
        if (!sk_PKCS12_SAFEBAG_push(keyBags.get(), bag.get()))
            fail("push");
        (void)bag.release();
    }
    // Without this check, a spec with no keys but some nesting would gain a wrapper bag with
    // nothing in it.
    if (sk_PKCS12_SAFEBAG_num(keyBags.get()) > 0)
        keyBags = nestBags(std::move(keyBags), spec.keyBagNesting);
    // Moves the key bags behind the certificate bags in their existing order. They then share the
    // certificates' content and its encryption, on top of their own, and the emptied stack makes
    // the separate key content below drop out.
    if (spec.keysWithCertificates) {
        while (sk_PKCS12_SAFEBAG_num(keyBags.get()) > 0) {
            PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_shift(keyBags.get());
            if (!sk_PKCS12_SAFEBAG_push(certificateBags.get(), bag)) {
                // Between the shift and a successful push the bag belongs to neither stack.
                PKCS12_SAFEBAG_free(bag);
                fail("push");
            }
        }
    }
    // The stack is moved away here and must not be used afterwards. With no bags, no content is
    // written for them.
    if (sk_PKCS12_SAFEBAG_num(certificateBags.get()) > 0) {
        PKCS7* p7 = contentOf(std::move(certificateBags), spec.certificateEncryption, password);
        if (!sk_PKCS7_push(contents.get(), p7))
            fail("push");
    }
    if (sk_PKCS12_SAFEBAG_num(keyBags.get()) > 0) {
        // Shrouded keys sit in plain data, as exporters write them.
        PKCS7* p7 = PKCS12_pack_p7data(keyBags.get());
        if (!p7 || !sk_PKCS7_push(contents.get(), p7))
            fail("key content");
    }

    Pkcs12Ptr p12(PKCS12_init(NID_pkcs7_data));
    // Encodes the contents into the octets that the MAC is computed over, so nothing may be added
    // to them after this.
    if (!p12 || !PKCS12_pack_authsafes(p12.get(), contents.get()))
        fail("authenticated safe");
    if (spec.mac) {
        const EVP_MD* digest = EVP_get_digestbyname(spec.mac->digest.toLatin1().constData());
        if (!digest)
            fail("unknown MAC digest");
        // The null salt has the library pick a random one. The password is the one used for
        // encryption, and without a MAC in the spec the field is left out.
        if (!PKCS12_set_mac(p12.get(), password.data, password.length, nullptr, 0,
                            spec.mac->iterations, digest))
            fail("MAC");
    }
    unsigned char* raw = nullptr;
    const int length = i2d_PKCS12(p12.get(), &raw);
    const BufferPtr buffer(raw);
    if (length <= 0)
        fail("encoding");
    QByteArray der(reinterpret_cast<const char*>(buffer.get()), length);
    if (spec.version != 3) {
        // The version is the first element of the outer SEQUENCE: 02 01 03.
        DerElement outer;
        // One content octet holds 0 to 127. A version of 128 would need 02 02 00 80, which would
        // also change the length of the outer SEQUENCE.
        if (!readElement(der, 0, &outer) || der.at(outer.headerLength) != 0x02 ||
            der.at(outer.headerLength + 1) != 0x01 || spec.version < 0 || spec.version > 127)
            fail("version patch");
        // For a file starting 30 82 0A 10 02 01 03 the header is 4 octets long, so the version
        // value is at index 6.
        der[outer.headerLength + 2] = char(spec.version);
    }
    return der;
}

Pkcs12Spec pkcs12WithKey(const TestCert& certificate, const std::optional<QByteArray>& password) {
    Pkcs12Spec spec;
    // The certificate and the key carry the same id, which is how a reader pairs them.
    const QByteArray id = QByteArray("key-1");
    spec.certificates.append({certificate, id});
    spec.keys.append({certificate.key(), id, false});
    spec.password = password;
    return spec;
}

void useLegacyProtection(Pkcs12Spec& spec) {
    // Sets the MAC, the schemes and their names only; the password and the encryption iteration
    // counts stay as the spec has them. RC2 needs the legacy provider that makePkcs12 loads.
    spec.mac = Pkcs12Mac{QStringLiteral("SHA1"), 2048};
    spec.certificateEncryption.scheme = Pkcs12Encryption::Scheme::Pkcs12Pbe;
    spec.certificateEncryption.pbe = QStringLiteral("PBE-SHA1-RC2-40");
    spec.keyEncryption.scheme = Pkcs12Encryption::Scheme::Pkcs12Pbe;
    spec.keyEncryption.pbe = QStringLiteral("PBE-SHA1-3DES");
}

// Applied to a container from makePkcs12, this leaves the MAC valid: the octets it covers sit in a
// primitive OCTET STRING and are copied unchanged.
QByteArray indefiniteLengthForm(const QByteArray& der) {
    QByteArray out;
    appendIndefinite(der, 0, der.size(), out);
    return out;
}

namespace pfxder {

using namespace derw;

QByteArray pbkdf2(quint64 iterations, const QString& prfOid) {
    QList<QByteArray> parameters{octets(QByteArray(8, 's')), integer(iterations)};
    // Without an OID the field is omitted, and PKCS#5 then prescribes HMAC-SHA1.
    if (!prfOid.isEmpty())
        parameters.append(sequence({oid(prfOid), null()}));
    return sequence({oid(kPbkdf2), sequence(parameters)});
}

QByteArray pbes2(const QByteArray& keyDerivation, const QString& cipherOid) {
    // The key derivation is a finished element, from pbkdf2 or scrypt above and below. Sixteen
    // octets of IV match the AES block size.
    return sequence(
        {oid(kPbes2),
         sequence({keyDerivation, sequence({oid(cipherOid), octets(QByteArray(16, 'i'))})})});
}

QByteArray scrypt(quint64 cost) {
    // The fixed numbers are block size 8 and parallelism 1. scrypt needs about 128 * cost * block
    // size octets of memory, so a cost of 1048576 asks for 1 GiB.
    return sequence({oid(kScrypt), sequence({octets(QByteArray(8, 's')), integer(cost), integer(8),
                                             integer(1)})});
}

QByteArray pbe(const QString& schemeOid, quint64 iterations) {
    // These schemes hold the salt and count directly, with no separate key derivation element.
    return sequence({oid(schemeOid), sequence({octets(QByteArray(8, 's')), integer(iterations)})});
}

QByteArray shroudedKeyBag(const QByteArray& algorithm) {
    // The 32 filler octets are a whole number of 8- or 16-octet cipher blocks, so the length gives
    // no reason to reject them.
    const QByteArray encryptedKey = sequence({algorithm, octets(QByteArray(32, 'k'))});
    return sequence(
        {oid(QStringLiteral("1.2.840.113549.1.12.10.1.2")), explicitZero(encryptedKey)});
}

namespace {

// The bag attributes holding one localKeyId; nothing when the id is empty.
QList<QByteArray> localKeyIdAttributes(const QByteArray& localKeyId) {
    // An empty list adds nothing when joined to the bag's fields, so the optional attribute set is
    // absent rather than empty.
    if (localKeyId.isEmpty())
        return {};
    // The inner SET holds the attribute's values and the outer one, added on return, the bag's
    // attributes.
    const QByteArray attribute =
        sequence({oid(QStringLiteral("1.2.840.113549.1.9.21")), tlv(0x31, octets(localKeyId))});
    return {tlv(0x31, attribute)};
}

QByteArray utcTime(const QDateTime& time) {
    // UTCTime has a two-digit year, which X.509 reads as 1950 to 2049.
    return tlv(0x17, time.toUTC().toString(QStringLiteral("yyMMddHHmmss'Z'")).toLatin1());
}

}  // namespace

QByteArray certificateBag(const QByteArray& certificateDer, const QByteArray& localKeyId) {
    // The certificate octets are wrapped without being parsed, so they can be something OpenSSL
    // would not load.
    const QByteArray value = sequence(
        {oid(QStringLiteral("1.2.840.113549.1.9.22.1")), explicitZero(octets(certificateDer))});
    return sequence(
        QList<QByteArray>{oid(QStringLiteral("1.2.840.113549.1.12.10.1.3")), explicitZero(value)} +
        localKeyIdAttributes(localKeyId));
}

QByteArray keyBag(const QByteArray& pkcs8Der, const QByteArray& localKeyId) {
    return sequence(QList<QByteArray>{oid(QStringLiteral("1.2.840.113549.1.12.10.1.1")),
                                      explicitZero(pkcs8Der)} +
                    localKeyIdAttributes(localKeyId));
}

QByteArray certificateWithUnknownKeyAlgorithm(const QString& commonName) {
    // Serves as both issuer and subject below, so the certificate looks self-issued.
    const QByteArray name = sequence(
        {tlv(0x31, sequence({oid(QStringLiteral("2.5.4.3")), tlv(0x0C, commonName.toUtf8())}))});
    // The validity period is relative to the current time, from a day ago to 30 days ahead, so the
    // fixture does not expire.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QByteArray signatureAlgorithm =
        sequence({oid(QStringLiteral("1.2.840.113549.1.1.11")), null()});
    const QByteArray publicKey = sequence({sequence({oid(QStringLiteral("1.3.6.1.4.1.55555.1.1"))}),
                                           tlv(0x03, QByteArray(1, '\0') + QByteArray(32, 'p'))});
    // The explicit integer 2 means X.509 version 3. No extensions follow the public key.
    const QByteArray tbs =
        sequence({explicitZero(integer(2)), integer(0x1234), signatureAlgorithm, name,
                  sequence({utcTime(now.addDays(-1)), utcTime(now.addDays(30))}), name, publicKey});
    // The signature is filler of 64 octets, so the certificate can be parsed but does not verify.
    return sequence(
        {tbs, signatureAlgorithm, tlv(0x03, QByteArray(1, '\0') + QByteArray(64, 's'))});
}

QByteArray safeContentsBag(const QList<QByteArray>& bags) {
    return sequence(
        {oid(QStringLiteral("1.2.840.113549.1.12.10.1.6")), explicitZero(sequence(bags))});
}

QByteArray dataContent(const QList<QByteArray>& bags) {
    return sequence({oid(kData), explicitZero(octets(sequence(bags)))});
}

QByteArray encryptedContent(const QByteArray& algorithm) {
    // Tag 0x80 is the implicit, primitive form of [0] that holds the ciphertext, unlike the
    // explicit wrapper used elsewhere here.
    const QByteArray info = sequence({oid(kData), algorithm, tlv(0x80, QByteArray(32, 'c'))});
    return sequence({oid(kEncryptedData), explicitZero(sequence({integer(0), info}))});
}

QByteArray macData(const QString& digestOid, std::optional<quint64> iterations) {
    QList<QByteArray> fields{
        sequence({sequence({oid(digestOid), null()}), octets(QByteArray(32, 'm'))}),
        octets(QByteArray(8, 's'))};
    // A missing count is left out of the encoding, and PKCS#12 then takes it as 1.
    if (iterations)
        fields.append(integer(*iterations));
    return sequence(fields);
}

QByteArray pfx(const QList<QByteArray>& contents, const std::optional<QByteArray>& mac,
               quint64 version, const QString& contentType) {
    QList<QByteArray> fields{
        integer(version), sequence({oid(contentType), explicitZero(octets(sequence(contents)))})};
    if (mac)
        fields.append(*mac);
    return sequence(fields);
}

}  // namespace pfxder

}  // namespace testsupport
