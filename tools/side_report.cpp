/*
 * Collects the certificate requests and revocation lists that came with a file, checks its
 * certificates against those lists and any given from outside, and writes the result as JSON or
 * text. readListFile loads lists from a separate file, in the form completeSideReport takes them.
 * completeSideReport fills the report's side part from its bundle and has to run before the
 * writers, which only read it. Revocation results stand in the order of the bundle's certificates,
 * so a result's position is its certificate's index in both output forms.
 */
#include "tools/side_report.h"

#include "cert/intake.h"
#include "cert/load_pipeline.h"
#include "cert/pem_scanner.h"
#include "cert/side_objects.h"
#include "tools/cli/terminal_text.h"
#include "tools/file_report.h"
#include "tools/json_report.h"
#include "tools/json_writer.h"

namespace inspect {

namespace {

using cert::platform::CrlPtr;

// Every object writes its members sorted by key, the order the rest of the report has.

void writeRequest(JsonWriter& out, const cert::RequestInfo& r) {
    using L = QLatin1StringView;
    out.beginObject();
    out.field(L("attributes"), r.attributes);
    out.field(L("basicConstraints"), r.requested.basicConstraints);
    out.field(L("curveName"), r.curveName);
    out.field(L("extKeyUsage"), r.requested.extKeyUsage);
    // key writes the name alone; writeExtensions has to follow directly to supply the value.
    out.key(L("extensions"));
    writeExtensions(out, r.requested.extensions);
    out.field(L("keyBits"), r.keyBits);
    out.field(L("keyUsage"), r.requested.keyUsage);
    // Negative when no key of the file matches; writeSideText makes the same distinction.
    out.field(L("matchedKeyIndex"), r.matchedKeyIndex);
    out.field(L("publicKeyAlgorithm"), r.publicKeyAlgorithm);
    out.field(L("readable"), r.readable);
    out.field(L("selfSignatureVerifies"), r.selfSignatureVerifies);
    out.field(L("signatureAlgorithm"), r.signatureAlgorithm);
    out.field(L("subject"), r.subject);
    out.key(L("subjectAltNames"));
    writeAltNames(out, r.requested.subjectAltNames);
    out.field(L("subjectShort"), r.subjectShort);
    out.endObject();
}

// Also runs for a list that could not be read: completeSideReport keeps an entry for every list,
// so array positions follow the bundle's order, and the readable member tells such an entry apart.
void writeCrl(JsonWriter& out, const cert::CrlInfo& c) {
    using L = QLatin1StringView;
    out.beginObject();
    out.field(L("authorityKeyId"), c.authorityKeyId);
    out.field(L("deltaBase"), c.deltaBase);
    out.field(L("expired"), c.expired);
    out.field(L("isDelta"), c.isDelta);
    out.field(L("issuer"), c.issuer);
    out.field(L("issuerInTrustStore"), c.issuerInTrustStore);
    out.field(L("issuerIndex"), c.issuerIndex);
    out.field(L("issuerShort"), c.issuerShort);
    out.field(L("nextUpdate"), c.nextUpdate);
    out.field(L("number"), c.number);
    out.field(L("readable"), c.readable);
    out.key(L("revoked"));
    out.beginArray();
    for (const cert::RevokedInfo& entry : c.revoked) {
        out.beginObject();
        out.field(L("date"), entry.date);
        out.field(L("reason"), entry.reason);
        out.field(L("serial"), entry.serial);
        out.endObject();
    }
    out.endArray();
    // Counts as JSON numbers, doubles: far below 2^53 however long the list.
    out.field(L("revokedCount"), double(c.revokedCount));
    // The entries counted but not kept in the array above: with 1200 counted and 1000 kept, this
    // is 200.
    out.field(L("revokedNotShown"), double(c.revokedCount - c.revoked.size()));
    out.field(L("signature"), cert::crlSignatureName(c.signature));
    out.field(L("signatureAlgorithm"), c.signatureAlgorithm);
    out.field(L("thisUpdate"), c.thisUpdate);
    out.endObject();
}

// The index is that of the certificate the result belongs to, since the result itself is not asked
// for one.
void writeRevocation(JsonWriter& out, int index, const cert::RevocationInfo& r) {
    using L = QLatin1StringView;
    out.beginObject();
    out.field(L("fromDelta"), r.fromDelta);
    out.field(L("index"), index);
    out.field(L("listThisUpdate"), r.listThisUpdate);
    out.field(L("problems"), cert::revocationProblemNames(r.problems));
    out.field(L("reason"), r.reason);
    out.field(L("revocationDate"), r.revocationDate);
    out.field(L("state"), cert::revocationStateName(r.state));
    out.endObject();
}

// Times are turned to UTC so that the output does not depend on the machine's zone: 14:30 at two
// hours ahead of UTC prints as 12:30 with a trailing Z. An invalid time, such as an absent next
// update, gives a placeholder.
QString timeText(const QDateTime& time) {
    return time.isValid() ? time.toUTC().toString(Qt::ISODate) : QStringLiteral("(none)");
}

QString listSignatureText(const cert::CrlInfo& c) {
    switch (c.signature) {
        case cert::CrlSignature::Verified:
            // An index of zero or more names a certificate by its number; a negative one means the
            // verifying certificate has no number to show.
            return c.issuerIndex >= 0
                       ? QStringLiteral("verifies with certificate [%1]").arg(c.issuerIndex)
                       : QStringLiteral("verifies with a trusted certificate");
        case cert::CrlSignature::NotVerified:
            return QStringLiteral("does not verify with any certificate of its issuer's name");
        case cert::CrlSignature::NoIssuer:
            return QStringLiteral("not checked: no certificate of its issuer's name was found");
    }
    // Reached only by a value that none of the cases names; the switch has no default, so a
    // compiler can warn when a new enumerator is left out.
    return {};
}

QString revocationText(const cert::RevocationInfo& r) {
    switch (r.state) {
        case cert::platform::RevocationState::Revoked:
            // All four values go into one arg call, which replaces the markers in a single pass,
            // so a percent sign inside the reason is not taken for a marker. With a reason and a
            // delta list the text reads "Revoked on T1 (reason), by the delta list of T2"; without
            // them the brackets and the word delta vanish.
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

// Returns the lists of one file, or an empty result with *error set; on success *error is left as
// it was. The pointer is written without a null check, so callers must pass a real string.
QList<CrlPtr> readListFile(const QString& path, QString* error) {
    cert::FileReadResult read = cert::readInputFile(path, cert::kMaxInputBytes);
    if (!read.error.isEmpty()) {
        *error = QStringLiteral("cannot read CRL file %1: %2").arg(path, read.error);
        return {};
    }
    cert::SideObjects side;
    // The whole content is tried as a single DER object first; only when that is refused is it
    // scanned for PEM blocks, of which other labels, such as certificates, are passed over.
    if (!cert::addDerSideObject(side, read.bytes)) {
        for (const cert::PemBlock& block : cert::scanPem(read.bytes).blocks) {
            if (cert::isSideObjectLabel(block.label))
                cert::addPemSideObject(side, block.label, block.der);
        }
    }
    QList<CrlPtr> lists;
    for (const QByteArray& der : std::as_const(side.crls)) {
        // A null result means the bytes did not parse as a list; it is dropped here, so the
        // returned pointers are all non-null.
        if (CrlPtr list = cert::platform::CrlObject::fromDer(der, cert::kMaxRevokedShown))
            lists.append(std::move(list));
    }
    // Covers both a file without any list and one whose lists all failed to parse.
    if (lists.isEmpty())
        *error = QStringLiteral("CRL file %1 holds no certificate revocation list").arg(path);
    return lists;
}

// Needs report.bundle to be set, as it is dereferenced unchecked. Results are appended to
// report.side, so a second call on the same report would double them.
void completeSideReport(FileReport& report, const QList<CrlPtr>& given, const QDateTime& now) {
    cert::CertBundle& bundle = *report.bundle;
    const cert::SideObjects& objects = bundle.sideObjects;
    SideReport& side = report.side;
    side.notShown = objects.notShown;
    // requestKeys may be shorter than requests: with three requests and two key entries, the third
    // request gets -1, which stands for no matching key.
    for (qsizetype i = 0; i < objects.requests.size(); ++i)
        side.requests.append(
            cert::describeRequest(objects.requests.at(i),
                                  i < objects.requestKeys.size() ? objects.requestKeys.at(i) : -1));
    QList<CrlPtr> lists;
    for (const QByteArray& der : objects.crls) {
        cert::CrlInfo info = cert::describeCrl(
            cert::platform::CrlObject::fromDer(der, cert::kMaxRevokedShown), bundle, now);
        // An unreadable list has no object to check against, yet its description is still kept for
        // the report. The object has to be copied out before info is moved from below.
        if (info.object)
            lists.append(info.object);
        side.crls.append(std::move(info));
    }
    lists += given;
    // With no list or no certificate there is nothing to check; revocationChecked stays false,
    // which makes writeRevocationJson leave out its member.
    if (lists.isEmpty() || bundle.certificates.isEmpty())
        return;
    side.revocationChecked = true;
    // One result per certificate, in order and without gaps; the writers rely on this to number
    // them.
    for (qsizetype i = 0; i < bundle.certificates.size(); ++i)
        side.revocation.append(cert::checkRevocation(bundle, int(i), lists));
}

void writeCrlsJson(JsonWriter& out, const SideReport& side) {
    // Returning before the key is written keeps the enclosing object well formed, as a key without
    // a value would not be. The caller has that object open already.
    if (side.crls.isEmpty())
        return;
    out.key(QLatin1StringView("crls"));
    out.beginArray();
    for (const cert::CrlInfo& c : side.crls)
        writeCrl(out, c);
    out.endArray();
}

void writeRequestsJson(JsonWriter& out, const SideReport& side) {
    if (side.requests.isEmpty())
        return;
    out.key(QLatin1StringView("requests"));
    out.beginArray();
    for (const cert::RequestInfo& r : side.requests)
        writeRequest(out, r);
    out.endArray();
}

void writeRevocationJson(JsonWriter& out, const SideReport& side) {
    // The flag decides, not the size of the list; completeSideReport sets it only when at least
    // one certificate was there to check, so the array is not empty.
    if (!side.revocationChecked)
        return;
    out.key(QLatin1StringView("revocation"));
    out.beginArray();
    for (qsizetype i = 0; i < side.revocation.size(); ++i)
        writeRevocation(out, int(i), side.revocation.at(i));
    out.endArray();
}

void writeSideText(QTextStream& out, const SideReport& side) {
    // Values pass through terminalSafe because they can come from the file; the names are fixed
    // text.
    const auto line = [&out](const char* name, const QString& value) {
        out << "  " << name << ": " << cli::terminalSafe(value) << '\n';
    };
    for (qsizetype i = 0; i < side.requests.size(); ++i) {
        const cert::RequestInfo& r = side.requests.at(i);
        out << "Request [" << i << "]\n";
        // An unreadable request prints its status alone, since its other fields have nothing to
        // tell. It still uses up its number, so the later ones keep theirs.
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
        // The flag tells an absent extension from an empty one: a present but empty key usage
        // prints a line with no value, while an absent one prints none.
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
        // Only a shortened list gets this line; when the counts are equal, the entries above are
        // complete.
        if (c.revokedCount > c.revoked.size())
            line("Revoked entries not shown", QString::number(c.revokedCount - c.revoked.size()));
    }
    if (side.notShown > 0)
        out << "Requests and lists not shown: " << side.notShown << '\n';
    // Needs no test of revocationChecked: without a check the list is empty and the loop prints
    // nothing.
    for (qsizetype i = 0; i < side.revocation.size(); ++i)
        out << "Revocation of [" << i << "]: " << revocationText(side.revocation.at(i)) << '\n';
}

}  // namespace inspect
