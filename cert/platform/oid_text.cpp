#include "cert/platform/oid_text.h"

#include <openssl/objects.h>

#include <QByteArray>

namespace cert::platform {

QString dottedOid(const ASN1_OBJECT* object) {
    if (!object)
        return {};
    // Nearly every OID fits the small buffer; the library reports the full length when not.
    char small[128];
    const int needed = OBJ_obj2txt(small, int(sizeof small), object, 1);
    if (needed <= 0)
        return {};
    if (needed < int(sizeof small))
        return QString::fromLatin1(small, needed);
    QByteArray large(needed + 1, Qt::Uninitialized);
    const int written = OBJ_obj2txt(large.data(), int(large.size()), object, 1);
    if (written <= 0 || written >= large.size())
        return {};
    return QString::fromLatin1(large.constData(), written);
}

}  // namespace cert::platform
