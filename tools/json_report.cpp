/*
 * Walks a FileReport and its certificate bundle and emits them as nested JSON members through a
 * JsonWriter. writeReportJson drives the walk: it opens the top object, loops over certificates
 * and keys, and calls the helpers for the PKCS#12 result and the tree, while the connection, host
 * check and report.side parts go to writers of their own. The JsonWriter is what all of them
 * share; it does not sort members, so the order of the calls is the order of the output. A helper
 * called after key() must write exactly one value.
 */
#include "tools/json_report.h"

#include "cert/field_format.h"
#include "tools/chain_tree.h"
#include "tools/json_writer.h"

namespace inspect {

namespace {

// Every object writes its members sorted by key, the order QJsonDocument gives them, so that
// the output is what a reader that rebuilds the object would write back.

void writeTextOrNull(JsonWriter& out, const QString& text) {
    // isEmpty() holds for a null QString as well as for "", so both come out as null.
    if (text.isEmpty())
        out.null();
    else
        out.value(text);
}

// Has no conditions: every certificate gets the same set of members, and a flag such as
// hasKeyUsage is written next to the value it qualifies instead of the value being left out. A new
// member has to go in at its sorted place.
void writeEntry(JsonWriter& out, const cert::CertEntry& c) {
    using L = QLatin1StringView;
    out.beginObject();
    out.field(L("aiaUrls"), c.aiaUrls);
    out.field(L("authorityKeyId"), c.authorityKeyId);
    out.field(L("basicConstraints"), c.basicConstraints);
    out.field(L("chainStatus"), cert::chainStatusName(c.chainStatus));
    out.field(L("childIndices"), c.childIndices);
    out.field(L("curveName"), c.curveName);
    // Base64 uses only letters, digits, +, / and =, none of which JSON escapes, so plainString()
    // can skip the scan. It is not a value() overload, which is why field() can't be used here.
    out.key(L("der"));
    out.plainString(c.der.toBase64());
    // Sorting is by character code, so capitals come before small letters: the K of extKeyUsage
    // (0x4b) puts it ahead of extensions, whose next letter is e (0x65).
    out.field(L("extKeyUsage"), c.extKeyUsage);
    out.field(L("extKeyUsageWellFormed"), c.extKeyUsageWellFormed);
    out.key(L("extensions"));
    writeExtensions(out, c.extensions);
    out.field(L("hasExtKeyUsage"), c.hasExtKeyUsage);
    out.field(L("hasKeyUsage"), c.hasKeyUsage);
    out.field(L("index"), c.index);
    out.field(L("isCa"), c.isCa);
    out.field(L("issuer"), c.issuer);
    out.field(L("issuerIndices"), c.issuerIndices);
    out.field(L("issuerShort"), c.issuerShort);
    out.field(L("keyBits"), c.keyBits);
    out.field(L("keyUsage"), c.keyUsage);
    out.field(L("keyUsageBitsPresent"), c.keyUsageBitsPresent);
    out.field(L("notAfter"), c.notAfter);
    out.field(L("notBefore"), c.notBefore);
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
    writeAltNames(out, c.subjectAltNames);
    out.field(L("subjectKeyId"), c.subjectKeyId);
    out.field(L("subjectShort"), c.subjectShort);
    out.field(L("trustChecked"), c.trustChecked);
    out.field(L("trustStatus"), cert::trustStatusName(c.trustStatus));
    out.endObject();
}

// The key's bytes are never printed.
void writeKey(JsonWriter& out, const cert::KeyEntry& k) {
    using L = QLatin1StringView;
    // Members are picked by hand, so a field added to KeyEntry stays out of the output until a
    // line for it is added here.
    out.beginObject();
    out.field(L("algorithm"), k.algorithm);
    out.field(L("containerBound"), k.containerBound);
    // Decoded explicitly because JsonWriter has no value() for raw bytes and deletes the const
    // char* one.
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
    // The caller has already written the key, so a value is due even when there was no inspection;
    // returning without one would leave the next key glued to this one.
    if (!report.pkcs12) {
        out.null();
        return;
    }
    const cert::Pkcs12Inspection& i = *report.pkcs12;
    out.beginObject();
    out.field(L("excessiveCost"), i.excessiveCost);
    out.key(L("outcome"));
    // A second, separate null: the container was inspected, but there is no import outcome to
    // name.
    if (report.importOutcome)
        out.value(cert::importOutcomeName(*report.importOutcome));
    else
        out.null();
    // The cast selects the double overload, which still prints whole numbers below 2^53 as plain
    // digits: 600000 gives 600000, not 6e+05.
    out.field(L("totalIterations"), double(i.totalIterations));
    out.field(L("unsupportedAlgorithm"), i.unsupportedAlgorithm);
    out.field(L("wellFormed"), i.wellFormed);
    out.endObject();
}

// Writes the tree as a flat array in the order chainTreeRows() returns it; the nesting survives
// only in each row's depth.
void writeTree(JsonWriter& out, const cert::CertBundle& bundle) {
    using L = QLatin1StringView;
    out.beginArray();
    for (const TreeRow& row : chainTreeRows(bundle)) {
        out.beginObject();
        // A negative index means the row has no certificate, and the member is left out instead of
        // written as -1. A row with certificateIndex 2, depth 1 and keyIndex -1 gets
        // certificateIndex, depth and text. Index 0 is valid, hence >= and not >.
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

}  // namespace

void writeExtensions(JsonWriter& out, const cert::ExtensionList& extensions) {
    using L = QLatin1StringView;
    // An empty list still gives an array, so readers need no case for a missing value.
    out.beginArray();
    for (const cert::CertExtension& e : extensions) {
        out.beginObject();
        out.field(L("critical"), e.critical);
        out.field(L("oid"), e.oid);
        out.endObject();
    }
    out.endArray();
}

void writeAltNames(JsonWriter& out, const cert::AltNameList& names) {
    out.beginArray();
    for (const auto& [kind, value] : names) {
        // One inner array per entry, so two names of the same kind both survive, which an object
        // keyed by kind could not offer.
        out.beginArray();
        out.value(kind);
        out.value(value);
        out.endArray();
    }
    out.endArray();
}

void writeReportJson(JsonWriter& out, const FileReport& report, bool withTree) {
    using L = QLatin1StringView;
    // report.bundle is dereferenced unchecked, so the caller must have set it, even for a report
    // that carries an error.
    const cert::CertBundle& b = *report.bundle;
    out.beginObject();
    out.key(L("certificates"));
    out.beginArray();
    for (const cert::CertEntry& c : b.certificates)
        writeEntry(out, c);
    out.endArray();
    out.field(L("certificatesNotShown"), b.certificatesNotShown);
    out.field(L("chainStoreCount"), b.chainStoreCount);
    // Left out altogether when absent, as hostCheck is below, whereas pkcs12 is always present and
    // may be null.
    if (report.connection) {
        out.key(L("connection"));
        writeConnectionJson(out, *report.connection);
    }
    out.field(L("corruptedPkcs12"), b.corruptedPkcs12);
    // No key is written first, unlike for connection, so this call must name what it writes, with
    // names that sort between corruptedPkcs12 and error. The same holds for the requests and
    // revocation calls, between readFailed and sawPrivateKey.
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
    out.field(L("leafIndices"), b.leafIndices);
    out.field(L("noPassword"), b.noPassword);
    out.field(L("notes"), cert::bundleNotes(b));
    out.field(L("oversizedBlocksSkipped"), b.oversizedBlocksSkipped);
    out.field(L("pemLabels"), b.pemLabels);
    out.key(L("pkcs12"));
    writePkcs12(out, report);
    out.field(L("readFailed"), report.readFailed);
    writeRequestsJson(out, report.side);
    writeRevocationJson(out, report.side);
    out.field(L("sawPrivateKey"), b.sawPrivateKey);
    out.field(L("selfSignedIndices"), b.selfSignedIndices);
    out.field(L("showAsText"), report.showAsText);
    // Present only when something was dropped; certificatesNotShown and keysNotShown are written
    // even when zero.
    if (report.side.notShown > 0)
        out.field(L("sideObjectsNotShown"), report.side.notShown);
    out.field(L("sourceKind"), cert::sourceKindName(report.sourceKind));
    out.field(L("summaryIndex"), cert::pickSummaryCertificate(b));
    out.field(L("topIndices"), b.topIndices);
    if (withTree) {
        out.key(L("tree"));
        writeTree(out, b);
    }
    // The end of the text may still sit in the writer's buffer after this, until flush() or the
    // writer's destructor.
    out.endObject();
}

}  // namespace inspect
