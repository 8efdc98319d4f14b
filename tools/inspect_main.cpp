// tessaly-inspect: the viewer's load, decoding and analysis of each file, printed as text or
// JSON for scripts and CI.

#include "cert/platform/secure_memory.h"
#include "tools/file_report.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QStringList>

#include <unistd.h>
#include <cstdio>
#include <optional>

namespace {

constexpr char kUsage[] =
    "usage: tessaly-inspect [--json] [--tree] [--trust summary|all]\n"
    "                       [--password-file FILE | --password-stdin] FILE...\n";

struct Options {
    bool json = false;
    bool tree = false;
    cert::TrustScope trust = cert::TrustScope::All;
    QString passwordFile;
    bool passwordStdin = false;
    QStringList files;
};

int usageError(const QString& message) {
    std::fprintf(stderr, "tessaly-inspect: %s\n%s", qPrintable(message), kUsage);
    return inspect::kExitUsage;
}

// Returns an empty message on success.
QString parseArguments(const QStringList& arguments, Options* options) {
    bool optionsEnded = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (optionsEnded || !argument.startsWith(QLatin1String("--"))) {
            options->files << argument;
        } else if (argument == QLatin1String("--")) {
            optionsEnded = true;
        } else if (argument == QLatin1String("--json")) {
            options->json = true;
        } else if (argument == QLatin1String("--tree")) {
            options->tree = true;
        } else if (argument == QLatin1String("--trust")) {
            if (++i >= arguments.size())
                return QStringLiteral("--trust needs summary or all");
            if (arguments.at(i) == QLatin1String("summary"))
                options->trust = cert::TrustScope::Summary;
            else if (arguments.at(i) == QLatin1String("all"))
                options->trust = cert::TrustScope::All;
            else
                return QStringLiteral("--trust needs summary or all, not \"%1\"")
                    .arg(arguments.at(i));
        } else if (argument == QLatin1String("--password-file")) {
            if (++i >= arguments.size())
                return QStringLiteral("--password-file needs a file");
            options->passwordFile = arguments.at(i);
        } else if (argument == QLatin1String("--password-stdin")) {
            options->passwordStdin = true;
        } else {
            return QStringLiteral("unknown option %1").arg(argument);
        }
    }
    if (!options->passwordFile.isEmpty() && options->passwordStdin)
        return QStringLiteral("give either --password-file or --password-stdin");
    if (options->files.isEmpty())
        return QStringLiteral("no file given");
    return {};
}

// Longest password line read; the buffer is reserved at this size so that it never moves and
// leaves a copy behind.
constexpr qsizetype kMaxPasswordBytes = 65536;

// The first line of what the device delivers, without its line ending. The device is unbuffered
// and the raw bytes are wiped, so no copy of the password stays in memory but the result.
std::optional<QString> firstLine(QIODevice& device, QString* error) {
    QByteArray raw;
    raw.reserve(kMaxPasswordBytes);
    char c = 0;
    while (device.getChar(&c) && c != '\n') {
        if (raw.size() == kMaxPasswordBytes) {
            cert::platform::wipe(raw);
            *error = QStringLiteral("the password is longer than %1 bytes").arg(kMaxPasswordBytes);
            return std::nullopt;
        }
        raw.append(c);
    }
    c = 0;
    qsizetype length = raw.size();
    if (length > 0 && raw.at(length - 1) == '\r')
        --length;
    QString password = QString::fromUtf8(raw.constData(), length);
    cert::platform::wipe(raw);
    return password;
}

// nullopt without a password option; a message in error when the password cannot be read.
std::optional<QString> readPassword(const Options& options, QString* error) {
    QFile input;
    bool opened = false;
    if (options.passwordStdin) {
        opened = input.open(STDIN_FILENO, QIODevice::ReadOnly | QIODevice::Unbuffered);
        if (!opened)
            *error = QStringLiteral("cannot read the password from standard input");
    } else if (!options.passwordFile.isEmpty()) {
        input.setFileName(options.passwordFile);
        opened = input.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        if (!opened)
            *error = QStringLiteral("cannot read password file %1: %2")
                         .arg(options.passwordFile, input.errorString());
    } else {
        return std::nullopt;
    }
    if (!opened)
        return std::nullopt;
    return firstLine(input, error);
}

void writeOut(const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Options options;
    const QString problem = parseArguments(QCoreApplication::arguments(), &options);
    if (!problem.isEmpty())
        return usageError(problem);

    QString passwordError;
    std::optional<QString> password = readPassword(options, &passwordError);
    if (!passwordError.isEmpty())
        return usageError(passwordError);

    int status = inspect::kExitContent;
    for (qsizetype i = 0; i < options.files.size(); ++i) {
        const inspect::FileReport report =
            inspect::inspectFile(options.files.at(i), options.trust, password);
        if (options.json) {
            writeOut(QJsonDocument(inspect::reportJson(report, options.tree))
                         .toJson(QJsonDocument::Indented));
        } else {
            if (i > 0)
                writeOut("\n");
            writeOut(inspect::reportText(report, options.tree).toUtf8());
        }
        // A file that needs a password outranks one without content.
        status = qMax(status, report.exitStatus);
    }
    std::fflush(stdout);
    if (password)
        cert::platform::wipe(*password);
    return status;
}
