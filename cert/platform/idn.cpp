#include "cert/platform/idn.h"

namespace cert::platform {

std::optional<QString> idnToUnicode(const QString& name) {
    Q_UNUSED(name);
    return std::nullopt;
}

}  // namespace cert::platform
