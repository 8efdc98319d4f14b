#include "sdk/file_info.h"

#include "sdk/module_reference.h"

#include <QSequentialIterable>

#include <dlfcn.h>

namespace zorvane {
namespace {

using FileInfoPair = std::pair<QString, QString>;

// Whether a type record lives in the object this code is linked into.
bool recordIsOurs(QMetaType type) {
    Dl_info record{};
    Dl_info ours{};
    if (dladdr(type.iface(), &record) == 0 ||
        dladdr(reinterpret_cast<const void*>(&recordIsOurs), &ours) == 0)
        return true;
    return record.dli_fbase == ours.dli_fbase;
}

// Everything the host reads the pairs through is in the registry, and none of it is ours.
bool registeredByAnother() {
    const QMetaType list = QMetaType::fromName(kFileInfoTypeName);
    const QMetaType pair = QMetaType::fromName(QMetaType::fromType<FileInfoPair>().name());
    if (!list.isValid() || !pair.isValid() || recordIsOurs(list) || recordIsOurs(pair))
        return false;
    // The views as qRegisterMetaType adds them; QSequentialIterable reads through these.
    const QMetaType iterable = QMetaType::fromType<QIterable<QMetaSequence>>();
    return QMetaType::hasRegisteredConverterFunction(list, iterable) &&
           QMetaType::hasRegisteredMutableViewFunction(list, iterable) &&
           QMetaType::hasRegisteredConverterFunction(
               pair, QMetaType::fromType<QtMetaTypePrivate::QPairVariantInterfaceImpl>());
}

}  // namespace

void registerFileInfoType() {
    // Another object (the host) registered it all first: its records are the ones in use, and
    // nothing of this one reaches the registry.
    if (registeredByAnother())
        return;
    // Qt keeps what is registered for the life of the process and has no way to take it back:
    // records, converters and every variant a host keeps would point into this object. So an
    // object that registers is never unmapped (a no-op for a program).
    referenceThisObject(RTLD_NODELETE);
    // qRegisterMetaType adds the sequential-iterable view and the mutable view for the list;
    // the element needs its own registration for the QVariantPair converter.
    qRegisterMetaType<FileInfoList>(kFileInfoTypeName);
    qRegisterMetaType<FileInfoPair>();
}

}  // namespace zorvane
