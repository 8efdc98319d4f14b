#pragma once

#include "cert/load_pipeline.h"
#include "cert/platform/crl_object.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

// tessaly-inspect over many files: folders walked (--recursive), files inspected in parallel
// with a bounded number in flight, reports printed in walk order, and a closing summary.
namespace inspect {

// One step of a walk: a file to inspect, or something passed over and why.
struct WalkItem {
    QByteArray path;          // the name's own bytes
    QString skipReason;       // empty for a file to inspect
    bool fromFolder = false;  // found inside a folder rather than named by the user
    bool failed = false;      // a folder that could not be read
};

// Walks the paths given: a folder (with recursive) yields every regular file beneath it in
// name order, links to files included; a folder reached twice (through links, or a loop back
// to an ancestor) is entered once; special files and dangling links are passed over. Anything
// else given is a file, as given.
class FolderWalker {
public:
    FolderWalker(const QList<QByteArray>& paths, bool recursive);
    [[nodiscard]] bool next(WalkItem* item);

private:
    struct Frame {
        QByteArray path;
        QList<QByteArray> names;
        qsizetype next = 0;
    };
    void enter(const QByteArray& path, WalkItem* item, bool* produced);

    QList<QByteArray> roots_;
    qsizetype nextRoot_ = 0;
    bool recursive_;
    std::vector<Frame> stack_;
    QHash<std::pair<quint64, quint64>, QByteArray> entered_;  // device and inode of each folder
};

struct ScanOptions {
    cert::TrustScope trust = cert::TrustScope::All;
    std::optional<QString> password;
    QList<cert::platform::CrlPtr> lists;
    std::optional<QString> checkHost;
    std::optional<int> expiringDays;
    bool json = false;
    bool tree = false;
    bool recursive = false;
    bool progress = false;  // a progress line on the error stream once the scan takes a moment
    int threads = 0;        // 0: as many as the machine offers, at most eight
};

// Inspects every file of the walk and writes the reports, then the summary (with recursive or
// expiring). Returns the exit status.
int runScan(const QList<QByteArray>& paths, const ScanOptions& options, std::FILE* out,
            std::FILE* progress);

}  // namespace inspect
