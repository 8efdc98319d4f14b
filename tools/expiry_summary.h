#pragma once

#include "cert/bundle.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTextStream>

// tessaly-inspect --expiring DAYS: every certificate that expires within DAYS (or has expired),
// gathered over all files and listed at the end.
namespace inspect {

struct ExpiringCertificate {
    QString file;
    int index = -1;
    QString subject;
    QDateTime notAfter;
};

class ExpirySummary {
public:
    ExpirySummary(int days, const QDateTime& now);

    // The certificates of the bundle that expire before the window closes.
    QList<ExpiringCertificate> expiringIn(const QString& file,
                                          const cert::CertBundle& bundle) const;
    void add(const QList<ExpiringCertificate>& found);
    bool isEmpty() const { return found_.isEmpty(); }

    // Soonest first; then by file and index, so the list never depends on scheduling.
    void writeText(QTextStream& out) const;
    QJsonObject json(qint64 files) const;

private:
    QList<ExpiringCertificate> sorted() const;

    int days_;
    QDateTime now_;
    QDateTime limit_;
    QList<ExpiringCertificate> found_;
};

}  // namespace inspect
