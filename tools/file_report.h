#pragma once

#include "cert/bundle.h"
#include "cert/load_pipeline.h"
#include "cert/pkcs12_inspection.h"
#include "tools/host_check.h"
#include "tools/side_report.h"

#include <QJsonObject>
#include <QString>
#include <QTextStream>

#include <optional>

// What tessaly-inspect learns about one file: the load the viewer's worker runs, the import of
// an admitted PKCS#12 container as the viewer attempts it, and the exit status it implies.
namespace inspect {

enum ExitStatus {
    kExitContent = 0,
    kExitNoContent = 1,
    kExitUsage = 2,
    kExitPassword = 3,
    kExitCheckFailed = 4,  // a check asked for failed: a name not covered, say
};

struct FileReport {
    QString path;
    cert::SourceKind sourceKind = cert::SourceKind::OtherBinary;
    QString error;  // why the file yielded nothing; empty otherwise
    bool showAsText = false;
    bool readFailed = false;
    cert::BundlePtr bundle;  // never null: a placeholder stands for a failed load
    std::optional<cert::Pkcs12Inspection> pkcs12;
    std::optional<cert::ImportOutcome> importOutcome;
    int exitStatus = kExitNoContent;
    std::optional<HostCheck> hostCheck;  // with --check-host
    SideReport side;                     // requests, lists and revocation
};

// Loads the file and, for an admitted container, makes the viewer's automatic attempt with the
// empty password, then the given password when the container asks for one. The password is
// only read. The bytes come from readPath when given (standard input, say); the report names
// path. The file's revocation lists and the lists given decide its certificates' revocation.
FileReport inspectFile(const QString& path, cert::TrustScope trust,
                       const std::optional<QString>& password, const QString& readPath = {},
                       const QList<cert::platform::CrlPtr>& lists = {});

class JsonWriter;

// The report as one JSON object. reportJson builds it as a QJsonObject; writeReportJson
// streams the same bytes that object's indented form has, without building it.
QJsonObject reportJson(const FileReport& report, bool withTree);
void writeReportJson(JsonWriter& out, const FileReport& report, bool withTree);
QString reportText(const FileReport& report, bool withTree);
// The same text, streamed: a file of thousands of certificates is never held as one string.
void writeReportText(QTextStream& out, const FileReport& report, bool withTree);

// Wipes the key bytes and closes the stores (with the keys they hold) of the report's bundle,
// leaving the rest to be freed or not.
void wipeSecrets(FileReport& report);

}  // namespace inspect
