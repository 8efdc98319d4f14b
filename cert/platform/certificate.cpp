#include "cert/platform/certificate.h"

#include "cert/platform/certificate_impl.h"
#include "cert/platform/crypto_util.h"
#include "cert/platform/oid_text.h"
#include "cert/platform/openssl_handles.h"
#include "cert/platform/openssl_init.h"
#include "cert/platform/public_key.h"
#include "cert/platform/signature_check.h"

#include <openssl/decoder.h>
#include <openssl/x509v3.h>

namespace cert::platform {

std::shared_ptr<const Certificate> makeCertificate(std::unique_ptr<Certificate::Impl> d);
// Certificates written in BER (indefinite lengths, as some bundle writers emit them) are read
// by the library; the fields come from its DER re-encoding, the encoding stays the given bytes.
CertificatePtr fromBer(const QByteArray& bytes);

namespace {

// Real certificates are a few kilobytes; a PEM block may not decode to more than this either.
// A larger one is refused before anything expands its extensions, which for millions of packed
// entries costs gigabytes.
constexpr qsizetype kMaxCertificateBytes = 1048576;

void appendExtension(const ParsedExtension& parsed, void* context) {
    auto* list = static_cast<QList<RawExtension>*>(context);
    // A view, not a copy: thousands of large extensions would otherwise be held twice.
    list->append(RawExtension{dottedOid(parsed.oid), parsed.critical,
                              QByteArray::fromRawData(parsed.value.chars(), parsed.value.size)});
}

CertificateFields readFields(const ParsedCertificate& p) {
    CertificateFields f;
    f.serialNumber = p.serialNumber.toByteArray();
    der::Input oid;
    bool hasParameters = false;
    der::Element parameters;
    if (parseAlgorithmIdentifier(p.tbsSignatureAlgorithm, &oid, &hasParameters, &parameters))
        f.signatureAlgorithmOid = dottedOid(oid);
    f.issuerName = p.issuer.toByteArray();
    f.subjectName = p.subject.toByteArray();
    f.notBefore = certificateTime(p.notBefore);
    f.notAfter = certificateTime(p.notAfter);
    f.subjectPublicKeyInfo = p.subjectPublicKeyInfo.toByteArray();
    f.publicKeyAlgorithmOid = dottedOid(p.publicKeyAlgorithm);
    if (p.hasPublicKeyParameters)
        f.publicKeyParameters = p.publicKeyParameters.whole.toByteArray();
    if (p.hasExtensions && !parseExtensions(p.extensions, appendExtension, &f.extensions))
        f.extensions.clear();  // parseCertificate checked them; never keep half a list
    return f;
}

// Reads the Impl's encoding; false when it is no certificate.
bool parse(Certificate::Impl* d) {
    if (!parseCertificate(der::Input(d->encoded), &d->parsed))
        return false;
    d->fields = readFields(d->parsed);
    return true;
}

}  // namespace

Certificate::Certificate(std::unique_ptr<Impl> d) : d_(std::move(d)) {}
Certificate::~Certificate() = default;

std::shared_ptr<const Certificate> makeCertificate(std::unique_ptr<Certificate::Impl> d) {
    auto certificate = std::shared_ptr<const Certificate>(new Certificate(std::move(d)));
    Certificate::Impl& impl = *certificate->d_;
    const int stated = statedKeyBits(impl.parsed);
    if (stated >= 0) {
        impl.publicKeyBits = stated;
    } else {
        // Algorithms and curves we do not size ourselves: the library decodes the key, which
        // is then kept for signature checks.
        const EVP_PKEY* key = publicKeyOf(*certificate);
        impl.publicKeyBits = key ? qMax(0, EVP_PKEY_get_bits(key)) : 0;
    }
    return certificate;
}

std::shared_ptr<const Certificate> Certificate::fromDer(const QByteArray& der) {
    if (der.isEmpty() || der.size() > kMaxCertificateBytes)
        return nullptr;
    // Before any use of the library: an implicit first use racing another thread's explicit
    // provider load can fail.
    ensureCryptoProviders();
    auto d = std::make_unique<Impl>();
    // Our own copy: the caller's array may be a view of a buffer that is wiped later.
    d->encoded = QByteArray(der.constData(), der.size());
    if (!parse(d.get()))
        return fromBer(d->encoded);
    return makeCertificate(std::move(d));
}

namespace {

QByteArray encodingOf(X509* x509) {
    unsigned char* out = nullptr;
    const int length = i2d_X509(x509, &out);
    const OpenSslBuffer owned(out);
    if (length <= 0 || !out || length > kMaxCertificateBytes) {
        clearOpenSslErrors();
        return {};
    }
    return QByteArray(reinterpret_cast<const char*>(out), length);
}

// A copy of the name built entry by entry, so that it is encoded afresh (as DER) instead of
// from the bytes it was read from.
X509NamePtr freshName(const X509_NAME* name) {
    X509NamePtr copy(X509_NAME_new());
    if (!copy)
        return nullptr;
    int previousSet = -1;
    for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        const int set = X509_NAME_ENTRY_set(entry);
        if (X509_NAME_add_entry(copy.get(), entry, -1, set == previousSet ? -1 : 0) != 1)
            return nullptr;
        previousSet = set;
    }
    return copy;
}

bool renewNames(X509* x509) {
    X509NamePtr issuer = freshName(X509_get_issuer_name(x509));
    X509NamePtr subject = freshName(X509_get_subject_name(x509));
    return issuer && subject && X509_set_issuer_name(x509, issuer.get()) == 1 &&
           X509_set_subject_name(x509, subject.get()) == 1;
}

}  // namespace

namespace {

// given: the bytes x509 was read from, kept as the certificate's encoding; null when x509 came
// from inside a container, where its own encoding is the only one there is.
CertificatePtr adoptLibraryCertificate(X509Ptr x509, const QByteArray* given) {
    if (!x509)
        return nullptr;
    auto d = std::make_unique<Certificate::Impl>();
    d->encoded = encodingOf(x509.get());
    if (d->encoded.isEmpty())
        return nullptr;
    if (!parse(d.get())) {
        // The library keeps the signed part as it was read, BER included; a fresh encoding
        // of it is DER, but no longer the bytes the signature covers.
        if (!renewNames(x509.get())) {
            clearOpenSslErrors();
            return nullptr;
        }
        unsigned char* tbs = nullptr;
        const int length = i2d_re_X509_tbs(x509.get(), &tbs);
        OPENSSL_free(tbs);
        if (length <= 0) {
            clearOpenSslErrors();
            return nullptr;
        }
        d->encoded = encodingOf(x509.get());
        if (d->encoded.isEmpty() || !parse(d.get()))
            return nullptr;
        d->signedPartReencoded = true;
    }
    if (given) {
        // The fields stay views into the re-encoding; moving the array keeps its buffer.
        d->readFrom = std::move(d->encoded);
        d->encoded = *given;
        d->signedPartReencoded = true;
    }
    X509* adopted = x509.release();
    std::call_once(d->x509Once, [&] {
        d->x509.reset(adopted);
        X509_check_purpose(adopted, -1, 0);
        clearOpenSslErrors();
        d->x509Made.store(true, std::memory_order_release);
    });
    return makeCertificate(std::move(d));
}

}  // namespace

CertificatePtr certificateFromX509(X509Ptr x509) {
    return adoptLibraryCertificate(std::move(x509), nullptr);
}

namespace {

// True when the elements of input are well-formed BER down to maxDepth and at least one
// constructed element uses the indefinite length form. Only such bytes are handed to the
// library's more lenient parser, so everything else stays under our own strict reader.
bool usesIndefiniteLength(const quint8* p, qsizetype size, int maxDepth, bool* indefinite,
                          qsizetype* consumed, bool untilEnd) {
    qsizetype at = 0;
    while (at < size) {
        if (untilEnd && size - at >= 2 && p[at] == 0 && p[at + 1] == 0) {
            *consumed = at + 2;
            return true;
        }
        if (size - at < 2 || (p[at] & 0x1F) == 0x1F)
            return false;
        const bool constructed = p[at] & 0x20;
        qsizetype header = 2;
        const quint8 first = p[at + 1];
        if (first == 0x80) {
            if (!constructed || maxDepth == 0)
                return false;
            *indefinite = true;
            qsizetype inner = 0;
            if (!usesIndefiniteLength(p + at + 2, size - at - 2, maxDepth - 1, indefinite, &inner,
                                      true))
                return false;
            at += 2 + inner;
            continue;
        }
        quint64 length = first;
        if (first & 0x80) {
            const int octets = first & 0x7F;
            if (octets > 4 || size - at < 2 + octets)
                return false;
            length = 0;
            for (int i = 0; i < octets; ++i)
                length = (length << 8) | p[at + 2 + i];
            header += octets;
        }
        if (length > quint64(size - at - header))
            return false;
        if (constructed && maxDepth > 0) {
            qsizetype inner = 0;
            if (!usesIndefiniteLength(p + at + header, qsizetype(length), maxDepth - 1, indefinite,
                                      &inner, false))
                return false;
        }
        at += header + qsizetype(length);
    }
    *consumed = at;
    return !untilEnd;
}

// Deep enough for any certificate; a deeper one is no certificate worth reading leniently.
constexpr int kMaxBerDepth = 32;

}  // namespace

CertificatePtr fromBer(const QByteArray& bytes) {
    bool indefinite = false;
    qsizetype consumed = 0;
    if (!usesIndefiniteLength(reinterpret_cast<const quint8*>(bytes.constData()), bytes.size(),
                              kMaxBerDepth, &indefinite, &consumed, false) ||
        !indefinite)
        return nullptr;
    const auto* begin = reinterpret_cast<const unsigned char*>(bytes.constData());
    const unsigned char* cursor = begin;
    X509Ptr x509(d2i_X509(nullptr, &cursor, long(bytes.size())));
    const bool whole = x509 && cursor == begin + bytes.size();
    clearOpenSslErrors();
    if (!whole)
        return nullptr;
    return adoptLibraryCertificate(std::move(x509), &bytes);
}

namespace {

X509Ptr parseLibraryObject(const Certificate::Impl& d) {
    const auto* begin = reinterpret_cast<const unsigned char*>(d.encoded.constData());
    const unsigned char* cursor = begin;
    X509Ptr x509(d2i_X509(nullptr, &cursor, long(d.encoded.size())));
    if (x509 && cursor == begin + d.encoded.size()) {
        // The library may compute the extension flags lazily, on first use; forcing it here
        // means threads that share this certificate only ever read it.
        X509_check_purpose(x509.get(), -1, 0);
    } else {
        x509.reset();
    }
    clearOpenSslErrors();
    return x509;
}

}  // namespace

void warmLibraryDecoders() {
    // The library fills its decoder store on the first key it decodes; a context made without
    // data does the same.
    EVP_PKEY* unused = nullptr;
    OSSL_DECODER_CTX_free(OSSL_DECODER_CTX_new_for_pkey(
        &unused, "DER", "SubjectPublicKeyInfo", "EC", EVP_PKEY_PUBLIC_KEY, nullptr, nullptr));
    EVP_PKEY_free(unused);
    clearOpenSslErrors();
}

X509* x509Of(const Certificate& certificate) {
    const Certificate::Impl& d = certificate.impl();
    std::call_once(d.x509Once, [&d] {
        d.x509 = parseLibraryObject(d);
        d.x509Made.store(true, std::memory_order_release);
    });
    return d.x509.get();
}

X509Ptr x509ForEvaluation(const Certificate& certificate) {
    const Certificate::Impl& d = certificate.impl();
    if (d.x509Made.load(std::memory_order_acquire)) {
        X509* shared = d.x509.get();
        if (shared && X509_up_ref(shared) == 1)
            return X509Ptr(shared);
        return nullptr;
    }
    // Evaluated but never needed as an issuer: its decoded extensions (thousands of names, say)
    // go with the evaluation instead of staying for the life of the file.
    return parseLibraryObject(d);
}

EVP_PKEY* publicKeyOf(const Certificate& certificate) {
    const Certificate::Impl& d = certificate.impl();
    std::call_once(d.publicKeyOnce, [&d, &certificate] {
        // Made from the key's own bytes where we can: the library's decoders cost ten times
        // more, and most issuers use the common key types.
        d.publicKey = importPublicKey(d.parsed);
        if (d.publicKey)
            return;
        if (X509* x509 = x509Of(certificate)) {
            EVP_PKEY* key = X509_get0_pubkey(x509);
            if (key && EVP_PKEY_up_ref(key) == 1)
                d.publicKey.reset(key);
            clearOpenSslErrors();
            return;
        }
        // A certificate the library refuses may still carry a key it can read.
        const der::Input spki = d.parsed.subjectPublicKeyInfo;
        const unsigned char* cursor = spki.data;
        EvpPkeyPtr key(d2i_PUBKEY(nullptr, &cursor, long(spki.size)));
        if (key && cursor == spki.data + spki.size)
            d.publicKey = std::move(key);
        clearOpenSslErrors();
    });
    return d.publicKey.get();
}

const QByteArray& Certificate::encoded() const {
    return d_->encoded;
}

const CertificateFields& Certificate::fields() const {
    return d_->fields;
}

int Certificate::publicKeyBits() const {
    return d_->publicKeyBits;
}

QByteArray Certificate::sha256() const {
    std::call_once(d_->sha256Once, [this] { d_->sha256 = platform::sha256(d_->encoded); });
    return d_->sha256;
}

const RawExtension* Certificate::findExtension(const QString& oid) const {
    for (const RawExtension& extension : d_->fields.extensions) {
        if (extension.oid == oid)
            return &extension;
    }
    return nullptr;
}

}  // namespace cert::platform
