#include "plugin/viewer_settings.h"

#include "sdk/viewer_base.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QUuid>

namespace {

const QString kFileName = QStringLiteral("tessaly.ini");
const QString kFolderName = QStringLiteral("Tessaly");
const QString kGroup = QStringLiteral("General");
const QString kFormatKey = QStringLiteral("FingerprintFormat");

bool isKnownFormat(const QString& value) {
    return value == ViewerSettings::kHex || value == ViewerSettings::kColon;
}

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
        if (QFileInfo::exists(seed) && !QFileInfo::exists(configPath_)) {
            copyFileAtomic(seed, configPath_);
        }
    }
}

void ViewerSettings::load() {
    fingerprintFormat_ = kColon;
    if (configPath_.isEmpty()) {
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
    QSettings settings(configPath_, QSettings::IniFormat);
    settings.beginGroup(kGroup);
    settings.setValue(kFormatKey, fingerprintFormat_);
    settings.endGroup();
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        qWarning("[Tessaly] cannot write config %s: %d", configPath_.toLocal8Bit().constData(),
                 static_cast<int>(settings.status()));
    }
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
    if (source.isEmpty() || target.isEmpty() || !QFileInfo::exists(source)) {
        return false;
    }
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        return false;
    }
    const qint64 sourceSize = in.size();
    const QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError) {
        return false;
    }
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) {
        return false;
    }
    if (out.write(bytes) == sourceSize) {
        return out.commit();
    }
    out.cancelWriting();
    return false;
}
