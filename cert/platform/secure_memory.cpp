#include "cert/platform/secure_memory.h"

#include <openssl/crypto.h>

namespace cert::platform {

void wipeMemory(void* p, std::size_t n) {
    if (p && n)
        OPENSSL_cleanse(p, n);
}

void wipe(QByteArray& bytes) {
    // Raw-data arrays (fromRawData) do not own their storage and may point at read-only memory.
    if (!bytes.isEmpty() && bytes.data_ptr().isMutable())
        wipeMemory(const_cast<char*>(bytes.constData()), static_cast<std::size_t>(bytes.size()));
    bytes.clear();
}

void wipe(QString& text) {
    if (!text.isEmpty() && text.data_ptr().isMutable())
        wipeMemory(const_cast<QChar*>(text.constData()),
                   static_cast<std::size_t>(text.size()) * sizeof(QChar));
    text.clear();
}

QByteArray deepCopy(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return {};
    return QByteArray(bytes.constData(), bytes.size());
}

QString deepCopy(const QString& text) {
    if (text.isEmpty())
        return {};
    return QString(text.constData(), text.size());
}

}  // namespace cert::platform
