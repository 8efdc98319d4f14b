#pragma once

#include <QByteArray>
#include <QString>

namespace cert {

// The container bytes an import task reads. The copy shares no storage with its source, so
// the viewer may wipe its own bytes while the task still runs; the holder wipes its copy.
struct BytesHolder {
    explicit BytesHolder(const QByteArray& source);
    ~BytesHolder();
    BytesHolder(const BytesHolder&) = delete;
    BytesHolder& operator=(const BytesHolder&) = delete;

    QByteArray bytes;
};

// The password an import task tries, unshared, wiped by the holder.
struct PasswordHolder {
    explicit PasswordHolder(const QString& source);
    ~PasswordHolder();
    PasswordHolder(const PasswordHolder&) = delete;
    PasswordHolder& operator=(const PasswordHolder&) = delete;

    QString password;
};

}  // namespace cert
