#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <vector>

// The command-line grammar both programs share: options from a table, a value either as the
// next argument or after '=' (--trust=all), "--" ending the options, and every other argument
// (a lone "-" among them) an operand, kept as its own bytes.
namespace cli {

struct Option {
    const char* name;       // "--json"
    const char* alias;      // "-h", or nullptr
    const char* valueName;  // "FILE" for an option that takes a value; nullptr for a flag
    const char* help;       // one line
    // Takes the option (and its value); returns why the value is refused, or an empty string.
    std::function<QString(const QByteArray& value)> apply;
};

// The action of a flag: sets *target.
std::function<QString(const QByteArray&)> setFlag(bool* target);

// The first problem as one line of text, or an empty string when the command line parsed.
QString parseCommandLine(int argc, char* const* argv, const std::vector<Option>& options,
                         QList<QByteArray>* operands);

// The options as help lines: "  -h, --help          print this help and exit".
QString optionsHelp(const std::vector<Option>& options);

}  // namespace cli
