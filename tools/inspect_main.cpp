// tessaly-inspect: the viewer's load, decoding and analysis of each file, printed as text or
// JSON for scripts and CI.

#include "cert/platform/secure_memory.h"
#include "tools/cli/command_line.h"
#include "tools/cli/password_line.h"
#include "tools/cli/standard_output.h"
#include "tools/cli/terminal_text.h"
#include "tools/deployment_report.h"
#include "tools/file_report.h"
#include "tools/folder_scan.h"
#include "tools/json_report.h"
#include "tools/json_writer.h"
#include "tools/text_report.h"

#include <QFile>
#include <QTextStream>

#include <unistd.h>

#include <cstdio>
#include <optional>

namespace {

// main prints the help as this text, kDescription, the option list made from optionTable, and
// kFooter, in that order. Only the option list follows the table by itself; an option added there
// has to be added here by hand.
constexpr char kUsage[] =
    "usage: tessaly-inspect [--json] [--tree] [--trust summary|all]\n"
    "                       [--password-file FILE | --password-stdin] [--check-host NAME]\n"
    "                       [--crl FILE]... [--recursive] [--expiring DAYS] [--] FILE...\n"
    "       tessaly-inspect --connect HOST[:PORT] [--servername NAME]\n"
    "                       [--starttls smtp|imap|pop3|ftp] [--timeout SECONDS] [options]\n";

constexpr char kDescription[] =
    "\n"
    "Runs the viewer's load, decoding and analysis on each FILE and prints what the viewer\n"
    "would know, as text or as one JSON object per file. FILE \"-\" reads standard input\n"
    "from where it stands. Each file's error also goes to standard error as\n"
    "\"tessaly-inspect: FILE: message\". An option's value may follow as --option=VALUE;\n"
    "every argument after \"--\" is a FILE. A password is the first line of its input,\n"
    "without its LF or CR LF, at most 65536 bytes. Files may also hold certificate requests\n"
    "and revocation lists, which are reported; revocation is read only from the lists in the\n"
    "files and those given with --crl, and nothing is ever fetched.\n"
    "\n";

// Numbers 0 to 4 are the values of inspect::ExitStatus and have to stay in step with them.
// Statuses are combined with qMax, so for these "outranks" means the larger number.
constexpr char kFooter[] =
    "\n"
    "Exit status: 0 every file yields certificates or keys, 1 a file yields none,\n"
    "2 usage error, 3 a container needs a password (outranks 1), 4 a check failed: a name\n"
    "not covered (--check-host), a certificate revoked, or one expiring within DAYS\n"
    "(--expiring) (outranks 1 and 3). In a folder scan, files without certificate content do\n"
    "not make status 1; files and folders that cannot be read do. With --connect: 5 the\n"
    "server cannot be reached in time, 6 it speaks no usable TLS or sends no certificate,\n"
    "4 a finding about its deployment.\n"
    "74 standard output could not be written.\n"
    "Trust uses the system's store; SSL_CERT_FILE (a bundle file) and SSL_CERT_DIR (hashed\n"
    "folders separated by ':') point it elsewhere.\n";

// The name that stands for standard input among the files.
constexpr char kStandardInput[] = "-";
constexpr char kProgram[] = "tessaly-inspect";

// Filled by the callbacks of optionTable, then checked as a whole by parseArguments. An empty
// passwordFile or connect stands for an option not given, which works because both options refuse
// an empty value. expiringDays is an optional instead, since 0 is a valid number of days.
struct Options {
    bool help = false;
    bool version = false;
    bool json = false;
    bool tree = false;
    cert::TrustScope trust = cert::TrustScope::All;
    QByteArray passwordFile;
    bool passwordStdin = false;
    std::optional<QString> checkHost;
    QList<QByteArray> crlFiles;
    bool recursive = false;
    std::optional<int> expiringDays;
    QString connect;
    QString serverName;
    cert::platform::StartTls startTls = cert::platform::StartTls::None;
    int timeoutSeconds = 10;
    QList<QByteArray> files;  // the names' own bytes
};

// A century: further ahead nothing a certificate states is meaningful.
constexpr int kMaxExpiringDays = 36500;

// One line, so that a script's log shows what went wrong and where to look.
int usageError(const QString& message) {
    // Prints the message and hands back the status, so that main can leave with a single return.
    cli::printError(kProgram, message + QStringLiteral(" (usage: tessaly-inspect --help)"));
    return inspect::kExitUsage;
}

// The options, in the order the help lists them.
std::vector<cli::Option> optionTable(Options* o) {
    // The callbacks write through o, so the Options must outlive the table. Those with a value
    // return an error message, or an empty string when the value was accepted.
    const auto flag = cli::setFlag;
    return {
        {"--json", nullptr, nullptr, "one JSON object per file instead of text", flag(&o->json)},
        {"--tree", nullptr, nullptr, "add the rows of the viewer's chain tree", flag(&o->tree)},
        {"--trust", nullptr, "summary|all",
         "evaluate trust for the summary certificate or for all (default)",
         [o](const QByteArray& value) {
             // The words are matched exactly, so "ALL" is refused. The refused value is quoted
             // through terminalFileName, as it is raw bytes from the command line on their way to
             // a terminal.
             if (value == "summary")
                 o->trust = cert::TrustScope::Summary;
             else if (value == "all")
                 o->trust = cert::TrustScope::All;
             else
                 return QStringLiteral("--trust needs summary or all, not \"%1\"")
                     .arg(cli::terminalFileName(value));
             return QString();
         }},
        {"--password-file", nullptr, "FILE", "the first line of FILE opens a protected container",
         [o](const QByteArray& value) {
             // Stored before it is tested: the message returned for an empty value makes main stop
             // before the options are used.
             o->passwordFile = value;
             return value.isEmpty() ? QStringLiteral("--password-file needs a file") : QString();
         }},
        {"--password-stdin", nullptr, nullptr, "the first line of standard input opens it",
         flag(&o->passwordStdin)},
        {"--check-host", nullptr, "NAME",
         "whether the summary certificate covers host name or address NAME",
         [o](const QByteArray& value) {
             o->checkHost = QString::fromUtf8(value);
             return value.isEmpty() ? QStringLiteral("--check-host needs a host name") : QString();
         }},
        {"--crl", nullptr, "FILE",
         "a revocation list (PEM or DER) to check certificates with; repeatable",
         [o](const QByteArray& value) {
             // Appended rather than assigned, so that each --crl adds a file to those before it.
             o->crlFiles << value;
             return value.isEmpty() ? QStringLiteral("--crl needs a file") : QString();
         }},
        {"--connect", nullptr, "HOST[:PORT]",
         "inspect the chain a TLS server sends (port 443 unless given)",
         [o](const QByteArray& value) {
             o->connect = QString::fromUtf8(value);
             return value.isEmpty() ? QStringLiteral("--connect needs HOST[:PORT]") : QString();
         }},
        {"--servername", nullptr, "NAME", "the name sent to the server and checked (the host)",
         [o](const QByteArray& value) {
             // An empty NAME is accepted here and leaves serverName as it is without the option.
             o->serverName = QString::fromUtf8(value);
             return QString();
         }},
        {"--starttls", nullptr, "smtp|imap|pop3|ftp", "ask for TLS in that protocol first",
         [o](const QByteArray& value) {
             using cert::platform::StartTls;
             // The protocol names are matched exactly, in lower case. A value that matches none of
             // them falls out of the loop to the message below.
             const std::pair<const char*, StartTls> kinds[] = {{"smtp", StartTls::Smtp},
                                                               {"imap", StartTls::Imap},
                                                               {"pop3", StartTls::Pop3},
                                                               {"ftp", StartTls::Ftp}};
             for (const auto& [name, kind] : kinds) {
                 if (value == name) {
                     o->startTls = kind;
                     return QString();
                 }
             }
             return QStringLiteral("--starttls needs smtp, imap, pop3 or ftp");
         }},
        {"--timeout", nullptr, "SECONDS", "limit for connecting and the handshake (default 10)",
         [o](const QByteArray& value) {
             bool ok = false;
             const int seconds = value.toInt(&ok);
             // toInt clears ok for text, for trailing characters as in "10s", and for numbers too
             // large for an int. The upper limit also bounds the milliseconds that main computes:
             // 600 becomes 600000, well within an int.
             if (!ok || seconds < 1 || seconds > 600)
                 return QStringLiteral("--timeout needs seconds from 1 to 600");
             o->timeoutSeconds = seconds;
             return QString();
         }},
        {"--recursive", nullptr, nullptr,
         "a FILE that is a folder stands for every regular file under it", flag(&o->recursive)},
        {"--expiring", nullptr, "DAYS",
         "close with every certificate expiring within DAYS days (exit 4 if any)",
         [o](const QByteArray& value) {
             bool ok = false;
             const int days = value.toInt(&ok);
             // DAYS of 0 passes, and main still sees the option as given because it tests whether
             // the optional holds a value, not the number. "30d" and -1 are refused.
             if (!ok || days < 0 || days > kMaxExpiringDays)
                 return QStringLiteral("--expiring needs a number of days from 0 to %1")
                     .arg(kMaxExpiringDays);
             o->expiringDays = days;
             return QString();
         }},
        {"--help", "-h", nullptr, "print this help and exit", flag(&o->help)},
        {"--version", nullptr, nullptr, "print the name and version and exit", flag(&o->version)},
    };
}

// Returns an empty message on success.
QString parseArguments(int argc, char** argv, Options* options) {
    // The callbacks judge one value at a time. What depends on several options together can only
    // be checked here, after the whole line is read, since options may come in any order.
    const QString problem =
        cli::parseCommandLine(argc, argv, optionTable(options), &options->files);
    if (!problem.isEmpty())
        return problem;
    // Help and version need no FILE, so they leave before the checks that ask for one. A problem
    // found by the parsing itself still comes first.
    if (options->help || options->version)
        return {};
    if (!options->passwordFile.isEmpty() && options->passwordStdin)
        return QStringLiteral("give either --password-file or --password-stdin");
    // Only the bare "-" counts, so a file of that name can be given as "./-".
    const qsizetype fromStandardInput = options->files.count(kStandardInput);
    if (fromStandardInput > 1)
        return QStringLiteral("standard input (-) can be read only once");
    // The password reader and the file reader would both draw on the same stream, and each would
    // miss what the other had taken.
    if (fromStandardInput > 0 && options->passwordStdin)
        return QStringLiteral("standard input cannot hold both a file and the password");
    if (!options->connect.isEmpty() && !options->files.isEmpty())
        return QStringLiteral("give either --connect or files");
    if (options->files.isEmpty() && options->connect.isEmpty())
        return QStringLiteral("no file given");
    return {};
}

// nullopt without a password option; a message in error when the password cannot be read.
std::optional<QString> readPassword(const Options& options, QString* error) {
    // parseArguments has already refused the two password options together, so the order of these
    // tests decides nothing.
    if (options.passwordStdin)
        return cli::readPasswordStandardInput(error);
    if (!options.passwordFile.isEmpty())
        return cli::readPasswordFile(options.passwordFile, error);
    return std::nullopt;
}

// Writes by length, so the bytes need no terminating zero and may contain one.
void writeOut(const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

}  // namespace

// Parses the options, then reads the password and the revocation lists, so that trouble with these
// ends the run with status 2 before a report is printed. After that it takes one of three ways: a
// server with --connect, a scan with --recursive or --expiring, or else the files one by one.
// Help, version and all three ways hand their status to finishStandardOutput, so a new way out
// that prints to standard output should do the same.
int main(int argc, char** argv) {
    // No application object: nothing here needs an event loop, and making one (with the
    // locale set-up it brings) costs about as much as reading a small file.
    Options options;
    const QString problem = parseArguments(argc, argv, &options);
    if (!problem.isEmpty())
        return usageError(problem);
    if (options.help) {
        // The help needs only the texts of the table, but building it takes a target for the
        // callbacks, which are not run here.
        Options unused;
        std::fputs(kUsage, stdout);
        std::fputs(kDescription, stdout);
        std::fputs(cli::optionsHelp(optionTable(&unused)).toUtf8().constData(), stdout);
        std::fputs(kFooter, stdout);
        return cli::finishStandardOutput(kProgram, inspect::kExitContent);
    }
    if (options.version) {
        std::fputs("tessaly-inspect " TESSALY_VERSION "\n", stdout);
        return cli::finishStandardOutput(kProgram, inspect::kExitContent);
    }

    QString passwordError;
    // The optional stays empty when no password option was given; inspectRead then makes no second
    // attempt on a protected container.
    std::optional<QString> password = readPassword(options, &passwordError);
    if (!passwordError.isEmpty())
        return usageError(passwordError);

    QList<cert::platform::CrlPtr> lists;
    // The lists of all --crl files go into one collection that serves every file or the server.
    // The first file that cannot be read ends the run, rather than letting certificates be judged
    // with a list short.
    for (const QByteArray& crlFile : std::as_const(options.crlFiles)) {
        QString listError;
        lists += inspect::readListFile(QFile::decodeName(crlFile), &listError);
        if (!listError.isEmpty())
            return usageError(cli::terminalSafe(listError));
    }

    if (!options.connect.isEmpty()) {
        cert::platform::TlsRequest request;
        QString targetError;
        // The target is parsed into the fresh request first; the name, protocol and time limit
        // from the options are then set on top.
        if (!inspect::parseTarget(options.connect, &request, &targetError))
            return usageError(targetError);
        request.serverName = options.serverName;
        request.startTls = options.startTls;
        request.timeoutMs = options.timeoutSeconds * 1000;
        // Without --expiring the server's certificates are judged with 30 days.
        inspect::Deployment deployment = inspect::inspectServer(
            options.connect, request, options.trust, options.expiringDays.value_or(30), lists);
        if (options.json)
            inspect::writeDeploymentJson(stdout, deployment, options.tree);
        else
            inspect::writeDeploymentText(stdout, deployment, options.tree);
        // The report comes out even when the connection failed; standard error then repeats the
        // reason. The host is escaped because it is printed as the user typed it.
        if (deployment.session.failure != cert::platform::TlsFailure::None)
            cli::printError(kProgram, cli::terminalSafe(options.connect) + QStringLiteral(": ") +
                                          cli::terminalSafe(deployment.session.message));
        return cli::finishStandardOutput(kProgram, inspect::deploymentExitStatus(deployment));
    }

    // --expiring alone also goes this way, because its closing summary is written by runScan.
    // Folders are still not walked unless --recursive is given.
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
        // No progress line when standard error goes to a file or a pipe, where the redrawing
        // sequences would end up in the log.
        scan.progress = isatty(STDERR_FILENO) == 1;
        const int scanStatus = inspect::runScan(options.files, scan, stdout, stderr);
        // scan has a password of its own beside the local one, so both are wiped. The worker
        // threads have ended by now, and nothing reads either of them any longer.
        if (scan.password)
            cert::platform::wipe(*scan.password);
        if (password)
            cert::platform::wipe(*password);
        return cli::finishStandardOutput(kProgram, scanStatus);
    }

    // Starts at 0 and only rises: files ending with 3 and then 1 leave it at 3.
    int status = inspect::kExitContent;
    // Whole reports of a thousand certificates are large; only the last one's secrets need any
    // work at exit, the rest goes with the process.
    static auto* lastReport = new inspect::FileReport;
    // One file at a time, printed as soon as it is done. The checks in this loop mirror those of
    // inspectAndRender in the folder scan, so a change to one belongs in the other as well.
    for (qsizetype i = 0; i < options.files.size(); ++i) {
        const QByteArray& name = options.files.at(i);
        inspect::FileReport report =
            name == kStandardInput
                ? inspect::inspectStandardInput(options.trust, password, lists)
                : inspect::inspectNativeFile(name, options.trust, password, lists);
        if (options.checkHost) {
            // inspectRead has put in a placeholder where nothing was loaded, so the bundle can be
            // dereferenced. If there is no certificate to pick, checkHost answers Unreadable.
            report.hostCheck = inspect::checkHost(
                *report.bundle, cert::pickSummaryCertificate(*report.bundle), *options.checkHost);
            // An invalid name or an unreadable certificate ends here too, as covered() is true
            // only for Covered.
            if (!report.hostCheck->covered())
                report.exitStatus = qMax(report.exitStatus, int(inspect::kExitCheckFailed));
        }
        // One revoked certificate is enough for status 4; a state other than Revoked leaves the
        // status alone. This runs before the output so that the report is written with its final
        // status.
        for (const cert::RevocationInfo& revocation : std::as_const(report.side.revocation)) {
            if (revocation.state == cert::platform::RevocationState::Revoked)
                report.exitStatus = qMax(report.exitStatus, int(inspect::kExitCheckFailed));
        }
        if (options.json) {
            // Writes to standard output directly, whereas the scan's workers collect their JSON in
            // a buffer first.
            inspect::JsonWriter json(stdout);
            inspect::writeReportJson(json, report, options.tree);
        } else {
            // A blank line between text reports, none before the first.
            if (i > 0)
                writeOut("\n");
            QTextStream text(stdout);
            inspect::writeReportText(text, report, options.tree);
            text.flush();
        }
        // The report keeps its line; standard error carries it for a script that reads only it.
        if (!report.error.isEmpty())
            cli::printFileError(kProgram, report.nativePath, report.error);
        // A file that needs a password outranks one without content.
        status = qMax(status, report.exitStatus);
        *lastReport = std::move(report);
    }
    // The list of files cannot be empty on this way, as parseArguments refuses that without
    // --connect, so lastReport holds the last file's report. It is wiped only now, after its
    // output has been written.
    inspect::wipeSecrets(*lastReport);
    if (password)
        cert::platform::wipe(*password);
    return cli::finishStandardOutput(kProgram, status);
}
