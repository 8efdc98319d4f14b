// Writes a handful of sample files for trying the viewer: tessaly-make-samples DIR

#include "cert/platform/sample_minting.h"
#include "cert/platform/secure_memory.h"
#include "tools/cli/command_line.h"
#include "tools/cli/standard_output.h"
#include "tools/cli/terminal_text.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Creates the directory named on the command line, mints the sample files in memory and writes
// them there one by one, then prints the directory on standard output. main settles the options
// and the argument count before it touches the disk, and hands the minted samples to writeSample,
// which reports its own errors. The exit status chosen here is 2 for a usage error and 1 when
// creating, minting or writing fails.
constexpr char kProgram[] = "tessaly-make-samples";
constexpr char kUsage[] = "usage: tessaly-make-samples [--] DIR\n";

// Writes one sample; a private key is readable by its owner alone, as key tools leave one.
// False, with a line on standard error, when the file cannot be written whole.
bool writeSample(const QByteArray& dir, const cert::platform::SampleFile& sample) {
    const QByteArray path = dir + '/' + QFile::encodeName(sample.name);
    // The mode given to open counts only for a file it creates, and the umask can narrow it, so a
    // key file also goes through fchmod.
    const mode_t mode = sample.privateKey ? 0600 : 0644;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    // A key file that was there already keeps no wider mode than a new one gets.
    bool written = fd >= 0 && (!sample.privateKey || ::fchmod(fd, mode) == 0);
    // write may take fewer bytes than asked: of 1000 bytes, a first call that takes 600 moves at
    // to 600 and the next asks for 400. An empty sample skips the loop and counts as written.
    for (qsizetype at = 0; written && at < sample.bytes.size();) {
        const ssize_t n =
            ::write(fd, sample.bytes.constData() + at, size_t(sample.bytes.size() - at));
        // A signal that came before any byte was taken is no failure; at is unchanged, so the same
        // range is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        written = n > 0;
        at += n > 0 ? n : 0;
    }
    const int error = errno;
    if (fd >= 0 && ::close(fd) != 0)
        written = false;
    if (!written) {
        cli::printError(kProgram, QStringLiteral("cannot write %1: %2")
                                      .arg(cli::terminalFileName(path),
                                           QString::fromLocal8Bit(std::strerror(error))));
    }
    return written;
}

}  // namespace

int main(int argc, char** argv) {
    bool help = false;
    bool version = false;
    QList<QByteArray> folders;
    const std::vector<cli::Option> options{
        {"--help", "-h", nullptr, "print this help and exit", cli::setFlag(&help)},
        {"--version", nullptr, nullptr, "print the name and version and exit",
         cli::setFlag(&version)},
    };
    const QString problem = cli::parseCommandLine(argc, argv, options, &folders);
    if (!problem.isEmpty()) {
        cli::printError(kProgram,
                        problem + QStringLiteral(" (usage: tessaly-make-samples [--] DIR)"));
        return 2;
    }
    // Help is looked at before the version and the DIR count, so it works without a DIR.
    if (help) {
        std::fputs(kUsage, stdout);
        std::fputs("Writes sample certificate, bundle and key files to DIR.\n\n", stdout);
        std::fputs(cli::optionsHelp(options).toUtf8().constData(), stdout);
        return cli::finishStandardOutput(kProgram, 0);
    }
    if (version) {
        std::fputs("tessaly-make-samples " TESSALY_VERSION "\n", stdout);
        return cli::finishStandardOutput(kProgram, 0);
    }
    if (folders.size() != 1) {
        cli::printError(kProgram,
                        QStringLiteral("give one DIR (usage: tessaly-make-samples [--] DIR)"));
        return 2;
    }
    const QByteArray dir = folders.first();
    if (!QDir().mkpath(QFile::decodeName(dir))) {
        cli::printError(kProgram,
                        QStringLiteral("cannot create %1").arg(cli::terminalFileName(dir)));
        return 1;
    }

    QString error;
    QList<cert::platform::SampleFile> samples = cert::platform::mintSampleFiles(&error);
    if (samples.isEmpty()) {
        cli::printError(kProgram, QStringLiteral("cannot mint the samples: %1").arg(error));
        return 1;
    }
    bool ok = true;
    for (cert::platform::SampleFile& sample : samples) {
        // ok stands first so that one failure skips the later writes, while the loop still goes on
        // to wipe the remaining samples.
        ok = ok && writeSample(dir, sample);
        cert::platform::wipe(sample.bytes);
    }
    if (!ok)
        return 1;
    // The directory goes out as the raw bytes of the argument, not in the display form the
    // messages use.
    std::fwrite(dir.constData(), 1, size_t(dir.size()), stdout);
    std::fputc('\n', stdout);
    return cli::finishStandardOutput(kProgram, 0);
}
