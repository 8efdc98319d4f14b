/*
 * Runs the built inspector with --json over a set of sample files and validates what it prints
 * against the published schema, using a small Python script. The samples are written once at the
 * start; report() turns one run into a JSON file, validate() passes such files to the script, and
 * the script's exit code is the verdict. A second test damages a valid report and expects a
 * refusal, which shows that the schema really constrains something. Without the Python jsonschema
 * package the tests are skipped.
 */
#include "tests/support/inspect_samples.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace testsupport;

namespace {

// A fixed path, not a PATH lookup, so the jsonschema package has to be installed for this very
// interpreter.
constexpr char kPython[] = "/usr/bin/python3";

// Validates each JSON file named after the schema; one line per failing file. Exit 1 when a
// file breaks the schema, 2 when the schema or a file cannot be read as JSON at all.
constexpr char kValidator[] = R"(
import json, sys
import jsonschema
try:
    schema = json.load(open(sys.argv[1]))
    jsonschema.Draft202012Validator.check_schema(schema)
    # A run may write several documents one after another (a scan's reports and its summary).
    def documents_of(path):
        text, decoder, at, found = open(path).read(), json.JSONDecoder(), 0, []
        while True:
            while at < len(text) and text[at].isspace():
                at += 1
            if at == len(text):
                return found
            document, at = decoder.raw_decode(text, at)
            found.append(document)
    documents = [(path, d) for path in sys.argv[2:] for d in documents_of(path)]
except Exception as error:
    print(error)
    sys.exit(2)
validator = jsonschema.Draft202012Validator(schema)
failed = 0
for path, document in documents:
    errors = sorted(validator.iter_errors(document), key=lambda e: list(e.path))
    if errors:
        failed += 1
        print(path + ": " + "; ".join(f"{list(e.path)}: {e.message}" for e in errors[:3]))
sys.exit(1 if failed else 0)
)";

QString schemaPath() {
    return QStringLiteral(TESSALY_SOURCE_DIR "/dist/tessaly-inspect.schema.json");
}

// The -1 stays when the process did not start, timed out or crashed; it equals none of the exit
// codes the tests accept.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Run runProcess(const QString& program, const QStringList& arguments,
               const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Run run;
    // waitForFinished is also false when the program could not be started. The limit is two
    // minutes, and on this early return the output fields stay empty.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

bool haveValidator() {
    // A failed import makes Python exit non-zero and a missing interpreter leaves -1, so both
    // count as no validator.
    return runProcess(QString::fromLatin1(kPython),
                      {QStringLiteral("-c"), QStringLiteral("import jsonschema")})
               .exitCode == 0;
}

}  // namespace

class TestJsonSchema : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void everyKindValidates();
    void validatorRefusesWhatTheSchemaForbids_data();
    void validatorRefusesWhatTheSchemaForbids();

private:
    Run validate(const QStringList& files) const;
    QString report(const QString& name, const QStringList& arguments);

    QTemporaryDir dir_;
    QList<InspectSample> samples_;
};

void TestJsonSchema::initTestCase() {
    // Asked before anything is written: skipping in initTestCase skips the test functions as well.
    if (!haveValidator())
        QSKIP("python3-jsonschema is not installed (scripts/setup.sh installs it)");
    QVERIFY(dir_.isValid());
    QVERIFY(QFileInfo::exists(schemaPath()));
    samples_ = writeInspectSamples(dir_.path());
}

Run TestJsonSchema::validate(const QStringList& files) const {
    // With -c, Python puts the remaining arguments from sys.argv[1] on, so the schema has to come
    // first and the files after it.
    return runProcess(
        QString::fromLatin1(kPython),
        QStringList{QStringLiteral("-c"), QString::fromLatin1(kValidator), schemaPath()} + files);
}

// Runs tessaly-inspect --json and keeps its output in a file named after the run.
QString TestJsonSchema::report(const QString& name, const QStringList& arguments) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // OpenSSL takes its default trust locations from these two variables; pointing them into the
    // temporary folder keeps the machine's own roots out of the reports.
    environment.insert(QStringLiteral("SSL_CERT_FILE"),
                       dir_.filePath(QStringLiteral("anchor.pem")));
    environment.insert(QStringLiteral("SSL_CERT_DIR"), dir_.filePath(QStringLiteral("none")));
    const Run run = runProcess(
        qEnvironmentVariable("TESSALY_BUILD_DIR") + QStringLiteral("/bin/tessaly-inspect"),
        QStringList{QStringLiteral("--json")} + arguments, environment);
    // 0 content, 1 none, 3 password: each a report; anything else is not.
    if (run.exitCode != 0 && run.exitCode != 1 && run.exitCode != 3) {
        qWarning("tessaly-inspect %s: exit %d", qPrintable(arguments.join(' ')), run.exitCode);
        return {};
    }
    QString safe = name;
    // Each run of other characters becomes one dash, so "a.b tree" is stored as a-b-tree.json.
    // Names that differ only in punctuation would share a file.
    safe.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
    const QString path = dir_.filePath(safe + QStringLiteral(".json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(run.out) != run.out.size())
        return {};
    return path;
}

void TestJsonSchema::everyKindValidates() {
    QStringList reports;
    for (const InspectSample& sample : samples_) {
        for (const bool tree : {false, true}) {
            const QStringList arguments =
                sample.extra + (tree ? QStringList{QStringLiteral("--tree")} : QStringList{}) +
                QStringList{sample.path};
            const QString path =
                report(sample.name + (tree ? QStringLiteral(" tree") : QString()), arguments);
            QVERIFY2(!path.isEmpty(), qPrintable(sample.name));
            reports << path;
        }
    }
    // One call checks the lot, and the script goes on after a failing document, so the message can
    // name several files.
    const Run run = validate(reports);
    QVERIFY2(run.exitCode == 0, (run.out + run.err).constData());
}

void TestJsonSchema::validatorRefusesWhatTheSchemaForbids_data() {
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    // Renaming a key both adds an unknown one and removes a known one; the row does not tell which
    // of the two is refused.
    QTest::newRow("unknown key") << QByteArray("\"keysOnly\"") << QByteArray("\"keysAlone\"");
    QTest::newRow("enum name") << QByteArray("\"sourceKind\": \"Pem\"")
                               << QByteArray("\"sourceKind\": \"PEM\"");
    QTest::newRow("type") << QByteArray("\"summaryIndex\": 0")
                          << QByteArray("\"summaryIndex\": \"0\"");
    QTest::newRow("certificate enum")
        << QByteArray("\"chainStatus\": \"Complete\"") << QByteArray("\"chainStatus\": \"Done\"");
}

// A schema that let anything through would pass the test above; these edits must fail it.
void TestJsonSchema::validatorRefusesWhatTheSchemaForbids() {
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    // The rows search for literal text, spacing included, so they are tied to what the first
    // sample's report contains.
    const QString path = report(QStringLiteral("edited"), {samples_.first().path});
    QVERIFY(!path.isEmpty());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray json = file.readAll();
    file.close();
    // The untouched report has to pass first, or the refusal at the end could have another cause
    // than the edit.
    QCOMPARE(validate({path}).exitCode, 0);
    QVERIFY2(json.contains(from), from.constData());
    json.replace(from, to);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(json), json.size());
    file.close();
    // Exactly 1: a 2 would mean the edit broke the JSON itself and the schema was never applied.
    QCOMPARE(validate({path}).exitCode, 1);
}

QTEST_GUILESS_MAIN(TestJsonSchema)
#include "test_json_schema.moc"
