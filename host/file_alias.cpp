/*
 * Gives a file whose name does not survive decoding a path that does, through a symbolic link in a
 * temporary folder; all the work happens in the constructor.
 */
#include "host/file_alias.h"

#include "tools/cli/terminal_text.h"

#include <QDir>
#include <QFile>

#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace zorvane {

FileAlias::FileAlias(const QByteArray& nativeName) {
    path_ = QFile::decodeName(nativeName);
    if (QFile::encodeName(path_) == nativeName) {
        return;
    }
    QByteArray target = nativeName;
    if (!target.startsWith('/')) {
        // A relative link target would be resolved from the link's own folder, so it is made
        // absolute first.
        target = QFile::encodeName(QDir::currentPath()) + '/' + target;
    }
    const qsizetype slash = target.lastIndexOf('/');
    // For "/x" the slash is at 0; keeping at least one character yields "/".
    realFolder_ = cli::fileNameText(target.left(qMax<qsizetype>(slash, 1)));
    dir_ = std::make_unique<QTemporaryDir>();
    if (!dir_->isValid()) {
        error_ = QStringLiteral("cannot make a folder for a link to the file: %1")
                     .arg(dir_->errorString());
        return;
    }
    const QString link = dir_->filePath(cli::fileNameText(target.mid(slash + 1)));
    if (::symlink(target.constData(), QFile::encodeName(link).constData()) != 0) {
        error_ = QStringLiteral("cannot link to the file: %1")
                     .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    path_ = link;
}

}  // namespace zorvane
