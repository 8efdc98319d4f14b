// A host that previews file after file in one process, the way a user arrows through a folder:
// each viewer is destroyed after a random short time, often while its load still runs, with or
// without a control bar, optionally unloading and reloading the module every so many previews.
// It links only the host contract and loads the module at run time, as a host does.
//
// Every report-every previews it prints resident memory, threads and bar items; at the end, the
// time from load start to LoadState 1 and the anomalies seen: commands from a viewer that is
// gone or off the GUI thread, a file whose result differs from its first one (a stale page),
// and items the viewers left in the host's bar.
//
// Usage: bench_soak [--previews N] [--no-bar] [--reload-every K] [--max-life-ms M]
//                   [--seed S] [--report-every R] [--folder DIR] [--module PATH]
//                   [--malloc-info FILE] [--gui-cpu]
// --malloc-info writes the allocator's own account (glibc's malloc_info, every arena) to FILE
// once the run has settled, to tell memory held by the allocator from memory in use.
// --gui-cpu keeps each viewer until its load has ended and prints the GUI thread's own cpu time
// from the load's start to LoadState 1 (the first preview's apart: the first load of a process
// pays for what is made once), and that of taking the factory.

#include "sdk/viewer_base.h"
#include "sdk/viewer_plugin_interface.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPluginLoader>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSequentialIterable>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace {

struct Options {
    int previews = 4000;
    bool bar = true;
    int reloadEvery = 0;
    int maxLifeMs = 40;
    quint32 seed = 1;
    int reportEvery = 100;
    QString folder;
    QString module;
    QString mallocInfo;
    bool guiCpu = false;
};

qint64 residentKb() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().simplified().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

// CPU time of the calling thread, which waits and sleeps do not add to.
qint64 threadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Page faults of the calling thread: first touches of code and heap cost cpu time that no
// instruction count shows.
long threadMinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

int threadCount() {
    return int(QDir(QStringLiteral("/proc/self/task"))
                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                   .size());
}

bool moduleMapped(const QString& path) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    const QByteArray target = QFileInfo(path).canonicalFilePath().toLocal8Bit();
    return maps.readAll().contains(' ' + target + '\n');
}

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[at];
}

// The SHA-256 entry of a FileInfo list, read the way a host reads it: without the list's type.
QString sha256Of(const QVariant& data) {
    if (!data.canConvert<QVariantList>())
        return {};
    const QSequentialIterable pairs = data.value<QSequentialIterable>();
    for (const QVariant& pair : pairs) {
        const QVariantPair entry = pair.value<QVariantPair>();
        if (entry.first.toString() == QLatin1String("SHA-256"))
            return entry.second.toString();
    }
    return {};
}

// What one preview ended with: the first LoadState or SwitchViewer, and the summary's hash.
struct Outcome {
    QString terminal;
    QString sha256;
};

class SoakHost : public QObject {
    Q_OBJECT

public:
    explicit SoakHost(const Options& options) : options_(options), random_(options.seed) {
        auto* layout = new QVBoxLayout(&window_);
        page_ = new QWidget(&window_);
        pageLayout_ = new QVBoxLayout(page_);
        pageLayout_->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(page_, 1);
        if (options_.bar) {
            barWidget_ = new QWidget(&window_);
            bar_ = new QHBoxLayout(barWidget_);
            layout->addWidget(barWidget_);
        }
        window_.resize(900, 640);
        window_.show();
    }

    bool loadModule() {
        loader_ = std::make_unique<QPluginLoader>(options_.module);
        // A host that unloads must say so; Qt keeps plugins loaded for good otherwise.
        loader_->setLoadHints(QLibrary::LoadHints());
        const qint64 cpuBefore = threadCpuNs();
        factory_ = qobject_cast<ViewerPluginInterface*>(loader_->instance());
        if (factoryCpuMs_ < 0)
            factoryCpuMs_ = double(threadCpuNs() - cpuBefore) / 1e6;
        if (!factory_)
            std::fprintf(stderr, "cannot load %s: %s\n", qPrintable(options_.module),
                         qPrintable(loader_->errorString()));
        return factory_ != nullptr;
    }

    int run(const QStringList& files) {
        if (!loadModule())
            return 1;
        // The host's window is painted before any preview, as a host's window is; its first
        // paint is no part of the first load.
        spin(50);
        const int baseThreads = threadCount();
        outcomes_.assign(size_t(files.size()), std::nullopt);
        std::printf("previews %d, files %lld, bar %s, reload every %d, life 0-%d ms, seed %u\n",
                    options_.previews, qlonglong(files.size()), options_.bar ? "yes" : "no",
                    options_.reloadEvery, options_.maxLifeMs, options_.seed);
        std::printf("%8s %10s %8s %10s %12s %12s\n", "previews", "rss_kb", "threads", "bar_items",
                    "median_ms", "reached");
        qint64 rssAtFirstReport = -1;
        std::vector<double> blockTimes;
        int blockReached = 0;
        for (int i = 1; i <= options_.previews; ++i) {
            const int file = int(random_.bounded(quint32(files.size())));
            const std::optional<double> ms = preview(files.at(file), file);
            if (ms) {
                times_.push_back(*ms);
                blockTimes.push_back(*ms);
                ++blockReached;
            }
            if (options_.reportEvery > 0 && i % options_.reportEvery == 0) {
                const qint64 rss = residentKb();
                if (rssAtFirstReport < 0)
                    rssAtFirstReport = rss;
                std::printf("%8d %10lld %8d %10d %12.2f %12d\n", i, rss, threadCount(), barItems(),
                            percentile(blockTimes, 0.5), blockReached);
                std::fflush(stdout);
                blockTimes.clear();
                blockReached = 0;
            }
            if (options_.reloadEvery > 0 && i % options_.reloadEvery == 0 &&
                i < options_.previews && !reload())
                return 1;
        }
        const qint64 rssEnd = residentKb();
        if (options_.guiCpu && !guiCpuMs_.empty()) {
            const std::vector<double> rest(guiCpuMs_.begin() + 1, guiCpuMs_.end());
            std::printf(
                "GUI thread cpu (ms): taking the factory %.2f; load start to LoadState 1: "
                "first %.2f, median of the other %lld %.2f\n",
                factoryCpuMs_, guiCpuMs_.front(), qlonglong(rest.size()), percentile(rest, 0.5));
            const std::vector<double> restFaults(guiFaults_.begin() + 1, guiFaults_.end());
            std::printf(
                "GUI thread minor page faults, load start to LoadState 1: first %.0f, "
                "median of the others %.0f\n",
                guiFaults_.front(), percentile(restFaults, 0.5));
        }

        // Workers of destroyed viewers run on to their end; let them finish before the last
        // figure, without waiting for ever.
        QElapsedTimer settle;
        settle.start();
        while (threadCount() > baseThreads && settle.elapsed() < 60000)
            spin(10);
        spin(50);
        const qint64 rssSettled = residentKb();

        std::printf("\nLoadState 1 reached in %lld of %d previews\n", qlonglong(times_.size()),
                    options_.previews);
        std::printf("time to LoadState 1 (ms): min %.2f, median %.2f, p99 %.2f, max %.2f\n",
                    times_.empty() ? 0.0 : *std::min_element(times_.begin(), times_.end()),
                    percentile(times_, 0.5), percentile(times_, 0.99),
                    times_.empty() ? 0.0 : *std::max_element(times_.begin(), times_.end()));
        const size_t tenth = times_.size() / 10;
        if (tenth > 0) {
            const std::vector<double> first(times_.begin(), times_.begin() + qsizetype(tenth));
            const std::vector<double> last(times_.end() - qsizetype(tenth), times_.end());
            std::printf("median of the first tenth %.2f ms, of the last tenth %.2f ms\n",
                        percentile(first, 0.5), percentile(last, 0.5));
        }
        std::printf(
            "resident memory (KB): after %d previews %lld, at the end %lld (%+lld), "
            "settled %lld (%+lld)\n",
            options_.reportEvery, rssAtFirstReport, rssEnd, rssEnd - rssAtFirstReport, rssSettled,
            rssSettled - rssAtFirstReport);
        std::printf("threads: at start %d, settled %d\n", baseThreads, threadCount());
#if defined(__GLIBC__)
        if (!options_.mallocInfo.isEmpty()) {
            if (FILE* out = std::fopen(QFile::encodeName(options_.mallocInfo).constData(), "w")) {
                malloc_info(0, out);
                std::fclose(out);
            }
        }
#endif
        std::printf("reloads %d, module still mapped right after unload %d\n", reloads_,
                    mappedAfterUnload_);
        std::printf(
            "anomalies: late commands %d, off-thread commands %d, stale pages %d, "
            "bar items left %d\n",
            lateCommands_, offThreadCommands_, stalePages_, barItems());
        return 0;
    }

public slots:
    void onCommand(int type, const QVariant& data) {
        if (QThread::currentThread() != thread())
            ++offThreadCommands_;
        if (sender() != current_.data() || destroying_) {
            ++lateCommands_;
            return;
        }
        switch (type) {
            case 0:  // LoadState
                if (data.toInt() == 1 && !loadedNs_) {
                    loadedNs_ = zorvane::steadyClockNs();
                    loadedCpuNs_ = threadCpuNs();
                    loadedFaults_ = threadMinorFaults();
                }
                if (outcome_.terminal.isEmpty())
                    outcome_.terminal = QStringLiteral("LoadState %1").arg(data.toInt());
                break;
            case 3:  // FileInfo
                outcome_.sha256 = sha256Of(data);
                break;
            case 11:  // SwitchViewer
                if (outcome_.terminal.isEmpty())
                    outcome_.terminal = QStringLiteral("SwitchViewer ") + data.toString();
                break;
            default:
                break;
        }
    }

private:
    static void spin(int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
    }

    int barItems() const {
        return bar_ ? bar_->count() : 0;
    }

    // One viewer on one file, destroyed after a random short time. Returns the time from load
    // start to LoadState 1 when it came within the viewer's life.
    // Out of line, so a profiler can collect one preview alone (--toggle-collect).
    [[gnu::noinline]] std::optional<double> preview(const QString& path, int file) {
        zorvane::ViewerOptions options;
        options.filePath = path;
        options.pluginName = QStringLiteral("Tessaly");
        options.fileSuffix = QFileInfo(path).suffix();
        options.fileSize = QFileInfo(path).size();
        zorvane::ViewerOptionsHandle handle = &options;

        outcome_ = {};
        loadedNs_ = 0;
        loadedCpuNs_ = 0;
        zorvane::ViewerBase* viewer = factory_->createViewer(page_);
        current_ = viewer;
        // Direct, so a command sent off the GUI thread is seen on the thread that sent it.
        connect(viewer, SIGNAL(sigCommand(int, QVariant)), this, SLOT(onCommand(int, QVariant)),
                Qt::DirectConnection);
        pageLayout_->addWidget(viewer, 1);
        zorvane::ViewerBasePrivate* shared = viewer->basePrivate();
        shared->optionsHandle = &handle;
        shared->loadStartNs = zorvane::steadyClockNs();
        const qint64 startNs = shared->loadStartNs;
        const qint64 startCpuNs = threadCpuNs();
        const long startFaults = threadMinorFaults();
        viewer->initViewer(shared->rootLayout, bar_);
        viewer->show();

        if (options_.guiCpu) {
            QElapsedTimer life;
            life.start();
            while (outcome_.terminal.isEmpty() && life.elapsed() < 10000)
                spin(1);
            if (loadedCpuNs_) {
                guiCpuMs_.push_back(double(loadedCpuNs_ - startCpuNs) / 1e6);
                guiFaults_.push_back(double(loadedFaults_ - startFaults));
            }
        } else {
            spin(int(random_.bounded(quint32(options_.maxLifeMs + 1))));
        }

        // Commands sent while the viewer is being torn down count as late.
        destroying_ = true;
        delete viewer;
        destroying_ = false;
        current_ = nullptr;

        if (!outcome_.terminal.isEmpty()) {
            std::optional<Outcome>& first = outcomes_[size_t(file)];
            if (!first)
                first = outcome_;
            else if (first->terminal != outcome_.terminal ||
                     (!first->sha256.isEmpty() && !outcome_.sha256.isEmpty() &&
                      first->sha256 != outcome_.sha256))
                ++stalePages_;
            else if (first->sha256.isEmpty())
                first->sha256 = outcome_.sha256;
        }
        if (!loadedNs_)
            return std::nullopt;
        return double(loadedNs_ - startNs) / 1e6;
    }

    bool reload() {
        factory_ = nullptr;
        if (!loader_->unload())
            std::fprintf(stderr, "unload failed: %s\n", qPrintable(loader_->errorString()));
        ++reloads_;
        // Workers still running keep the module mapped until they end; that is allowed.
        mappedAfterUnload_ += moduleMapped(options_.module) ? 1 : 0;
        loader_.reset();
        // Paint the bar with whatever the unloaded module left in it.
        window_.repaint();
        return loadModule();
    }

    const Options options_;
    QRandomGenerator random_;
    QWidget window_;
    QWidget* page_ = nullptr;
    QVBoxLayout* pageLayout_ = nullptr;
    QWidget* barWidget_ = nullptr;
    QHBoxLayout* bar_ = nullptr;
    std::unique_ptr<QPluginLoader> loader_;
    ViewerPluginInterface* factory_ = nullptr;

    QPointer<zorvane::ViewerBase> current_;
    bool destroying_ = false;
    Outcome outcome_;
    qint64 loadedNs_ = 0;
    qint64 loadedCpuNs_ = 0;
    std::vector<double> guiCpuMs_;
    std::vector<double> guiFaults_;
    long loadedFaults_ = 0;
    double factoryCpuMs_ = -1;
    std::vector<std::optional<Outcome>> outcomes_;
    std::vector<double> times_;
    int lateCommands_ = 0;
    int offThreadCommands_ = 0;
    int stalePages_ = 0;
    int reloads_ = 0;
    int mappedAfterUnload_ = 0;
};

std::optional<Options> parseOptions(const QStringList& args) {
    Options o;
    const QString binDir = QCoreApplication::applicationDirPath();
    o.module = binDir + QStringLiteral("/libTessaly.so");
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args.at(i);
        const auto value = [&]() -> QString {
            return i + 1 < args.size() ? args.at(++i) : QString();
        };
        if (a == QLatin1String("--previews"))
            o.previews = value().toInt();
        else if (a == QLatin1String("--no-bar"))
            o.bar = false;
        else if (a == QLatin1String("--reload-every"))
            o.reloadEvery = value().toInt();
        else if (a == QLatin1String("--max-life-ms"))
            o.maxLifeMs = std::max(0, value().toInt());
        else if (a == QLatin1String("--seed"))
            o.seed = value().toUInt();
        else if (a == QLatin1String("--report-every"))
            o.reportEvery = value().toInt();
        else if (a == QLatin1String("--folder"))
            o.folder = value();
        else if (a == QLatin1String("--module"))
            o.module = value();
        else if (a == QLatin1String("--malloc-info"))
            o.mallocInfo = value();
        else if (a == QLatin1String("--gui-cpu"))
            o.guiCpu = true;
        else
            return std::nullopt;
    }
    if (o.previews <= 0)
        return std::nullopt;
    return o;
}

}  // namespace

QtMessageHandler defaultHandler = nullptr;

// The viewers' timing lines and the offscreen platform's warning for every shown viewer would
// bury the figures; everything else gets through.
void quietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtDebugMsg || message.contains(QLatin1String("propagateSizeHints")))
        return;
    if (defaultHandler)
        defaultHandler(type, context, message);
}

int main(int argc, char** argv) {
    defaultHandler = qInstallMessageHandler(quietHandler);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::optional<Options> options = parseOptions(app.arguments());
    if (!options) {
        std::fprintf(stderr,
                     "usage: bench_soak [--previews N] [--no-bar] [--reload-every K] "
                     "[--max-life-ms M] [--seed S] [--report-every R] [--folder DIR] "
                     "[--module PATH] [--malloc-info FILE] [--gui-cpu]\n");
        return 2;
    }

    // Without a folder, the generator beside this program makes one for this run.
    QTemporaryDir made;
    if (options->folder.isEmpty()) {
        options->folder = made.path();
        const QString generator = QCoreApplication::applicationDirPath() + "/soak_folder";
        if (QProcess::execute(generator, {options->folder}) != 0) {
            std::fprintf(stderr, "%s failed\n", qPrintable(generator));
            return 1;
        }
    }
    QStringList files;
    const QDir folder(options->folder);
    for (const QString& name : folder.entryList(QDir::Files, QDir::Name))
        files.append(folder.absoluteFilePath(name));
    if (files.isEmpty()) {
        std::fprintf(stderr, "no files in %s\n", qPrintable(options->folder));
        return 1;
    }

    SoakHost host(*options);
    return host.run(files);
}

#include "bench_soak.moc"
