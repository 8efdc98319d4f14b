#include "tools/connection_report.h"

#include "cert/crl.h"
#include "tools/json_writer.h"

#include <QDateTime>

namespace inspect {

namespace {

using cert::platform::OcspState;
using cert::platform::TlsFailure;

void writeTime(JsonWriter& out, const QDateTime& time) {
    if (time.isValid())
        out.value(time.toUTC().toString(Qt::ISODate));
    else
        out.null();
}

void writeInts(JsonWriter& out, const QList<int>& values) {
    out.beginArray();
    for (int v : values)
        out.value(v);
    out.endArray();
}

void writeStrings(JsonWriter& out, const QStringList& values) {
    out.beginArray();
    for (const QString& v : values)
        out.value(v);
    out.endArray();
}

void writeOcsp(JsonWriter& out, const cert::platform::OcspStatus& ocsp) {
    using L = QLatin1StringView;
    out.beginObject();
    out.field(L("detail"), ocsp.detail);
    out.key(L("nextUpdate"));
    writeTime(out, ocsp.nextUpdate);
    out.field(L("reason"), cert::crlReasonName(ocsp.reason));
    out.key(L("revocationTime"));
    writeTime(out, ocsp.revocationTime);
    out.field(L("signatureVerifies"), ocsp.signatureVerifies);
    out.field(L("status"), ocspStateName(ocsp.state));
    out.key(L("thisUpdate"));
    writeTime(out, ocsp.thisUpdate);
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
    writeInts(out, c.expiring);
    out.field(L("expiringDays"), c.expiringDays);
    out.field(L("failure"), tlsFailureName(c.failure));
    out.key(L("findings"));
    writeStrings(out, c.findings);
    out.field(L("group"), c.group);
    out.field(L("inOrder"), c.inOrder);
    out.field(L("intermediateMissing"), c.intermediateMissing);
    out.key(L("issuerUrls"));
    writeStrings(out, c.issuerUrls);
    out.field(L("leafIndex"), c.leafIndex);
    out.field(L("message"), c.message);
    out.field(L("missingIssuer"), c.missingIssuer);
    out.key(L("ocsp"));
    if (c.ocsp)
        writeOcsp(out, *c.ocsp);
    else
        out.null();
    out.key(L("path"));
    writeInts(out, c.path);
    out.field(L("protocol"), c.protocol);
    out.field(L("reachesTrustedRoot"), c.reachesTrustedRoot);
    out.key(L("rootsSent"));
    writeInts(out, c.rootsSent);
    out.field(L("sent"), c.sent);
    out.field(L("serverName"), c.serverName);
    out.field(L("target"), c.target);
    out.key(L("unrelated"));
    writeInts(out, c.unrelated);
    out.endObject();
}

}  // namespace inspect
