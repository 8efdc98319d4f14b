/*
 * Collects certificates that have expired or will within a number of days, and writes them as text
 * or JSON. expiringIn selects from one bundle without changing the summary, add stores the
 * selection, and both writers go through sorted, so the order of the add calls does not show. The
 * clock is read by the caller once, and the same moment serves the window and the expired marks.
 */
#include "tools/expiry_summary.h"

#include "tools/cli/terminal_text.h"

#include <QJsonArray>

#include <algorithm>

namespace inspect {

// limit_ is computed from now_, which works because the class declares now_ first; members are
// initialized in declaration order.
ExpirySummary::ExpirySummary(int days, const QDateTime& now)
    : days_(days), now_(now.toUTC()), limit_(now_.addDays(days)) {}

QList<ExpiringCertificate> ExpirySummary::expiringIn(const QString& file,
                                                     const cert::CertBundle& bundle) const {
    QList<ExpiringCertificate> out;
    for (const cert::CertEntry& c : bundle.certificates) {
        // The limit is exclusive, and nothing bounds the past, so expired certificates are
        // included. An invalid end date is skipped.
        if (c.notAfter.isValid() && c.notAfter < limit_)
            out.append({file, c.index, c.subject, c.notAfter});
    }
    return out;
}

void ExpirySummary::add(const QList<ExpiringCertificate>& found) {
    found_ += found;
}

QList<ExpiringCertificate> ExpirySummary::sorted() const {
    // Sorts a copy, so found_ keeps the order of arrival and the writers can stay const.
    QList<ExpiringCertificate> out = found_;
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        if (a.notAfter != b.notAfter)
            return a.notAfter < b.notAfter;
        if (a.file != b.file)
            return a.file < b.file;
        return a.index < b.index;
    });
    return out;
}

void ExpirySummary::writeText(QTextStream& out) const {
    out << "Expiring within " << days_ << " days: " << found_.size() << '\n';
    for (const ExpiringCertificate& e : sorted()) {
        const qint64 seconds = now_.secsTo(e.notAfter);
        // Whole days, rounded down: 36 hours left are 129600 seconds and print "in 1 days", while
        // 20 hours print "in 0 days".
        const QString when = seconds < 0 ? QStringLiteral("expired")
                                         : QStringLiteral("in %1 days").arg(seconds / 86400);
        out << "  " << e.notAfter.toUTC().toString(Qt::ISODate) << " (" << when << ")  "
            << cli::terminalSafe(e.file) << " [" << e.index << "]  " << cli::terminalSafe(e.subject)
            << '\n';
    }
}

QJsonObject ExpirySummary::json(qint64 files) const {
    QJsonArray list;
    for (const ExpiringCertificate& e : sorted()) {
        list.append(
            QJsonObject{{QStringLiteral("expired"), e.notAfter < now_},
                        {QStringLiteral("file"), e.file},
                        {QStringLiteral("index"), e.index},
                        {QStringLiteral("notAfter"), e.notAfter.toUTC().toString(Qt::ISODate)},
                        {QStringLiteral("subject"), e.subject}});
    }
    return QJsonObject{{QStringLiteral("days"), days_},
                       {QStringLiteral("certificates"), list},
                       {QStringLiteral("files"), double(files)}};
}

}  // namespace inspect
