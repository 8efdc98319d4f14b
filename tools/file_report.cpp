/*
 * Turns one input, be it a path, a descriptor, standard input or bytes in memory, into a
 * FileReport. The public inspect functions only name the report and obtain the bytes; a failed
 * open becomes a read result with an error text, so success and failure both pass through
 * inspectRead. There the bytes are loaded, an admitted container is imported, and a placeholder
 * bundle is put in when nothing came out. Side objects and revocation are completed after that,
 * and the exit status is derived last. wipeSecrets is for the caller, once the report has been
 * printed.
 */
#include "tools/file_report.h"

#include "cert/intake.h"
#include "cert/pkcs12_import.h"
#include "cert/platform/secure_memory.h"
#include "cert/trust.h"
#include "tools/cli/terminal_text.h"

#include <QFile>

#include <fcntl.h>
#include <string.h>
#include <unistd.h>
#include <cerrno>

namespace inspect {

namespace {

// Fills in what the import left open when trust is wanted for the whole bundle. Entries already
// marked trustChecked are passed by, so that work done earlier is not repeated.
void evaluateRemainingTrust(cert::CertBundle& bundle) {
    for (qsizetype i = 0; i < bundle.certificates.size(); ++i) {
        if (!bundle.certificates.at(i).trustChecked)
            cert::evaluateTrust(bundle, int(i));
    }
}

// The password outcomes get their texts here, while Failed carries a reason that
// cert::importFailureText words. Imported gives an empty text.
QString importFailureText(const cert::ImportResult& result) {
    switch (result.outcome) {
        case cert::ImportOutcome::Imported:
            return {};
        case cert::ImportOutcome::PasswordRequired:
            return QStringLiteral("This container is password protected");
        case cert::ImportOutcome::WrongPassword:
            return QStringLiteral("Incorrect password");
        case cert::ImportOutcome::Failed:
            return cert::importFailureText(result.failure);
    }
    return {};
}

// Sets importOutcome in either case, then the bundle on success or the error otherwise. After a
// failed import report.bundle stays as the load left it, which is how inspectRead sees that a
// placeholder is needed.
void importContainer(FileReport& report, cert::LoadOutcome& load, cert::TrustScope trust,
                     const std::optional<QString>& password) {
    // The load's copy is private to this run: the attempts read it in place, and it is wiped
    // when they are done.
    cert::platform::SecureBytes container(cert::platform::SecretKind::ContainerCopy);
    // Swapping hands over the buffer itself, so no second copy of the container comes into being.
    std::swap(container.bytes(), load.containerBytes);
    cert::ImportResult result =
        cert::importPkcs12(container, QString(), true, load.unsupportedAlgorithm);
    // Only PasswordRequired leads to a second attempt. Without a given password that outcome
    // stands and ends as exit status 3; with one, the second result replaces the first, and a
    // WrongPassword ends as 3 too.
    if (result.outcome == cert::ImportOutcome::PasswordRequired && password)
        result = cert::importPkcs12(container, *password, false, load.unsupportedAlgorithm);
    report.importOutcome = result.outcome;
    if (result.outcome == cert::ImportOutcome::Imported && result.bundle) {
        if (trust == cert::TrustScope::All)
            evaluateRemainingTrust(*result.bundle);
        report.bundle = std::move(result.bundle);
    } else {
        report.error = importFailureText(result);
    }
}

FileReport inspectRead(FileReport report, cert::FileReadResult read, cert::TrustScope trust,
                       const std::optional<QString>& password,
                       const QList<cert::platform::CrlPtr>& lists) {
    cert::LoadOutcome load;
    // A failed read skips the load but nothing after it: the otherwise default outcome carries the
    // message on, and the report still gets its placeholder and status 1.
    if (!read.error.isEmpty()) {
        load.readFailed = true;
        load.errorText = read.error;
    } else {
        load = cert::runLoadOnFileBytes(read.bytes, trust);
        report.sourceKind = load.sourceKind;
        if (load.sourceKind == cert::SourceKind::Pkcs12)
            report.pkcs12 = cert::inspectPkcs12(read.bytes);
        // The load names a kind only for content; a script also wants to know what a file
        // without any was taken for.
        else if (!load.bundle)
            report.sourceKind = load.sniffedKind;
    }
    // The load and the container's inspection have both read the bytes by now; what follows works
    // on load and report alone.
    cert::platform::wipe(read.bytes);

    report.error = load.errorText;
    report.showAsText = load.showAsText;
    report.readFailed = load.readFailed;
    report.bundle = load.bundle;
    // With no container bytes there is nothing to import, and importOutcome stays unset.
    if (!load.containerBytes.isEmpty())
        importContainer(report, load, trust, password);
    cert::platform::wipe(load.containerBytes);

    if (!report.bundle) {
        // Stands for the failed load, as the viewer's error page does.
        report.bundle = std::make_shared<cert::CertBundle>();
        report.bundle->sourceKind = report.sourceKind;
        report.bundle->corruptedPkcs12 = load.corruptedPkcs12;
        report.bundle->errorText = report.error;
        report.bundle->sideObjects = std::move(load.sideObjects);
        // A request or list alone is content of its own, in DER recognised by its structure.
        if (!report.bundle->sideObjects.isEmpty()) {
            // An empty error also keeps main from repeating the message on standard error.
            report.error.clear();
            report.showAsText = false;
            if (report.sourceKind == cert::SourceKind::OtherBinary)
                report.sourceKind = report.bundle->sourceKind = cert::SourceKind::Der;
        }
    }
    // Comes after the placeholder, so that report.bundle is set and already holds the side objects
    // moved out of load.
    completeSideReport(report, lists, QDateTime::currentDateTimeUtc());

    const cert::CertBundle& bundle = *report.bundle;
    // Content of any of the three kinds wins, even a lone request. An unset importOutcome equals
    // neither password outcome, so an ordinary file without content falls through to 1, while a
    // protected container without a password gives 3.
    if (!bundle.certificates.isEmpty() || !bundle.keys.isEmpty() || !bundle.sideObjects.isEmpty())
        report.exitStatus = kExitContent;
    else if (report.importOutcome == cert::ImportOutcome::PasswordRequired ||
             report.importOutcome == cert::ImportOutcome::WrongPassword)
        report.exitStatus = kExitPassword;
    else
        report.exitStatus = kExitNoContent;
    return report;
}

}  // namespace

FileReport inspectFile(const QString& path, cert::TrustScope trust,
                       const std::optional<QString>& password, const QString& readPath,
                       const QList<cert::platform::CrlPtr>& lists) {
    FileReport report;
    report.path = path;
    report.nativePath = QFile::encodeName(path);
    // The load is runLoad's, split only so that the container's pre-flight figures can be
    // reported from the same bytes.
    return inspectRead(
        std::move(report),
        cert::readInputFile(readPath.isEmpty() ? path : readPath, cert::kMaxInputBytes), trust,
        password, lists);
}

FileReport inspectNativeFile(const QByteArray& nativePath, cert::TrustScope trust,
                             const std::optional<QString>& password,
                             const QList<cert::platform::CrlPtr>& lists) {
    FileReport report;
    report.path = cli::fileNameText(nativePath);
    report.nativePath = nativePath;
    // Opened by the name's own bytes: a name that is no valid UTF-8 has no QString that
    // encodes back to it.
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        cert::FileReadResult failed;
        failed.error =
            QStringLiteral("Cannot open file: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return inspectRead(std::move(report), std::move(failed), trust, password, lists);
    }
    QFile file;
    // AutoCloseHandle gives the descriptor to the QFile, which closes it when it goes out of scope
    // at the return.
    file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle);
    return inspectRead(std::move(report), cert::readOpenInputFile(file, cert::kMaxInputBytes),
                       trust, password, lists);
}

FileReport inspectStandardInput(cert::TrustScope trust, const std::optional<QString>& password,
                                const QList<cert::platform::CrlPtr>& lists) {
    FileReport report;
    report.path = QStringLiteral("-");
    report.nativePath = "-";
    // Read as it stands: what a caller's shell already consumed of it stays consumed.
    QFile input;
    // DontCloseHandle leaves the process's standard input open after this QFile is gone, and
    // Unbuffered keeps it from reading ahead into a buffer of its own.
    if (!input.open(STDIN_FILENO, QIODevice::ReadOnly | QIODevice::Unbuffered,
                    QFileDevice::DontCloseHandle)) {
        cert::FileReadResult failed;
        failed.error = QStringLiteral("Cannot open file: %1").arg(input.errorString());
        return inspectRead(std::move(report), std::move(failed), trust, password, lists);
    }
    return inspectRead(std::move(report), cert::readOpenInputFile(input, cert::kMaxInputBytes),
                       trust, password, lists);
}

// No password is passed on, so a container that asks for one ends as PasswordRequired.
FileReport inspectBytes(const QString& name, QByteArray bytes, cert::TrustScope trust,
                        const QList<cert::platform::CrlPtr>& lists) {
    FileReport report;
    report.path = name;
    report.nativePath = name.toUtf8();
    cert::FileReadResult read;
    read.bytes = std::move(bytes);
    return inspectRead(std::move(report), std::move(read), trust, std::nullopt, lists);
}

// Call this after the output is made: the key entries stay in the list, but their der no longer
// holds the key. A default-constructed report has no bundle yet and is left alone.
void wipeSecrets(FileReport& report) {
    if (!report.bundle)
        return;
    for (cert::KeyEntry& key : report.bundle->keys)
        cert::platform::wipe(key.der);
    report.bundle->pkcs7Store.reset();
    report.bundle->chainStore.reset();
}

}  // namespace inspect
