#pragma once

#include <QByteArray>

namespace cert::platform {

// The bytes have a PKCS#12 container's outer layout. Loose on purpose: a damaged container is
// still recognised, so that its inspection can call it corrupted.
bool isPfxBlob(const QByteArray& bytes);

}  // namespace cert::platform
