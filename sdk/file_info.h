#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

#include <utility>

namespace zorvane {

// Data of the FileInfo command: label/value pairs describing the shown file.
using FileInfoList = QList<std::pair<QString, QString>>;

// The name hosts know the list type by; they read it through QSequentialIterable and
// QVariantPair, without this header.
inline constexpr char kFileInfoTypeName[] = "QList<std::pair<QString,QString>>";

// Registers FileInfoList under kFileInfoTypeName with its sequential-iterable converters and
// the pair converter of its elements. Safe to call any number of times, from any module. A
// module whose registration is the one Qt keeps is never unmapped afterwards; one that finds
// everything registered by another object registers nothing.
void registerFileInfoType();

}  // namespace zorvane
