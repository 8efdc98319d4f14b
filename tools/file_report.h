#pragma once

#include "cert/bundle.h"
#include "cert/load_pipeline.h"
#include "cert/pkcs12_inspection.h"
#include "tools/connection_report.h"
#include "tools/host_check.h"
#include "tools/side_report.h"

#include <QByteArray>
#include <QString>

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
    QString path;           // the name as given; bytes outside valid UTF-8 as \HH
    QByteArray nativePath;  // the name's own bytes
    cert::SourceKind sourceKind = cert::SourceKind::OtherBinary;
    QString error;  // why the file yielded nothing; empty otherwise
    bool showAsText = false;
    bool readFailed = false;
    cert::BundlePtr bundle;  // never null: a placeholder stands for a failed load
    std::optional<cert::Pkcs12Inspection> pkcs12;
    std::optional<cert::ImportOutcome> importOutcome;
    int exitStatus = kExitNoContent;
    std::optional<HostCheck> hostCheck;          // with --check-host
    SideReport side;                             // requests, lists and revocation
    std::optional<ConnectionReport> connection;  // with --connect: the server and its findings
};

// Loads the file and, for an admitted container, makes the viewer's automatic attempt with the
// empty password, then the given password when the container asks for one. The password is
// only read. The bytes come from readPath when given; the report names path. The file's
// revocation lists and the lists given decide its certificates' revocation.
FileReport inspectFile(const QString& path, cert::TrustScope trust,
                       const std::optional<QString>& password, const QString& readPath = {},
                       const QList<cert::platform::CrlPtr>& lists = {});
// The same for a file named by its own bytes, as the command line gives it.
FileReport inspectNativeFile(const QByteArray& nativePath, cert::TrustScope trust,
                             const std::optional<QString>& password,
                             const QList<cert::platform::CrlPtr>& lists = {});
// The same for standard input, read from where it stands; the report names it "-".
FileReport inspectStandardInput(cert::TrustScope trust, const std::optional<QString>& password,
                                const QList<cert::platform::CrlPtr>& lists = {});

// The same for bytes fetched from elsewhere (a server's chain), named name.
FileReport inspectBytes(const QString& name, QByteArray bytes, cert::TrustScope trust,
                        const QList<cert::platform::CrlPtr>& lists = {});

// Wipes the key bytes and closes the stores (with the keys they hold) of the report's bundle,
// leaving the rest to be freed or not.
void wipeSecrets(FileReport& report);

}  // namespace inspect
