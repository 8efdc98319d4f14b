#include "plugin/viewer_settings.h"

#include "plugin/pinned_thread.h"
#include "sdk/viewer_base.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QUuid>

#include <memory>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kFileName = QStringLiteral("tessaly.ini");
const QString kFolderName = QStringLiteral("Tessaly");
const QString kGroup = QStringLiteral("General");
const QString kFormatKey = QStringLiteral("FingerprintFormat");

bool isKnownFormat(const QString& value) {
    return value == ViewerSettings::kHex || value == ViewerSettings::kColon;
}

// The real file is two lines. Anything larger is not one this program wrote, and reading it
// whole would hold the GUI thread; it counts as unreadable, like a damaged one.
constexpr qint64 kMaxFileBytes = 64 * 1024;

bool statPath(const QString& path, struct stat* info) {
    return ::stat(QFile::encodeName(path).constData(), info) == 0;
}

// A regular file of at most kMaxFileBytes, read into *bytes when bytes is given. Anything else
// (a FIFO, a device, a folder, a larger file) is refused without being read: opening a FIFO
// for reading would wait for a writer forever.
bool readSmallRegularFile(const QString& path, QByteArray* bytes) {
    struct stat info {};
    if (!statPath(path, &info) || !S_ISREG(info.st_mode) || info.st_size > kMaxFileBytes)
        return false;
    // Without blocking, and checked again on what was opened, in case the path changed.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxFileBytes)
        return false;
    if (!bytes)
        return true;
    *bytes = file.read(kMaxFileBytes + 1);
    return file.error() == QFileDevice::NoError && bytes->size() <= kMaxFileBytes;
}

// Something the settings class would block on or read whole before writing: a FIFO, socket or
// device, or a regular file over the bound. A folder or an unreadable file is left to fail.
bool mustBeReplaced(const QString& path) {
    struct stat info {};
    if (!statPath(path, &info))
        return false;
    if (S_ISREG(info.st_mode))
        return info.st_size > kMaxFileBytes;
    return !S_ISDIR(info.st_mode);
}

// Writes one value into the settings file; runs on the writer's thread.
void writeFormat(const QString& path, const QString& format) {
    // It held no usable value, and the settings class would read it whole (or wait on it)
    // before writing; a fresh file takes its place.
    if (mustBeReplaced(path))
        QFile::remove(path);
    QSettings settings(path, QSettings::IniFormat);
    settings.beginGroup(kGroup);
    settings.setValue(kFormatKey, format);
    settings.endGroup();
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        qWarning("[Tessaly] cannot write config %s: %d", path.toLocal8Bit().constData(),
                 static_cast<int>(settings.status()));
    }
}

// Saves leave the GUI thread: a write ends in an fsync, which a busy disk can make last far
// longer than a blink. One thread at a time writes the queued values in order, so the file
// ends with the last one; the mutex guards only the queue, never a write.
class SettingsWriter {
public:
    static void queue(const QString& path, const QString& format) {
        const std::shared_ptr<SettingsWriter> writer = instance();
        {
            std::lock_guard lock(writer->mutex_);
            writer->queue_.append({path, format});
            if (writer->running_)
                return;
            writer->running_ = true;
        }
        auto state = std::make_shared<cert::TaskState>(nullptr);
        if (cert::startPinnedThread(state, [writer] { writer->drain(); })) {
            cert::detachTask(state);
            return;
        }
        // Without a thread the write is made here rather than lost.
        writer->drain();
    }

    static bool pending() {
        const std::shared_ptr<SettingsWriter> writer = instance();
        std::lock_guard lock(writer->mutex_);
        return writer->running_;
    }

private:
    // Shared with a writer thread that may still run at process exit or after an unload.
    static std::shared_ptr<SettingsWriter> instance() {
        static const std::shared_ptr<SettingsWriter> writer = std::make_shared<SettingsWriter>();
        return writer;
    }

    void drain() {
        for (;;) {
            std::pair<QString, QString> next;
            {
                std::lock_guard lock(mutex_);
                if (queue_.isEmpty()) {
                    running_ = false;
                    return;
                }
                next = queue_.takeFirst();
            }
            writeFormat(next.first, next.second);
        }
    }

    std::mutex mutex_;
    QList<std::pair<QString, QString>> queue_;
    bool running_ = false;
};

}  // namespace

ViewerSettings& ViewerSettings::instance() {
    static ViewerSettings settings(zorvane::getDLLPath());
    return settings;
}

ViewerSettings::ViewerSettings(const QString& moduleDir) {
    resolveConfigPath(moduleDir);
    load();
}

void ViewerSettings::setFingerprintFormat(const QString& format) {
    if (!isKnownFormat(format) || format == fingerprintFormat_) {
        return;
    }
    fingerprintFormat_ = format;
    save();
}

void ViewerSettings::resolveConfigPath(const QString& moduleDir) {
    const QString dataDir = appDataDir();
    if (dataDir.isEmpty() || !QDir().mkpath(dataDir) || !isDirWritable(dataDir)) {
        configPath_.clear();
        return;
    }
    configPath_ = QDir(dataDir).filePath(kFileName);

    // A copy placed beside the module seeds the settings once; it is never read again.
    if (!moduleDir.isEmpty() && moduleDir != dataDir) {
        const QString seed = QDir(moduleDir).filePath(kFileName);
        // Only a small regular file is adopted; a FIFO there would hold the host forever.
        if (!QFileInfo::exists(configPath_) && readSmallRegularFile(seed, nullptr)) {
            copyFileAtomic(seed, configPath_);
        }
    }
}

void ViewerSettings::load() {
    fingerprintFormat_ = kColon;
    if (configPath_.isEmpty() || !readSmallRegularFile(configPath_, nullptr)) {
        return;
    }
    QSettings settings(configPath_, QSettings::IniFormat);
    settings.beginGroup(kGroup);
    const QString value = settings.value(kFormatKey, kColon).toString();
    settings.endGroup();
    fingerprintFormat_ = isKnownFormat(value) ? value : kColon;
}

void ViewerSettings::save() {
    if (configPath_.isEmpty()) {
        return;
    }
    SettingsWriter::queue(configPath_, fingerprintFormat_);
}

bool ViewerSettings::writePending() {
    return SettingsWriter::pending();
}

QString ViewerSettings::appDataDir() {
    const QString location = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (location.isEmpty()) {
        return QString();
    }
    return QDir(location).filePath(kFolderName);
}

bool ViewerSettings::isDirWritable(const QString& dir) {
    if (dir.isEmpty() || !QFileInfo(dir).isDir()) {
        return false;
    }
    const QString name =
        QStringLiteral(".tessaly-write-%1.tmp").arg(QUuid::createUuid().toString(QUuid::Id128));
    QFile probe(QDir(dir).filePath(name));
    // NewOnly: never truncate or delete a file that happens to carry the probe's name.
    if (!probe.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        return false;
    }
    const qint64 written = probe.write("x", 1);
    probe.close();
    const bool removed = probe.remove();
    return written == 1 && removed;
}

bool ViewerSettings::copyFileAtomic(const QString& source, const QString& target) {
    QByteArray bytes;
    if (source.isEmpty() || target.isEmpty() || !readSmallRegularFile(source, &bytes)) {
        return false;
    }
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) {
        return false;
    }
    if (out.write(bytes) == bytes.size()) {
        return out.commit();
    }
    out.cancelWriting();
    return false;
}
