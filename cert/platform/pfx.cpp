#include "cert/platform/pfx.h"

#include "cert/platform/openssl_handles.h"

#include <climits>

namespace cert::platform {

// PFX ::= SEQUENCE { version INTEGER, authSafe ContentInfo, macData MacData OPTIONAL },
// parsed by the library; the structure must span the whole array.
bool isPfxBlob(const QByteArray& bytes) {
    if (bytes.isEmpty() || bytes.size() > INT_MAX)
        return false;
    const auto* begin = reinterpret_cast<const unsigned char*>(bytes.constData());
    const unsigned char* cursor = begin;
    Pkcs12Ptr pfx(d2i_PKCS12(nullptr, &cursor, int(bytes.size())));
    const bool whole = pfx && cursor == begin + bytes.size();
    if (!whole)
        clearOpenSslErrors();
    return whole;
}

}  // namespace cert::platform
