#include "sdk/file_info.h"

namespace zorvane {

void registerFileInfoType() {
    // qRegisterMetaType adds the sequential-iterable view and the mutable view for the list;
    // the element needs its own registration for the QVariantPair converter.
    qRegisterMetaType<FileInfoList>(kFileInfoTypeName);
    qRegisterMetaType<std::pair<QString, QString>>();
}

}  // namespace zorvane
