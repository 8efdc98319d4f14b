/*
 * Reads a password as one line from a file or standard input and wipes the buffers it passed
 * through. Both sources go through readPasswordLine; the caller owns the returned string and
 * should hand it to clearPassword when done.
 */
#include "tools/cli/password_line.h"

#include "tools/cli/terminal_text.h"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>
#include <cerrno>

namespace cli {

namespace {

// The bytes held a password: cleared with a store the compiler keeps.
void clearBytes(QByteArray& bytes) {
    // Clears the whole capacity, not just the size. data() would detach a shared array and clear
    // the copy, so the buffer must stay unshared.
    if (bytes.capacity() > 0)
        explicit_bzero(bytes.data(), size_t(bytes.capacity()));
    bytes.clear();
}

}  // namespace

std::optional<QString> readPasswordLine(int fd, const QString& what, QString* error) {
    // Reserved once at its largest, so that appending never moves the bytes and leaves a copy.
    QByteArray raw;
    raw.reserve(kMaxPasswordBytes + 1);
    bool sawAnything = false;
    bool ended = false;
    // One byte at a time: what follows the line (a file on standard input) is left unread.
    while (!ended) {
        char c = 0;
        const ssize_t got = ::read(fd, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            // Saved first, because the cleanup may change errno.
            const int code = errno;
            clearBytes(raw);
            *error = QStringLiteral("cannot read the password from %1: %2")
                         .arg(what, QString::fromLocal8Bit(strerror(code)));
            return std::nullopt;
        }
        if (got == 0)
            break;
        sawAnything = true;
        if (c == '\n') {
            // A line of exactly the maximum length passes, since its newline is tested before the
            // size.
            ended = true;
        } else if (raw.size() == kMaxPasswordBytes) {
            clearBytes(raw);
            *error = QStringLiteral("the password in %1 is longer than %2 bytes")
                         .arg(what)
                         .arg(kMaxPasswordBytes);
            return std::nullopt;
        } else {
            raw.append(c);
        }
        c = 0;
    }
    // A lone newline counts as an empty password; only input with no bytes is an error.
    if (!sawAnything) {
        *error = QStringLiteral("no password given: %1 is empty").arg(what);
        return std::nullopt;
    }
    qsizetype length = raw.size();
    // "abc\r\n" gives "abc", but a carriage return at the end of input without a newline is kept.
    if (ended && length > 0 && raw.at(length - 1) == '\r')
        --length;
    QString password = QString::fromUtf8(raw.constData(), length);
    clearBytes(raw);
    return password;
}

void clearPassword(std::optional<QString>& password) {
    // Literal data may be read-only and is skipped. constData() does not detach, so the wipe hits
    // the real buffer, including for other strings that share it.
    if (password && !password->isEmpty() && password->data_ptr().isMutable())
        explicit_bzero(const_cast<QChar*>(password->constData()),
                       size_t(password->size()) * sizeof(QChar));
    password.reset();
}

std::optional<QString> readPasswordFile(const QByteArray& nativePath, QString* error) {
    const QString what = terminalFileName(nativePath);
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = QStringLiteral("cannot read password file %1: %2")
                     .arg(what, QString::fromLocal8Bit(strerror(errno)));
        return std::nullopt;
    }
    std::optional<QString> password = readPasswordLine(fd, what, error);
    ::close(fd);
    return password;
}

// Reads the descriptor directly, so it must run before any buffered reader takes from standard
// input.
std::optional<QString> readPasswordStandardInput(QString* error) {
    return readPasswordLine(STDIN_FILENO, QStringLiteral("standard input"), error);
}

}  // namespace cli
