/*
 * Inspects many files at once and prints their reports in the order the walk finds them. runScan
 * pulls items from FolderWalker on the calling thread, submits each file to WorkerPool and queues
 * the futures; it prints from the front of that queue, so a slow file delays those behind it but
 * cannot change the order. Workers load, check and render a file into bytes. Output, progress,
 * counts and the final status stay with the calling thread and so need no lock. The pool must end
 * before the options and the expiry summary that its jobs refer to.
 */
#include "tools/folder_scan.h"

#include "tools/cli/terminal_text.h"
#include "tools/expiry_summary.h"
#include "tools/file_report.h"
#include "tools/json_report.h"
#include "tools/json_writer.h"
#include "tools/text_report.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTextStream>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace inspect {

namespace {

// Folders nested deeper are passed over: no real tree goes this deep, and the walk's memory
// stays bounded.
constexpr int kMaxDepth = 256;
// Reports in flight per worker: enough to keep every worker busy while the oldest is printed.
constexpr int kWindowPerThread = 4;
// Bounds the automatic choice only; a positive ScanOptions::threads is used as given.
constexpr int kMaxThreads = 8;
// Passed-over entries listed in the summary; the rest are counted.
constexpr int kMaxSkippedListed = 1000;
// The progress line appears after this long, and is redrawn at most this often.
constexpr qint64 kProgressDelayMs = 1000;
// Also the step in which printOldest waits for a report before it tries to redraw the line.
constexpr int kProgressPeriodMs = 250;

// A file called "-" inside a walked folder arrives as "folder/-", so it is not taken for standard
// input.
constexpr char kStandardInput[] = "-";

// Avoids a doubled slash: "/" and "etc" give "/etc", while "a" and "b" give "a/b".
QByteArray joined(const QByteArray& folder, const QByteArray& name) {
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The names in a folder, sorted; nullopt with errno set when it cannot be read.
std::optional<QList<QByteArray>> folderNames(const QByteArray& path) {
    DIR* dir = opendir(path.constData());
    if (!dir)
        return std::nullopt;
    QList<QByteArray> names;
    errno = 0;
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names << QByteArray(entry->d_name);
    }
    closedir(dir);
    // readdir returns names in whatever order the file system keeps them. Sorting by bytes makes
    // two scans of the same tree print alike.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

FolderWalker::FolderWalker(const QList<QByteArray>& paths, bool recursive)
    : roots_(paths), recursive_(recursive) {}

// Either opens the folder as the new top of the stack, or explains in item why not and sets
// *produced. While *produced stays false the caller simply goes round its loop again.
void FolderWalker::enter(const QByteArray& path, WalkItem* item, bool* produced) {
    struct stat info {};
    if (stat(path.constData(), &info) != 0)
        return;
    // Device and inode identify the folder itself, whichever path or link led to it. The inode
    // alone would not do, as numbers repeat across file systems.
    const std::pair<quint64, quint64> id{quint64(info.st_dev), quint64(info.st_ino)};
    const auto seen = entered_.constFind(id);
    if (seen != entered_.cend()) {
        // entered_ remembers the path of the first entry. With a/b/up linking to a, the stack
        // still holds a, so the reason is "a loop back to a". Once a has been finished and popped,
        // another link to it reads "already scanned as a".
        const bool ancestor = std::any_of(stack_.cbegin(), stack_.cend(),
                                          [&](const Frame& f) { return f.path == *seen; });
        *item = WalkItem{
            path,
            ancestor ? QStringLiteral("a loop back to %1").arg(cli::fileNameText(*seen))
                     : QStringLiteral("already scanned as %1").arg(cli::fileNameText(*seen)),
            true, false};
        *produced = true;
        return;
    }
    // The stack's size is the current depth, so with 256 folders open the next one is refused. It
    // is not recorded in entered_, and a shorter path may still enter it later.
    if (int(stack_.size()) >= kMaxDepth) {
        *item = WalkItem{path, QStringLiteral("nested too deep"), true, false};
        *produced = true;
        return;
    }
    std::optional<QList<QByteArray>> names = folderNames(path);
    // The one kind of skipped item with failed set, which makes runScan raise the status to at
    // least 1.
    if (!names) {
        *item = WalkItem{path, QStringLiteral("cannot read the folder: %1").arg(errnoText(errno)),
                         true, true};
        *produced = true;
        return;
    }
    // Recorded on entering rather than on leaving, so that a link back to this folder is caught
    // while the walk is still below it.
    entered_.insert(id, path);
    stack_.push_back(Frame{path, std::move(*names), 0});
}

// A depth-first walk kept in stack_ instead of in recursive calls, so that each call resumes where
// the last one stopped. A subfolder's contents come at the subfolder's own place in the name
// order. The result is false only when the stack is empty and the roots are used up.
bool FolderWalker::next(WalkItem* item) {
    for (;;) {
        bool produced = false;
        if (stack_.empty()) {
            if (nextRoot_ >= roots_.size())
                return false;
            const QByteArray root = roots_.at(nextRoot_++);
            struct stat info {};
            // Without recursive, and for "-", a root is handed out as a file without being looked
            // at. So is a path that stat cannot reach, whose error then shows in its report.
            if (recursive_ && root != kStandardInput && stat(root.constData(), &info) == 0 &&
                S_ISDIR(info.st_mode)) {
                enter(root, item, &produced);
                if (produced)
                    return true;
                continue;
            }
            *item = WalkItem{root, {}, false, false};
            return true;
        }
        Frame& frame = stack_.back();
        // The parent's next was advanced before this folder was entered, so the walk goes on with
        // the entry after it.
        if (frame.next >= frame.names.size()) {
            stack_.pop_back();
            continue;
        }
        // The path is a value of its own and next is advanced now, because enter may push onto
        // stack_, which can move the frames and leave this reference dangling. Do not use frame
        // after that call.
        const QByteArray path = joined(frame.path, frame.names.at(frame.next++));
        const QByteArray& encoded = path;
        struct stat link {};
        struct stat target {};
        // lstat looks at the entry itself and stat follows links. An entry that fails the first
        // has gone since the folder was listed; one that fails only the second is a link whose
        // target cannot be reached.
        if (lstat(encoded.constData(), &link) != 0) {
            *item =
                WalkItem{path, QStringLiteral("vanished: %1").arg(errnoText(errno)), true, false};
            return true;
        }
        if (stat(encoded.constData(), &target) != 0) {
            *item = WalkItem{path, QStringLiteral("a link to nothing"), true, false};
            return true;
        }
        if (S_ISDIR(target.st_mode)) {
            enter(path, item, &produced);
            if (produced)
                return true;
            continue;
        }
        // Pipes, sockets and devices stop here. Opening a pipe that has no writer, for one, would
        // block a worker.
        if (!S_ISREG(target.st_mode)) {
            *item = WalkItem{path, QStringLiteral("not a regular file"), true, false};
            return true;
        }
        *item = WalkItem{path, {}, true, false};
        return true;
    }
}

namespace {

// One file's finished output, made on a worker.
struct Rendered {
    QByteArray bytes;
    QList<ExpiringCertificate> expiring;
    int status = kExitContent;
};

// Runs on a worker thread, with a report of its own and shared options and expiry that it only
// reads. The checks that raise exitStatus come before the rendering, so the renderer is given the
// raised value.
Rendered inspectAndRender(const WalkItem& item, const ScanOptions& options,
                          const ExpirySummary* expiry) {
    FileReport report =
        item.path == kStandardInput
            ? inspectStandardInput(options.trust, options.password, options.lists)
            : inspectNativeFile(item.path, options.trust, options.password, options.lists);
    if (options.checkHost) {
        // An index outside the certificate list makes checkHost answer Unreadable, which is not
        // covered, so a file without certificates fails this check with status 4.
        report.hostCheck = checkHost(*report.bundle, cert::pickSummaryCertificate(*report.bundle),
                                     *options.checkHost);
        if (!report.hostCheck->covered())
            report.exitStatus = qMax(report.exitStatus, int(kExitCheckFailed));
    }
    for (const cert::RevocationInfo& revocation : std::as_const(report.side.revocation)) {
        if (revocation.state == cert::platform::RevocationState::Revoked)
            report.exitStatus = qMax(report.exitStatus, int(kExitCheckFailed));
    }
    Rendered out;
    if (expiry) {
        // The hits travel back in Rendered, and runScan adds them on its own thread in print
        // order.
        out.expiring = expiry->expiringIn(report.path, *report.bundle);
        if (!out.expiring.isEmpty())
            report.exitStatus = qMax(report.exitStatus, int(kExitCheckFailed));
    }
    if (options.json) {
        // One object a line, for tools that read a scan line by line.
        JsonWriter json(nullptr, options.recursive ? JsonWriter::Layout::Compact
                                                   : JsonWriter::Layout::Indented);
        writeReportJson(json, report, options.tree);
        // Without a stream the writer gathers its text for this call, as only the calling thread
        // may write to the scan's output.
        out.bytes = json.takeBuffer();
        if (options.recursive)
            out.bytes += '\n';
    } else {
        out.bytes = reportText(report, options.tree).toUtf8();
    }
    // Only this copy is eased below. A text file found in a folder goes from 1 to 0, while the
    // same file named by the user stays at 1; statuses 3 and 4 are kept either way.
    out.status = report.exitStatus;
    // Junk in a folder is expected; a monitoring job cares about what could not be read.
    if (item.fromFolder && out.status == kExitNoContent && !report.readFailed)
        out.status = kExitContent;
    wipeSecrets(report);
    return out;
}

// A fixed set of workers taking jobs in order.
class WorkerPool {
public:
    explicit WorkerPool(int threads) {
        for (int i = 0; i < threads; ++i)
            workers_.emplace_back([this] { work(); });
    }
    // Jobs still queued are run before the threads end, because work() returns only on an empty
    // queue. Every future handed out therefore gets its result.
    ~WorkerPool() {
        {
            // The flag is set under the mutex. Otherwise a worker that has just tested it but is
            // not yet asleep could miss the notification, and join would wait forever.
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& worker : workers_)
            worker.join();
    }
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // The future is taken before the task moves into the queue, where a worker may run it at once.
    // An exception thrown by the job is kept in the future and comes out of get() in printOldest.
    std::future<Rendered> submit(std::function<Rendered()> job) {
        std::packaged_task<Rendered()> task(std::move(job));
        std::future<Rendered> result = task.get_future();
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(task));
        }
        wake_.notify_one();
        return result;
    }

private:
    void work() {
        for (;;) {
            std::packaged_task<Rendered()> task;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                if (jobs_.empty())
                    return;
                task = std::move(jobs_.front());
                jobs_.pop_front();
            }
            // Runs with the mutex released; holding it would let only one file be inspected at a
            // time.
            task();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::packaged_task<Rendered()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

// A single line redrawn in place: a carriage return, then the terminal sequence that erases to the
// end of the line. Clear it before writing a report, or the two could share a line on the
// terminal. A null stream turns it off: shown_ then never becomes true, so clear() needs no test
// of its own.
class Progress {
public:
    explicit Progress(std::FILE* stream) : stream_(stream) { clock_.start(); }
    ~Progress() { clear(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void update(qint64 done) {
        // Drawn at 1000 ms, the line ignores a call at 1100 and is redrawn by one at 1300. clear()
        // resets shown_, so the next update after it draws without waiting out the period.
        if (!stream_ || clock_.elapsed() < kProgressDelayMs ||
            (shown_ && clock_.elapsed() - lastDrawn_ < kProgressPeriodMs))
            return;
        std::fprintf(stream_, "\r\033[Ktessaly-inspect: %lld files scanned", qlonglong(done));
        std::fflush(stream_);
        shown_ = true;
        lastDrawn_ = clock_.elapsed();
    }
    void clear() {
        if (shown_) {
            std::fputs("\r\033[K", stream_);
            std::fflush(stream_);
            shown_ = false;
        }
    }

private:
    std::FILE* stream_;
    QElapsedTimer clock_;
    qint64 lastDrawn_ = 0;
    bool shown_ = false;
};

void writeBytes(std::FILE* out, const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out);
}

}  // namespace

int runScan(const QList<QByteArray>& paths, const ScanOptions& options, std::FILE* out,
            std::FILE* progressStream) {
    // hardware_concurrency may return 0 when the number is unknown, which the clamp turns into 1;
    // a machine with 16 gets 8.
    const int threads = options.threads > 0
                            ? options.threads
                            : std::clamp(int(std::thread::hardware_concurrency()), 1, kMaxThreads);
    std::optional<ExpirySummary> expiry;
    if (options.expiringDays)
        expiry.emplace(*options.expiringDays, QDateTime::currentDateTimeUtc());
    const ExpirySummary* expiryPointer = expiry ? &*expiry : nullptr;

    int status = kExitContent;
    qint64 files = 0;
    qint64 skippedCount = 0;
    QJsonArray skipped;
    QByteArray skippedText;
    Progress progress(options.progress ? progressStream : nullptr);
    FolderWalker walker(paths, options.recursive);
    {
        // The block around the pool joins the workers before the summary is written.
        WorkerPool pool(threads);
        std::deque<std::future<Rendered>> window;
        const auto printOldest = [&] {
            std::future<Rendered>& oldest = window.front();
            // Waits in short steps so that the progress line keeps moving while the oldest report
            // is unfinished.
            while (oldest.wait_for(std::chrono::milliseconds(kProgressPeriodMs)) !=
                   std::future_status::ready)
                progress.update(files);
            Rendered rendered = oldest.get();
            window.pop_front();
            progress.clear();
            if (!options.json && files > 0)
                writeBytes(out, "\n");
            writeBytes(out, rendered.bytes);
            ++files;
            progress.update(files);
            // The highest status wins: files ending with 1, 3 and 0 give 3.
            status = qMax(status, rendered.status);
            if (expiry)
                expiry->add(rendered.expiring);
        };
        WalkItem item;
        while (walker.next(&item)) {
            if (!item.skipReason.isEmpty()) {
                ++skippedCount;
                if (item.failed)
                    status = qMax(status, int(kExitNoContent));
                // The list stops growing at the cap while skippedCount goes on. With 1200 entries
                // passed over, 1000 are listed and the text summary adds "not listed: 200".
                if (skipped.size() < kMaxSkippedListed)
                    skipped.append(
                        QJsonObject{{QStringLiteral("path"), cli::fileNameText(item.path)},
                                    {QStringLiteral("reason"), item.skipReason}});
                if (!options.json && skippedCount <= kMaxSkippedListed)
                    skippedText += ("Passed over: " + cli::terminalFileName(item.path) + ": " +
                                    cli::terminalSafe(item.skipReason) + '\n')
                                       .toUtf8();
                continue;
            }
            // A full window halts the walk until a report has been printed. With 8 threads at most
            // 32 reports are waiting, however large the tree.
            if (int(window.size()) >= threads * kWindowPerThread)
                printOldest();
            // item is captured by value because the next step of the walk overwrites it; options
            // and the expiry summary outlive the pool.
            window.push_back(pool.submit([item, &options, expiryPointer] {
                return inspectAndRender(item, options, expiryPointer);
            }));
        }
        while (!window.empty())
            printOldest();
    }
    progress.clear();

    if (options.recursive || expiry) {
        if (options.json) {
            QJsonObject summary{{QStringLiteral("files"), double(files)},
                                {QStringLiteral("skipped"), skipped},
                                {QStringLiteral("skippedCount"), double(skippedCount)}};
            // The key is written in either case; null says that no expiry check was asked for.
            summary.insert(QStringLiteral("expiring"),
                           expiry ? QJsonValue(expiry->json(files)) : QJsonValue());
            writeBytes(out, QJsonDocument(QJsonObject{{QStringLiteral("scanSummary"), summary}})
                                .toJson(options.recursive ? QJsonDocument::Compact
                                                          : QJsonDocument::Indented));
            // Compact JSON comes without a line end, while the indented form already has one.
            if (options.recursive)
                writeBytes(out, "\n");
        } else {
            QString text;
            QTextStream summary(&text);
            summary << "\nScan: " << files << " files, " << skippedCount << " passed over\n";
            // The stream holds text back until it is flushed, so this has to come before text is
            // read. The expiry part below empties text and fills it again through the same stream.
            summary.flush();
            writeBytes(out, text.toUtf8());
            writeBytes(out, skippedText);
            if (skippedCount > kMaxSkippedListed)
                writeBytes(out, QByteArray("Passed over, not listed: ") +
                                    QByteArray::number(skippedCount - kMaxSkippedListed) + '\n');
            if (expiry) {
                text.clear();
                expiry->writeText(summary);
                summary.flush();
                writeBytes(out, text.toUtf8());
            }
        }
    }
    std::fflush(out);
    return status;
}

}  // namespace inspect
