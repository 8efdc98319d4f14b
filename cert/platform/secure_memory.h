#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>

// Wiping of buffers that may hold passwords, container bytes or key material.
//
// Qt containers share their storage: calling data() on a shared QByteArray detaches and would
// wipe only the fresh copy. These helpers write through the storage the array actually points
// at, so every holder sharing it sees zeros. Holders that must outlive a wipe of their source
// therefore take deep copies (deepCopy below) instead of sharing.
namespace cert::platform {

// Overwrites n bytes at p with zeros in a way the compiler may not remove.
void wipeMemory(void* p, std::size_t n);

// Overwrites the bytes with zeros, then clears the array.
void wipe(QByteArray& bytes);

// Overwrites every character with the character 0, then clears the string.
void wipe(QString& text);

// A copy that shares no storage with the original.
QByteArray deepCopy(const QByteArray& bytes);
QString deepCopy(const QString& text);

// A byte array that wipes itself when destroyed.
class SecureBytes {
public:
    SecureBytes() = default;
    explicit SecureBytes(const QByteArray& bytes) : bytes_(deepCopy(bytes)) {}
    SecureBytes(const SecureBytes&) = delete;
    SecureBytes& operator=(const SecureBytes&) = delete;
    ~SecureBytes() { wipe(bytes_); }

    QByteArray& bytes() { return bytes_; }
    const QByteArray& bytes() const { return bytes_; }

private:
    QByteArray bytes_;
};

}  // namespace cert::platform
