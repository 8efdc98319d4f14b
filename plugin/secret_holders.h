#pragma once

#include "cert/platform/secure_memory.h"

#include <QByteArray>
#include <QString>

namespace cert {

// The container bytes an import task reads: the attempt's private copy, read in place. The copy
// shares no storage with its source, so the viewer may wipe its own bytes while the task still
// runs; the holder wipes its copy.
struct BytesHolder {
    explicit BytesHolder(const QByteArray& source)
        : held(source, platform::SecretKind::ContainerCopy), bytes(held.bytes()) {}
    BytesHolder(const BytesHolder&) = delete;
    BytesHolder& operator=(const BytesHolder&) = delete;

    platform::SecureBytes held;
    QByteArray& bytes;  // the held copy
};

// The password an import task tries, unshared, wiped by the holder.
struct PasswordHolder {
    explicit PasswordHolder(const QString& source) : held(source), password(held.text()) {}
    PasswordHolder(const PasswordHolder&) = delete;
    PasswordHolder& operator=(const PasswordHolder&) = delete;

    platform::SecureText held;
    QString& password;  // the held copy
};

}  // namespace cert
