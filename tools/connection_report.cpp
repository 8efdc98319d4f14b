/*
 * Turns the results of a TLS connection, with the stapled OCSP status if there is one, into a JSON
 * object on a JsonWriter the caller supplies. writeConnectionJson lays out the object and hands
 * the nested status to writeOcsp, and both get their enum strings from the two name functions.
 * Nothing is derived here, so the ConnectionReport must be complete before it is passed in.
 */
#include "tools/connection_report.h"

#include "cert/crl.h"
#include "tools/json_writer.h"

#include <QDateTime>

namespace inspect {

namespace {

using cert::platform::OcspState;
using cert::platform::TlsFailure;

// The keys are put in alphabetical order by hand, so a new member belongs at its sorted place. The
// state goes out under the key "status".
void writeOcsp(JsonWriter& out, const cert::platform::OcspStatus& ocsp) {
    using L = QLatin1StringView;
    out.beginObject();
    out.field(L("detail"), ocsp.detail);
    out.field(L("nextUpdate"), ocsp.nextUpdate);
    out.field(L("reason"), cert::crlReasonName(ocsp.reason));
    out.field(L("revocationTime"), ocsp.revocationTime);
    out.field(L("signatureVerifies"), ocsp.signatureVerifies);
    out.field(L("status"), ocspStateName(ocsp.state));
    out.field(L("thisUpdate"), ocsp.thisUpdate);
    out.endObject();
}

}  // namespace

// The switch has no default, so a compiler that checks enum switches can point out an enumerator
// left out. A value outside the enumeration reaches the end and gives a null string.
QString tlsFailureName(TlsFailure failure) {
    switch (failure) {
        case TlsFailure::None:
            return QStringLiteral("None");
        case TlsFailure::Resolve:
            return QStringLiteral("Resolve");
        case TlsFailure::Refused:
            return QStringLiteral("Refused");
        case TlsFailure::Unreachable:
            return QStringLiteral("Unreachable");
        case TlsFailure::Timeout:
            return QStringLiteral("Timeout");
        case TlsFailure::StartTls:
            return QStringLiteral("StartTls");
        case TlsFailure::Handshake:
            return QStringLiteral("Handshake");
        case TlsFailure::NoCertificate:
            return QStringLiteral("NoCertificate");
    }
    return {};
}

QString ocspStateName(OcspState state) {
    switch (state) {
        case OcspState::Good:
            return QStringLiteral("Good");
        case OcspState::Revoked:
            return QStringLiteral("Revoked");
        case OcspState::Unknown:
            return QStringLiteral("Unknown");
        case OcspState::Unusable:
            return QStringLiteral("Unusable");
    }
    return {};
}

void writeConnectionJson(JsonWriter& out, const ConnectionReport& c) {
    using L = QLatin1StringView;
    out.beginObject();
    out.field(L("address"), c.address);
    out.field(L("cipher"), c.cipher);
    out.field(L("expiring"), c.expiring);
    out.field(L("expiringDays"), c.expiringDays);
    out.field(L("failure"), tlsFailureName(c.failure));
    out.field(L("findings"), c.findings);
    out.field(L("group"), c.group);
    out.field(L("inOrder"), c.inOrder);
    out.field(L("intermediateMissing"), c.intermediateMissing);
    out.field(L("issuerUrls"), c.issuerUrls);
    // Stays -1 when no leaf was picked, as after a failed connection; path and the other index
    // lists are then empty.
    out.field(L("leafIndex"), c.leafIndex);
    out.field(L("message"), c.message);
    out.field(L("missingIssuer"), c.missingIssuer);
    // The key is written in both cases, with null when no status was read, so the object keeps the
    // same members for every connection.
    out.key(L("ocsp"));
    if (c.ocsp)
        writeOcsp(out, *c.ocsp);
    else
        out.null();
    out.field(L("path"), c.path);
    out.field(L("protocol"), c.protocol);
    out.field(L("reachesTrustedRoot"), c.reachesTrustedRoot);
    out.field(L("rootsSent"), c.rootsSent);
    out.field(L("sent"), c.sent);
    out.field(L("serverName"), c.serverName);
    out.field(L("target"), c.target);
    out.field(L("unrelated"), c.unrelated);
    out.endObject();
}

}  // namespace inspect
