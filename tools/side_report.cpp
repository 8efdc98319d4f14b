#include "tools/side_report.h"

#include "cert/intake.h"
#include "cert/load_pipeline.h"
#include "cert/pem_scanner.h"
#include "cert/side_objects.h"
#include "tools/cli/terminal_text.h"
#include "tools/file_report.h"
#include "tools/json_writer.h"

#include <QJsonArray>

namespace inspect {

namespace {

using cert::platform::CrlPtr;

QJsonValue timeJson(const QDateTime& time) {
    if (!time.isValid())
        return QJsonValue::Null;
    return time.toUTC().toString(Qt::ISODate);
}

QJsonArray stringsJson(const QStringList& values) {
    return QJsonArray::fromStringList(values);
}

QJsonObject requestJson(const cert::RequestInfo& r) {
    QJsonArray altNames;
    for (const auto& [kind, value] : r.requested.subjectAltNames)
        altNames.append(QJsonArray{kind, value});
    QJsonArray extensions;
    for (const cert::CertExtension& e : r.requested.extensions)
        extensions.append(
            QJsonObject{{QStringLiteral("critical"), e.critical}, {QStringLiteral("oid"), e.oid}});
    return QJsonObject{
        {QStringLiteral("attributes"), stringsJson(r.attributes)},
        {QStringLiteral("basicConstraints"), stringsJson(r.requested.basicConstraints)},
        {QStringLiteral("curveName"), r.curveName},
        {QStringLiteral("extKeyUsage"), stringsJson(r.requested.extKeyUsage)},
        {QStringLiteral("extensions"), extensions},
        {QStringLiteral("keyBits"), r.keyBits},
        {QStringLiteral("keyUsage"), stringsJson(r.requested.keyUsage)},
        {QStringLiteral("matchedKeyIndex"), r.matchedKeyIndex},
        {QStringLiteral("publicKeyAlgorithm"), r.publicKeyAlgorithm},
        {QStringLiteral("readable"), r.readable},
        {QStringLiteral("selfSignatureVerifies"), r.selfSignatureVerifies},
        {QStringLiteral("signatureAlgorithm"), r.signatureAlgorithm},
        {QStringLiteral("subject"), r.subject},
        {QStringLiteral("subjectAltNames"), altNames},
        {QStringLiteral("subjectShort"), r.subjectShort},
    };
}

QJsonObject crlJson(const cert::CrlInfo& c) {
    QJsonArray revoked;
    for (const cert::RevokedInfo& entry : c.revoked)
        revoked.append(QJsonObject{{QStringLiteral("date"), timeJson(entry.date)},
                                   {QStringLiteral("reason"), entry.reason},
                                   {QStringLiteral("serial"), entry.serial}});
    return QJsonObject{
        {QStringLiteral("authorityKeyId"), c.authorityKeyId},
        {QStringLiteral("deltaBase"), c.deltaBase},
        {QStringLiteral("expired"), c.expired},
        {QStringLiteral("isDelta"), c.isDelta},
        {QStringLiteral("issuer"), c.issuer},
        {QStringLiteral("issuerInTrustStore"), c.issuerInTrustStore},
        {QStringLiteral("issuerIndex"), c.issuerIndex},
        {QStringLiteral("issuerShort"), c.issuerShort},
        {QStringLiteral("nextUpdate"), timeJson(c.nextUpdate)},
        {QStringLiteral("number"), c.number},
        {QStringLiteral("readable"), c.readable},
        {QStringLiteral("revoked"), revoked},
        {QStringLiteral("revokedCount"), double(c.revokedCount)},
        {QStringLiteral("revokedNotShown"), double(c.revokedCount - c.revoked.size())},
        {QStringLiteral("signature"), cert::crlSignatureName(c.signature)},
        {QStringLiteral("signatureAlgorithm"), c.signatureAlgorithm},
        {QStringLiteral("thisUpdate"), timeJson(c.thisUpdate)},
    };
}

QJsonObject revocationJson(int index, const cert::RevocationInfo& r) {
    return QJsonObject{
        {QStringLiteral("fromDelta"), r.fromDelta},
        {QStringLiteral("index"), index},
        {QStringLiteral("listThisUpdate"), timeJson(r.listThisUpdate)},
        {QStringLiteral("problems"), stringsJson(cert::revocationProblemNames(r.problems))},
        {QStringLiteral("reason"), r.reason},
        {QStringLiteral("revocationDate"), timeJson(r.revocationDate)},
        {QStringLiteral("state"), cert::revocationStateName(r.state)},
    };
}

QJsonArray requestsArray(const SideReport& side) {
    QJsonArray out;
    for (const cert::RequestInfo& r : side.requests)
        out.append(requestJson(r));
    return out;
}

QJsonArray crlsArray(const SideReport& side) {
    QJsonArray out;
    for (const cert::CrlInfo& c : side.crls)
        out.append(crlJson(c));
    return out;
}

QJsonArray revocationArray(const SideReport& side) {
    QJsonArray out;
    for (qsizetype i = 0; i < side.revocation.size(); ++i)
        out.append(revocationJson(int(i), side.revocation.at(i)));
    return out;
}

// A value as QJsonDocument writes it; objects iterate in key order, as it writes them.
void writeValueImpl(JsonWriter& out, const QJsonValue& value) {
    switch (value.type()) {
        case QJsonValue::Null:
        case QJsonValue::Undefined:
            out.null();
            break;
        case QJsonValue::Bool:
            out.value(value.toBool());
            break;
        case QJsonValue::Double:
            out.value(value.toDouble());
            break;
        case QJsonValue::String:
            out.value(value.toString());
            break;
        case QJsonValue::Array:
            out.beginArray();
            for (const QJsonValue& item : value.toArray())
                writeValueImpl(out, item);
            out.endArray();
            break;
        case QJsonValue::Object: {
            out.beginObject();
            const QJsonObject object = value.toObject();
            for (auto it = object.begin(); it != object.end(); ++it) {
                const QByteArray key = it.key().toLatin1();
                out.key(QLatin1StringView(key));
                writeValueImpl(out, it.value());
            }
            out.endObject();
            break;
        }
    }
}

QString timeText(const QDateTime& time) {
    return time.isValid() ? time.toUTC().toString(Qt::ISODate) : QStringLiteral("(none)");
}

QString listSignatureText(const cert::CrlInfo& c) {
    switch (c.signature) {
        case cert::CrlSignature::Verified:
            return c.issuerIndex >= 0
                       ? QStringLiteral("verifies with certificate [%1]").arg(c.issuerIndex)
                       : QStringLiteral("verifies with a trusted certificate");
        case cert::CrlSignature::NotVerified:
            return QStringLiteral("does not verify with any certificate of its issuer's name");
        case cert::CrlSignature::NoIssuer:
            return QStringLiteral("not checked: no certificate of its issuer's name was found");
    }
    return {};
}

QString revocationText(const cert::RevocationInfo& r) {
    switch (r.state) {
        case cert::platform::RevocationState::Revoked:
            return QStringLiteral("Revoked on %1%2, by the %3list of %4")
                .arg(timeText(r.revocationDate),
                     r.reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(r.reason),
                     r.fromDelta ? QStringLiteral("delta ") : QString(),
                     timeText(r.listThisUpdate));
        case cert::platform::RevocationState::NotRevoked:
            return QStringLiteral("Not revoked, by the list of %1").arg(timeText(r.listThisUpdate));
        case cert::platform::RevocationState::Unchecked:
            return r.problems ? QStringLiteral("unchecked: %1")
                                    .arg(cert::revocationProblemText(r.problems))
                              : QStringLiteral("unchecked");
    }
    return {};
}

}  // namespace

QList<CrlPtr> readListFile(const QString& path, QString* error) {
    cert::FileReadResult read = cert::readInputFile(path, cert::kMaxInputBytes);
    if (!read.error.isEmpty()) {
        *error = QStringLiteral("cannot read CRL file %1: %2").arg(path, read.error);
        return {};
    }
    cert::SideObjects side;
    if (!cert::addDerSideObject(side, read.bytes)) {
        for (const cert::PemBlock& block : cert::scanPem(read.bytes).blocks) {
            if (cert::isSideObjectLabel(block.label))
                cert::addPemSideObject(side, block.label, block.der);
        }
    }
    QList<CrlPtr> lists;
    for (const QByteArray& der : std::as_const(side.crls)) {
        if (CrlPtr list = cert::platform::CrlObject::fromDer(der, cert::kMaxRevokedShown))
            lists.append(std::move(list));
    }
    if (lists.isEmpty())
        *error = QStringLiteral("CRL file %1 holds no certificate revocation list").arg(path);
    return lists;
}

void completeSideReport(FileReport& report, const QList<CrlPtr>& given, const QDateTime& now) {
    cert::CertBundle& bundle = *report.bundle;
    const cert::SideObjects& objects = bundle.sideObjects;
    SideReport& side = report.side;
    side.notShown = objects.notShown;
    for (qsizetype i = 0; i < objects.requests.size(); ++i)
        side.requests.append(
            cert::describeRequest(objects.requests.at(i),
                                  i < objects.requestKeys.size() ? objects.requestKeys.at(i) : -1));
    QList<CrlPtr> lists;
    for (const QByteArray& der : objects.crls) {
        cert::CrlInfo info = cert::describeCrl(
            cert::platform::CrlObject::fromDer(der, cert::kMaxRevokedShown), bundle, now);
        if (info.object)
            lists.append(info.object);
        side.crls.append(std::move(info));
    }
    lists += given;
    if (lists.isEmpty() || bundle.certificates.isEmpty())
        return;
    side.revocationChecked = true;
    for (qsizetype i = 0; i < bundle.certificates.size(); ++i)
        side.revocation.append(cert::checkRevocation(bundle, int(i), lists));
}

void addSideJson(QJsonObject& out, const SideReport& side) {
    if (!side.requests.isEmpty())
        out.insert(QStringLiteral("requests"), requestsArray(side));
    if (!side.crls.isEmpty())
        out.insert(QStringLiteral("crls"), crlsArray(side));
    if (side.revocationChecked)
        out.insert(QStringLiteral("revocation"), revocationArray(side));
    if (side.notShown > 0)
        out.insert(QStringLiteral("sideObjectsNotShown"), side.notShown);
}

void writeCrlsJson(JsonWriter& out, const SideReport& side) {
    if (side.crls.isEmpty())
        return;
    out.key(QLatin1StringView("crls"));
    writeValueImpl(out, crlsArray(side));
}

void writeRequestsJson(JsonWriter& out, const SideReport& side) {
    if (side.requests.isEmpty())
        return;
    out.key(QLatin1StringView("requests"));
    writeValueImpl(out, requestsArray(side));
}

void writeRevocationJson(JsonWriter& out, const SideReport& side) {
    if (side.revocationChecked) {
        out.key(QLatin1StringView("revocation"));
        writeValueImpl(out, revocationArray(side));
    }
}

void writeJsonValue(JsonWriter& out, const QJsonValue& value) {
    writeValueImpl(out, value);
}

void writeSideText(QTextStream& out, const SideReport& side) {
    const auto line = [&out](const char* name, const QString& value) {
        out << "  " << name << ": " << cli::terminalSafe(value) << '\n';
    };
    for (qsizetype i = 0; i < side.requests.size(); ++i) {
        const cert::RequestInfo& r = side.requests.at(i);
        out << "Request [" << i << "]\n";
        if (!r.readable) {
            line("Status", QStringLiteral("not a request the library can read"));
            continue;
        }
        line("Subject", r.subject);
        line("Public key algorithm", r.publicKeyAlgorithm);
        if (!r.curveName.isEmpty())
            line("Curve", r.curveName);
        line("Key bits", QString::number(r.keyBits));
        line("Signature algorithm", r.signatureAlgorithm);
        line("Self-signature", r.selfSignatureVerifies ? QStringLiteral("verifies")
                                                       : QStringLiteral("does not verify"));
        for (const auto& [kind, value] : r.requested.subjectAltNames)
            line("Alternative name", kind + QStringLiteral(": ") + value);
        if (r.requested.hasKeyUsage)
            line("Key usage", r.requested.keyUsage.join(QStringLiteral(", ")));
        if (r.requested.hasExtKeyUsage)
            line("Extended key usage", r.requested.extKeyUsage.join(QStringLiteral(", ")));
        if (!r.requested.basicConstraints.isEmpty())
            line("Basic constraints", r.requested.basicConstraints.join(QStringLiteral(", ")));
        for (const cert::CertExtension& e : r.requested.extensions)
            line("Extension", e.oid + (e.critical ? QStringLiteral(" (critical)") : QString()));
        for (const QString& attribute : r.attributes)
            line("Attribute", attribute);
        line("Key", r.matchedKeyIndex >= 0 ? QStringLiteral("[%1] matches").arg(r.matchedKeyIndex)
                                           : QStringLiteral("no key of the file matches"));
    }
    for (qsizetype i = 0; i < side.crls.size(); ++i) {
        const cert::CrlInfo& c = side.crls.at(i);
        out << "CRL [" << i << "]\n";
        if (!c.readable) {
            line("Status", QStringLiteral("not a list the library can read"));
            continue;
        }
        line("Issuer", c.issuer);
        line("This update", timeText(c.thisUpdate));
        line("Next update",
             timeText(c.nextUpdate) + (c.expired ? QStringLiteral(" (expired)") : QString()));
        if (!c.number.isEmpty())
            line("Number", c.number);
        if (c.isDelta)
            line("Delta of", c.deltaBase);
        if (!c.authorityKeyId.isEmpty())
            line("Authority key id", c.authorityKeyId);
        line("Signature algorithm", c.signatureAlgorithm);
        line("Signature", listSignatureText(c));
        for (const cert::RevokedInfo& entry : c.revoked)
            line("Revoked",
                 entry.serial + QStringLiteral(" on ") + timeText(entry.date) +
                     (entry.reason.isEmpty() ? QString()
                                             : QStringLiteral(" (%1)").arg(entry.reason)));
        if (c.revokedCount > c.revoked.size())
            line("Revoked entries not shown", QString::number(c.revokedCount - c.revoked.size()));
    }
    if (side.notShown > 0)
        out << "Requests and lists not shown: " << side.notShown << '\n';
    for (qsizetype i = 0; i < side.revocation.size(); ++i)
        out << "Revocation of [" << i << "]: " << revocationText(side.revocation.at(i)) << '\n';
}

}  // namespace inspect
