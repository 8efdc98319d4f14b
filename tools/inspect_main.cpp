// tessaly-inspect: the viewer's load, decoding and analysis of each file, printed as text or
// JSON for scripts and CI.

#include "cert/platform/secure_memory.h"
#include "tools/file_report.h"
#include "tools/folder_scan.h"
#include "tools/json_writer.h"

#include <QFile>
#include <QStringList>
#include <QTextStream>

#include <unistd.h>
#include <cstdio>
#include <optional>

namespace {

constexpr char kUsage[] =
    "usage: tessaly-inspect [--json] [--tree] [--trust summary|all]\n"
    "                       [--password-file FILE | --password-stdin] [--check-host NAME]\n"
    "                       [--crl FILE]... [--recursive] [--expiring DAYS] [--] FILE...\n";

constexpr char kHelp[] =
    "\n"
    "Runs the viewer's load, decoding and analysis on each FILE and prints what the viewer\n"
    "would know, as text or as one JSON object per file. FILE \"-\" reads standard input.\n"
    "\n"
    "  --json                one JSON object per file instead of text\n"
    "  --tree                add the rows of the viewer's chain tree\n"
    "  --trust summary|all   evaluate trust for the summary certificate or for all (default)\n"
    "  --password-file FILE  the first line of FILE opens a protected PKCS#12 container\n"
    "  --password-stdin      the first line of standard input opens it\n"
    "  --check-host NAME     say whether the summary certificate covers the host name or\n"
    "                        address NAME (alternative names; wildcards as whole left labels)\n"
    "  --crl FILE            a revocation list (PEM or DER) that, with the lists in each FILE,\n"
    "                        decides whether its certificates are revoked; repeatable\n"
    "  --recursive           a FILE that is a folder stands for every regular file under it\n"
    "                        (links followed, each folder once, special files passed over);\n"
    "                        files are read in parallel, with --json one object a line, and\n"
    "                        a closing summary; a progress line on a terminal's stderr\n"
    "  --expiring DAYS       close with every certificate that expires within DAYS days or\n"
    "                        has expired (file, subject, not after); exit 4 when there is one\n"
    "  -h, --help            print this help and exit\n"
    "  --version             print the name and version and exit\n"
    "  --                    every argument after it is a FILE\n"
    "\n"
    "Exit status: 0 every file yields certificates or keys, 1 a file yields none,\n"
    "2 usage error, 3 a container needs a password (outranks 1), 4 a check failed\n"
    "(--check-host: the name is not covered; a certificate is revoked or, with --expiring,\n"
    "expires within DAYS; outranks 1 and 3). In a folder, files without certificate content\n"
    "do not make status 1; files or folders that cannot be read do.\n"
    "Files may also hold certificate requests and revocation lists, which are reported.\n"
    "Revocation is read only from the lists given; nothing is fetched.\n"
    "Trust uses the system's store; SSL_CERT_FILE and SSL_CERT_DIR point it elsewhere.\n";

// The name that stands for standard input among the files.
constexpr char kStandardInput[] = "-";
constexpr char kStandardInputPath[] = "/dev/stdin";

struct Options {
    bool help = false;
    bool version = false;
    bool json = false;
    bool tree = false;
    cert::TrustScope trust = cert::TrustScope::All;
    QString passwordFile;
    bool passwordStdin = false;
    std::optional<QString> checkHost;
    QStringList crlFiles;
    bool recursive = false;
    std::optional<int> expiringDays;
    QStringList files;
};

// One line, so that a script's log shows what went wrong and where to look.
int usageError(const QString& message) {
    std::fprintf(stderr, "tessaly-inspect: %s (usage: tessaly-inspect --help)\n",
                 qPrintable(message));
    return inspect::kExitUsage;
}

// A century: further ahead nothing a certificate states is meaningful.
constexpr int kMaxExpiringDays = 36500;

// Returns an empty message on success.
QString parseArguments(const QStringList& arguments, Options* options) {
    bool optionsEnded = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (optionsEnded || argument == QLatin1String(kStandardInput) ||
            !argument.startsWith(QLatin1Char('-'))) {
            options->files << argument;
        } else if (argument == QLatin1String("-h") || argument == QLatin1String("--help")) {
            options->help = true;
        } else if (argument == QLatin1String("--version")) {
            options->version = true;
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
        } else if (argument == QLatin1String("--check-host")) {
            if (++i >= arguments.size() || arguments.at(i).isEmpty())
                return QStringLiteral("--check-host needs a host name");
            options->checkHost = arguments.at(i);
        } else if (argument == QLatin1String("--recursive")) {
            options->recursive = true;
        } else if (argument == QLatin1String("--expiring")) {
            bool ok = false;
            const int days = ++i < arguments.size() ? arguments.at(i).toInt(&ok) : 0;
            if (!ok || days < 0 || days > kMaxExpiringDays)
                return QStringLiteral("--expiring needs a number of days from 0 to %1")
                    .arg(kMaxExpiringDays);
            options->expiringDays = days;
        } else if (argument == QLatin1String("--crl")) {
            if (++i >= arguments.size())
                return QStringLiteral("--crl needs a file");
            options->crlFiles << arguments.at(i);
        } else if (argument == QLatin1String("--password-stdin")) {
            options->passwordStdin = true;
        } else {
            return QStringLiteral("unknown option %1").arg(argument);
        }
    }
    if (options->help || options->version)
        return {};
    if (!options->passwordFile.isEmpty() && options->passwordStdin)
        return QStringLiteral("give either --password-file or --password-stdin");
    const qsizetype fromStandardInput = options->files.count(QLatin1String(kStandardInput));
    if (fromStandardInput > 1)
        return QStringLiteral("standard input (-) can be read only once");
    if (fromStandardInput > 0 && options->passwordStdin)
        return QStringLiteral("standard input cannot hold both a file and the password");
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
    // No application object: nothing here needs an event loop, and making one (with the
    // locale set-up it brings) costs about as much as reading a small file.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    Options options;
    const QString problem = parseArguments(arguments, &options);
    if (!problem.isEmpty())
        return usageError(problem);
    if (options.help) {
        std::fputs(kUsage, stdout);
        std::fputs(kHelp, stdout);
        return inspect::kExitContent;
    }
    if (options.version) {
        std::fputs("tessaly-inspect " TESSALY_VERSION "\n", stdout);
        return inspect::kExitContent;
    }

    QString passwordError;
    std::optional<QString> password = readPassword(options, &passwordError);
    if (!passwordError.isEmpty())
        return usageError(passwordError);

    QList<cert::platform::CrlPtr> lists;
    for (const QString& crlFile : std::as_const(options.crlFiles)) {
        QString listError;
        lists += inspect::readListFile(crlFile, &listError);
        if (!listError.isEmpty())
            return usageError(listError);
    }

    if (options.recursive || options.expiringDays) {
        inspect::ScanOptions scan;
        scan.trust = options.trust;
        scan.password = password;
        scan.lists = lists;
        scan.checkHost = options.checkHost;
        scan.expiringDays = options.expiringDays;
        scan.json = options.json;
        scan.tree = options.tree;
        scan.recursive = options.recursive;
        scan.progress = isatty(STDERR_FILENO) == 1;
        const int scanStatus = inspect::runScan(options.files, scan, stdout, stderr);
        if (password)
            cert::platform::wipe(*password);
        if (scan.password)
            cert::platform::wipe(*scan.password);
        return scanStatus;
    }

    int status = inspect::kExitContent;
    // Whole reports of a thousand certificates are large; only the last one's secrets need any
    // work at exit, the rest goes with the process.
    static auto* lastReport = new inspect::FileReport;
    for (qsizetype i = 0; i < options.files.size(); ++i) {
        const QString& name = options.files.at(i);
        // Read through the same path as any file, so the cap and the errors are a file's.
        inspect::FileReport report = inspect::inspectFile(
            name, options.trust, password,
            name == QLatin1String(kStandardInput) ? QString::fromLatin1(kStandardInputPath) : name,
            lists);
        for (const cert::RevocationInfo& revocation : std::as_const(report.side.revocation)) {
            if (revocation.state == cert::platform::RevocationState::Revoked)
                report.exitStatus = qMax(report.exitStatus, int(inspect::kExitCheckFailed));
        }
        if (options.checkHost) {
            report.hostCheck = inspect::checkHost(
                *report.bundle, cert::pickSummaryCertificate(*report.bundle), *options.checkHost);
            if (!report.hostCheck->covered())
                report.exitStatus = qMax(report.exitStatus, int(inspect::kExitCheckFailed));
        }
        if (options.json) {
            inspect::JsonWriter json(stdout);
            inspect::writeReportJson(json, report, options.tree);
        } else {
            if (i > 0)
                writeOut("\n");
            QTextStream text(stdout);
            inspect::writeReportText(text, report, options.tree);
            text.flush();
        }
        // A file that needs a password outranks one without content.
        status = qMax(status, report.exitStatus);
        *lastReport = std::move(report);
    }
    std::fflush(stdout);
    inspect::wipeSecrets(*lastReport);
    if (password)
        cert::platform::wipe(*password);
    return status;
}
