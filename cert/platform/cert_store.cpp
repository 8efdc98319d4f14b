#include "cert/platform/cert_store.h"

#include "cert/platform/certificate_impl.h"
#include "cert/platform/openssl_handles.h"

#include <climits>

namespace cert::platform {

namespace {

// The content type value callers see for a signed-data bundle.
constexpr int kPkcs7SignedContent = 8;

}  // namespace

CertStore::~CertStore() = default;

void CertStore::append(CertificatePtr certificate) {
    if (!certificate)
        return;
    Entry entry;
    entry.certificate = std::move(certificate);
    entries_.append(std::move(entry));
}

void CertStore::append(Entry entry) {
    if (!entry.certificate)
        return;
    entries_.append(std::move(entry));
}

int CertStore::probePrivateKey(int i) const {
    if (i < 0 || i >= entries_.size())
        return 0;
    const Entry& entry = entries_.at(i);
    if (entry.key)
        return 1;
    return entry.declaresKey ? 2 : 0;
}

// ContentInfo ::= SEQUENCE { contentType OBJECT IDENTIFIER, content [0] EXPLICIT ANY }
// with contentType signedData and
// SignedData ::= SEQUENCE { version, digestAlgorithms SET, contentInfo ContentInfo,
//                           certificates [0] IMPLICIT SET OF Certificate OPTIONAL, ... }
// Parsed by the library (BER with indefinite lengths accepted); the structure must span the
// whole array. Only signed data carries certificates, so it is the only content type opened;
// a signed-data bundle without certificates still opens, as an empty store.
StoreHandle openPkcs7(const QByteArray& bytes, int* contentType) {
    if (contentType)
        *contentType = 0;
    if (bytes.isEmpty() || bytes.size() > INT_MAX)
        return nullptr;
    const auto* begin = reinterpret_cast<const unsigned char*>(bytes.constData());
    const unsigned char* cursor = begin;
    Pkcs7Ptr pkcs7(d2i_PKCS7(nullptr, &cursor, int(bytes.size())));
    if (!pkcs7 || cursor != begin + bytes.size() || !PKCS7_type_is_signed(pkcs7.get()) ||
        !pkcs7->d.sign) {
        clearOpenSslErrors();
        return nullptr;
    }

    auto store = std::make_shared<CertStore>();
    STACK_OF(X509)* certificates = pkcs7->d.sign->cert;
    const int count = certificates ? sk_X509_num(certificates) : 0;
    for (int i = 0; i < count; ++i) {
        X509* x509 = sk_X509_value(certificates, i);
        if (!x509 || X509_up_ref(x509) != 1)
            continue;
        // Already parsed by the bundle's decoder: wrap it instead of parsing it again.
        store->append(certificateFromX509(X509Ptr(x509)));
    }
    clearOpenSslErrors();
    if (contentType)
        *contentType = kPkcs7SignedContent;
    return store;
}

}  // namespace cert::platform
