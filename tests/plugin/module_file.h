#pragma once

// The plugin module as built, whether this process still maps it, and how to have glibc unmap
// it: what the tests that load, unload and reload the module use.

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <dlfcn.h>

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

// A dlclose that really unloads something (a small library this process has not loaded), so
// a module whose last worker ended after the host's unload is unmapped now: glibc unmaps
// objects whose last reference went only when some dlclose runs.
inline bool closeAnotherLibrary() {
    for (const char* name :
         {"libanl.so.1", "libBrokenLocale.so.1", "libutil.so.1", "libnss_dns.so.2"}) {
        if (void* loaded = dlopen(name, RTLD_LAZY | RTLD_NOLOAD)) {
            dlclose(loaded);
            continue;
        }
        if (void* handle = dlopen(name, RTLD_LAZY))
            return dlclose(handle) == 0;
    }
    return false;
}

}  // namespace testsupport
