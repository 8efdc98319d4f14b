#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

// Text of both command-line programs that comes from a file or a file name, made so that it
// cannot break a line of their output or drive a terminal.
namespace cli {

// text with every C0 and C1 control character, DEL and the backslash written as \HH (two
// upper-case hex digits of the code point), so that a value stays on its line and every
// backslash on it starts an escape.
QString terminalSafe(QStringView text);

// A file name's own bytes as text: valid UTF-8 as it stands, every byte outside a valid
// sequence as \HH. A valid name comes out exactly as QFile::decodeName would give it.
QString fileNameText(const QByteArray& nativeName);

// The same name for a terminal: terminalSafe of the decoded parts, undecodable bytes as \HH.
QString terminalFileName(const QByteArray& nativeName);

}  // namespace cli
