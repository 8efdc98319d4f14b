/*
 * Feeds the given revocation lists into a library verification and turns the errors it raises into
 * one verdict on the subject certificate. prepare runs on an initialised context before the
 * verification, record takes each error while it runs, and finish reads the collected state
 * afterwards. The problem bits and the revoked flag carry the findings from record to finish, and
 * prepare resets both for the next path.
 */
#include "cert/platform/revocation_check.h"

#include "cert/platform/crl_object_impl.h"

namespace cert::platform {

namespace {

// Drops the reference held on each list, then frees the stack itself; a null stack is accepted,
// which the first prepare relies on.
void freeCrlStack(STACK_OF(X509_CRL) * stack) {
    sk_X509_CRL_pop_free(stack, X509_CRL_free);
}

// The problem an error of the library's list checks stands for; 0 for any other error.
quint32 problemOf(int error) {
    switch (error) {
        case X509_V_ERR_UNABLE_TO_GET_CRL:
            return kRevocationNoList;
        case X509_V_ERR_UNABLE_TO_DECRYPT_CRL_SIGNATURE:
        case X509_V_ERR_CRL_SIGNATURE_FAILURE:
            return kRevocationListSignature;
        case X509_V_ERR_CRL_NOT_YET_VALID:
            return kRevocationListNotYetValid;
        case X509_V_ERR_CRL_HAS_EXPIRED:
            return kRevocationListExpired;
        case X509_V_ERR_UNABLE_TO_GET_CRL_ISSUER:
        case X509_V_ERR_KEYUSAGE_NO_CRL_SIGN:
            return kRevocationListIssuer;
        case X509_V_ERR_ERROR_IN_CRL_LAST_UPDATE_FIELD:
        case X509_V_ERR_ERROR_IN_CRL_NEXT_UPDATE_FIELD:
        case X509_V_ERR_UNHANDLED_CRITICAL_CRL_EXTENSION:
        case X509_V_ERR_DIFFERENT_CRL_SCOPE:
        case X509_V_ERR_CRL_PATH_VALIDATION_ERROR:
            return kRevocationListOther;
        default:
            return 0;
    }
}

// X509_NAME_cmp compares canonical forms, so letter case and extra spaces in the names make no
// difference.
bool namesIssuer(X509_CRL* crl, X509* subject) {
    return X509_NAME_cmp(X509_CRL_get_issuer(crl), X509_get_issuer_name(subject)) == 0;
}

}  // namespace

// The lists are held by reference and the result by bare pointer, so both must outlive this
// object.
RevocationCheck::RevocationCheck(const QList<CrlPtr>& lists, RevocationResult* result)
    : lists_(lists), result_(result) {
    *result_ = RevocationResult();
}

RevocationCheck::~RevocationCheck() {
    freeCrlStack(stack_);
}

void RevocationCheck::prepare(X509_STORE_CTX* context) {
    // The engine may check several paths in turn; each check starts afresh.
    freeCrlStack(stack_);
    revoked_ = false;
    *result_ = RevocationResult();
    stack_ = sk_X509_CRL_new_null();
    if (!stack_)
        return;
    for (const CrlPtr& list : lists_) {
        X509_CRL* crl = list ? list->impl().crl.get() : nullptr;
        // The stack takes a reference of its own for each list, because freeCrlStack releases one
        // per element; a failed push gives it back.
        if (!crl || X509_CRL_up_ref(crl) != 1)
            continue;
        if (sk_X509_CRL_push(stack_, crl) <= 0)
            X509_CRL_free(crl);
    }
    // The context only borrows the stack, so this object must live, and prepare must not run
    // again, until that verification is over.
    X509_STORE_CTX_set0_crls(context, stack_);
    X509_STORE_CTX_set_flags(
        context, X509_V_FLAG_CRL_CHECK | X509_V_FLAG_EXTENDED_CRL_SUPPORT | X509_V_FLAG_USE_DELTAS);
}

bool RevocationCheck::record(X509_STORE_CTX* context, int error) {
    if (error == X509_V_ERR_CERT_REVOKED) {
        // Only depth 0, the certificate itself, counts. Details wait for finish, since the library
        // reports the error but not which entry of ours caused it.
        if (X509_STORE_CTX_get_error_depth(context) == 0)
            revoked_ = true;
        return true;
    }
    const quint32 problem = problemOf(error);
    if (!problem)
        return false;
    // Bits add up over one verification: an expired list and a missing list issuer give 0x04 |
    // 0x10 = 0x14.
    if (X509_STORE_CTX_get_error_depth(context) == 0)
        result_->problems |= problem;
    return true;
}

// Only kRevocationNoList lets the verdict go on: problems of 0x01 pass the mask, while 0x05 leaves
// 0x04 and returns with the state Unchecked. A missing list does not undo a revocation already
// found, but it does rule out NotRevoked.
void RevocationCheck::finish(X509* subject) {
    // A list that failed a check never decides, whatever it says.
    if (!subject || (result_->problems & ~quint32(kRevocationNoList)) != 0)
        return;
    if (revoked_) {
        // The delta, being newer, is read first.
        for (const bool delta : {true, false}) {
            for (const CrlPtr& list : lists_) {
                if (!list || list->fields().isDelta != delta)
                    continue;
                X509_CRL* crl = list->impl().crl.get();
                X509_REVOKED* entry = nullptr;
                // The lookup returns 2 for an entry whose reason is removeFromCRL, so comparing
                // with 1 passes over it as well as over a certificate not listed.
                if (!namesIssuer(crl, subject) || X509_CRL_get0_by_cert(crl, &entry, subject) != 1)
                    continue;
                result_->state = RevocationState::Revoked;
                result_->revocationDate = timeOf(X509_REVOKED_get0_revocationDate(entry));
                int critical = -1;
                auto* reason = static_cast<ASN1_ENUMERATED*>(
                    X509_REVOKED_get_ext_d2i(entry, NID_crl_reason, &critical, nullptr));
                result_->reason = reason ? int(ASN1_ENUMERATED_get(reason)) : kNoReason;
                ASN1_ENUMERATED_free(reason);
                result_->listThisUpdate = list->fields().thisUpdate;
                result_->fromDelta = delta;
                clearOpenSslErrors();
                return;
            }
        }
        // Revoked by a list not among ours cannot happen; say nothing rather than guess.
        clearOpenSslErrors();
        return;
    }
    if (result_->problems & kRevocationNoList)
        return;
    result_->state = RevocationState::NotRevoked;
    for (const CrlPtr& list : lists_) {
        if (!list || list->fields().isDelta || !namesIssuer(list->impl().crl.get(), subject))
            continue;
        // Keeps the latest this update among the issuer's complete lists, whatever their order;
        // the first one always replaces the invalid initial date.
        if (!result_->listThisUpdate.isValid() ||
            list->fields().thisUpdate > result_->listThisUpdate)
            result_->listThisUpdate = list->fields().thisUpdate;
    }
}

}  // namespace cert::platform
