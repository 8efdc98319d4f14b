#pragma once

#include "cert/bundle.h"

#include <QByteArray>
#include <QString>

// The bodies of the background tasks, as pure functions of their inputs: the viewer's worker
// threads and tessaly-inspect run exactly this code.
namespace cert {

// Largest file the load reads.
inline constexpr qint64 kMaxInputBytes = 16777216;

// The result of a load task.
struct LoadOutcome {
    BundlePtr bundle;
    // A PKCS#12 container admitted for import, with every length definite; wiped by holders.
    QByteArray containerBytes;
    SourceKind sourceKind = SourceKind::OtherBinary;
    SourceKind sniffedKind =
        SourceKind::OtherBinary;  // what the bytes were taken for, loaded or not
    QString errorText;
    QString title;
    bool corruptedPkcs12 = false;
    bool readFailed = false;
    bool showAsText = false;
    bool unsupportedAlgorithm = false;
    SideObjects sideObjects;  // requests and lists of a file that made no bundle
};

// What an import attempt ended in.
enum class ImportOutcome : qint32 {
    Imported = 0,
    PasswordRequired = 1,
    WrongPassword = 2,
    Failed = 3
};

QString importOutcomeName(ImportOutcome outcome);

// How much trust evaluation the load runs: the summary certificate only (as the viewer does
// while loading), or every certificate (tessaly-inspect's default).
enum class TrustScope { Summary, All };

// Read, sniff, route, assemble, close the PKCS#7 store, analyse. The caller wipes
// containerBytes of the outcome when done with it.
LoadOutcome runLoad(const QString& path, TrustScope trust = TrustScope::Summary);

// The same over bytes already in memory (fuzzing, tests). The bytes are not changed.
LoadOutcome runLoadOnBytes(const QByteArray& bytes, TrustScope trust = TrustScope::Summary);

// The same over a file's bytes the caller is done with: once certificates have been read from
// them (a PKCS#7 store opened, a DER or PEM bundle assembled) they are wiped and freed, which
// keeps a large file from being held twice while its certificates are decoded and analysed.
// A container's bytes, and bytes nothing was read from, stay as they were.
LoadOutcome runLoadOnFileBytes(QByteArray& bytes, TrustScope trust = TrustScope::Summary);

}  // namespace cert
