// Writes a handful of sample files for trying the viewer: tessaly-make-samples DIR
#include "tests/support/fixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

using namespace testsupport;

namespace {

constexpr char kPrefix[] = "tessaly-make-samples: ";

// Writes one sample; a private key is readable by its owner alone, as key tools leave one.
// False, with a line on standard error, when the file cannot be written whole.
bool writeSample(const QString& dir, const QString& name, const QByteArray& bytes,
                 bool privateKey = false) {
    const QString path = QDir(dir).filePath(name);
    const QByteArray native = QFile::encodeName(path);
    const mode_t mode = privateKey ? 0600 : 0644;
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    bool written = fd >= 0 && (!privateKey || ::fchmod(fd, mode) == 0);
    for (qsizetype at = 0; written && at < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + at, size_t(bytes.size() - at));
        if (n < 0 && errno == EINTR)
            continue;
        written = n > 0;
        at += n > 0 ? n : 0;
    }
    const int error = errno;
    if (fd >= 0 && ::close(fd) != 0 && written)
        written = false;
    if (!written) {
        QTextStream(stderr) << kPrefix << "cannot write " << path << ": "
                            << QString::fromLocal8Bit(std::strerror(error)) << "\n";
    }
    return written;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList folders;
    bool optionsEnded = false;
    for (const QString& argument : app.arguments().mid(1)) {
        if (optionsEnded || !argument.startsWith(QLatin1Char('-'))) {
            folders << argument;
        } else if (argument == QLatin1String("--")) {
            optionsEnded = true;
        } else if (argument == QLatin1String("-h") || argument == QLatin1String("--help")) {
            QTextStream(stdout) << "usage: tessaly-make-samples [--] DIR\n"
                                   "Writes sample certificate, bundle and key files to DIR.\n";
            return 0;
        } else if (argument == QLatin1String("--version")) {
            QTextStream(stdout) << "tessaly-make-samples " TESSALY_VERSION "\n";
            return 0;
        } else {
            QTextStream(stderr) << kPrefix << "unknown option " << argument
                                << " (usage: tessaly-make-samples [--] DIR)\n";
            return 2;
        }
    }
    if (folders.size() != 1) {
        QTextStream(stderr) << kPrefix << "give one DIR (usage: tessaly-make-samples [--] DIR)\n";
        return 2;
    }
    const QString dir = folders.first();
    if (!QDir().mkpath(dir)) {
        QTextStream(stderr) << kPrefix << "cannot create " << dir << "\n";
        return 1;
    }

    bool ok = true;
    const Chain chain = makeChain(QStringLiteral("Sample"), KeyKind::EcP256);
    ok = ok && writeSample(dir, QStringLiteral("chain.pem"),
                           pemOf({chain.leaf, chain.intermediate, chain.root}));
    ok = ok && writeSample(dir, QStringLiteral("leaf.der"), chain.leaf.der());
    ok = ok && writeSample(dir, QStringLiteral("root.pem"), chain.root.pem());
    ok = ok && writeSample(dir, QStringLiteral("bundle.p7b"),
                           pkcs7Of({chain.leaf.der(), chain.intermediate.der(), chain.root.der()}));
    ok = ok && writeSample(dir, QStringLiteral("leaf-with-key.pem"),
                           chain.leaf.pem() + chain.leaf.key().pem(KeyForm::Pkcs8), true);

    CertSpec old = leafSpec(QStringLiteral("Legacy Service"));
    old.digest = QStringLiteral("SHA-1");
    old.notBefore = QDateTime::currentDateTimeUtc().addYears(-3);
    old.notAfter = QDateTime::currentDateTimeUtc().addYears(-1);
    old.authorityKeyId = false;
    ok = ok && writeSample(dir, QStringLiteral("expired-self-signed.pem"),
                           selfSigned(old, TestKey::cached(KeyKind::Rsa1024)).pem());

    ok = ok && writeSample(dir, QStringLiteral("rsa-key.pem"),
                           TestKey::cached(KeyKind::Rsa2048).pem(KeyForm::Traditional), true);

    if (!ok)
        return 1;
    QTextStream(stdout) << dir << "\n";
    return 0;
}
