/*
 * Zeroes secrets through one function that also tells a per-thread observer, and converts UTF-16
 * passwords to UTF-8 without leaving stray copies. The string helpers check that the storage is
 * writable before they zero it, and they drop the reference afterwards in either case.
 */
#include "cert/platform/secure_memory.h"

#include <openssl/crypto.h>

namespace cert::platform {

namespace {

// Each thread starts without an observer, so one set in a test thread sees no wipes made by other
// threads.
thread_local SecretWipeObserver tWipeObserver = nullptr;

}  // namespace

void setSecretWipeObserver(SecretWipeObserver observer) {
    tWipeObserver = observer;
}

void wipeMemory(void* p, std::size_t n, SecretKind kind) {
    if (!p || !n)
        return;
    OPENSSL_cleanse(p, n);
    if (tWipeObserver)
        tWipeObserver(kind, p, n);
}

void wipe(QByteArray& bytes, SecretKind kind) {
    // Raw-data arrays (fromRawData) do not own their storage and may point at read-only memory.
    if (!bytes.isEmpty() && bytes.data_ptr().isMutable())
        wipeMemory(const_cast<char*>(bytes.constData()), static_cast<std::size_t>(bytes.size()),
                   kind);
    bytes.clear();
}

void wipe(QString& text, SecretKind kind) {
    if (!text.isEmpty() && text.data_ptr().isMutable())
        wipeMemory(const_cast<QChar*>(text.constData()),
                   static_cast<std::size_t>(text.size()) * sizeof(QChar), kind);
    text.clear();
}

QByteArray deepCopy(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return {};
    // The pointer-and-size constructor allocates and copies, where plain assignment would only
    // share the storage.
    return QByteArray(bytes.constData(), bytes.size());
}

QString deepCopy(const QString& text) {
    if (text.isEmpty())
        return {};
    return QString(text.constData(), text.size());
}

SecureUtf8::SecureUtf8(const char16_t* units, SecretKind kind) : buffer_(kind) {
    if (!units)
        return;
    isNull_ = false;
    std::size_t count = 0;
    while (units[count] != 0)
        ++count;
    // A UTF-16 unit never needs more than three octets; the buffer never grows, so no copy of
    // the text is left behind in a released one.
    QByteArray& out = buffer_.bytes();
    // Sized for the worst case plus the final zero: 3 units give 10 octets. A surrogate pair takes
    // two units and yields four octets, within its six.
    out = QByteArray(qsizetype(3 * count + 1), '\0');
    auto* buffer = out.data();
    std::size_t at = 0;
    for (std::size_t i = 0; i < count; ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            // For example, D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step of i
            // skips the low half, already used here.
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;  // a lone surrogate
        }
        if (c < 0x80) {
            buffer[at++] = char(c);
        } else if (c < 0x800) {
            buffer[at++] = char(0xC0 | (c >> 6));
            buffer[at++] = char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            buffer[at++] = char(0xE0 | (c >> 12));
            buffer[at++] = char(0x80 | ((c >> 6) & 0x3F));
            buffer[at++] = char(0x80 | (c & 0x3F));
        } else {
            buffer[at++] = char(0xF0 | (c >> 18));
            buffer[at++] = char(0x80 | ((c >> 12) & 0x3F));
            buffer[at++] = char(0x80 | ((c >> 6) & 0x3F));
            buffer[at++] = char(0x80 | (c & 0x3F));
        }
    }
    buffer[at] = '\0';
    // The length leaves out the terminating zero.
    length_ = int(at);
}

SecureUtf8::~SecureUtf8() = default;

}  // namespace cert::platform
