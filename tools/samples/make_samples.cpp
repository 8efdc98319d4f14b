// Writes a handful of sample files for trying the viewer: tessaly-make-samples DIR
#include "tests/support/fixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

using namespace testsupport;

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
            QTextStream(stderr) << "tessaly-make-samples: unknown option " << argument
                                << " (usage: tessaly-make-samples [--] DIR)\n";
            return 2;
        }
    }
    if (folders.size() != 1) {
        QTextStream(stderr) << "usage: tessaly-make-samples [--] DIR\n";
        return 2;
    }
    const QString dir = folders.first();
    if (!QDir().mkpath(dir)) {
        QTextStream(stderr) << "cannot create " << dir << "\n";
        return 1;
    }

    const Chain chain = makeChain(QStringLiteral("Sample"), KeyKind::EcP256);
    writeFile(dir, QStringLiteral("chain.pem"),
              pemOf({chain.leaf, chain.intermediate, chain.root}));
    writeFile(dir, QStringLiteral("leaf.der"), chain.leaf.der());
    writeFile(dir, QStringLiteral("root.pem"), chain.root.pem());
    writeFile(dir, QStringLiteral("bundle.p7b"),
              pkcs7Of({chain.leaf.der(), chain.intermediate.der(), chain.root.der()}));
    writeFile(dir, QStringLiteral("leaf-with-key.pem"),
              chain.leaf.pem() + chain.leaf.key().pem(KeyForm::Pkcs8));

    CertSpec old = leafSpec(QStringLiteral("Legacy Service"));
    old.digest = QStringLiteral("SHA-1");
    old.notBefore = QDateTime::currentDateTimeUtc().addYears(-3);
    old.notAfter = QDateTime::currentDateTimeUtc().addYears(-1);
    old.authorityKeyId = false;
    writeFile(dir, QStringLiteral("expired-self-signed.pem"),
              selfSigned(old, TestKey::cached(KeyKind::Rsa1024)).pem());

    writeFile(dir, QStringLiteral("rsa-key.pem"),
              TestKey::cached(KeyKind::Rsa2048).pem(KeyForm::Traditional));

    QTextStream(stdout) << dir << "\n";
    return 0;
}
