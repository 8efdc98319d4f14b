#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace zorvane {

// A path a QString can hold for a file named by any bytes. A name that is valid UTF-8 is its
// own path; for one that is not (no QString encodes back to it), a symbolic link in a private
// folder, named as the name reads with its undecodable bytes escaped (bad-\FF.der), points at
// the file, and the viewer opens the link. The link goes with the alias.
class FileAlias {
public:
    explicit FileAlias(const QByteArray& nativeName);

    QString path() const { return path_; }
    // The folder the file itself is in, as it reads; empty when the name is its own path.
    QString realFolder() const { return realFolder_; }
    // Why no link could be made; the path is then the name as it decodes, which opens nothing.
    QString error() const { return error_; }

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString path_;
    QString realFolder_;
    QString error_;
};

}  // namespace zorvane
