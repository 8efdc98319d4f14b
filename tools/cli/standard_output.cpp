#include "tools/cli/standard_output.h"

#include "tools/cli/terminal_text.h"

#include <string.h>
#include <cerrno>
#include <cstdio>

namespace cli {

void printError(const char* program, const QString& message) {
    std::fprintf(stderr, "%s: %s\n", program, message.toUtf8().constData());
    std::fflush(stderr);
}

void printFileError(const char* program, const QByteArray& nativeName, const QString& message) {
    printError(program,
               terminalFileName(nativeName) + QStringLiteral(": ") + terminalSafe(message));
}

int finishStandardOutput(const char* program, int status) {
    // A write that failed earlier leaves the stream's error flag; the flush and the close
    // report what is still buffered, and the close what the device says last (NFS, say).
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int flushError = errno;
    const bool clean = std::ferror(stdout) == 0;
    errno = 0;
    const bool closed = std::fclose(stdout) == 0;
    const int closeError = errno;
    if (flushed && clean && closed)
        return status;
    const int code = flushError != 0 ? flushError : closeError;
    std::fprintf(stderr, "%s: cannot write standard output%s%s\n", program, code != 0 ? ": " : "",
                 code != 0 ? strerror(code) : "");
    std::fflush(stderr);
    return kExitWriteError;
}

}  // namespace cli
