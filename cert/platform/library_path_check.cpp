#include "cert/platform/library_path_check.h"

#include "cert/platform/certificate_impl.h"
#include "cert/platform/openssl_handles.h"
#include "cert/platform/revocation_check.h"

#include <openssl/x509v3.h>

#include <utility>

namespace cert::platform {

namespace {

quint32 errorBits(int error) {
    switch (error) {
        case X509_V_OK:
            return 0;
        case X509_V_ERR_CERT_NOT_YET_VALID:
        case X509_V_ERR_CERT_HAS_EXPIRED:
        case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
        case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
            return kChainTimeInvalid;
        case X509_V_ERR_CERT_SIGNATURE_FAILURE:
        case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
        case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
            return kChainSignatureInvalid;
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_CERT_UNTRUSTED:
        case X509_V_ERR_CERT_REJECTED:
            return kChainUntrustedRoot;
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
            return kChainPartialChain;
        case X509_V_ERR_INVALID_CA:
        case X509_V_ERR_PATH_LENGTH_EXCEEDED:
        case X509_V_ERR_PROXY_PATH_LENGTH_EXCEEDED:
        case X509_V_ERR_PERMITTED_VIOLATION:
        case X509_V_ERR_EXCLUDED_VIOLATION:
        case X509_V_ERR_SUBTREE_MINMAX:
        case X509_V_ERR_UNSUPPORTED_CONSTRAINT_TYPE:
        case X509_V_ERR_UNSUPPORTED_CONSTRAINT_SYNTAX:
        case X509_V_ERR_UNSUPPORTED_NAME_SYNTAX:
            return kChainConstraintInvalid;
        default:
            return kChainOtherError;
    }
}

struct VerifyState {
    quint32 errors = 0;
    RevocationCheck* revocation = nullptr;  // set when lists are offered
    // The library objects of the chain offered, with the certificates they were made from.
    std::vector<std::pair<const X509*, const Certificate*>> certificates;

    const Certificate* certificateOf(const X509* x509) const {
        for (const auto& [object, certificate] : certificates) {
            if (object == x509)
                return certificate;
        }
        return nullptr;
    }
};

// Records every problem and lets the library carry on, so that one evaluation reports all of
// them instead of the first.
int recordError(int ok, X509_STORE_CTX* context) {
    if (!ok) {
        auto* state = static_cast<VerifyState*>(X509_STORE_CTX_get_app_data(context));
        const int error = X509_STORE_CTX_get_error(context);
        if (state && !(state->revocation && state->revocation->record(context, error)))
            state->errors |= errorBits(error);
    }
    return 1;
}

void reportProblem(X509_STORE_CTX* context, X509* certificate, int depth, int error) {
    X509_STORE_CTX_set_error_depth(context, depth);
    X509_STORE_CTX_set_current_cert(context, certificate);
    X509_STORE_CTX_set_error(context, error);
    recordError(0, context);
}

// The top of a chain whose own signature is not looked at: the library takes a certificate
// that names itself as issuer (and, where both key identifiers are there, names its own key) as
// one it may have signed itself.
bool namesItselfAsIssuer(X509* certificate) {
    if (X509_NAME_cmp(X509_get_subject_name(certificate), X509_get_issuer_name(certificate)) != 0)
        return false;
    const ASN1_OCTET_STRING* authority = X509_get0_authority_key_id(certificate);
    const ASN1_OCTET_STRING* own = X509_get0_subject_key_id(certificate);
    return !authority || !own || ASN1_OCTET_STRING_cmp(authority, own) == 0;
}

// The library's last step, the walk down the chain that checks each signature and validity
// period, with the signatures answered by the cache of verified links: what the search has
// checked is not checked again. Key usage of each issuer is checked as the library does before a
// signature; an anchor's own signature is not checked, as the library does not by default.
int verifyFromCache(X509_STORE_CTX* context) {
    const auto* state = static_cast<VerifyState*>(X509_STORE_CTX_get_app_data(context));
    STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(context);
    int n = chain ? sk_X509_num(chain) - 1 : -1;
    if (!state || n < 0)
        return 0;
    X509* issuer = sk_X509_value(chain, n);
    X509* subject = issuer;
    if (!namesItselfAsIssuer(issuer)) {
        // The top's own signature cannot be checked: nothing above it is known.
        if (n == 0) {
            reportProblem(context, issuer, 0, X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE);
        } else {
            --n;
            subject = sk_X509_value(chain, n);
        }
    }
    while (n >= 0) {
        if (subject != issuer) {
            const bool proxy = (X509_get_extension_flags(subject) & EXFLAG_PROXY) != 0;
            const uint32_t needed = proxy ? KU_DIGITAL_SIGNATURE : KU_KEY_CERT_SIGN;
            if ((X509_get_extension_flags(issuer) & EXFLAG_KUSAGE) &&
                !(X509_get_key_usage(issuer) & needed)) {
                reportProblem(context, issuer, n + 1,
                              proxy ? X509_V_ERR_KEYUSAGE_NO_DIGITAL_SIGNATURE
                                    : X509_V_ERR_KEYUSAGE_NO_CERTSIGN);
            }
            const Certificate* s = state->certificateOf(subject);
            const Certificate* i = state->certificateOf(issuer);
            bool verified = false;
            if (s && i) {
                verified = verifySignedBy(*s, *i);
            } else if (EVP_PKEY* key = X509_get0_pubkey(issuer)) {
                verified = X509_verify(subject, key) == 1;
            }
            if (!verified)
                reportProblem(context, subject, n, X509_V_ERR_CERT_SIGNATURE_FAILURE);
        }
        // The validity period, of the anchor too.
        const int start = X509_cmp_time(X509_get0_notBefore(subject), nullptr);
        if (start == 0)
            reportProblem(context, subject, n, X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD);
        else if (start > 0)
            reportProblem(context, subject, n, X509_V_ERR_CERT_NOT_YET_VALID);
        const int end = X509_cmp_time(X509_get0_notAfter(subject), nullptr);
        if (end == 0)
            reportProblem(context, subject, n, X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD);
        else if (end < 0)
            reportProblem(context, subject, n, X509_V_ERR_CERT_HAS_EXPIRED);
        if (--n >= 0) {
            issuer = subject;
            subject = sk_X509_value(chain, n);
        }
    }
    clearOpenSslErrors();
    return 1;
}

bool pushReference(STACK_OF(X509) * stack, X509* x509) {
    if (!x509 || X509_up_ref(x509) != 1)
        return false;
    if (sk_X509_push(stack, x509) > 0)
        return true;
    X509_free(x509);
    return false;
}

}  // namespace

ChainResult verifyPath(const Certificate& certificate, const std::vector<const Certificate*>& path,
                       bool endsTrusted, RevocationCheck* revocation) {
    ChainResult result;
    X509StorePtr anchorStore(X509_STORE_new());  // holds only the verification parameters
    X509StackPtr untrusted(sk_X509_new_null());
    X509StackPtr anchors(sk_X509_new_null());
    if (!anchorStore || !untrusted || !anchors)
        return result;
    VerifyState state;
    for (size_t i = 1; i < path.size(); ++i) {
        const bool anchor = endsTrusted && i + 1 == path.size();
        X509* x509 = x509Of(*path[i]);
        pushReference(anchor ? anchors.get() : untrusted.get(), x509);
        state.certificates.emplace_back(x509, path[i]);
    }
    if (endsTrusted && path.size() == 1)
        pushReference(anchors.get(), x509Of(*path[0]));

    const X509Ptr subject = x509ForEvaluation(certificate);
    state.certificates.emplace_back(subject.get(), &certificate);
    // Declared after the stacks and the subject it refers to, so it is freed first.
    X509StoreCtxPtr context(X509_STORE_CTX_new());
    if (!context || !subject ||
        X509_STORE_CTX_init(context.get(), anchorStore.get(), subject.get(), untrusted.get()) !=
            1) {
        clearOpenSslErrors();
        return result;
    }
    X509_STORE_CTX_set0_trusted_stack(context.get(), anchors.get());
    state.revocation = revocation;
    if (revocation)
        revocation->prepare(context.get());
    X509_STORE_CTX_set_app_data(context.get(), &state);
    X509_STORE_CTX_set_verify_cb(context.get(), recordError);
    X509_STORE_CTX_set_verify(context.get(), verifyFromCache);
    X509_STORE_CTX_set_depth(context.get(), kMaxChainDepth);

    const int verified = X509_verify_cert(context.get());
    if (verified < 0) {
        clearOpenSslErrors();
        return result;
    }
    if (verified == 0) {
        // A failure the callback was not asked about (out of memory, say).
        const quint32 bits = errorBits(X509_STORE_CTX_get_error(context.get()));
        state.errors |= bits ? bits : quint32(kChainOtherError);
    }
    STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(context.get());
    if (revocation)
        revocation->finish(subject.get());
    result.built = true;
    result.chainErrors = state.errors;
    result.simpleChains = 1;
    result.firstChainErrors = state.errors;
    result.firstChainElements = chain ? sk_X509_num(chain) : 0;
    clearOpenSslErrors();
    return result;
}

}  // namespace cert::platform
