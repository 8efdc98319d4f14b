#pragma once

#include "tools/file_report.h"

#include <QString>
#include <QTextStream>

namespace inspect {

// The report for a terminal, streamed: a file of thousands of certificates is never held as
// one string.
void writeReportText(QTextStream& out, const FileReport& report, bool withTree);
QString reportText(const FileReport& report, bool withTree);

}  // namespace inspect
