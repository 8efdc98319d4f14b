#pragma once

#include "cert/platform/cert_store.h"
#include "cert/platform/certificate.h"
#include "cert/platform/chain_engine.h"
#include "cert/platform/crl_object.h"

#include <QDateTime>
#include <QList>
#include <QtGlobal>

// Revocation of a certificate by the lists a user gives, checked by the crypto library during
// the chain engine's own check of the best path (extended list support and delta lists on).
// Never any network.
namespace cert::platform {

enum class RevocationState { Unchecked, NotRevoked, Revoked };

// Why the lists could not decide.
enum RevocationProblem : quint32 {
    kRevocationNoList = 0x01,           // no list of the certificate's issuer
    kRevocationListSignature = 0x02,    // the list's signature does not verify
    kRevocationListExpired = 0x04,      // the list's next update is past
    kRevocationListNotYetValid = 0x08,  // the list's this update is ahead
    kRevocationListIssuer = 0x10,       // the list's signer cannot be found or may not sign lists
    kRevocationListOther = 0x20,        // scope, critical extensions, unreadable times
};

struct RevocationResult {
    RevocationState state = RevocationState::Unchecked;
    quint32 problems = 0;
    QDateTime revocationDate;  // when Revoked
    int reason = kNoReason;    // when Revoked
    QDateTime listThisUpdate;  // the deciding list's this update
    bool fromDelta = false;    // a delta list decided
};

// The chain of the certificate as evaluateChain builds it, with the lists offered to the
// library's revocation check of the certificate itself.
ChainResult evaluateChainWithRevocation(const Certificate& certificate, const CertStore& additional,
                                        const QList<CrlPtr>& lists, RevocationResult* revocation);

}  // namespace cert::platform
