#include "tools/connection_report.h"

#include "cert/crl.h"
#include "tools/json_writer.h"

#include <QDateTime>

namespace inspect {

namespace {

using cert::platform::OcspState;
using cert::platform::TlsFailure;

void writeOcsp(JsonWriter& out, const cert::platform::OcspStatus& ocsp) {
    using L = QLatin1StringView;
    out.beginObject();
    out.field(L("detail"), ocsp.detail);
    out.key(L("nextUpdate"));
    out.value(ocsp.nextUpdate);
    out.field(L("reason"), cert::crlReasonName(ocsp.reason));
    out.key(L("revocationTime"));
    out.value(ocsp.revocationTime);
    out.field(L("signatureVerifies"), ocsp.signatureVerifies);
    out.field(L("status"), ocspStateName(ocsp.state));
    out.key(L("thisUpdate"));
    out.value(ocsp.thisUpdate);
    out.endObject();
}

}  // namespace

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
    out.key(L("expiring"));
    out.value(c.expiring);
    out.field(L("expiringDays"), c.expiringDays);
    out.field(L("failure"), tlsFailureName(c.failure));
    out.key(L("findings"));
    out.value(c.findings);
    out.field(L("group"), c.group);
    out.field(L("inOrder"), c.inOrder);
    out.field(L("intermediateMissing"), c.intermediateMissing);
    out.key(L("issuerUrls"));
    out.value(c.issuerUrls);
    out.field(L("leafIndex"), c.leafIndex);
    out.field(L("message"), c.message);
    out.field(L("missingIssuer"), c.missingIssuer);
    out.key(L("ocsp"));
    if (c.ocsp)
        writeOcsp(out, *c.ocsp);
    else
        out.null();
    out.key(L("path"));
    out.value(c.path);
    out.field(L("protocol"), c.protocol);
    out.field(L("reachesTrustedRoot"), c.reachesTrustedRoot);
    out.key(L("rootsSent"));
    out.value(c.rootsSent);
    out.field(L("sent"), c.sent);
    out.field(L("serverName"), c.serverName);
    out.field(L("target"), c.target);
    out.key(L("unrelated"));
    out.value(c.unrelated);
    out.endObject();
}

}  // namespace inspect
