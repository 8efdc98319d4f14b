/*
 * Turns a DER-encoded OCSP response into an OcspStatus for one certificate, in two stages. The
 * first decodes the response, checks the responder's own status and finds the entry for the
 * certificate; a failure there ends the call with Unusable and a detail text. The second checks
 * the signature and sets only signatureVerifies, so a Good or Revoked state can come with a
 * signature that did not verify, and callers must read both.
 */
#include "cert/platform/ocsp_response.h"

#include "cert/platform/certificate_impl.h"
#include "cert/platform/crl_object_impl.h"
#include "cert/platform/openssl_handles.h"

namespace cert::platform {

namespace {

// The state stays at its default, Unusable. The error queue is cleared because a failed decode or
// lookup may have left entries in it.
OcspStatus unusable(const QString& detail) {
    OcspStatus status;
    status.detail = detail;
    clearOpenSslErrors();
    return status;
}

}  // namespace

OcspStatus readOcspResponse(const QByteArray& der, const Certificate& subject,
                            const Certificate* issuer) {
    const auto* in = reinterpret_cast<const unsigned char*>(der.constData());
    const OcspResponsePtr response(d2i_OCSP_RESPONSE(nullptr, &in, long(der.size())));
    if (!response)
        return unusable(QStringLiteral("not an OCSP response"));
    const int responseStatus = OCSP_response_status(response.get());
    if (responseStatus != OCSP_RESPONSE_STATUS_SUCCESSFUL)
        return unusable(QStringLiteral("the responder answered \"%1\"")
                            .arg(QLatin1String(OCSP_response_status_str(responseStatus))));
    const OcspBasicPtr basic(OCSP_response_get1_basic(response.get()));
    X509* subjectX509 = x509Of(subject);
    X509* issuerX509 = issuer ? x509Of(*issuer) : nullptr;
    if (!basic || !subjectX509)
        return unusable(QStringLiteral("the response cannot be read"));
    if (!issuerX509)
        return unusable(QStringLiteral("the certificate's issuer is not at hand to name it"));

    // The id combines hashes of the issuer's name and key with the subject's serial number, which
    // is why no lookup is possible without the issuer.
    const OcspIdPtr id(OCSP_cert_to_id(EVP_sha1(), subjectX509, issuerX509));
    int state = -1;
    int reason = -1;
    ASN1_GENERALIZEDTIME* revoked = nullptr;
    ASN1_GENERALIZEDTIME* thisUpdate = nullptr;
    ASN1_GENERALIZEDTIME* nextUpdate = nullptr;
    if (!id || OCSP_resp_find_status(basic.get(), id.get(), &state, &reason, &revoked, &thisUpdate,
                                     &nextUpdate) != 1)
        return unusable(QStringLiteral("the response is not about this certificate"));

    OcspStatus status;
    status.state = state == V_OCSP_CERTSTATUS_GOOD      ? OcspState::Good
                   : state == V_OCSP_CERTSTATUS_REVOKED ? OcspState::Revoked
                                                        : OcspState::Unknown;
    // The three times point into basic, so they are converted while it is still alive. For an
    // entry that is not revoked, revoked stays null and reason stays -1.
    status.thisUpdate = timeOf(thisUpdate);
    status.nextUpdate = timeOf(nextUpdate);
    status.revocationTime = timeOf(revoked);
    status.reason = reason;

    // The issuer is the one anchor: the response verifies when the issuer signed it, or a
    // responder certificate the issuer issued for OCSP signing.
    X509StorePtr store(X509_STORE_new());
    X509StackPtr certificates(sk_X509_new_null());
    // The issuer need not be a root: it is the anchor the response is judged by.
    if (store)
        X509_STORE_set_flags(store.get(), X509_V_FLAG_PARTIAL_CHAIN);
    if (store && certificates && X509_STORE_add_cert(store.get(), issuerX509) == 1 &&
        X509_up_ref(issuerX509) == 1) {
        // The stack frees its members along with itself, so it needs the extra reference taken
        // above; if the push fails, that reference is given back here.
        if (sk_X509_push(certificates.get(), issuerX509) <= 0)
            X509_free(issuerX509);
        status.signatureVerifies =
            OCSP_basic_verify(basic.get(), certificates.get(), store.get(), 0) == 1;
    }
    clearOpenSslErrors();
    return status;
}

}  // namespace cert::platform
