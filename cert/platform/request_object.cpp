/*
 * Parses the DER of a certificate signing request into a library object and copies what callers
 * read into plain fields, once, so the object is read-only afterwards. fromDer is the way in and
 * gives null for bytes that are not exactly one request. The library object is kept beside the
 * fields because compareWithPrivateKey still needs its public key. Library errors left along the
 * way are cleared before a result is returned.
 */
#include "cert/platform/request_object.h"

#include "cert/platform/crl_object_impl.h"
#include "cert/platform/openssl_handles.h"

#include <openssl/ec.h>
#include <openssl/x509v3.h>

namespace cert::platform {

namespace {

// The library reports the curve by name, which is mapped to a NID and then to its object:
// prime256v1 becomes 1.2.840.10045.3.1.7. A key without a group name gives an empty string.
QString curveOf(const EVP_PKEY* key) {
    char name[80] = {};
    size_t length = 0;
    if (EVP_PKEY_get_utf8_string_param(key, "group", name, sizeof name, &length) != 1) {
        clearOpenSslErrors();
        return {};
    }
    const int nid = OBJ_sn2nid(name);
    const ASN1_OBJECT* object = nid != NID_undef ? OBJ_nid2obj(nid) : nullptr;
    return dottedOf(object);
}

}  // namespace

struct RequestObject::Impl {
    X509ReqPtr request;
    RequestFields fields;
};

RequestObject::RequestObject(std::unique_ptr<Impl> d) : d_(std::move(d)) {}
RequestObject::~RequestObject() = default;

const RequestFields& RequestObject::fields() const {
    return d_->fields;
}

std::shared_ptr<const RequestObject> RequestObject::fromDer(const QByteArray& der) {
    if (der.isEmpty() || static_cast<unsigned char>(der.at(0)) != 0x30)
        return nullptr;
    auto d = std::make_unique<Impl>();
    const auto* in = reinterpret_cast<const unsigned char*>(der.constData());
    const unsigned char* const start = in;
    d->request.reset(d2i_X509_REQ(nullptr, &in, long(der.size())));
    // d2i moves in past what it consumed, so a request of 300 bytes followed by one stray newline
    // gives 300 against a size of 301 and is refused.
    if (!d->request || in - start != der.size()) {
        clearOpenSslErrors();
        return nullptr;
    }
    X509_REQ* request = d->request.get();
    RequestFields& f = d->fields;
    unsigned char* name = nullptr;
    // Given a null output pointer the library allocates the buffer itself, hence the OPENSSL_free
    // below, which accepts null after a failure.
    const int nameLength = i2d_X509_NAME(X509_REQ_get_subject_name(request), &name);
    if (nameLength > 0)
        f.subjectName = QByteArray(reinterpret_cast<const char*>(name), nameLength);
    OPENSSL_free(name);

    const ASN1_OBJECT* keyAlgorithm = nullptr;
    X509_PUBKEY* publicKeyInfo = X509_REQ_get_X509_PUBKEY(request);
    if (publicKeyInfo)
        X509_PUBKEY_get0_param(const_cast<ASN1_OBJECT**>(&keyAlgorithm), nullptr, nullptr, nullptr,
                               publicKeyInfo);
    f.publicKeyAlgorithmOid = dottedOf(keyAlgorithm);
    EVP_PKEY* key = X509_REQ_get0_pubkey(request);
    // A key the library cannot decode leaves the size at 0, the curve empty and the signature
    // unverified, while the algorithm identifier above is still filled.
    if (key) {
        f.publicKeyBits = EVP_PKEY_get_bits(key);
        if (EVP_PKEY_is_a(key, "EC"))
            f.curveOid = curveOf(key);
        f.selfSignatureVerifies = X509_REQ_verify(request, key) == 1;
    }
    const X509_ALGOR* algorithm = nullptr;
    X509_REQ_get0_signature(request, nullptr, &algorithm);
    const ASN1_OBJECT* algorithmOid = nullptr;
    if (algorithm)
        X509_ALGOR_get0(&algorithmOid, nullptr, nullptr, algorithm);
    f.signatureAlgorithmOid = dottedOf(algorithmOid);

    const ExtensionStackPtr extensions(X509_REQ_get_extensions(request));
    f.extensions = extensionsOf(extensions.get());
    const int attributes = X509_REQ_get_attr_count(request);
    for (int i = 0; i < attributes; ++i)
        f.attributeOids << dottedOf(X509_ATTRIBUTE_get0_object(X509_REQ_get_attr(request, i)));
    clearOpenSslErrors();
    return std::shared_ptr<const RequestObject>(new RequestObject(std::move(d)));
}

KeyComparison RequestObject::compareWithPrivateKey(const QByteArray& privateKeyDer) const {
    EVP_PKEY* requested = X509_REQ_get0_pubkey(d_->request.get());
    const auto* in = reinterpret_cast<const unsigned char*>(privateKeyDer.constData());
    const EvpPkeyPtr key(privateKeyDer.isEmpty()
                             ? nullptr
                             : d2i_AutoPrivateKey(nullptr, &in, long(privateKeyDer.size())));
    KeyComparison result = KeyComparison::Unknown;
    if (requested && key) {
        // EVP_PKEY_eq gives 1 for equal keys, 0 for different ones, -1 for different key types and
        // -2 when it cannot compare. Only -2 stays Unknown, as does a private key that is empty or
        // does not decode.
        const int same = EVP_PKEY_eq(key.get(), requested);
        result = same == 1                 ? KeyComparison::Same
                 : same == 0 || same == -1 ? KeyComparison::Different
                                           : KeyComparison::Unknown;
    }
    clearOpenSslErrors();
    return result;
}

bool isDerRequest(const QByteArray& der) {
    return RequestObject::fromDer(der) != nullptr;
}

}  // namespace cert::platform
