#include "sdk/viewer_base.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>

namespace zorvane {

QString getDLLPath() {
    // Any function of this module will do: dladdr names the object that maps its address,
    // which is the plugin module when the SDK is linked into it.
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&getDLLPath), &info) == 0 ||
        info.dli_fname == nullptr || info.dli_fname[0] == '\0') {
        const char* error = dlerror();
        qDebug() << Q_FUNC_INFO << (error != nullptr ? error : "no module for this address");
        return QString();
    }
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteDir().absolutePath();
}

}  // namespace zorvane
