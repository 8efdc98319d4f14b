#pragma once

#include "cert/bundle.h"
#include "tools/file_report.h"

namespace inspect {

class JsonWriter;

// The report as one JSON object, streamed in the layout QJsonDocument's indented form has,
// without holding the document.
void writeReportJson(JsonWriter& out, const FileReport& report, bool withTree);

// Members a certificate and a request both have, written alike wherever they stand: the
// extensions as {critical, oid} objects, the alternative names as [kind, value] arrays.
void writeExtensions(JsonWriter& out, const cert::ExtensionList& extensions);
void writeAltNames(JsonWriter& out, const cert::AltNameList& names);

}  // namespace inspect
