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

namespace {

QByteArrayView viewOf(der::Input input) {
    return QByteArrayView(input.chars(), input.size);
}

void countExtension(const ParsedExtension&, void* context) {
    ++*static_cast<qsizetype*>(context);
}

// Extension ::= SEQUENCE { extnID OBJECT IDENTIFIER, critical BOOLEAN DEFAULT FALSE,
//     extnValue OCTET STRING }, at the start of rest (already checked by the parser).
bool readExtension(QByteArrayView* rest, RawExtension* out, der::Input* oid) {
    der::Parser parser(der::Input(reinterpret_cast<const quint8*>(rest->data()), rest->size()));
    der::Element extension;
    if (!parser.read(der::kSequence, &extension))
        return false;
    der::Parser fields(extension.content);
    der::Element element;
    if (!fields.read(der::kOid, &element))
        return false;
    *oid = element.content;
    out->critical = false;
    if (fields.peek(der::kBoolean)) {
        if (!fields.readAny(&element))
            return false;
        out->critical = element.content.size == 1 && element.content[0] != 0;
    }
    if (!fields.read(der::kOctetString, &element))
        return false;
    out->value = viewOf(element.content);
    *rest = rest->sliced(extension.whole.size);
    return true;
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
    qsizetype count = 0;
    if (p.hasExtensions && parseExtensions(p.extensions, countExtension, &count))
        f.extensions = RawExtensionList(viewOf(p.extensions), count);
    return f;
}

// Certificate ::= SEQUENCE { tbsCertificate TBSCertificate, ... }, read under the BER rules:
// the signed part exactly as the encoding holds it.
bool signedPartOf(der::Input certificate, der::Input* tbs) {
    der::Parser outer(certificate, der::Rules::Ber);
    der::Element sequence;
    der::Element signedPart;
    if (!outer.read(der::kSequence, &sequence) || !outer.atEnd())
        return false;
    der::Parser fields(sequence.content, der::Rules::Ber);
    if (!fields.read(der::kSequence, &signedPart))
        return false;
    *tbs = signedPart.whole;
    return true;
}

// Reads the Impl's encoding; false when it is no certificate. A certificate written in BER
// (indefinite lengths, constructed strings, as some bundle writers emit them) is read from its
// DER form, kept beside the encoding; its signature is still checked over the signed part as
// the encoding holds it, since that is what the signer signed.
bool parse(Certificate::Impl* d) {
    const der::Input given(d->encoded);
    if (parseCertificate(given, &d->parsed)) {
        d->fields = readFields(d->parsed);
        return true;
    }
    QByteArray der;
    der::Input signedPart;
    if (!der::toDer(given, &der) || der == d->encoded || !signedPartOf(given, &signedPart))
        return false;
    // The views stay valid: moving the array keeps its buffer.
    d->readFrom = std::move(der);
    if (!parseCertificate(der::Input(d->readFrom), &d->parsed)) {
        d->readFrom.clear();
        return false;
    }
    d->parsed.tbsCertificate = signedPart;
    d->fields = readFields(d->parsed);
    return true;
}

}  // namespace

bool isCertificate(const QByteArray& bytes) {
    ParsedCertificate parsed;
    if (parseCertificate(der::Input(bytes), &parsed))
        return true;
    QByteArray der;
    return der::toDer(der::Input(bytes), &der) && parseCertificate(der::Input(der), &parsed);
}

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
        return nullptr;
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

}  // namespace

CertificatePtr certificateFromX509(X509Ptr x509) {
    if (!x509)
        return nullptr;
    auto d = std::make_unique<Certificate::Impl>();
    // The library keeps the signed part as it read it, BER included, and writes it back so;
    // that is what its own signature check covers, and what ours covers too.
    d->encoded = encodingOf(x509.get());
    if (d->encoded.isEmpty() || !parse(d.get()))
        return nullptr;
    X509* adopted = x509.release();
    std::call_once(d->x509Once, [&] {
        d->x509.reset(adopted);
        X509_check_purpose(adopted, -1, 0);
        clearOpenSslErrors();
        d->x509Made.store(true, std::memory_order_release);
    });
    return makeCertificate(std::move(d));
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

std::optional<RawExtension> Certificate::findExtension(const QString& oid) const {
    const QByteArray wanted = oidContent(oid);
    QByteArrayView rest = d_->fields.extensions.content();
    RawExtension extension;
    der::Input found;
    while (!rest.isEmpty() && readExtension(&rest, &extension, &found)) {
        // An OID past 64-bit arcs has no short form to compare with; its text decides.
        if (wanted.isEmpty() ? dottedOid(found) == oid
                             : QByteArrayView(found.chars(), found.size) == wanted) {
            extension.oid = dottedOid(found);
            return extension;
        }
    }
    return std::nullopt;
}

RawExtensionList::const_iterator& RawExtensionList::const_iterator::operator++() {
    der::Input oid;
    if (rest_.isEmpty() || !readExtension(&rest_, &current_, &oid)) {
        done_ = true;
        rest_ = {};
        return *this;
    }
    current_.oid = dottedOid(oid);
    return *this;
}

RawExtensionList::const_iterator RawExtensionList::begin() const {
    const_iterator it;
    it.rest_ = content_;
    it.done_ = false;
    return ++it;
}

RawExtensionList::const_iterator RawExtensionList::end() const {
    return const_iterator();
}

RawExtension RawExtensionList::at(qsizetype i) const {
    qsizetype index = 0;
    for (const RawExtension& extension : *this) {
        if (index++ == i)
            return extension;
    }
    return {};
}

}  // namespace cert::platform
