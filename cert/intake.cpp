#include "cert/intake.h"

#include "cert/platform/cert_store.h"
#include "cert/platform/certificate.h"
#include "cert/platform/pfx.h"
#include "cert/platform/secure_memory.h"

#include <QByteArrayView>
#include <QFile>

namespace cert {

namespace {

// The heuristic and, for binary data, the marker search look no further than this.
constexpr qsizetype kSniffWindow = 8192;

// Unused capacity a read buffer may keep before the bytes move to one of their own size.
constexpr qsizetype kSlackBytes = 4096;

QString tooLargeMessage() {
    return QStringLiteral("File is larger than the 16 MB limit");
}

}  // namespace

FileReadResult readInputFile(const QString& path, qint64 limit) {
    FileReadResult result;
    if (limit < 0)
        limit = 0;
    QFile file(path);
    // Unbuffered, so that no copy of the bytes stays behind in the device's own buffer.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        result.error = QStringLiteral("Cannot open file: %1").arg(file.errorString());
        return result;
    }
    // A pipe or character device has no size worth comparing against.
    const qint64 size = file.isSequential() ? -1 : file.size();
    if (size > limit) {
        result.error = tooLargeMessage();
        return result;
    }

    // One read of at most limit + 1 bytes: the extra byte tells a file that grew past the
    // limit after it was measured. Untouched pages of the buffer are never committed.
    const qint64 request = limit + 1;
    QByteArray buffer(qsizetype(request), Qt::Uninitialized);
    const qint64 got = file.read(buffer.data(), request);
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
    return !bytes.isEmpty() && platform::Certificate::fromDer(bytes) != nullptr;
}

StoreHandle openPkcs7Store(const QByteArray& bytes, int parseBudget) {
    if (bytes.isEmpty())
        return {};
    return platform::openPkcs7(bytes, nullptr, parseBudget);
}

}  // namespace cert
