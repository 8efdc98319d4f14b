// A stapled OCSP response read against a certificate and its issuer, all three from the input:
// a 16-bit big-endian length and the subject's DER, the same for the issuer (length 0: no
// issuer at hand), then the response's bytes.

#include "cert/platform/certificate.h"
#include "cert/platform/ocsp_response.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// The next length-prefixed piece of input, or nothing when the input ends first.
bool takePiece(QByteArrayView* input, QByteArray* piece) {
    if (input->size() < 2)
        return false;
    const qsizetype length =
        (qsizetype(quint8(input->at(0))) << 8) | qsizetype(quint8(input->at(1)));
    if (input->size() - 2 < length)
        return false;
    *piece = input->sliced(2, length).toByteArray();
    *input = input->sliced(2 + length);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QByteArrayView input(reinterpret_cast<const char*>(data), qsizetype(size));
    QByteArray subjectDer;
    QByteArray issuerDer;
    if (!takePiece(&input, &subjectDer) || !takePiece(&input, &issuerDer))
        return 0;
    const cert::platform::CertificatePtr subject = cert::platform::Certificate::fromDer(subjectDer);
    if (!subject)
        return 0;
    const cert::platform::CertificatePtr issuer =
        issuerDer.isEmpty() ? nullptr : cert::platform::Certificate::fromDer(issuerDer);
    const QByteArray response = input.toByteArray();
    const cert::platform::OcspStatus status =
        cert::platform::readOcspResponse(response, *subject, issuer.get());
    // An unusable response says why and vouches for nothing; a usable one needs no excuse.
    if ((status.state == cert::platform::OcspState::Unusable) == status.detail.isEmpty())
        std::abort();
    if (status.state == cert::platform::OcspState::Unusable && status.signatureVerifies)
        std::abort();
    if (!issuer && status.state != cert::platform::OcspState::Unusable)
        std::abort();
    return 0;
}
