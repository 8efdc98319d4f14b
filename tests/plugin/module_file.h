#pragma once

// The plugin module as built, and whether this process still maps it: what the tests that load,
// unload and reload the module check.

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace testsupport {

inline QString modulePath() {
    return qEnvironmentVariable("TESSALY_BUILD_DIR") + QStringLiteral("/bin/libTessaly.so");
}

// The module is mapped when any mapping of this process is backed by its file.
inline bool mapped(const QString& path) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    const QByteArray target = QFileInfo(path).canonicalFilePath().toLocal8Bit();
    for (const QByteArray& line : maps.readAll().split('\n')) {
        if (line.endsWith(' ' + target))
            return true;
    }
    return false;
}

}  // namespace testsupport
