#pragma once

#include "cert/bundle.h"

#include <QByteArray>
#include <QFile>
#include <QString>

// Reading an input file under a size cap and recognising which decoder its bytes belong to.
namespace cert {

struct FileReadResult {
    QByteArray bytes;  // empty unless the read succeeded
    QString error;     // empty on success
};

// Reads the whole file with one bounded read; never more than limit + 1 bytes are requested.
FileReadResult readInputFile(const QString& path, qint64 limit);
// The same over a file opened already (by a name's own bytes, or standard input), read from
// where it stands to its end.
FileReadResult readOpenInputFile(QFile& file, qint64 limit);

// True when at most 1 % of the first 8192 bytes are control bytes 1 to 8 and none is zero.
bool looksLikeText(const QByteArray& bytes);

// PEM marker, then PKCS#12, PKCS#7 and a single DER certificate; the first test that holds wins.
SourceKind sniffFormat(const QByteArray& bytes);

// The bytes are one binary PKCS#7 signed-data structure; its certificates are not parsed.
bool isPkcs7Blob(const QByteArray& bytes);

// The bytes are exactly one DER certificate.
bool isDerCertificate(const QByteArray& bytes);

// The certificates of a binary PKCS#7 structure as a store; null when it cannot be opened.
// At most parseBudget certificates are parsed (the room left in the bundle); the others are
// only counted in the store's omitted().
StoreHandle openPkcs7Store(const QByteArray& bytes,
                           int parseBudget = platform::kMaxPkcs7Certificates);

}  // namespace cert
