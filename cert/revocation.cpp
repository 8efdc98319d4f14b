/*
 * Asks the chain engine whether the given lists revoke one certificate of the bundle, and puts the
 * answer into names and words. checkRevocation passes the bundle's own certificates along as an
 * extra store and copies the result out. The problem functions walk one shared table, so names and
 * wording come in the same order.
 */
#include "cert/revocation.h"

#include "cert/crl.h"
#include "cert/trust.h"

namespace cert {

namespace {

struct ProblemName {
    quint32 bit;
    const char* name;
    const char* text;
};

// Row order is output order, and a problem bit is reported only if it has a row here.
constexpr ProblemName kProblems[] = {
    {platform::kRevocationNoList, "NoList", "no list of its issuer was given"},
    {platform::kRevocationListSignature, "ListSignature",
     "the list's signature does not verify with its issuer's key"},
    {platform::kRevocationListExpired, "ListExpired", "the list's next update has passed"},
    {platform::kRevocationListNotYetValid, "ListNotYetValid", "the list is not valid yet"},
    {platform::kRevocationListIssuer, "ListIssuer",
     "the list's issuer cannot be found or may not sign lists"},
    {platform::kRevocationListOther, "ListOther",
     "the list's scope, times or critical extensions cannot be used"},
};

}  // namespace

RevocationInfo checkRevocation(CertBundle& bundle, int index,
                               const QList<platform::CrlPtr>& lists) {
    RevocationInfo info;
    // An index outside the list gives the same answer as no lists at all: Unchecked with no
    // problems.
    if (lists.isEmpty() || index < 0 || index >= bundle.certificates.size())
        return info;
    const platform::CertificatePtr certificate = bundle.certificates.at(index).context;
    // May build the store and cache it in the bundle, which is why the bundle is not const.
    const StoreHandle store = ensureChainStore(bundle);
    if (!certificate || !store)
        return info;
    platform::RevocationResult result;
    platform::evaluateChainWithRevocation(*certificate, *store, lists, &result);
    info.state = result.state;
    info.problems = result.problems;
    info.revocationDate = result.revocationDate;
    info.reason = crlReasonName(result.reason);
    info.listThisUpdate = result.listThisUpdate;
    info.fromDelta = result.fromDelta;
    return info;
}

QString revocationStateName(platform::RevocationState state) {
    switch (state) {
        case platform::RevocationState::Unchecked:
            return QStringLiteral("Unchecked");
        case platform::RevocationState::NotRevoked:
            return QStringLiteral("NotRevoked");
        case platform::RevocationState::Revoked:
            return QStringLiteral("Revoked");
    }
    return {};
}

QStringList revocationProblemNames(quint32 problems) {
    QStringList out;
    for (const ProblemName& p : kProblems) {
        if (problems & p.bit)
            out << QString::fromLatin1(p.name);
    }
    return out;
}

// With the NoList and ListExpired bits set this gives "no list of its issuer was given; the list's
// next update has passed"; 0 gives an empty text.
QString revocationProblemText(quint32 problems) {
    QStringList out;
    for (const ProblemName& p : kProblems) {
        if (problems & p.bit)
            out << QString::fromLatin1(p.text);
    }
    return out.join(QStringLiteral("; "));
}

}  // namespace cert
