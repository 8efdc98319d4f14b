#include "cert/platform/pfx.h"

#include "cert/platform/openssl_handles.h"

#include <climits>

namespace cert::platform {

// PFX ::= SEQUENCE { version INTEGER, authSafe ContentInfo, macData MacData OPTIONAL },
// parsed by the library from the start of the array. Bytes after the structure do not make it
// something else: the container's inspection refuses it as corrupted, which tells the user more
// than a file of no known kind.
bool isPfxBlob(const QByteArray& bytes) {
    if (bytes.isEmpty() || bytes.size() > INT_MAX)
        return false;
    const auto* cursor = reinterpret_cast<const unsigned char*>(bytes.constData());
    Pkcs12Ptr pfx(d2i_PKCS12(nullptr, &cursor, int(bytes.size())));
    if (!pfx)
        clearOpenSslErrors();
    return pfx != nullptr;
}

}  // namespace cert::platform
