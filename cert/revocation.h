#pragma once

#include "cert/bundle.h"
#include "cert/platform/crl_object.h"
#include "cert/platform/revocation.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// Whether a certificate of the bundle is revoked by the lists given, decided by the crypto
// library during the chain engine's check of its best path. Only lists that pass every check
// (signature by the issuer, time, scope) decide.
namespace cert {

struct RevocationInfo {
    platform::RevocationState state = platform::RevocationState::Unchecked;
    quint32 problems = 0;  // platform::RevocationProblem bits
    QDateTime revocationDate;
    QString reason;  // RFC 5280's name; empty when the entry states none
    QDateTime listThisUpdate;
    bool fromDelta = false;
};

// Nothing is checked (Unchecked, no problems) without lists.
RevocationInfo checkRevocation(CertBundle& bundle, int index, const QList<platform::CrlPtr>& lists);

// "Revoked", "NotRevoked", "Unchecked".
QString revocationStateName(platform::RevocationState state);
// Machine names of the problem bits, in bit order ("NoList", "ListSignature", ...).
QStringList revocationProblemNames(quint32 problems);
// The problems in words ("the list's signature does not verify"), joined by "; ".
QString revocationProblemText(quint32 problems);

}  // namespace cert
