#pragma once

// Platform-internal: the revocation part of one library verification, for the chain engine.
// Never include this outside cert/platform/.

#include "cert/platform/openssl_handles.h"
#include "cert/platform/revocation.h"

namespace cert::platform {

class RevocationCheck {
public:
    RevocationCheck(const QList<CrlPtr>& lists, RevocationResult* result);
    ~RevocationCheck();
    RevocationCheck(const RevocationCheck&) = delete;
    RevocationCheck& operator=(const RevocationCheck&) = delete;

    // Hands the lists to the verification context and turns the library's list checks on.
    void prepare(X509_STORE_CTX* context);
    // True when the error belongs to the revocation check, which then records it instead of
    // the chain's status.
    bool record(X509_STORE_CTX* context, int error);
    // Reads the verdict off the finished verification.
    void finish(X509* subject);

private:
    const QList<CrlPtr>& lists_;
    RevocationResult* result_;
    STACK_OF(X509_CRL) * stack_ = nullptr;
    bool revoked_ = false;
};

}  // namespace cert::platform
