#pragma once

#include "tools/file_report.h"

#include <QJsonObject>

namespace testsupport {

// tessaly-inspect's JSON report built member by member as a QJsonObject: the reference the
// streamed report must equal, byte for byte, once QJsonDocument writes it.
QJsonObject referenceReportJson(const inspect::FileReport& report, bool withTree);

}  // namespace testsupport
