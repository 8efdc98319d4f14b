/*
 * Prints a finished file report as plain text, piece by piece into a stream. writeReportText
 * leads: facts about the file come first, then the optional chain tree, the certificates, the keys
 * and last the requests and revocation lists through writeSideText. Sections without content are
 * mostly left out, and certificates and keys are numbered in brackets so that one section can
 * refer to another. reportText runs the same path into a string, so both give the same text.
 */
#include "tools/text_report.h"

#include "cert/field_format.h"
#include "tools/chain_tree.h"
#include "tools/cli/terminal_text.h"

namespace inspect {

namespace {

QString yesNo(bool value) {
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

QString timeText(const QDateTime& time) {
    return time.isValid() ? time.toUTC().toString(Qt::ISODate) : QStringLiteral("(unknown)");
}

// An empty list gives a dash, so that the line does not end in nothing; the values 2 and 5 give
// "2, 5".
QString intsText(const QList<int>& values) {
    QStringList parts;
    for (int v : values)
        parts << QString::number(v);
    return parts.isEmpty() ? QStringLiteral("-") : parts.join(QStringLiteral(", "));
}

void writeCertificate(QTextStream& out, const cert::CertEntry& c) {
    out << "Certificate [" << c.index << "]\n";
    // Every value may come from the file: it is escaped so that it stays on its line.
    const auto line = [&out](const char* name, const QString& value) {
        out << "  " << name << ": " << cli::terminalSafe(value) << '\n';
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
    // Three cases: no extension prints no line, an extension with no bits set says so, and
    // otherwise the names are joined.
    if (c.hasKeyUsage) {
        line("Key usage", c.keyUsageBitsPresent ? c.keyUsage.join(QStringLiteral(", "))
                                                : QStringLiteral("(no bits)"));
    }
    // A malformed extension is named as such, because its list of usages could not be relied on to
    // be complete.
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
    // trustStatus is read only when trust was checked; otherwise its value would look like a
    // verdict.
    line("Trust",
         c.trustChecked ? cert::trustStatusText(c.trustStatus) : QStringLiteral("not evaluated"));
    line("Self-signed", yesNo(c.selfSigned));
    // This and the next two flags are printed only when true, unlike CA and Self-signed, which
    // print yes or no for every certificate.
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

// report.bundle must be set: it is dereferenced before anything is written, even for a report that
// carries an error.
void writeReportText(QTextStream& out, const FileReport& report, bool withTree) {
    const cert::CertBundle& b = *report.bundle;
    out << "File: "
        << (report.nativePath.isEmpty() ? cli::terminalSafe(report.path)
                                        : cli::terminalFileName(report.nativePath))
        << '\n';
    out << "Source kind: " << cert::sourceKindName(report.sourceKind) << '\n';
    if (!report.error.isEmpty())
        out << "Error: " << cli::terminalSafe(report.error) << '\n';
    // The two sentences exclude each other, and the second also needs an empty error, since an
    // error has already given the reason.
    if (report.showAsText)
        out << "No certificate content; the file is text for a text viewer\n";
    else if (report.error.isEmpty() && b.certificates.isEmpty() && b.keys.isEmpty())
        // The viewer's empty page says this much; a reader of the text wants the same reason.
        out << "No certificate content\n";
    // One line built in pieces, ended by the newline at the bottom of the block. The import
    // outcome appears only if there is one; a sound file without it reads "PKCS#12: well formed,
    // total iterations 2048".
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
        out << "Note: " << cli::terminalSafe(note) << '\n';
    if (!b.pemLabels.isEmpty())
        out << "Blocks: " << cli::terminalSafe(b.pemLabels) << '\n';
    // A summary certificate is picked only when there is at least one to pick from.
    if (!b.certificates.isEmpty()) {
        out << "Certificates: " << b.certificates.size() << ", summary ["
            << cert::pickSummaryCertificate(b) << "]\n";
    }
    if (report.hostCheck)
        out << "Host name: " << hostCheckSentence(*report.hostCheck) << '\n';
    if (withTree) {
        const QList<TreeRow> rows = chainTreeRows(b);
        // The tree can be empty even when asked for, so its heading waits until there are rows.
        if (!rows.isEmpty())
            out << "Tree:\n";
        for (const TreeRow& row : rows) {
            // Two spaces per level plus two for the section: depth 0 is indented by 2 and depth 2
            // by 6.
            out << QString(2 * (row.depth + 1), QLatin1Char(' ')) << cli::terminalSafe(row.text);
            // A negative index marks a row that stands for no certificate of the bundle, so it
            // gets no number.
            if (row.certificateIndex >= 0)
                out << "  [" << row.certificateIndex << ']';
            out << '\n';
        }
    }
    for (const cert::CertEntry& c : b.certificates)
        writeCertificate(out, c);
    // Keys are numbered by their position here, while a certificate's heading uses the index
    // stored in its entry.
    for (qsizetype j = 0; j < b.keys.size(); ++j) {
        const cert::KeyEntry& k = b.keys.at(j);
        out << "Key [" << j << "]\n";
        out << "  Label: " << cli::terminalSafe(k.label) << '\n';
        out << "  Kind: " << cli::terminalSafe(cert::keyLabel(k)) << '\n';
        out << "  Status: " << cli::terminalSafe(cert::keyStatusText(k)) << '\n';
        // A key without a matching certificate has a negative index and gets no line.
        if (k.matchedIndex >= 0)
            out << "  Certificate: [" << k.matchedIndex << "]\n";
    }
    writeSideText(out, report.side);
}

QString reportText(const FileReport& report, bool withTree) {
    // The whole text is held in memory, so writeReportText suits large reports better. The string
    // is declared before the stream that writes into it, so it outlives the stream.
    QString text;
    QTextStream out(&text);
    writeReportText(out, report, withTree);
    out.flush();
    return text;
}

}  // namespace inspect
