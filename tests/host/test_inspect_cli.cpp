#include "tests/support/fixtures.h"
#include "tests/support/pkcs12_factory.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace testsupport;

namespace {

struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

QString inspectorPath() {
    return qEnvironmentVariable("TESSALY_BUILD_DIR") + QStringLiteral("/bin/tessaly-inspect");
}

}  // namespace

class TestInspectCli : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void jsonDescribesEveryCertificate();
    void trustScope_data();
    void trustScope();
    void tree();
    void treeIsCutAtItsRowCap();
    void exitStatus_data();
    void exitStatus();
    void containers_data();
    void containers();
    void passwordFromStandardInput();
    void keyBytesAreNeverPrinted();
    void helpAndVersion_data();
    void helpAndVersion();
    void usageErrorIsOneLine_data();
    void usageErrorIsOneLine();
    void doubleDashEndsOptions();
    void standardInputReadsAsAFile_data();
    void standardInputReadsAsAFile();
    void standardInputKeepsTheCap();
    void standardInputIsReadFromWhereItStands();
    void textEscapesFileValues_data();
    void textEscapesFileValues();
    void fileNamesOpenByTheirBytes();
    void errorsAlsoGoToStandardError_data();
    void errorsAlsoGoToStandardError();
    void writeErrorIsReported_data();
    void writeErrorIsReported();
    void optionValueAfterEquals();
    void fileWithoutContentSaysWhy();

private:
    Run run(const QStringList& arguments, const QByteArray& input = {},
            const QString& outputFile = {}) const;
    Run start(const QString& program, const QStringList& arguments, const QByteArray& input,
              const QString& outputFile) const;
    // A script run by sh in the fixture folder, the inspector's path as its "$0".
    Run runShell(const QByteArray& script) const;
    QJsonObject runJson(const QStringList& arguments, const QByteArray& input = {}) const;
    QString file(const QString& name) const { return dir_.filePath(name); }

    QTemporaryDir dir_;
    Chain chain_;
};

Run TestInspectCli::start(const QString& program, const QStringList& arguments,
                          const QByteArray& input, const QString& outputFile) const {
    QProcess process;
    if (!outputFile.isEmpty())
        process.setStandardOutputFile(outputFile);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The chain's root is the only trust anchor, whatever the machine trusts.
    env.insert(QStringLiteral("SSL_CERT_FILE"), file(QStringLiteral("anchor.pem")));
    env.insert(QStringLiteral("SSL_CERT_DIR"), dir_.filePath(QStringLiteral("no-such-dir")));
    process.setProcessEnvironment(env);
    // Relative names resolve in the fixture folder.
    process.setWorkingDirectory(dir_.path());
    process.start(program, arguments);
    Run result;
    if (!process.waitForStarted())
        return result;
    if (!input.isEmpty()) {
        process.write(input);
        // Large inputs go out while the program reads them.
        while (process.bytesToWrite() > 0 && process.waitForBytesWritten(120000)) {
        }
    }
    process.closeWriteChannel();
    if (!process.waitForFinished(120000))
        return result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

Run TestInspectCli::run(const QStringList& arguments, const QByteArray& input,
                        const QString& outputFile) const {
    return start(inspectorPath(), arguments, input, outputFile);
}

Run TestInspectCli::runShell(const QByteArray& script) const {
    // QProcess hands arguments over as UTF-8; printf in the script makes the other bytes.
    return start(QStringLiteral("/bin/sh"),
                 {QStringLiteral("-c"), QString::fromUtf8(script), inspectorPath()}, {}, {});
}

QJsonObject TestInspectCli::runJson(const QStringList& arguments, const QByteArray& input) const {
    const Run result = run(QStringList{QStringLiteral("--json")} + arguments, input);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(result.out, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        qWarning("not one JSON object: %s", result.out.left(200).constData());
    return document.object();
}

void TestInspectCli::initTestCase() {
    QVERIFY2(QFileInfo(inspectorPath()).isExecutable(),
             qPrintable(QStringLiteral("build tessaly-inspect first: ") + inspectorPath()));
    QVERIFY(dir_.isValid());
    chain_ = makeChain(QStringLiteral("Cli"));
    writeFile(dir_.path(), QStringLiteral("anchor.pem"), chain_.root.pem());
    writeFile(dir_.path(), QStringLiteral("chain.pem"),
              pemOf({chain_.leaf, chain_.intermediate, chain_.root}));
    writeFile(dir_.path(), QStringLiteral("leaf.der"), chain_.leaf.der());
    writeFile(dir_.path(), QStringLiteral("notes.txt"), "nothing to see\n");
    writeFile(dir_.path(), QStringLiteral("empty.pem"), {});
    writeFile(dir_.path(), QStringLiteral("key.pem"),
              chain_.leaf.key().pem(KeyForm::Pkcs8) + chain_.leaf.pem());
    writeFile(dir_.path(), QStringLiteral("protected.p12"),
              makePkcs12(pkcs12WithKey(chain_.leaf, QByteArray("secret"))));
    writeFile(dir_.path(), QStringLiteral("open.p12"),
              makePkcs12(pkcs12WithKey(chain_.leaf, QByteArray(""))));
    Pkcs12Spec broken = pkcs12WithKey(chain_.leaf);
    broken.version = 2;
    writeFile(dir_.path(), QStringLiteral("broken.p12"), makePkcs12(broken));
    writeFile(dir_.path(), QStringLiteral("right.txt"), "secret\r\nignored second line\n");
    writeFile(dir_.path(), QStringLiteral("wrong.txt"), "not it\n");
}

void TestInspectCli::jsonDescribesEveryCertificate() {
    const QJsonObject report = runJson({file(QStringLiteral("chain.pem"))});
    QCOMPARE(report.value(QStringLiteral("file")).toString(), file(QStringLiteral("chain.pem")));
    QCOMPARE(report.value(QStringLiteral("sourceKind")).toString(), QStringLiteral("Pem"));
    QVERIFY(report.value(QStringLiteral("error")).isNull());
    QCOMPARE(report.value(QStringLiteral("showAsText")).toBool(true), false);
    QCOMPARE(report.value(QStringLiteral("pemLabels")).toString(), QStringLiteral("CERTIFICATE"));
    QCOMPARE(report.value(QStringLiteral("notes")).toArray(), QJsonArray());
    QCOMPARE(report.value(QStringLiteral("summaryIndex")).toInt(-1), 0);
    QVERIFY(report.value(QStringLiteral("pkcs12")).isNull());
    for (const char* key :
         {"keys", "leafIndices", "selfSignedIndices", "topIndices", "certificatesNotShown",
          "oversizedBlocksSkipped", "keysNotShown", "keysOnly", "sawPrivateKey", "noPassword",
          "corruptedPkcs12", "errorText"})
        QVERIFY2(report.contains(QLatin1String(key)), key);
    QCOMPARE(report.value(QStringLiteral("topIndices")).toArray(), QJsonArray{2});

    const QJsonArray certificates = report.value(QStringLiteral("certificates")).toArray();
    QCOMPARE(certificates.size(), 3);
    const QJsonObject leaf = certificates.at(0).toObject();
    QCOMPARE(QByteArray::fromBase64(leaf.value(QStringLiteral("der")).toString().toLatin1()),
             chain_.leaf.der());
    QVERIFY(leaf.value(QStringLiteral("subject")).toString().contains(QStringLiteral("Cli Leaf")));
    QVERIFY(leaf.value(QStringLiteral("notAfter")).toString().endsWith(QLatin1Char('Z')));
    QCOMPARE(QDateTime::fromString(leaf.value(QStringLiteral("notBefore")).toString(), Qt::ISODate)
                 .timeSpec(),
             Qt::UTC);
    QCOMPARE(leaf.value(QStringLiteral("subjectAltNames")).toArray().first().toArray().size(), 2);
    QCOMPARE(leaf.value(QStringLiteral("chainStatus")).toString(), QStringLiteral("Complete"));
    QCOMPARE(leaf.value(QStringLiteral("trustStatus")).toString(), QStringLiteral("TrustedRoot"));
    QCOMPARE(leaf.value(QStringLiteral("issuerIndices")).toArray(), QJsonArray{1});
    const QJsonObject extension =
        leaf.value(QStringLiteral("extensions")).toArray().first().toObject();
    QVERIFY(extension.contains(QStringLiteral("oid")));
    QVERIFY(extension.value(QStringLiteral("critical")).isBool());
    QCOMPARE(certificates.at(2).toObject().value(QStringLiteral("chainStatus")).toString(),
             QStringLiteral("SelfSigned"));
}

void TestInspectCli::trustScope_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QList<bool>>("checked");
    QTest::newRow("default evaluates all") << QStringList() << QList<bool>{true, true, true};
    QTest::newRow("all") << QStringList{QStringLiteral("--trust"), QStringLiteral("all")}
                         << QList<bool>{true, true, true};
    QTest::newRow("summary only") << QStringList{QStringLiteral("--trust"),
                                                 QStringLiteral("summary")}
                                  << QList<bool>{true, false, false};
}

void TestInspectCli::trustScope() {
    QFETCH(QStringList, options);
    QFETCH(QList<bool>, checked);
    const QJsonArray certificates =
        runJson(options + QStringList{file(QStringLiteral("chain.pem"))})
            .value(QStringLiteral("certificates"))
            .toArray();
    QCOMPARE(certificates.size(), checked.size());
    for (qsizetype i = 0; i < checked.size(); ++i)
        QCOMPARE(certificates.at(i).toObject().value(QStringLiteral("trustChecked")).toBool(),
                 checked.at(i));
}

void TestInspectCli::tree() {
    const QJsonArray rows = runJson({QStringLiteral("--tree"), file(QStringLiteral("key.pem"))})
                                .value(QStringLiteral("tree"))
                                .toArray();
    // The leaf alone (its issuers are not in this file), then the key group.
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.at(0).toObject().value(QStringLiteral("certificateIndex")).toInt(-1), 0);
    QCOMPARE(rows.at(1).toObject().value(QStringLiteral("text")).toString(),
             QStringLiteral("Private keys (1)"));
    QCOMPARE(rows.at(2).toObject().value(QStringLiteral("keyIndex")).toInt(-1), 0);
    QCOMPARE(rows.at(2).toObject().value(QStringLiteral("depth")).toInt(), 1);

    const Run text = run({QStringLiteral("--tree"), file(QStringLiteral("chain.pem"))});
    QCOMPARE(text.exitCode, 0);
    // Tree rows end with the certificate index; their indentation is their depth.
    const QStringList lines = QString::fromUtf8(text.out).split(QLatin1Char('\n'));
    const auto indentOf = [&lines](const QString& suffix) {
        for (const QString& line : lines) {
            if (line.endsWith(suffix))
                return line.size() - line.trimmed().size();
        }
        return qsizetype(-1);
    };
    QCOMPARE(indentOf(QStringLiteral("Cli Root    |   self-signed  [2]")), 2);
    QCOMPARE(indentOf(QStringLiteral("Cli Intermediate  [1]")), 4);
    QCOMPARE(indentOf(QStringLiteral("Cli Leaf  [0]")), 6);
}

// Under one root, layers of two certificates sharing name and key: each certificate has two
// issuers, so the number of paths doubles with every layer and passes the row cap.
void TestInspectCli::treeIsCutAtItsRowCap() {
    constexpr int kLayers = 16;
    QList<TestCert> certificates;
    TestCert issuer;
    TestKey issuerKey;
    for (int layer = kLayers - 1; layer >= 0; --layer) {
        const TestKey key = TestKey::cached(KeyKind::EcP256, 100 + layer);
        const CertSpec spec = caSpec(QStringLiteral("Layer %1").arg(layer));
        // One root on top, twins below it.
        const int twins = issuer.isNull() ? 1 : 2;
        for (int twin = 0; twin < twins; ++twin) {
            certificates.append(issuer.isNull() ? selfSigned(spec, key)
                                                : issueCertificate(spec, key, issuer, issuerKey));
        }
        issuer = certificates.last();
        issuerKey = key;
    }
    const QString path = writeFile(dir_.path(), QStringLiteral("lattice.pem"), pemOf(certificates));
    const QJsonArray rows = runJson({QStringLiteral("--tree"), QStringLiteral("--trust"),
                                     QStringLiteral("summary"), path})
                                .value(QStringLiteral("tree"))
                                .toArray();
    // Issuer-tree rows come first; the cap cuts them, and the second twin under the root, never
    // reached, falls to the group of certificates no tree shows.
    int treeRows = 0;
    while (treeRows < rows.size() &&
           rows.at(treeRows).toObject().contains(QStringLiteral("certificateIndex")))
        ++treeRows;
    QCOMPARE(treeRows, 20000);
    QStringList groups;
    for (const QJsonValue& row : rows) {
        if (!row.toObject().contains(QStringLiteral("certificateIndex")))
            groups << row.toObject().value(QStringLiteral("text")).toString();
    }
    QCOMPARE(groups, (QStringList{QStringLiteral("Other certificates (1)"),
                                  QStringLiteral("Alternate paths truncated")}));
}

void TestInspectCli::exitStatus_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    const QString chain = file(QStringLiteral("chain.pem"));
    QTest::newRow("certificates") << QStringList{chain} << 0;
    QTest::newRow("DER") << QStringList{file(QStringLiteral("leaf.der"))} << 0;
    QTest::newRow("text") << QStringList{file(QStringLiteral("notes.txt"))} << 1;
    QTest::newRow("empty") << QStringList{file(QStringLiteral("empty.pem"))} << 1;
    QTest::newRow("missing") << QStringList{file(QStringLiteral("absent.pem"))} << 1;
    QTest::newRow("one of two without content")
        << QStringList{chain, file(QStringLiteral("notes.txt"))} << 1;
    QTest::newRow("password outranks no content")
        << QStringList{file(QStringLiteral("notes.txt")), file(QStringLiteral("protected.p12"))}
        << 3;
    QTest::newRow("no file") << QStringList{QStringLiteral("--json")} << 2;
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--verbose"), chain} << 2;
    QTest::newRow("bad trust scope")
        << QStringList{QStringLiteral("--trust"), QStringLiteral("some"), chain} << 2;
    QTest::newRow("trust without value") << QStringList{chain, QStringLiteral("--trust")} << 2;
    QTest::newRow("two password sources")
        << QStringList{QStringLiteral("--password-stdin"), QStringLiteral("--password-file"),
                       file(QStringLiteral("right.txt")), chain}
        << 2;
    QTest::newRow("unreadable password file")
        << QStringList{QStringLiteral("--password-file"), file(QStringLiteral("absent.txt")), chain}
        << 2;
}

void TestInspectCli::exitStatus() {
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    const Run result = run(arguments);
    QCOMPARE(result.exitCode, status);
    if (status == 2)
        QVERIFY(result.err.contains("usage: tessaly-inspect"));
}

void TestInspectCli::containers_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("certificates");
    QTest::addColumn<bool>("noPassword");

    const QString protectedFile = file(QStringLiteral("protected.p12"));
    const QString passwordFile = QStringLiteral("--password-file");
    QTest::newRow("protected, no password")
        << QStringList{protectedFile} << 3 << "PasswordRequired" << 0 << false;
    QTest::newRow("protected, wrong password")
        << QStringList{passwordFile, file(QStringLiteral("wrong.txt")), protectedFile} << 3
        << "WrongPassword" << 0 << false;
    QTest::newRow("protected, right password")
        << QStringList{passwordFile, file(QStringLiteral("right.txt")), protectedFile} << 0
        << "Imported" << 1 << false;
    // The automatic attempt opens it; a given password is never needed.
    QTest::newRow("empty password, password given")
        << QStringList{passwordFile, file(QStringLiteral("wrong.txt")),
                       file(QStringLiteral("open.p12"))}
        << 0 << "Imported" << 1 << true;
    QTest::newRow("refused by the pre-flight")
        << QStringList{file(QStringLiteral("broken.p12"))} << 1 << "" << 0 << false;
}

void TestInspectCli::containers() {
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, outcome);
    QFETCH(int, certificates);
    QFETCH(bool, noPassword);

    const Run result = run(QStringList{QStringLiteral("--json")} + arguments);
    QCOMPARE(result.exitCode, status);
    const QJsonObject report = QJsonDocument::fromJson(result.out).object();
    QCOMPARE(report.value(QStringLiteral("sourceKind")).toString(), QStringLiteral("Pkcs12"));
    const QJsonObject pkcs12 = report.value(QStringLiteral("pkcs12")).toObject();
    QCOMPARE(pkcs12.value(QStringLiteral("wellFormed")).toBool(), !outcome.isEmpty());
    if (outcome.isEmpty()) {
        QVERIFY(pkcs12.value(QStringLiteral("outcome")).isNull());
        QCOMPARE(report.value(QStringLiteral("corruptedPkcs12")).toBool(), true);
    } else {
        QCOMPARE(pkcs12.value(QStringLiteral("outcome")).toString(), outcome);
        QVERIFY(pkcs12.value(QStringLiteral("totalIterations")).toDouble() > 0);
    }
    QCOMPARE(report.value(QStringLiteral("certificates")).toArray().size(), certificates);
    QCOMPARE(report.value(QStringLiteral("noPassword")).toBool(), noPassword);
    if (certificates > 0) {
        const QJsonObject key = report.value(QStringLiteral("keys")).toArray().first().toObject();
        QCOMPARE(key.value(QStringLiteral("containerBound")).toBool(), true);
        QCOMPARE(key.value(QStringLiteral("matchedIndex")).toInt(-1), 0);
    } else {
        QVERIFY(!report.value(QStringLiteral("error")).toString().isEmpty());
    }
}

void TestInspectCli::passwordFromStandardInput() {
    const QStringList arguments{QStringLiteral("--password-stdin"),
                                file(QStringLiteral("protected.p12"))};
    const QJsonObject right = runJson(arguments, "secret\n");
    QCOMPARE(right.value(QStringLiteral("pkcs12")).toObject().value(QStringLiteral("outcome")),
             QJsonValue(QStringLiteral("Imported")));
    const QJsonObject wrong = runJson(arguments, "secret2\n");
    QCOMPARE(wrong.value(QStringLiteral("pkcs12")).toObject().value(QStringLiteral("outcome")),
             QJsonValue(QStringLiteral("WrongPassword")));
    QCOMPARE(wrong.value(QStringLiteral("error")).toString(), QStringLiteral("Incorrect password"));
}

void TestInspectCli::keyBytesAreNeverPrinted() {
    const QByteArray keyDer = chain_.leaf.key().pkcs8Der();
    for (const QStringList& arguments :
         {QStringList{QStringLiteral("--json"), file(QStringLiteral("key.pem"))},
          QStringList{QStringLiteral("--tree"), file(QStringLiteral("key.pem"))}}) {
        const Run result = run(arguments);
        QCOMPARE(result.exitCode, 0);
        QVERIFY(!result.out.contains(keyDer.toBase64().left(40)));
        QVERIFY(!result.out.contains(keyDer.toHex().left(40)));
    }
    const QJsonObject key = runJson({file(QStringLiteral("key.pem"))})
                                .value(QStringLiteral("keys"))
                                .toArray()
                                .first()
                                .toObject();
    QVERIFY(!key.contains(QStringLiteral("der")));
    QCOMPARE(key.value(QStringLiteral("match")).toString(), QStringLiteral("Matches"));
}

void TestInspectCli::helpAndVersion_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<QByteArray>("expected");  // the start of standard output
    QTest::newRow("-h") << "-h" << QByteArray("usage: tessaly-inspect [--json]");
    QTest::newRow("--help") << "--help" << QByteArray("usage: tessaly-inspect [--json]");
    QTest::newRow("--version") << "--version"
                               << QByteArray("tessaly-inspect " TESSALY_VERSION "\n");
}

// Answered on standard output with status 0, whatever else the command line holds.
void TestInspectCli::helpAndVersion() {
    QFETCH(QString, option);
    QFETCH(QByteArray, expected);
    const Run result = run({QStringLiteral("--json"), option, file(QStringLiteral("absent.pem"))});
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.out.startsWith(expected), result.out.constData());
    QCOMPARE(result.err, QByteArray());
    if (option != QLatin1String("--version")) {
        for (const char* listed : {"--json", "--tree", "--trust", "--password-file",
                                   "--password-stdin", "--version", "Exit status"})
            QVERIFY2(result.out.contains(listed), listed);
    }
}

void TestInspectCli::usageErrorIsOneLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("reason");
    const QString chain = file(QStringLiteral("chain.pem"));
    QTest::newRow("unknown long option") << QStringList{QStringLiteral("--verbose"), chain}
                                         << QByteArray("unknown option --verbose");
    QTest::newRow("unknown short option")
        << QStringList{QStringLiteral("-x"), chain} << QByteArray("unknown option -x");
    QTest::newRow("standard input twice")
        << QStringList{QStringLiteral("-"), QStringLiteral("-")} << QByteArray("only once");
    QTest::newRow("standard input for file and password")
        << QStringList{QStringLiteral("--password-stdin"), QStringLiteral("-")}
        << QByteArray("both a file and the password");
    QTest::newRow("value for a flag")
        << QStringList{QStringLiteral("--json=yes"), chain} << QByteArray("--json takes no value");
    QTest::newRow("refused value after =") << QStringList{QStringLiteral("--trust=some"), chain}
                                           << QByteArray("summary or all, not \"some\"");
    QTest::newRow("missing value") << QStringList{chain, QStringLiteral("--password-file")}
                                   << QByteArray("--password-file needs a value");
    // The run's standard input is closed at once: no password arrives.
    QTest::newRow("closed standard input for the password")
        << QStringList{QStringLiteral("--password-stdin"), file(QStringLiteral("protected.p12"))}
        << QByteArray("no password given: standard input is empty");
    QTest::newRow("empty password file")
        << QStringList{QStringLiteral("--password-file"), file(QStringLiteral("empty.pem")),
                       file(QStringLiteral("protected.p12"))}
        << QByteArray("no password given");
}

void TestInspectCli::usageErrorIsOneLine() {
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, reason);
    const Run result = run(arguments);
    QCOMPARE(result.exitCode, 2);
    QCOMPARE(result.out, QByteArray());
    QVERIFY2(result.err.contains(reason), result.err.constData());
    QCOMPARE(result.err.count('\n'), 1);
    QVERIFY(result.err.endsWith('\n'));
}

// After "--" every argument is a file, even one named like an option; "-" is still standard
// input there, as for cat.
void TestInspectCli::doubleDashEndsOptions() {
    writeFile(dir_.path(), QStringLiteral("--json"), chain_.leaf.pem());
    const Run text = run({QStringLiteral("--"), QStringLiteral("--json")});
    QCOMPARE(text.exitCode, 0);
    QVERIFY2(text.out.startsWith("File: --json\n"), text.out.constData());
    QVERIFY(text.out.contains("Source kind: Pem"));

    const QJsonObject input =
        runJson({QStringLiteral("--"), QStringLiteral("-")}, chain_.leaf.pem());
    QCOMPARE(input.value(QStringLiteral("file")).toString(), QStringLiteral("-"));
    QCOMPARE(input.value(QStringLiteral("certificates")).toArray().size(), 1);
}

void TestInspectCli::standardInputReadsAsAFile_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("options");
    QTest::newRow("PEM chain") << "chain.pem" << QStringList();
    QTest::newRow("DER") << "leaf.der" << QStringList();
    QTest::newRow("empty") << "empty.pem" << QStringList();
    QTest::newRow("text") << "notes.txt" << QStringList();
    QTest::newRow("container, password from a file")
        << "protected.p12"
        << QStringList{QStringLiteral("--password-file"), QStringLiteral("right.txt")};
    QTest::newRow("container without password") << "protected.p12" << QStringList();
    QTest::newRow("refused container") << "broken.p12" << QStringList();
}

// "-" gives the report the file gives, but for the name, with the same exit status.
void TestInspectCli::standardInputReadsAsAFile() {
    QFETCH(QString, name);
    QFETCH(QStringList, options);
    QFile source(file(name));
    QVERIFY(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    const QStringList json{QStringLiteral("--json"), QStringLiteral("--tree")};
    const Run fromFile = run(json + options + QStringList{name});
    const Run fromInput = run(json + options + QStringList{QStringLiteral("-")}, bytes);
    QCOMPARE(fromInput.exitCode, fromFile.exitCode);
    QByteArray expected = fromFile.out;
    expected.replace("\"file\": \"" + name.toUtf8() + '"', "\"file\": \"-\"");
    QVERIFY(expected != fromFile.out);
    QCOMPARE(fromInput.out, expected);
}

// One byte over the cap is refused from a pipe with the message a file gets.
void TestInspectCli::standardInputKeepsTheCap() {
    constexpr qsizetype kCap = 16 * 1024 * 1024;
    const QByteArray tooLarge(kCap + 1, 'A');
    writeFile(dir_.path(), QStringLiteral("large.pem"), tooLarge);
    const QJsonObject fromFile = runJson({QStringLiteral("large.pem")});
    const QJsonObject fromInput = runJson({QStringLiteral("-")}, tooLarge);
    QVERIFY(fromFile.value(QStringLiteral("readFailed")).toBool());
    QVERIFY(fromInput.value(QStringLiteral("readFailed")).toBool());
    QVERIFY(!fromInput.value(QStringLiteral("error")).toString().isEmpty());
    QCOMPARE(fromInput.value(QStringLiteral("error")), fromFile.value(QStringLiteral("error")));
    const QJsonObject atCap = runJson({QStringLiteral("-")}, tooLarge.left(kCap));
    QVERIFY(!atCap.value(QStringLiteral("readFailed")).toBool());
}

// A shell that read the first line leaves the rest to the inspector, as it does to cat.
void TestInspectCli::standardInputIsReadFromWhereItStands() {
    writeFile(dir_.path(), QStringLiteral("after-a-line.der"), "first line\n" + chain_.leaf.der());
    const Run rest = runShell("{ read -r line; exec \"$0\" --json -; } < after-a-line.der");
    QCOMPARE(rest.exitCode, 0);
    const QJsonObject report = QJsonDocument::fromJson(rest.out).object();
    QCOMPARE(report.value(QStringLiteral("sourceKind")).toString(), QStringLiteral("Der"));
    QCOMPARE(report.value(QStringLiteral("certificates")).toArray().size(), 1);
    // The whole file is no certificate: only what was left of it is.
    QCOMPARE(runJson({QStringLiteral("after-a-line.der")})
                 .value(QStringLiteral("certificates"))
                 .toArray()
                 .size(),
             0);
}

void TestInspectCli::textEscapesFileValues_data() {
    QTest::addColumn<QString>("commonName");
    QTest::addColumn<QString>("altName");
    QTest::addColumn<QByteArray>("escaped");  // a piece of the report that shows the value
    QTest::newRow("line feeds forging a verdict")
        << QStringLiteral("spoof\nTrust: Trusted root\n") << QStringLiteral("spoof.example")
        << QByteArray("spoof\\0ATrust: Trusted root\\0A");
    QTest::newRow("escape sequences")
        << QStringLiteral("a\x1b]0;title\x07\x1b[2J\x1b[31m") << QStringLiteral("b.example")
        << QByteArray("a\\1B]0;title\\07\\1B[2J\\1B[31m");
    QTest::newRow("carriage return") << QStringLiteral("real\rfake") << QStringLiteral("c.example")
                                     << QByteArray("real\\0Dfake");
    QTest::newRow("C1 control sequence introducer")
        << QStringLiteral("x") + QChar(0x9b) + QStringLiteral("2J") << QStringLiteral("d.example")
        << QByteArray("x\\9B2J");
    QTest::newRow("in an alternative name")
        << QStringLiteral("plain") << QStringLiteral("e.example\nTrust: Trusted root")
        << QByteArray("Alternative name: DNS: e.example\\0ATrust: Trusted root\n");
}

// A self-signed certificate nobody trusts prints its one real verdict and no control byte.
void TestInspectCli::textEscapesFileValues() {
    QFETCH(QString, commonName);
    QFETCH(QString, altName);
    QFETCH(QByteArray, escaped);
    CertSpec spec = leafSpec(commonName);
    spec.subjectAltNames = {{QStringLiteral("DNS"), altName}};
    writeFile(dir_.path(), QStringLiteral("spoof.der"),
              selfSigned(spec, TestKey::cached(KeyKind::EcP256, 7)).der());
    const Run result = run({QStringLiteral("--tree"), QStringLiteral("spoof.der")});
    QCOMPARE(result.exitCode, 0);
    for (const char c : result.out) {
        const auto byte = uchar(c);
        QVERIFY2(byte == '\n' || (byte >= 0x20 && byte != 0x7f), result.out.constData());
    }
    QVERIFY2(!result.out.contains("\xc2\x9b"), "an encoded C1 control");
    const QList<QByteArray> lines = result.out.split('\n');
    QList<QByteArray> verdicts;
    for (const QByteArray& line : lines) {
        if (line.trimmed().startsWith("Trust:"))
            verdicts << line.trimmed();
    }
    QCOMPARE(verdicts, QList<QByteArray>{"Trust: Untrusted root"});
    QVERIFY2(result.out.contains(escaped), result.out.constData());
    // The JSON keeps the value itself; its own escaping already holds it on one line.
    const QJsonObject json = runJson({QStringLiteral("spoof.der")});
    const QJsonObject entry =
        json.value(QStringLiteral("certificates")).toArray().first().toObject();
    QVERIFY(entry.value(QStringLiteral("subject")).toString().contains(commonName));
}

// A name that is no valid UTF-8 opens by its bytes and is shown with them escaped.
void TestInspectCli::fileNamesOpenByTheirBytes() {
    // The files go again in the same script: the folder's own clean-up cannot name them.
    const QByteArray names =
        "bad=\"$(printf 'bad-\\377\\376.der')\"; "
        "broken=\"$(printf 'line\\nbreak.der')\"; "
        "cp leaf.der \"$bad\" && cp leaf.der \"$broken\" || exit 99; ";
    const QByteArray cleanUp = "; status=$?; rm -f \"$bad\" \"$broken\"; exit $status";
    const Run text = runShell(names + "\"$0\" \"$bad\" \"$broken\"" + cleanUp);
    QCOMPARE(text.exitCode, 0);
    QVERIFY2(text.out.startsWith("File: bad-\\FF\\FE.der\nSource kind: Der\n"),
             text.out.constData());
    QVERIFY2(text.out.contains("\nFile: line\\0Abreak.der\nSource kind: Der\n"),
             text.out.constData());
    QCOMPARE(text.err, QByteArray());

    const Run json = runShell(names + "\"$0\" --json \"$bad\"" + cleanUp);
    QCOMPARE(json.exitCode, 0);
    const QJsonObject report = QJsonDocument::fromJson(json.out).object();
    QCOMPARE(report.value(QStringLiteral("file")).toString(), QStringLiteral("bad-\\FF\\FE.der"));
    QCOMPARE(report.value(QStringLiteral("certificates")).toArray().size(), 1);
}

void TestInspectCli::errorsAlsoGoToStandardError_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("line");  // the whole of standard error
    QTest::addColumn<int>("status");
    QTest::newRow("missing file")
        << QStringList{QStringLiteral("missing.pem")}
        << QByteArray("tessaly-inspect: missing.pem: Cannot open file: No such file or directory\n")
        << 1;
    QTest::newRow("missing file, JSON")
        << QStringList{QStringLiteral("--json"), QStringLiteral("missing.pem")}
        << QByteArray("tessaly-inspect: missing.pem: Cannot open file: No such file or directory\n")
        << 1;
    QTest::newRow("container without its password")
        << QStringList{QStringLiteral("protected.p12")}
        << QByteArray("tessaly-inspect: protected.p12: This container is password protected\n")
        << 3;
    QTest::newRow("empty file") << QStringList{QStringLiteral("empty.pem")}
                                << QByteArray("tessaly-inspect: empty.pem: This file is empty\n")
                                << 1;
    QTest::newRow("a good file says nothing")
        << QStringList{QStringLiteral("chain.pem")} << QByteArray() << 0;
}

// The report keeps its error; standard error has it too, one line a file.
void TestInspectCli::errorsAlsoGoToStandardError() {
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, line);
    QFETCH(int, status);
    const Run result = run(arguments);
    QCOMPARE(result.exitCode, status);
    QCOMPARE(result.err, line);
    if (!line.isEmpty()) {
        const QByteArray message = line.mid(line.lastIndexOf(": ") + 2).trimmed();
        QVERIFY2(result.out.contains(message), result.out.constData());
    }
}

void TestInspectCli::writeErrorIsReported_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("text") << QStringList{QStringLiteral("chain.pem")};
    QTest::newRow("JSON") << QStringList{QStringLiteral("--json"), QStringLiteral("chain.pem")};
    QTest::newRow("help") << QStringList{QStringLiteral("--help")};
    QTest::newRow("version") << QStringList{QStringLiteral("--version")};
}

// Output that never reached the disk is a failure, with its own status.
void TestInspectCli::writeErrorIsReported() {
    QFETCH(QStringList, arguments);
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full here");
    const Run result = run(arguments, {}, QStringLiteral("/dev/full"));
    QCOMPARE(result.exitCode, 74);
    QVERIFY2(result.err.startsWith("tessaly-inspect: cannot write standard output"),
             result.err.constData());
    QCOMPARE(result.err.count('\n'), 1);
    // The same run to a file that takes it succeeds.
    QCOMPARE(run(arguments).exitCode, 0);
}

void TestInspectCli::optionValueAfterEquals() {
    const QJsonObject summary =
        runJson({QStringLiteral("--trust=summary"), QStringLiteral("chain.pem")});
    const QJsonArray certificates = summary.value(QStringLiteral("certificates")).toArray();
    QCOMPARE(certificates.size(), 3);
    QCOMPARE(certificates.at(1).toObject().value(QStringLiteral("trustChecked")).toBool(), false);
    const QJsonObject opened =
        runJson({QStringLiteral("--password-file=right.txt"), QStringLiteral("protected.p12")});
    QCOMPARE(opened.value(QStringLiteral("pkcs12")).toObject().value(QStringLiteral("outcome")),
             QJsonValue(QStringLiteral("Imported")));
}

// A file of nothing the viewer knows has no error, and the text still says why it shows nothing.
void TestInspectCli::fileWithoutContentSaysWhy() {
    writeFile(dir_.path(), QStringLiteral("noise.bin"), QByteArray("\x01\x02\x03\xff", 4));
    const Run text = run({QStringLiteral("noise.bin")});
    QCOMPARE(text.exitCode, 1);
    QCOMPARE(text.out, QByteArray("File: noise.bin\nSource kind: OtherBinary\n"
                                  "No certificate content\n"));
    QCOMPARE(text.err, QByteArray());
    QVERIFY(runJson({QStringLiteral("noise.bin")}).value(QStringLiteral("error")).isNull());
}

QTEST_GUILESS_MAIN(TestInspectCli)
#include "test_inspect_cli.moc"
