#include "tools/file_report.h"

#include "cert/field_format.h"
#include "cert/intake.h"
#include "cert/pkcs12_import.h"
#include "cert/platform/secure_memory.h"
#include "cert/trust.h"
#include "tools/chain_tree.h"
#include "tools/json_writer.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QTextStream>

namespace inspect {

namespace {

void evaluateRemainingTrust(cert::CertBundle& bundle) {
    for (qsizetype i = 0; i < bundle.certificates.size(); ++i) {
        if (!bundle.certificates.at(i).trustChecked)
            cert::evaluateTrust(bundle, int(i));
    }
}

QString importFailureText(cert::ImportOutcome outcome, bool unsupportedAlgorithm,
                          cert::ImportFailure failure) {
    switch (outcome) {
        case cert::ImportOutcome::Imported:
            return {};
        case cert::ImportOutcome::PasswordRequired:
            return QStringLiteral("This container is password protected");
        case cert::ImportOutcome::WrongPassword:
            return QStringLiteral("Incorrect password");
        case cert::ImportOutcome::Failed:
            if (failure == cert::ImportFailure::ExcessiveCost)
                return QStringLiteral(
                    "This container uses an excessive key-derivation cost and was not opened.");
            return unsupportedAlgorithm ? QStringLiteral(
                                              "This container uses a key-derivation or encryption "
                                              "algorithm that cannot be opened here.")
                                        : QStringLiteral(
                                              "The container could not be imported. It may use "
                                              "unsupported encryption or be damaged.");
    }
    return {};
}

void importContainer(FileReport& report, cert::LoadOutcome& load, cert::TrustScope trust,
                     const std::optional<QString>& password) {
    cert::ImportFailure failure = cert::ImportFailure::None;
    auto [outcome, bundle] = cert::importPkcs12(load.containerBytes, QString(), true,
                                                load.unsupportedAlgorithm, &failure);
    if (outcome == cert::ImportOutcome::PasswordRequired && password) {
        std::tie(outcome, bundle) = cert::importPkcs12(load.containerBytes, *password, false,
                                                       load.unsupportedAlgorithm, &failure);
    }
    report.importOutcome = outcome;
    if (outcome == cert::ImportOutcome::Imported && bundle) {
        if (trust == cert::TrustScope::All)
            evaluateRemainingTrust(*bundle);
        report.bundle = std::move(bundle);
    } else {
        report.error = importFailureText(outcome, load.unsupportedAlgorithm, failure);
    }
}

QJsonValue textOrNull(const QString& text) {
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

QJsonValue timeJson(const QDateTime& time) {
    if (!time.isValid())
        return QJsonValue::Null;
    return time.toUTC().toString(Qt::ISODate);
}

QJsonArray intsJson(const QList<int>& values) {
    QJsonArray out;
    for (int v : values)
        out.append(v);
    return out;
}

QJsonObject entryJson(const cert::CertEntry& c) {
    QJsonArray altNames;
    for (const auto& [kind, value] : c.subjectAltNames)
        altNames.append(QJsonArray{kind, value});
    QJsonArray extensions;
    for (const cert::CertExtension& e : c.extensions)
        extensions.append(
            QJsonObject{{QStringLiteral("oid"), e.oid}, {QStringLiteral("critical"), e.critical}});
    return QJsonObject{
        {QStringLiteral("subject"), c.subject},
        {QStringLiteral("subjectShort"), c.subjectShort},
        {QStringLiteral("issuer"), c.issuer},
        {QStringLiteral("issuerShort"), c.issuerShort},
        {QStringLiteral("serial"), c.serial},
        {QStringLiteral("subjectKeyId"), c.subjectKeyId},
        {QStringLiteral("authorityKeyId"), c.authorityKeyId},
        {QStringLiteral("signatureAlgorithm"), c.signatureAlgorithm},
        {QStringLiteral("publicKeyAlgorithm"), c.publicKeyAlgorithm},
        {QStringLiteral("curveName"), c.curveName},
        {QStringLiteral("keyBits"), c.keyBits},
        {QStringLiteral("notBefore"), timeJson(c.notBefore)},
        {QStringLiteral("notAfter"), timeJson(c.notAfter)},
        {QStringLiteral("subjectAltNames"), altNames},
        {QStringLiteral("keyUsage"), QJsonArray::fromStringList(c.keyUsage)},
        {QStringLiteral("extKeyUsage"), QJsonArray::fromStringList(c.extKeyUsage)},
        {QStringLiteral("hasKeyUsage"), c.hasKeyUsage},
        {QStringLiteral("keyUsageBitsPresent"), c.keyUsageBitsPresent},
        {QStringLiteral("hasExtKeyUsage"), c.hasExtKeyUsage},
        {QStringLiteral("extKeyUsageWellFormed"), c.extKeyUsageWellFormed},
        {QStringLiteral("basicConstraints"), QJsonArray::fromStringList(c.basicConstraints)},
        {QStringLiteral("isCa"), c.isCa},
        {QStringLiteral("der"), QString::fromLatin1(c.der.toBase64())},
        {QStringLiteral("sha1"), c.sha1},
        {QStringLiteral("sha256"), c.sha256},
        {QStringLiteral("aiaUrls"), QJsonArray::fromStringList(c.aiaUrls)},
        {QStringLiteral("extensions"), extensions},
        {QStringLiteral("index"), c.index},
        {QStringLiteral("selfSigned"), c.selfSigned},
        {QStringLiteral("selfIssued"), c.selfIssued},
        {QStringLiteral("onCycle"), c.onCycle},
        {QStringLiteral("searchTruncated"), c.searchTruncated},
        {QStringLiteral("trustChecked"), c.trustChecked},
        {QStringLiteral("chainStatus"), cert::chainStatusName(c.chainStatus)},
        {QStringLiteral("trustStatus"), cert::trustStatusName(c.trustStatus)},
        {QStringLiteral("childIndices"), intsJson(c.childIndices)},
        {QStringLiteral("issuerIndices"), intsJson(c.issuerIndices)},
    };
}

// The key's bytes are never printed.
QJsonObject keyJson(const cert::KeyEntry& k) {
    return QJsonObject{
        {QStringLiteral("label"), k.label},
        {QStringLiteral("algorithm"), k.algorithm},
        {QStringLiteral("curveOid"), QString::fromLatin1(k.curveOid)},
        {QStringLiteral("keyBits"), k.keyBits},
        {QStringLiteral("encrypted"), k.encrypted},
        {QStringLiteral("formatUnsupported"), k.formatUnsupported},
        {QStringLiteral("containerBound"), k.containerBound},
        {QStringLiteral("matchedIndex"), k.matchedIndex},
        {QStringLiteral("match"), cert::keyMatchName(k.match)},
    };
}

QJsonValue pkcs12Json(const FileReport& report) {
    if (!report.pkcs12)
        return QJsonValue::Null;
    const cert::Pkcs12Inspection& i = *report.pkcs12;
    return QJsonObject{
        {QStringLiteral("wellFormed"), i.wellFormed},
        // JSON numbers are doubles; the total saturates just past the cap, far below 2^53.
        {QStringLiteral("totalIterations"), double(i.totalIterations)},
        {QStringLiteral("excessiveCost"), i.excessiveCost},
        {QStringLiteral("unsupportedAlgorithm"), i.unsupportedAlgorithm},
        {QStringLiteral("outcome"), report.importOutcome
                                        ? QJsonValue(cert::importOutcomeName(*report.importOutcome))
                                        : QJsonValue(QJsonValue::Null)},
    };
}

QJsonArray treeJson(const cert::CertBundle& bundle) {
    QJsonArray rows;
    for (const TreeRow& row : chainTreeRows(bundle)) {
        QJsonObject object{{QStringLiteral("depth"), row.depth},
                           {QStringLiteral("text"), row.text}};
        if (row.certificateIndex >= 0)
            object.insert(QStringLiteral("certificateIndex"), row.certificateIndex);
        if (row.keyIndex >= 0)
            object.insert(QStringLiteral("keyIndex"), row.keyIndex);
        rows.append(object);
    }
    return rows;
}

// The streamed form of the objects above. QJsonObject keeps its keys sorted, so every object
// here writes its members in sorted order.

void writeTextOrNull(JsonWriter& out, const QString& text) {
    if (text.isEmpty())
        out.null();
    else
        out.value(text);
}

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

void writeEntry(JsonWriter& out, const cert::CertEntry& c) {
    using L = QLatin1StringView;
    out.beginObject();
    out.key(L("aiaUrls"));
    writeStrings(out, c.aiaUrls);
    out.field(L("authorityKeyId"), c.authorityKeyId);
    out.key(L("basicConstraints"));
    writeStrings(out, c.basicConstraints);
    out.field(L("chainStatus"), cert::chainStatusName(c.chainStatus));
    out.key(L("childIndices"));
    writeInts(out, c.childIndices);
    out.field(L("curveName"), c.curveName);
    out.key(L("der"));
    out.plainString(c.der.toBase64());
    out.key(L("extKeyUsage"));
    writeStrings(out, c.extKeyUsage);
    out.field(L("extKeyUsageWellFormed"), c.extKeyUsageWellFormed);
    out.key(L("extensions"));
    out.beginArray();
    for (const cert::CertExtension& e : c.extensions) {
        out.beginObject();
        out.field(L("critical"), e.critical);
        out.field(L("oid"), e.oid);
        out.endObject();
    }
    out.endArray();
    out.field(L("hasExtKeyUsage"), c.hasExtKeyUsage);
    out.field(L("hasKeyUsage"), c.hasKeyUsage);
    out.field(L("index"), c.index);
    out.field(L("isCa"), c.isCa);
    out.field(L("issuer"), c.issuer);
    out.key(L("issuerIndices"));
    writeInts(out, c.issuerIndices);
    out.field(L("issuerShort"), c.issuerShort);
    out.field(L("keyBits"), c.keyBits);
    out.key(L("keyUsage"));
    writeStrings(out, c.keyUsage);
    out.field(L("keyUsageBitsPresent"), c.keyUsageBitsPresent);
    out.key(L("notAfter"));
    writeTime(out, c.notAfter);
    out.key(L("notBefore"));
    writeTime(out, c.notBefore);
    out.field(L("onCycle"), c.onCycle);
    out.field(L("publicKeyAlgorithm"), c.publicKeyAlgorithm);
    out.field(L("searchTruncated"), c.searchTruncated);
    out.field(L("selfIssued"), c.selfIssued);
    out.field(L("selfSigned"), c.selfSigned);
    out.field(L("serial"), c.serial);
    out.field(L("sha1"), c.sha1);
    out.field(L("sha256"), c.sha256);
    out.field(L("signatureAlgorithm"), c.signatureAlgorithm);
    out.field(L("subject"), c.subject);
    out.key(L("subjectAltNames"));
    out.beginArray();
    for (const auto& [kind, name] : c.subjectAltNames) {
        out.beginArray();
        out.value(kind);
        out.value(name);
        out.endArray();
    }
    out.endArray();
    out.field(L("subjectKeyId"), c.subjectKeyId);
    out.field(L("subjectShort"), c.subjectShort);
    out.field(L("trustChecked"), c.trustChecked);
    out.field(L("trustStatus"), cert::trustStatusName(c.trustStatus));
    out.endObject();
}

// The key's bytes are never printed.
void writeKey(JsonWriter& out, const cert::KeyEntry& k) {
    using L = QLatin1StringView;
    out.beginObject();
    out.field(L("algorithm"), k.algorithm);
    out.field(L("containerBound"), k.containerBound);
    out.field(L("curveOid"), QString::fromLatin1(k.curveOid));
    out.field(L("encrypted"), k.encrypted);
    out.field(L("formatUnsupported"), k.formatUnsupported);
    out.field(L("keyBits"), k.keyBits);
    out.field(L("label"), k.label);
    out.field(L("match"), cert::keyMatchName(k.match));
    out.field(L("matchedIndex"), k.matchedIndex);
    out.endObject();
}

void writePkcs12(JsonWriter& out, const FileReport& report) {
    using L = QLatin1StringView;
    if (!report.pkcs12) {
        out.null();
        return;
    }
    const cert::Pkcs12Inspection& i = *report.pkcs12;
    out.beginObject();
    out.field(L("excessiveCost"), i.excessiveCost);
    out.key(L("outcome"));
    if (report.importOutcome)
        out.value(cert::importOutcomeName(*report.importOutcome));
    else
        out.null();
    out.field(L("totalIterations"), double(i.totalIterations));
    out.field(L("unsupportedAlgorithm"), i.unsupportedAlgorithm);
    out.field(L("wellFormed"), i.wellFormed);
    out.endObject();
}

void writeTree(JsonWriter& out, const cert::CertBundle& bundle) {
    using L = QLatin1StringView;
    out.beginArray();
    for (const TreeRow& row : chainTreeRows(bundle)) {
        out.beginObject();
        if (row.certificateIndex >= 0) {
            out.field(L("certificateIndex"), row.certificateIndex);
        }
        out.field(L("depth"), row.depth);
        if (row.keyIndex >= 0) {
            out.field(L("keyIndex"), row.keyIndex);
        }
        out.field(L("text"), row.text);
        out.endObject();
    }
    out.endArray();
}

QString yesNo(bool value) {
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

QString timeText(const QDateTime& time) {
    return time.isValid() ? time.toUTC().toString(Qt::ISODate) : QStringLiteral("(unknown)");
}

QString intsText(const QList<int>& values) {
    QStringList parts;
    for (int v : values)
        parts << QString::number(v);
    return parts.isEmpty() ? QStringLiteral("-") : parts.join(QStringLiteral(", "));
}

void writeCertificate(QTextStream& out, const cert::CertEntry& c) {
    out << "Certificate [" << c.index << "]\n";
    const auto line = [&out](const char* name, const QString& value) {
        out << "  " << name << ": " << value << '\n';
    };
    line("Subject", c.subject);
    line("Subject short", c.subjectShort);
    line("Issuer", c.issuer);
    line("Issuer short", c.issuerShort);
    line("Serial", c.serial);
    line("Not before", timeText(c.notBefore));
    line("Not after", timeText(c.notAfter));
    line("Signature algorithm", c.signatureAlgorithm);
    line("Public key algorithm", c.publicKeyAlgorithm);
    if (!c.curveName.isEmpty())
        line("Curve", c.curveName);
    line("Key bits", QString::number(c.keyBits));
    line("Subject key id", c.subjectKeyId);
    line("Authority key id", c.authorityKeyId);
    for (const auto& [kind, value] : c.subjectAltNames)
        line("Alternative name", kind + QStringLiteral(": ") + value);
    if (c.hasKeyUsage) {
        line("Key usage", c.keyUsageBitsPresent ? c.keyUsage.join(QStringLiteral(", "))
                                                : QStringLiteral("(no bits)"));
    }
    if (c.hasExtKeyUsage) {
        line("Extended key usage", c.extKeyUsageWellFormed
                                       ? c.extKeyUsage.join(QStringLiteral(", "))
                                       : QStringLiteral("(malformed)"));
    }
    if (!c.basicConstraints.isEmpty())
        line("Basic constraints", c.basicConstraints.join(QStringLiteral(", ")));
    line("CA", yesNo(c.isCa));
    for (const QString& url : c.aiaUrls)
        line("Authority information", url);
    for (const cert::CertExtension& e : c.extensions)
        line("Extension", e.oid + (e.critical ? QStringLiteral(" (critical)") : QString()));
    line("SHA-1", c.sha1);
    line("SHA-256", c.sha256);
    line("Chain status", cert::chainStatusText(c.chainStatus));
    line("Trust",
         c.trustChecked ? cert::trustStatusText(c.trustStatus) : QStringLiteral("not evaluated"));
    line("Self-signed", yesNo(c.selfSigned));
    if (c.selfIssued)
        line("Self-issued", yesNo(true));
    if (c.onCycle)
        line("On issuer cycle", yesNo(true));
    if (c.searchTruncated)
        line("Issuer search truncated", yesNo(true));
    line("Issuers", intsText(c.issuerIndices));
    line("Issued", intsText(c.childIndices));
}

}  // namespace

FileReport inspectFile(const QString& path, cert::TrustScope trust,
                       const std::optional<QString>& password, const QString& readPath,
                       const QList<cert::platform::CrlPtr>& lists) {
    FileReport report;
    report.path = path;

    // The load is runLoad's, split only so that the container's pre-flight figures can be
    // reported from the same bytes.
    cert::FileReadResult read =
        cert::readInputFile(readPath.isEmpty() ? path : readPath, cert::kMaxInputBytes);
    cert::LoadOutcome load;
    if (!read.error.isEmpty()) {
        load.readFailed = true;
        load.errorText = read.error;
    } else {
        load = cert::runLoadOnFileBytes(read.bytes, trust);
        report.sourceKind = load.sourceKind;
        if (load.sourceKind == cert::SourceKind::Pkcs12)
            report.pkcs12 = cert::inspectPkcs12(read.bytes);
        // The load names a kind only for content; a script also wants to know what a file
        // without any was taken for.
        else if (!load.bundle)
            report.sourceKind = load.sniffedKind;
    }
    cert::platform::wipe(read.bytes);

    report.error = load.errorText;
    report.showAsText = load.showAsText;
    report.readFailed = load.readFailed;
    report.bundle = load.bundle;
    if (!load.containerBytes.isEmpty())
        importContainer(report, load, trust, password);
    cert::platform::wipe(load.containerBytes);

    if (!report.bundle) {
        // Stands for the failed load, as the viewer's error page does.
        report.bundle = std::make_shared<cert::CertBundle>();
        report.bundle->sourceKind = report.sourceKind;
        report.bundle->corruptedPkcs12 = load.corruptedPkcs12;
        report.bundle->errorText = report.error;
        report.bundle->sideObjects = std::move(load.sideObjects);
        // A request or list alone is content of its own, in DER recognised by its structure.
        if (!report.bundle->sideObjects.isEmpty()) {
            report.error.clear();
            report.showAsText = false;
            if (report.sourceKind == cert::SourceKind::OtherBinary)
                report.sourceKind = report.bundle->sourceKind = cert::SourceKind::Der;
        }
    }
    completeSideReport(report, lists, QDateTime::currentDateTimeUtc());

    const cert::CertBundle& bundle = *report.bundle;
    if (!bundle.certificates.isEmpty() || !bundle.keys.isEmpty() || !bundle.sideObjects.isEmpty())
        report.exitStatus = kExitContent;
    else if (report.importOutcome == cert::ImportOutcome::PasswordRequired ||
             report.importOutcome == cert::ImportOutcome::WrongPassword)
        report.exitStatus = kExitPassword;
    else
        report.exitStatus = kExitNoContent;
    return report;
}

QJsonObject reportJson(const FileReport& report, bool withTree) {
    const cert::CertBundle& b = *report.bundle;
    QJsonArray certificates;
    for (const cert::CertEntry& c : b.certificates)
        certificates.append(entryJson(c));
    QJsonArray keys;
    for (const cert::KeyEntry& k : b.keys)
        keys.append(keyJson(k));

    QJsonObject out{
        {QStringLiteral("file"), report.path},
        {QStringLiteral("sourceKind"), cert::sourceKindName(report.sourceKind)},
        {QStringLiteral("error"), textOrNull(report.error)},
        {QStringLiteral("showAsText"), report.showAsText},
        {QStringLiteral("readFailed"), report.readFailed},
        {QStringLiteral("certificates"), certificates},
        {QStringLiteral("keys"), keys},
        {QStringLiteral("leafIndices"), intsJson(b.leafIndices)},
        {QStringLiteral("selfSignedIndices"), intsJson(b.selfSignedIndices)},
        {QStringLiteral("topIndices"), intsJson(b.topIndices)},
        {QStringLiteral("chainStoreCount"), b.chainStoreCount},
        {QStringLiteral("pemLabels"), b.pemLabels},
        {QStringLiteral("certificatesNotShown"), b.certificatesNotShown},
        {QStringLiteral("oversizedBlocksSkipped"), b.oversizedBlocksSkipped},
        {QStringLiteral("keysNotShown"), b.keysNotShown},
        {QStringLiteral("keysOnly"), b.keysOnly},
        {QStringLiteral("sawPrivateKey"), b.sawPrivateKey},
        {QStringLiteral("noPassword"), b.noPassword},
        {QStringLiteral("corruptedPkcs12"), b.corruptedPkcs12},
        {QStringLiteral("errorText"), b.errorText},
        {QStringLiteral("notes"), QJsonArray::fromStringList(cert::bundleNotes(b))},
        {QStringLiteral("summaryIndex"), cert::pickSummaryCertificate(b)},
        {QStringLiteral("pkcs12"), pkcs12Json(report)},
    };
    if (report.hostCheck)
        out.insert(QStringLiteral("hostCheck"), hostCheckJson(*report.hostCheck));
    addSideJson(out, report.side);
    if (withTree)
        out.insert(QStringLiteral("tree"), treeJson(b));
    return out;
}

void writeReportJson(JsonWriter& out, const FileReport& report, bool withTree) {
    using L = QLatin1StringView;
    const cert::CertBundle& b = *report.bundle;
    out.beginObject();
    out.key(L("certificates"));
    out.beginArray();
    for (const cert::CertEntry& c : b.certificates)
        writeEntry(out, c);
    out.endArray();
    out.field(L("certificatesNotShown"), b.certificatesNotShown);
    out.field(L("chainStoreCount"), b.chainStoreCount);
    out.field(L("corruptedPkcs12"), b.corruptedPkcs12);
    writeCrlsJson(out, report.side);
    out.key(L("error"));
    writeTextOrNull(out, report.error);
    out.field(L("errorText"), b.errorText);
    out.field(L("file"), report.path);
    if (report.hostCheck) {
        out.key(L("hostCheck"));
        writeHostCheckJson(out, *report.hostCheck);
    }
    out.key(L("keys"));
    out.beginArray();
    for (const cert::KeyEntry& k : b.keys)
        writeKey(out, k);
    out.endArray();
    out.field(L("keysNotShown"), b.keysNotShown);
    out.field(L("keysOnly"), b.keysOnly);
    out.key(L("leafIndices"));
    writeInts(out, b.leafIndices);
    out.field(L("noPassword"), b.noPassword);
    out.key(L("notes"));
    writeStrings(out, cert::bundleNotes(b));
    out.field(L("oversizedBlocksSkipped"), b.oversizedBlocksSkipped);
    out.field(L("pemLabels"), b.pemLabels);
    out.key(L("pkcs12"));
    writePkcs12(out, report);
    out.field(L("readFailed"), report.readFailed);
    writeRequestsJson(out, report.side);
    writeRevocationJson(out, report.side);
    out.field(L("sawPrivateKey"), b.sawPrivateKey);
    out.key(L("selfSignedIndices"));
    writeInts(out, b.selfSignedIndices);
    out.field(L("showAsText"), report.showAsText);
    if (report.side.notShown > 0)
        out.field(L("sideObjectsNotShown"), report.side.notShown);
    out.field(L("sourceKind"), cert::sourceKindName(report.sourceKind));
    out.field(L("summaryIndex"), cert::pickSummaryCertificate(b));
    out.key(L("topIndices"));
    writeInts(out, b.topIndices);
    if (withTree) {
        out.key(L("tree"));
        writeTree(out, b);
    }
    out.endObject();
}

void wipeSecrets(FileReport& report) {
    if (!report.bundle)
        return;
    for (cert::KeyEntry& key : report.bundle->keys)
        cert::platform::wipe(key.der);
    report.bundle->pkcs7Store.reset();
    report.bundle->chainStore.reset();
}

void writeReportText(QTextStream& out, const FileReport& report, bool withTree) {
    const cert::CertBundle& b = *report.bundle;
    out << "File: " << report.path << '\n';
    out << "Source kind: " << cert::sourceKindName(report.sourceKind) << '\n';
    if (!report.error.isEmpty())
        out << "Error: " << report.error << '\n';
    if (report.showAsText)
        out << "No certificate content; the file is text for a text viewer\n";
    if (report.pkcs12) {
        const cert::Pkcs12Inspection& i = *report.pkcs12;
        out << "PKCS#12: " << (i.wellFormed ? "well formed" : "not well formed")
            << ", total iterations " << i.totalIterations
            << (i.excessiveCost ? ", excessive cost" : "")
            << (i.unsupportedAlgorithm ? ", unsupported algorithm" : "");
        if (report.importOutcome)
            out << ", import " << cert::importOutcomeName(*report.importOutcome);
        out << '\n';
    }
    if (b.noPassword)
        out << "No password set\n";
    for (const QString& note : cert::bundleNotes(b))
        out << "Note: " << note << '\n';
    if (!b.pemLabels.isEmpty())
        out << "Blocks: " << b.pemLabels << '\n';
    if (!b.certificates.isEmpty()) {
        out << "Certificates: " << b.certificates.size() << ", summary ["
            << cert::pickSummaryCertificate(b) << "]\n";
    }
    if (report.hostCheck)
        out << "Host name: " << hostCheckSentence(*report.hostCheck) << '\n';
    if (withTree) {
        const QList<TreeRow> rows = chainTreeRows(b);
        if (!rows.isEmpty())
            out << "Tree:\n";
        for (const TreeRow& row : rows) {
            out << QString(2 * (row.depth + 1), QLatin1Char(' ')) << row.text;
            if (row.certificateIndex >= 0)
                out << "  [" << row.certificateIndex << ']';
            out << '\n';
        }
    }
    for (const cert::CertEntry& c : b.certificates)
        writeCertificate(out, c);
    for (qsizetype j = 0; j < b.keys.size(); ++j) {
        const cert::KeyEntry& k = b.keys.at(j);
        out << "Key [" << j << "]\n";
        out << "  Label: " << k.label << '\n';
        out << "  Kind: " << cert::keyLabel(k) << '\n';
        out << "  Status: " << cert::keyStatusText(k) << '\n';
        if (k.matchedIndex >= 0)
            out << "  Certificate: [" << k.matchedIndex << "]\n";
    }
    writeSideText(out, report.side);
}

QString reportText(const FileReport& report, bool withTree) {
    QString text;
    QTextStream out(&text);
    writeReportText(out, report, withTree);
    out.flush();
    return text;
}

}  // namespace inspect
