// Writes the files the viewer's layout is timed on (zorvane-preview --print or --screenshot,
// paired with farm-bench): names far longer than any real one, and deep chains.
// Usage: bench_display_files DIR

#include "tests/support/display_fixtures.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

using namespace testsupport;

// Builds the subjects in memory, then mints one certificate for each, four chains of growing depth
// and one ordinary three-certificate chain. Every file goes through writeFile into the one
// directory given, and its path is printed on stdout, while a wrong argument count ends with 2
// before anything is created.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(dir);

    const QString unbroken(510000, QLatin1Char('A'));
    QString spaced;
    spaced.reserve(510000);
    // Five characters a round reach exactly 510000 after 102000 rounds, so this name is as long as
    // the unbroken one and differs in offering places to break a line.
    while (spaced.size() < 510000) {
        spaced += QStringLiteral("word ");
    }
    QList<NameEntry> wideRdn{{QStringLiteral("CN"), QStringLiteral("wide rdn")}};
    for (int i = 0; i < 34000; ++i) {
        // The third field, left at its default in manyRdns below, is what sets these entries
        // apart; the number keeps each OU value distinct.
        wideRdn.append({QStringLiteral("OU"), QStringLiteral("u%1").arg(i), true});
    }
    QList<NameEntry> manyRdns;
    for (int i = 0; i < 23000; ++i) {
        manyRdns.append({QStringLiteral("OU"), QStringLiteral("u%1").arg(i)});
    }
    // Here the CN follows all 23000 OUs, whereas wideRdn starts with it.
    manyRdns.append({QStringLiteral("CN"), QStringLiteral("many rdns")});
    // 5 + 104 = 109 characters with no space to wrap at.
    const QString token = QStringLiteral("Audit") + QString(104, QLatin1Char('x'));

    const struct {
        const char* name;
        QList<NameEntry> subject;
    } names[] = {
        {"huge-cn.pem", {{QStringLiteral("CN"), unbroken}}},
        {"huge-cn-spaces.pem", {{QStringLiteral("CN"), spaced}}},
        {"wide-rdn.pem", wideRdn},
        {"many-rdns.pem", manyRdns},
        {"long-token.pem",
         {{QStringLiteral("O"), QStringLiteral("Audit Org")}, {QStringLiteral("CN"), token}}},
    };
    for (const auto& file : names) {
        const QString path = writeFile(dir, QString::fromLatin1(file.name),
                                       certificateWithSubject(file.subject).pem());
        std::printf("%s\n", qPrintable(path));
    }
    for (int depth : {50, 100, 300, 1000}) {
        const QString path =
            writeFile(dir, QStringLiteral("deep-%1.pem").arg(depth), pemOf(deepChain(depth)));
        std::printf("%s\n", qPrintable(path));
    }
    const Chain chain = makeChain(QStringLiteral("Audit"));
    std::printf("%s\n", qPrintable(writeFile(dir, QStringLiteral("chain.pem"),
                                             pemOf({chain.leaf, chain.intermediate, chain.root}))));
    return 0;
}
