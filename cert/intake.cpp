#include "cert/intake.h"

#include "cert/platform/cert_store.h"
#include "cert/platform/certificate.h"
#include "cert/platform/pfx.h"
#include "cert/platform/secure_memory.h"

#include <QByteArrayView>
#include <QFile>

#include <cstring>

namespace cert {

namespace {

// The heuristic and, for binary data, the marker search look no further than this.
constexpr qsizetype kSniffWindow = 8192;

// Unused capacity a read buffer may keep before the bytes move to one of their own size.
constexpr qsizetype kSlackBytes = 4096;

QString tooLargeMessage() {
    return QStringLiteral("File is larger than the 16 MB limit");
}

// Reads a pipe or device up to request bytes into *buffer, which grows as the bytes arrive;
// each outgrown buffer is wiped, as the bytes may be secret. The count read, or -1.
qint64 readStream(QFile& file, qint64 request, QByteArray* buffer) {
    constexpr qint64 kFirstBytes = 64 * 1024;
    *buffer = QByteArray(qsizetype(qMin(request, kFirstBytes)), Qt::Uninitialized);
    qint64 got = 0;
    for (;;) {
        if (got == buffer->size()) {
            if (got >= request)
                return got;
            QByteArray bigger(qsizetype(qMin(request, 2 * got)), Qt::Uninitialized);
            std::memcpy(bigger.data(), buffer->constData(), size_t(got));
            platform::wipe(*buffer);
            *buffer = std::move(bigger);
        }
        const qint64 n = file.read(buffer->data() + got, buffer->size() - got);
        if (n < 0)
            return got > 0 ? got : -1;
        if (n == 0)
            return got;
        got += n;
    }
}

}  // namespace

FileReadResult readInputFile(const QString& path, qint64 limit) {
    FileReadResult result;
    QFile file(path);
    // Unbuffered, so that no copy of the bytes stays behind in the device's own buffer.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        result.error = QStringLiteral("Cannot open file: %1").arg(file.errorString());
        return result;
    }
    return readOpenInputFile(file, limit);
}

FileReadResult readOpenInputFile(QFile& file, qint64 limit) {
    FileReadResult result;
    if (limit < 0)
        limit = 0;
    // A pipe or character device has no size worth comparing against; a file handed over open
    // counts from where it stands.
    const qint64 size = file.isSequential() ? -1 : qMax<qint64>(0, file.size() - file.pos());
    if (size > limit) {
        result.error = tooLargeMessage();
        return result;
    }

    // A file is read in one go into a buffer one byte larger than its size, the extra byte
    // telling a file that grew after it was measured. A buffer of the whole limit for every file
    // would, once freed, teach the allocator to keep that much in every thread's heap.
    QByteArray buffer;
    qint64 got = 0;
    if (size >= 0) {
        const qint64 request = size + 1;
        buffer = QByteArray(qsizetype(request), Qt::Uninitialized);
        got = file.read(buffer.data(), request);
    } else {
        got = readStream(file, limit + 1, &buffer);
    }
    // The bytes may be a container or key material: whatever arrived is wiped unless it is
    // handed on, and only the part that was written needs it.
    buffer.truncate(qsizetype(qMax<qint64>(got, 0)));
    if (got < 0 || file.error() != QFileDevice::NoError) {
        platform::wipe(buffer);
        result.error = QStringLiteral("Cannot read file: %1").arg(file.errorString());
        return result;
    }
    if (got > limit) {
        platform::wipe(buffer);
        result.error = tooLargeMessage();
        return result;
    }
    if (size >= 0 && got != size) {
        platform::wipe(buffer);
        result.error = QStringLiteral("File changed while it was being read");
        return result;
    }
    if (buffer.capacity() - buffer.size() > kSlackBytes) {
        // A right-sized copy; the large buffer is wiped, not handed back with the bytes in it.
        result.bytes = QByteArray(buffer.constData(), buffer.size());
        platform::wipe(buffer);
    } else {
        result.bytes = std::move(buffer);
    }
    return result;
}

bool looksLikeText(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return true;
    const qsizetype window = qMin(bytes.size(), kSniffWindow);
    const char* data = bytes.constData();
    qint64 controls = 0;
    for (qsizetype i = 0; i < window; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (c == 0)
            return false;
        if (c < 9)
            ++controls;
    }
    return 100 * controls <= window;
}

SourceKind sniffFormat(const QByteArray& bytes) {
    const bool text = looksLikeText(bytes);
    const QByteArrayView marker("-----BEGIN ");
    const QByteArrayView searched =
        text ? QByteArrayView(bytes)
             : QByteArrayView(bytes).first(qMin(bytes.size(), kSniffWindow));
    if (searched.indexOf(marker) >= 0)
        return SourceKind::Pem;
    if (platform::isPfxBlob(bytes))
        return SourceKind::Pkcs12;
    if (isPkcs7Blob(bytes))
        return SourceKind::Pkcs7;
    if (isDerCertificate(bytes))
        return SourceKind::Der;
    return text ? SourceKind::OtherText : SourceKind::OtherBinary;
}

bool isPkcs7Blob(const QByteArray& bytes) {
    // The layout alone decides, without parsing a certificate; openPkcs7 opens the same inputs.
    return platform::isPkcs7SignedData(bytes);
}

bool isDerCertificate(const QByteArray& bytes) {
    // The structure alone, whatever the size: assembly counts a certificate over the cap.
    return !bytes.isEmpty() && platform::isCertificate(bytes);
}

StoreHandle openPkcs7Store(const QByteArray& bytes, int parseBudget) {
    if (bytes.isEmpty())
        return {};
    return platform::openPkcs7(bytes, nullptr, parseBudget);
}

}  // namespace cert
