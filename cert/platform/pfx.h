#pragma once

#include <QByteArray>

namespace cert::platform {

// The bytes parse as one PKCS#12 structure.
bool isPfxBlob(const QByteArray& bytes);

}  // namespace cert::platform
