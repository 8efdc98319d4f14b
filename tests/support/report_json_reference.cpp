/*
 * Turns a FileReport into one JSON object, with a small builder for each kind of record.
 * referenceReportJson is the entry point: it converts the bundle's certificates and keys, writes
 * the fixed members, then adds the tree, host check, side objects and connection when they apply.
 * The builders share no state and mostly copy fields as they are; enum values are turned into text
 * by the name functions of the cert and inspect code. Absence is shown in three ways, as null, as
 * an empty value or by leaving the member out, and which one applies is part of the output's
 * shape.
 */
#include "tests/support/report_json_reference.h"

#include "cert/crl.h"
#include "cert/field_format.h"
#include "tools/chain_tree.h"
#include "tools/connection_report.h"
#include "tools/host_check.h"
#include "tools/side_report.h"

#include <QJsonArray>
#include <QJsonValue>

namespace testsupport {

namespace {

using inspect::chainTreeRows;
using inspect::ConnectionReport;
using inspect::FileReport;
using inspect::SideReport;
using inspect::TreeRow;

// Used for the report's error member, where no error must read as null. Other texts are written
// directly and stay "" when empty.
QJsonValue textOrNull(const QString& text) {
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

// An invalid time becomes null, so a date that could not be read differs from any real one.
QJsonValue timeJson(const QDateTime& time) {
    if (!time.isValid())
        return QJsonValue::Null;
    // Converting to UTC first makes the text independent of the time's own zone: 14:00 at +02:00
    // is written as 12:00:00Z. This format carries no milliseconds.
    return time.toUTC().toString(Qt::ISODate);
}

// Order and duplicates are kept, and an empty list gives [] and not null.
QJsonArray intsJson(const QList<int>& values) {
    QJsonArray out;
    for (int v : values)
        out.append(v);
    return out;
}

// Writes the same members for each certificate whatever their values. Something the certificate
// lacks shows as an empty string, false, an empty array or, for times, null, so a reader can count
// on the keys being there.
QJsonObject entryJson(const cert::CertEntry& c) {
    // Each name becomes a two-element array such as ["DNS", "a"]. An object keyed by kind could
    // hold just one name of each kind and would lose their order.
    QJsonArray altNames;
    for (const auto& [kind, value] : c.subjectAltNames)
        altNames.append(QJsonArray{kind, value});
    QJsonArray extensions;
    for (const cert::CertExtension& e : c.extensions)
        extensions.append(
            QJsonObject{{QStringLiteral("oid"), e.oid}, {QStringLiteral("critical"), e.critical}});
    // QJsonObject sorts its members by key, so the order of these lines does not affect the
    // output. The certificate's raw bytes go in as Base64 because a JSON string cannot carry
    // arbitrary binary.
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
    // A member added here must keep to that rule: what is written describes the key, its flags and
    // its match to a certificate. curveOid is held as bytes, unlike the other texts, hence the
    // Latin-1 conversion.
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

// The caller writes the member in either case, so a report without a PKCS#12 inspection shows
// "pkcs12" as null and not as a missing key. Inside the object, outcome has its own null, for a
// container that was inspected but has no import outcome.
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

// The tree is written as a flat array in row order, with nesting given by depth alone. A consumer
// has to keep the order, since a row's parent is found by looking back to the nearest smaller
// depth.
QJsonArray treeJson(const cert::CertBundle& bundle) {
    QJsonArray rows;
    for (const TreeRow& row : chainTreeRows(bundle)) {
        QJsonObject object{{QStringLiteral("depth"), row.depth},
                           {QStringLiteral("text"), row.text}};
        // A negative index means the row has no certificate, and the member is then left out.
        // Index 0 is valid, so the test must not become a test for non-zero.
        if (row.certificateIndex >= 0)
            object.insert(QStringLiteral("certificateIndex"), row.certificateIndex);
        // Checked apart from the certificate index, so a row may carry either member, both or
        // neither.
        if (row.keyIndex >= 0)
            object.insert(QStringLiteral("keyIndex"), row.keyIndex);
        rows.append(object);
    }
    return rows;
}

// The verdict comes from the check's own covered() and is not worked out again from match.
// certificateIndex is written as it is, even when negative, unlike the index members of a tree
// row.
QJsonValue hostCheckJson(const inspect::HostCheck& check) {
    return QJsonObject{{QStringLiteral("certificateIndex"), check.certificateIndex},
                       {QStringLiteral("covered"), check.covered()},
                       {QStringLiteral("match"), inspect::hostMatchName(check.match)},
                       {QStringLiteral("name"), check.name}};
}

QJsonArray stringsJson(const QStringList& values) {
    return QJsonArray::fromStringList(values);
}

// Flattens two levels into one object: the request's own fields and those under r.requested end up
// side by side, so a name added from one group must not already be used by the other.
QJsonObject requestJson(const cert::RequestInfo& r) {
    // The pairs and extension objects have the same shape as in entryJson, so certificates and
    // requests can be read by the same code; a change to one should be made in both.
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

// revokedCount is the full number of entries, while c.revoked may hold fewer. With 1000 counted
// and 200 held, revokedNotShown is 800. The subtraction is done on integers before the cast to
// double and expects the count to be no smaller than the list.
QJsonObject crlJson(const cert::CrlInfo& c) {
    QJsonArray revoked;
    // Entries keep the order of the list. A date that is not valid becomes null through timeJson,
    // and the entry is still written.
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

// The index is passed in by the caller and ties the record to its position in the side report's
// revocation list. problems is written as a list of names, so several can hold at once and none
// gives [].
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

// The members the side report adds, only those it has.
void addSideJson(QJsonObject& out, const SideReport& side) {
    // An empty list leaves the key out instead of writing [], so a report without requests has no
    // trace of them. The same goes for the revocation lists below.
    if (!side.requests.isEmpty()) {
        QJsonArray requests;
        for (const cert::RequestInfo& r : side.requests)
            requests.append(requestJson(r));
        out.insert(QStringLiteral("requests"), requests);
    }
    if (!side.crls.isEmpty()) {
        QJsonArray crls;
        for (const cert::CrlInfo& c : side.crls)
            crls.append(crlJson(c));
        out.insert(QStringLiteral("crls"), crls);
    }
    // Here the flag decides and not the size of the list: a check that ran but has no entries
    // still writes [], which sets it apart from a check that was not made.
    if (side.revocationChecked) {
        QJsonArray revocation;
        for (qsizetype i = 0; i < side.revocation.size(); ++i)
            revocation.append(revocationJson(int(i), side.revocation.at(i)));
        out.insert(QStringLiteral("revocation"), revocation);
    }
    // Written only for a positive count, so a missing member means that nothing was held back.
    if (side.notShown > 0)
        out.insert(QStringLiteral("sideObjectsNotShown"), side.notShown);
}

// Writes the full set of members for each connection, failed or not, so failure and message are
// present after a success too, and index lists with nothing in them are [].
QJsonObject connectionJson(const ConnectionReport& c) {
    // A default QJsonValue is null, so without an OCSP answer the member is still written, as
    // null.
    QJsonValue ocsp;
    if (c.ocsp) {
        // The answer's state is written under the key "status", the one member here whose name
        // differs from its field.
        ocsp = QJsonObject{{QStringLiteral("detail"), c.ocsp->detail},
                           {QStringLiteral("nextUpdate"), timeJson(c.ocsp->nextUpdate)},
                           {QStringLiteral("reason"), cert::crlReasonName(c.ocsp->reason)},
                           {QStringLiteral("revocationTime"), timeJson(c.ocsp->revocationTime)},
                           {QStringLiteral("signatureVerifies"), c.ocsp->signatureVerifies},
                           {QStringLiteral("status"), inspect::ocspStateName(c.ocsp->state)},
                           {QStringLiteral("thisUpdate"), timeJson(c.ocsp->thisUpdate)}};
    }
    return QJsonObject{
        {QStringLiteral("address"), c.address},
        {QStringLiteral("cipher"), c.cipher},
        {QStringLiteral("expiring"), intsJson(c.expiring)},
        {QStringLiteral("expiringDays"), c.expiringDays},
        {QStringLiteral("failure"), inspect::tlsFailureName(c.failure)},
        {QStringLiteral("findings"), stringsJson(c.findings)},
        {QStringLiteral("group"), c.group},
        {QStringLiteral("inOrder"), c.inOrder},
        {QStringLiteral("intermediateMissing"), c.intermediateMissing},
        {QStringLiteral("issuerUrls"), stringsJson(c.issuerUrls)},
        {QStringLiteral("leafIndex"), c.leafIndex},
        {QStringLiteral("message"), c.message},
        {QStringLiteral("missingIssuer"), c.missingIssuer},
        {QStringLiteral("ocsp"), ocsp},
        {QStringLiteral("path"), intsJson(c.path)},
        {QStringLiteral("protocol"), c.protocol},
        {QStringLiteral("reachesTrustedRoot"), c.reachesTrustedRoot},
        {QStringLiteral("rootsSent"), intsJson(c.rootsSent)},
        {QStringLiteral("sent"), c.sent},
        {QStringLiteral("serverName"), c.serverName},
        {QStringLiteral("target"), c.target},
        {QStringLiteral("unrelated"), intsJson(c.unrelated)},
    };
}

}  // namespace

// The report must hold a bundle, since the pointer is followed without a test, even when the
// report carries an error or a failed read. withTree decides only whether the tree rows are added;
// the rest does not depend on it.
QJsonObject referenceReportJson(const FileReport& report, bool withTree) {
    const cert::CertBundle& b = *report.bundle;
    // Array positions follow the bundle's own order, which index members elsewhere in the output
    // depend on, so entries must not be skipped or sorted here.
    QJsonArray certificates;
    for (const cert::CertEntry& c : b.certificates)
        certificates.append(entryJson(c));
    QJsonArray keys;
    for (const cert::KeyEntry& k : b.keys)
        keys.append(keyJson(k));

    // These members are present in each report. "error" comes from the report and is null when
    // empty, while "errorText" comes from the bundle and stays an empty string. The notes and the
    // summary index are computed from the bundle at this point by the cert code.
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
    // insert replaces a member of the same name, so the keys added from here on must differ from
    // those above and from each other.
    if (withTree)
        out.insert(QStringLiteral("tree"), treeJson(b));
    // A report without a host check has no such key at all, unlike "pkcs12", which is null when
    // absent.
    if (report.hostCheck)
        out.insert(QStringLiteral("hostCheck"), hostCheckJson(*report.hostCheck));
    // Adds its members directly to out, at the top level and not in an object of their own.
    addSideJson(out, report.side);
    if (report.connection)
        out.insert(QStringLiteral("connection"), connectionJson(*report.connection));
    return out;
}

}  // namespace testsupport
