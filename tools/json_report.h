#pragma once

#include "tools/file_report.h"

namespace inspect {

class JsonWriter;

// The report as one JSON object, streamed in the layout QJsonDocument's indented form has,
// without holding the document.
void writeReportJson(JsonWriter& out, const FileReport& report, bool withTree);

}  // namespace inspect
