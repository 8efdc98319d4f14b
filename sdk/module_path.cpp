#include "sdk/module_reference.h"
#include "sdk/viewer_base.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>
#include <link.h>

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

void* referenceThisObject(int flags) {
    Dl_info info{};
    link_map* map = nullptr;
    if (dladdr1(reinterpret_cast<void*>(&referenceThisObject), &info,
                reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 ||
        map == nullptr)
        return nullptr;
    // The program itself has no name in the link map, and is never unloaded.
    if (map->l_name == nullptr || map->l_name[0] == '\0')
        return dlopen(nullptr, RTLD_LAZY);
    return dlopen(map->l_name, RTLD_LAZY | RTLD_NOLOAD | flags);
}

}  // namespace zorvane
