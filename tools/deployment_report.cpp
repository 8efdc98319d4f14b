/*
 * Fetches the chain a server sends, runs it through the same report as a file, and adds findings
 * about how the server is set up. parseTarget fills the request, inspectServer does the work, and
 * the exit status and the two writers read the finished result. The Deployment is the state the
 * steps share: the session comes first, then the report and the host check, then addFindings, and
 * last the copy in report.connection. That order matters, because each step reads what the earlier
 * ones stored. Text is written from the Deployment itself, JSON from its report alone.
 */
#include "tools/deployment_report.h"

#include "cert/platform/crypto_util.h"
#include "cert/platform/trusted_issuer.h"
#include "tools/cli/terminal_text.h"
#include "tools/connection_report.h"
#include "tools/host_check.h"
#include "tools/json_report.h"
#include "tools/json_writer.h"
#include "tools/text_report.h"

#include <QTextStream>

namespace inspect {

namespace {

using cert::platform::OcspState;
using cert::platform::TlsFailure;

// Gives UTC in ISO form, such as 2030-01-31T12:00:00Z; an invalid time becomes "(none)" rather
// than an empty string.
QString timeText(const QDateTime& time) {
    return time.isValid() ? time.toUTC().toString(Qt::ISODate) : QStringLiteral("(none)");
}

// The indices 0 and 2 come out as "[0], [2]", the notation the findings use after a certificate's
// name. An empty list gives an empty string.
QString indicesText(const QList<int>& values) {
    QStringList parts;
    for (int v : values)
        parts << QStringLiteral("[%1]").arg(v);
    return parts.join(QStringLiteral(", "));
}

// The path from the leaf up through the certificates sent: each step to the issuer the
// analysis linked, never back to one already on it.
QList<int> sentPath(const cert::CertBundle& bundle, int leaf) {
    // With leaf 0 issued by 2, and 2 issued by the self-signed 1, the result is 0, 2, 1.
    QList<int> path;
    // Ends when no issuer is left (-1) or a certificate would repeat, so certificates that issue
    // each other cannot keep it running. A negative leaf gives an empty path.
    for (int at = leaf; at >= 0 && !path.contains(at);) {
        path.append(at);
        const cert::CertEntry& entry = bundle.certificates.at(at);
        if (entry.selfSigned)
            break;
        // The first linked issuer not yet on the path is taken and the others are not tried. An
        // alternative that is not self-signed therefore ends up in unrelated, unless a later step
        // reaches it.
        int next = -1;
        for (int issuer : entry.issuerIndices) {
            if (!path.contains(issuer)) {
                next = issuer;
                break;
            }
        }
        at = next;
    }
    return path;
}

// Needs the session, sentCount, expiringDays, the report's bundle and its host check in place. It
// appends to the lists of d, so it must run once on a fresh Deployment. Without a leaf it returns
// early, leaving the defaults and no findings.
void addFindings(Deployment& d) {
    const cert::CertBundle& bundle = *d.report.bundle;
    const int n = int(bundle.certificates.size());
    d.leafIndex = cert::pickSummaryCertificate(bundle);
    if (d.leafIndex < 0)
        return;
    d.path = sentPath(bundle, d.leafIndex);
    // A path of 0, 2, 1 over three certificates has the right length but fails the loop at
    // position 1. A repeated certificate also breaks the order, since sentCount then exceeds the
    // number of bundle entries.
    d.inOrder = d.leafIndex == 0 && d.path.size() == n && d.sentCount == n;
    for (int i = 0; i < d.path.size() && d.inOrder; ++i)
        d.inOrder = d.path.at(i) == i;
    if (!d.inOrder) {
        // The list follows the bundle's order, not the path's. With four certificates sent and
        // three bundle entries, the text ends in "; 1 sent twice".
        QStringList order;
        for (int i = 0; i < n; ++i)
            order << QStringLiteral("[%1] %2").arg(i).arg(
                cli::terminalSafe(bundle.certificates.at(i).subjectShort));
        d.findings << QStringLiteral(
                          "The certificates are not sent leaf first with each next one the issuer "
                          "of the one before (sent: %1%2).")
                          .arg(order.join(QStringLiteral(", ")),
                               d.sentCount > n
                                   ? QStringLiteral("; %1 sent twice").arg(d.sentCount - n)
                                   : QString());
    }

    // The path holds at least the leaf here, so last() is valid. Its top decides whether the chain
    // ends in a trusted root.
    const cert::CertEntry& top = bundle.certificates.at(d.path.last());
    if (top.selfSigned) {
        d.reachesTrustedRoot = top.trustStatus == cert::TrustStatus::TrustedRoot;
    } else if (top.context) {
        // The top is not self-signed, so its issuer was not found among the certificates sent and
        // is looked up in the trust store. Only an issuer that is itself a root completes the
        // chain; one held as an intermediate still counts as missing, with different wording in
        // the finding.
        const cert::platform::TrustedIssuer issuer = cert::platform::trustedIssuerOf(*top.context);
        d.reachesTrustedRoot = issuer.certificate && issuer.isRoot;
        if (!d.reachesTrustedRoot) {
            d.intermediateMissing = true;
            // The issuer's name and addresses are kept unescaped for the JSON report; only the
            // copies in the finding's text go through terminalSafe.
            d.missingIssuer = top.issuer;
            for (const QString& url : top.aiaUrls)
                d.issuerUrls << url;
            d.findings << QStringLiteral(
                              "An intermediate is missing: %1 [%2] names %3 as its issuer, which "
                              "the server does not send and %4%5.")
                              .arg(cli::terminalSafe(top.subjectShort))
                              .arg(top.index)
                              .arg(cli::terminalSafe(top.issuer),
                                   issuer.certificate
                                       ? QStringLiteral("the trust store holds only as an "
                                                        "intermediate")
                                       : QStringLiteral("the trust store does not hold"),
                                   d.issuerUrls.isEmpty()
                                       ? QString()
                                       : QStringLiteral("; the certificate names %1 for it "
                                                        "(not fetched)")
                                             .arg(cli::terminalSafe(
                                                 d.issuerUrls.join(QStringLiteral(", ")))));
        }
    }
    // Self-signed is tested before the path, so a self-signed certificate is listed as a root sent
    // whether or not the path includes it, and never as unrelated.
    for (int i = 0; i < n; ++i) {
        if (bundle.certificates.at(i).selfSigned)
            d.rootsSent << i;
        else if (!d.path.contains(i))
            d.unrelated << i;
    }
    if (!d.rootsSent.isEmpty())
        d.findings << QStringLiteral(
                          "A root is sent (%1): clients have their own, so it only adds bytes to "
                          "every handshake.")
                          .arg(indicesText(d.rootsSent));
    if (!d.unrelated.isEmpty())
        d.findings << QStringLiteral("A certificate sent belongs to no path of the leaf (%1).")
                          .arg(indicesText(d.unrelated));

    if (d.report.hostCheck && !d.report.hostCheck->covered())
        d.findings << QStringLiteral("The leaf does not cover the name asked for: %1.")
                          .arg(hostCheckSentence(*d.report.hostCheck));

    // One reading of the clock serves all certificates, so the expired test and the window test
    // agree. With 30 days from 1 March at noon, a certificate ending on 31 March at noon falls
    // outside the window, and one ending a second earlier falls inside.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime limit = now.addDays(d.expiringDays);
    for (int i : std::as_const(d.path)) {
        const cert::CertEntry& c = bundle.certificates.at(i);
        if (!c.notAfter.isValid() || c.notAfter >= limit)
            continue;
        // Certificates already expired are recorded here as well; only the sentence tells the two
        // cases apart.
        d.expiring << i;
        d.findings << (c.notAfter < now ? QStringLiteral("%1 [%2] has expired (%3).")
                                        : QStringLiteral("%1 [%2] expires within %4 days (%3)."))
                          .arg(cli::terminalSafe(c.subjectShort))
                          .arg(i)
                          .arg(timeText(c.notAfter))
                          .arg(d.expiringDays);
    }

    if (!d.session.stapledOcsp.isEmpty() && bundle.certificates.at(d.leafIndex).context) {
        const cert::CertEntry& leaf = bundle.certificates.at(d.leafIndex);
        // The issuer sent by the server is preferred, with the trust store as fallback. It can
        // still be null after both. This variable holds the certificate while the raw pointer is
        // in use below.
        cert::platform::CertificatePtr issuer;
        if (!leaf.issuerIndices.isEmpty())
            issuer = bundle.certificates.at(leaf.issuerIndices.first()).context;
        if (!issuer)
            issuer = cert::platform::trustedIssuerOf(*leaf.context).certificate;
        d.ocsp =
            cert::platform::readOcspResponse(d.session.stapledOcsp, *leaf.context, issuer.get());
        // At most one finding comes from the stapled response: revocation is tested first, and the
        // signature only for the other states.
        if (d.ocsp->state == OcspState::Revoked)
            d.findings << QStringLiteral(
                              "The stapled OCSP response says the leaf is revoked "
                              "(%1).")
                              .arg(timeText(d.ocsp->revocationTime));
        else if (!d.ocsp->signatureVerifies)
            d.findings << QStringLiteral(
                "The stapled OCSP response does not verify with the leaf's issuer.");
    }
}

// Copies the values as they stand, so it must come after addFindings. After a failed connection
// the analysis members still have their defaults, and message says what went wrong.
ConnectionReport connectionReport(const Deployment& d) {
    ConnectionReport c;
    c.target = d.target;
    c.serverName = d.request.serverName.isEmpty() ? d.request.host : d.request.serverName;
    c.failure = d.session.failure;
    c.message = d.session.message;
    c.address = d.session.address;
    c.protocol = d.session.protocol;
    c.cipher = d.session.cipher;
    c.group = d.session.group;
    c.sent = d.sentCount;
    c.leafIndex = d.leafIndex;
    c.path = d.path;
    c.inOrder = d.inOrder;
    c.intermediateMissing = d.intermediateMissing;
    c.missingIssuer = d.missingIssuer;
    c.issuerUrls = d.issuerUrls;
    c.reachesTrustedRoot = d.reachesTrustedRoot;
    c.rootsSent = d.rootsSent;
    c.unrelated = d.unrelated;
    c.expiring = d.expiring;
    c.expiringDays = d.expiringDays;
    c.ocsp = d.ocsp;
    c.findings = d.findings;
    return c;
}

}  // namespace

// Writes to request only on success, and then only the host and port, so its other settings
// survive. On failure error holds the message.
bool parseTarget(const QString& text, cert::platform::TlsRequest* request, QString* error) {
    QString host = text;
    QString port;
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        if (close < 0) {
            *error = QStringLiteral("--connect: an IPv6 address needs its closing bracket");
            return false;
        }
        // For "[::1]:8443" the bracket closes at 4, so host is "::1" and rest is ":8443". Anything
        // but a colon after the bracket is refused.
        host = text.mid(1, close - 1);
        const QString rest = text.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':'))) {
                *error = QStringLiteral("--connect needs HOST[:PORT]");
                return false;
            }
            port = rest.mid(1);
        }
    } else if (text.count(QLatin1Char(':')) == 1) {
        // Exactly one colon separates host and port. With more, and no brackets, the last group of
        // an IPv6 address could not be told from a port.
        host = text.section(QLatin1Char(':'), 0, 0);
        port = text.section(QLatin1Char(':'), 1);
    } else if (text.count(QLatin1Char(':')) > 1) {
        *error = QStringLiteral("--connect: put an IPv6 address in brackets, as [::1]:443");
        return false;
    }
    // Tells "host" from "host:". Both leave port empty, but only the first may take the default
    // 443; the second is refused.
    const bool portGiven = text.startsWith(QLatin1Char('['))
                               ? text.mid(text.indexOf(QLatin1Char(']')) + 1).startsWith(':')
                               : text.contains(QLatin1Char(':'));
    bool ok = !portGiven || !port.isEmpty();
    // toUInt overwrites ok when there is a port to parse; otherwise ok keeps the answer from the
    // line above.
    const uint number = port.isEmpty() ? 443 : port.toUInt(&ok);
    // The range is checked before the narrowing to quint16, which would turn 65536 into 0.
    if (host.isEmpty() || !ok || number == 0 || number > 65535) {
        *error = QStringLiteral("--connect needs HOST[:PORT] with a port from 1 to 65535");
        return false;
    }
    request->host = host;
    request->port = quint16(number);
    return true;
}

Deployment inspectServer(const QString& target, const cert::platform::TlsRequest& request,
                         cert::TrustScope trust, int expiringDays,
                         const QList<cert::platform::CrlPtr>& lists) {
    Deployment d;
    d.target = target;
    d.request = request;
    d.expiringDays = expiringDays;
    d.session = cert::platform::fetchServerChain(request);
    d.sentCount = int(d.session.chain.size());
    // Writing the chain as PEM text lets inspectBytes treat it like the contents of a file.
    // sentCount is taken from the session, so it still counts repeated certificates.
    QByteArray pem;
    for (const QByteArray& der : std::as_const(d.session.chain))
        pem += cert::platform::certificatePemText(der).toLatin1();
    d.report = inspectBytes(target, pem, trust, lists);
    // The report is built even when the connection failed, so there is a bundle to carry the
    // message, which replaces any error already in the report. No host check or findings are added
    // in that case.
    if (d.session.failure != TlsFailure::None) {
        d.report.error = d.session.message;
        d.report.readFailed = true;
        d.report.bundle->errorText = d.session.message;
    } else {
        // Must precede addFindings, which turns an uncovered name into a finding. Both pick the
        // leaf with pickSummaryCertificate, so they judge the same certificate.
        d.report.hostCheck =
            checkHost(*d.report.bundle, cert::pickSummaryCertificate(*d.report.bundle),
                      request.serverName.isEmpty() ? request.host : request.serverName);
        addFindings(d);
    }
    d.report.connection = connectionReport(d);
    return d;
}

// A failed connection settles the status alone. Otherwise the report's status is the base, and a
// revoked certificate or a finding raises it to at least kExitCheckFailed; qMax keeps a higher
// status from being lowered.
int deploymentExitStatus(const Deployment& d) {
    switch (d.session.failure) {
        case TlsFailure::None:
            break;
        case TlsFailure::Resolve:
        case TlsFailure::Refused:
        case TlsFailure::Unreachable:
        case TlsFailure::Timeout:
            return kExitUnreachable;
        case TlsFailure::StartTls:
        case TlsFailure::Handshake:
        case TlsFailure::NoCertificate:
            return kExitNoTls;
    }
    int status = d.report.exitStatus;
    for (const cert::RevocationInfo& revocation : d.report.side.revocation) {
        if (revocation.state == cert::platform::RevocationState::Revoked)
            status = qMax(status, int(kExitCheckFailed));
    }
    return d.findings.isEmpty() ? status : qMax(status, int(kExitCheckFailed));
}

void writeDeploymentText(std::FILE* out, const Deployment& d, bool withTree) {
    QString text;
    QTextStream s(&text);
    s << "Server: " << cli::terminalSafe(d.target);
    if (!d.session.address.isEmpty())
        s << " (" << cli::terminalSafe(d.session.address) << ')';
    s << '\n';
    if (d.session.failure != TlsFailure::None) {
        s << "Connection failed: " << cli::terminalSafe(d.session.message) << '\n';
    } else {
        s << "Protocol: " << d.session.protocol << ", cipher " << d.session.cipher;
        if (!d.session.group.isEmpty())
            s << ", key exchange " << d.session.group;
        s << '\n';
        s << "Sent: " << d.sentCount << " certificates, path " << indicesText(d.path) << '\n';
        // An unusable response has its detail printed in place of the update time and signature
        // result.
        if (d.ocsp) {
            s << "Stapled OCSP: " << ocspStateName(d.ocsp->state);
            if (d.ocsp->state == OcspState::Unusable)
                s << " (" << cli::terminalSafe(d.ocsp->detail) << ')';
            else
                s << ", this update " << timeText(d.ocsp->thisUpdate) << ", signature "
                  << (d.ocsp->signatureVerifies ? "verifies" : "does not verify");
            s << '\n';
        } else {
            s << "Stapled OCSP: none\n";
        }
        if (d.findings.isEmpty())
            s << "Findings: none\n";
        // Certificate names in the findings were escaped when the sentences were built. Escaping
        // again would write each backslash as \5C, turning \0A into \5C0A.
        for (const QString& finding : d.findings)
            s << "Finding: " << finding << '\n';
    }
    s << '\n';
    writeReportText(s, d.report, withTree);
    // Flushed before text is read, so nothing the stream may still hold is lost. The whole report
    // then goes out in one fwrite; if that fails, out keeps its error flag, which
    // finishStandardOutput tests for standard output.
    s.flush();
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out);
}

// Only d.report is passed on, so a value reaches the JSON connection member through the copy made
// by connectionReport; a new Deployment field has to be added there too.
void writeDeploymentJson(std::FILE* out, const Deployment& d, bool withTree) {
    JsonWriter json(out);
    writeReportJson(json, d.report, withTree);
}

}  // namespace inspect
