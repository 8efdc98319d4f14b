#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The password both command-line programs read from a file or from standard input, by one
// rule: the first line, without its line ending (LF, or CR LF); a line longer than
// kMaxPasswordBytes is refused, and input that ends before its first byte holds no password.
namespace cli {

inline constexpr qsizetype kMaxPasswordBytes = 65536;

// nullopt with a one-line reason in error when no password could be read.
std::optional<QString> readPasswordFile(const QByteArray& nativePath, QString* error);
// Reads standard input up to the end of its first line and no further.
std::optional<QString> readPasswordStandardInput(QString* error);
// The rule over an open descriptor; what names it goes into the messages.
std::optional<QString> readPasswordLine(int fd, const QString& what, QString* error);

// Overwrites the password's characters where they are stored (every copy sharing them) and
// empties it; for the host, which links no secure memory of the viewer's.
void clearPassword(std::optional<QString>& password);

}  // namespace cli
