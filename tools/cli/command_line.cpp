/*
 * Parses arguments against a table of options and prints that same table as help. Each option
 * found runs its apply function at once, in command-line order, so options and operands handled
 * before a problem keep their effect.
 */
#include "tools/cli/command_line.h"

#include "tools/cli/terminal_text.h"

#include <algorithm>

namespace cli {

namespace {

// Matches whole names only, so "-ab" is one name, not two flags. The pointer returned points into
// the caller's vector.
const Option* findOption(const std::vector<Option>& options, const QByteArray& name) {
    for (const Option& option : options) {
        if (name == option.name || (option.alias != nullptr && name == option.alias))
            return &option;
    }
    return nullptr;
}

QString optionLabel(const Option& option) {
    QString label =
        option.alias != nullptr
            ? QStringLiteral("%1, %2").arg(QLatin1String(option.alias), QLatin1String(option.name))
            : QLatin1String(option.name);
    if (option.valueName != nullptr)
        label += QLatin1Char(' ') + QLatin1String(option.valueName);
    return label;
}

}  // namespace

// The pointer is captured, so the target must outlive the returned function.
std::function<QString(const QByteArray&)> setFlag(bool* target) {
    return [target](const QByteArray&) {
        *target = true;
        return QString();
    };
}

QString parseCommandLine(int argc, char* const* argv, const std::vector<Option>& options,
                         QList<QByteArray>* operands) {
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (optionsEnded || argument == "-" || !argument.startsWith('-')) {
            operands->append(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        // Only long options split at '=': "--trust=all" has it at index 7, giving "--trust" and
        // "all". "--trust=" passes an empty value.
        const qsizetype equals = argument.startsWith("--") ? argument.indexOf('=') : -1;
        const QByteArray name = equals < 0 ? argument : argument.left(equals);
        const Option* option = findOption(options, name);
        if (option == nullptr)
            return QStringLiteral("unknown option %1").arg(terminalFileName(name));
        QByteArray value;
        if (option->valueName == nullptr) {
            if (equals >= 0)
                return QStringLiteral("%1 takes no value").arg(QLatin1String(option->name));
        } else if (equals >= 0) {
            value = argument.mid(equals + 1);
        } else if (i + 1 < argc) {
            // Takes the next argument whatever it looks like, even "--" or another option's name,
            // and steps past it.
            value = argv[++i];
        } else {
            return QStringLiteral("%1 needs a value (%2)")
                .arg(QLatin1String(option->name), QLatin1String(option->valueName));
        }
        const QString problem = option->apply(value);
        if (!problem.isEmpty())
            return problem;
    }
    return {};
}

// The first pass finds the widest label, so that the second can line up the help texts two spaces
// beyond it.
QString optionsHelp(const std::vector<Option>& options) {
    qsizetype width = 0;
    for (const Option& option : options)
        width = std::max(width, optionLabel(option).size());
    QString help;
    for (const Option& option : options) {
        help += QStringLiteral("  ") + optionLabel(option).leftJustified(width + 2) +
                QLatin1String(option.help) + QLatin1Char('\n');
    }
    return help;
}

}  // namespace cli
