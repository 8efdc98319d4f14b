#include "cert/platform/name_format.h"

namespace cert::platform {

QString x500NameToString(const QByteArray& encodedName) {
    Q_UNUSED(encodedName);
    return {};
}

}  // namespace cert::platform
