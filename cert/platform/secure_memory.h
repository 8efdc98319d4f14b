#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>

// Wiping of buffers that may hold passwords, container bytes or key material, and the one small
// family of holders that keep such secrets: bytes, UTF-16 text and UTF-8 text.
//
// Qt containers share their storage: calling data() on a shared QByteArray detaches and would
// wipe only the fresh copy. These helpers write through the storage the array actually points
// at, so every holder sharing it sees zeros. Holders take deep copies (deepCopy below) instead of
// sharing, so that wiping their source or themselves never misses a copy.
namespace cert::platform {

// What a wiped buffer held, for the observer below.
enum class SecretKind { Bytes, Text, PasswordUnits, PasswordUtf8, ContainerCopy };

// Wiping can be watched by tests: the observer sees each buffer right after it was zeroed and
// before it is released. Per thread; null switches it off.
using SecretWipeObserver = void (*)(SecretKind kind, const void* data, std::size_t size);
void setSecretWipeObserver(SecretWipeObserver observer);

// The one wipe: overwrites n bytes at p with zeros in a way the compiler may not remove, then
// tells the thread's observer.
void wipeMemory(void* p, std::size_t n, SecretKind kind = SecretKind::Bytes);

// Overwrites the bytes with zeros, then clears the array.
void wipe(QByteArray& bytes, SecretKind kind = SecretKind::Bytes);

// Overwrites every character with the character 0, then clears the string.
void wipe(QString& text, SecretKind kind = SecretKind::Text);

// A copy that shares no storage with the original.
QByteArray deepCopy(const QByteArray& bytes);
QString deepCopy(const QString& text);

// A byte array of its own that is wiped when the holder goes.
class SecureBytes {
public:
    explicit SecureBytes(SecretKind kind = SecretKind::Bytes) : kind_(kind) {}
    explicit SecureBytes(const QByteArray& bytes, SecretKind kind = SecretKind::Bytes)
        : bytes_(deepCopy(bytes)), kind_(kind) {}
    SecureBytes(const SecureBytes&) = delete;
    SecureBytes& operator=(const SecureBytes&) = delete;
    ~SecureBytes() { wipe(bytes_, kind_); }

    QByteArray& bytes() { return bytes_; }
    const QByteArray& bytes() const { return bytes_; }

private:
    QByteArray bytes_;
    SecretKind kind_;
};

// UTF-16 text of its own that is wiped when the holder goes; its units end in a zero unit.
class SecureText {
public:
    SecureText() = default;
    explicit SecureText(const QString& text) : text_(deepCopy(text)) {}
    SecureText(const SecureText&) = delete;
    SecureText& operator=(const SecureText&) = delete;
    ~SecureText() { wipe(text_); }

    QString& text() { return text_; }
    const QString& text() const { return text_; }

private:
    QString text_;
};

// UTF-8 text converted from zero-terminated UTF-16 units (lone surrogates become U+FFFD), in a
// buffer that is wiped whole when the holder goes. Null units stay null: a null password is not
// the empty one.
class SecureUtf8 {
public:
    explicit SecureUtf8(const char16_t* units, SecretKind kind = SecretKind::PasswordUtf8);
    SecureUtf8(const SecureUtf8&) = delete;
    SecureUtf8& operator=(const SecureUtf8&) = delete;
    ~SecureUtf8();

    const char* data() const { return isNull_ ? nullptr : buffer_.bytes().constData(); }
    int length() const { return length_; }

private:
    SecureBytes buffer_;
    bool isNull_ = true;
    int length_ = 0;
};

}  // namespace cert::platform
