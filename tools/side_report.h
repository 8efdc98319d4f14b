#pragma once

#include "cert/crl.h"
#include "cert/platform/crl_object.h"
#include "cert/request.h"
#include "cert/revocation.h"

#include <QDateTime>
#include <QList>
#include <QTextStream>

// What tessaly-inspect adds to the viewer's report of a file: its certificate requests and
// revocation lists, and the revocation of its certificates by those lists and the ones given.
namespace inspect {

class JsonWriter;
struct FileReport;

struct SideReport {
    QList<cert::RequestInfo> requests;
    QList<cert::CrlInfo> crls;
    int notShown = 0;
    bool revocationChecked = false;          // some list was offered
    QList<cert::RevocationInfo> revocation;  // per certificate, when checked
    bool isEmpty() const { return requests.isEmpty() && crls.isEmpty() && !revocationChecked; }
};

// The lists of a --crl file (PEM or DER, read under the file cap); an error text when it holds
// none.
QList<cert::platform::CrlPtr> readListFile(const QString& path, QString* error);

// Describes the side objects of the report's bundle and checks every certificate's revocation
// with the file's lists followed by the lists given.
void completeSideReport(FileReport& report, const QList<cert::platform::CrlPtr>& given,
                        const QDateTime& now);

// The members the side report adds (only those it has), for a stream that writes members in
// key order; each writer names its own keys.
void writeCrlsJson(JsonWriter& out, const SideReport& side);
void writeRequestsJson(JsonWriter& out, const SideReport& side);
void writeRevocationJson(JsonWriter& out, const SideReport& side);

void writeSideText(QTextStream& out, const SideReport& side);

}  // namespace inspect
