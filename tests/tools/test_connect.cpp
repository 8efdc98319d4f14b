#include "tests/support/fixtures.h"
#include "tests/support/tls_fixtures.h"
#include "tools/deployment_report.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace testsupport;

// Lets a test data column hold the enum and QFETCH take it out again. The macro has to stand
// outside every namespace, hence the full name.
Q_DECLARE_METATYPE(testsupport::LoopbackServer::Mode)

namespace {

// Bound on starting a server and on one inspection; reached only on a broken machine.
constexpr int kProcessMs = 60000;

// What one run of the inspector left behind. The defaults are what a test sees when the program
// did not start, crashed or ran too long.
struct Run {
    int exitCode = -1;
    QJsonObject report;
    QByteArray out;
    QByteArray err;
};

// What the schema says of one report; "skipped" without the validator.
QByteArray schemaVerdict(const QByteArray& json) {
    // The script takes the schema from its argument and the report from standard input, then
    // prints "valid", the message of the first error, or "skipped". Callers judge by that text,
    // not by the exit status. If the script itself fails, standard output stays empty, which is
    // neither of the two accepted answers, so the test fails with it.
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import json, sys\n"
                                 "try:\n    import jsonschema\n"
                                 "except ImportError:\n    print('skipped'); sys.exit(0)\n"
                                 "schema = json.load(open(sys.argv[1]))\n"
                                 "errors = list(jsonschema.Draft202012Validator(schema)"
                                 ".iter_errors(json.load(sys.stdin)))\n"
                                 "print('valid' if not errors else errors[0].message)\n"),
                  QStringLiteral(TESSALY_SOURCE_DIR "/dist/tessaly-inspect.schema.json")});
    python.write(json);
    // json.load reads to the end of its input; with the channel left open the script would wait
    // until kProcessMs is over.
    python.closeWriteChannel();
    if (!python.waitForFinished(kProcessMs))
        return "no answer";
    return python.readAllStandardOutput().trimmed();
}

// TESSALY_BUILD_DIR has to be set in the environment of the test; without it the path becomes
// /bin/tessaly-inspect.
QString inspectorPath() {
    return qEnvironmentVariable("TESSALY_BUILD_DIR") + QStringLiteral("/bin/tessaly-inspect");
}

// Puts --json before the arguments and parses standard output as one object; output that is no
// JSON object leaves report empty. The raw bytes stay in out for the schema check, which must see
// what the program really printed.
Run runInspector(const QStringList& arguments) {
    QProcess process;
    process.start(inspectorPath(), QStringList{QStringLiteral("--json")} + arguments);
    Run run;
    // exitCode is still -1 on this path, so the caller's comparison with an expected status fails.
    if (!process.waitForFinished(kProcessMs) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.report = QJsonDocument::fromJson(run.out).object();
    run.err = process.readAllStandardError();
    return run;
}

// toArray gives an empty array for a missing field, so the result is then an empty list.
QList<int> ints(const QJsonValue& value) {
    QList<int> out;
    for (const QJsonValue& v : value.toArray())
        out << v.toInt();
    return out;
}

// openssl s_server on 127.0.0.1 for one connection, serving the certificates in the order given.
class OpensslServer {
public:
    // Returns once the server has told its port, or with port() still 0 when openssl did not
    // start, ended early or stayed silent for kProcessMs; callers check for that first. sent must
    // not be empty: its first certificate is the leaf, which has to match key, and the others
    // follow it in the handshake.
    OpensslServer(const QString& dir, const QList<TestCert>& sent, const TestKey& key,
                  const QByteArray& ocsp) {
        // The file names are fixed, so the next server in the same directory overwrites these
        // files. That works because the tests run one server at a time.
        const QString leaf = writeFile(dir, QStringLiteral("served-leaf.pem"), sent.first().pem());
        const QString keyFile =
            writeFile(dir, QStringLiteral("served-key.pem"), key.pem(KeyForm::Pkcs8));
        // Port 0 lets the system pick a free port, so tests that run side by side do not collide.
        // The number is then known only from the server's output, read below.
        QStringList arguments{QStringLiteral("s_server"),
                              QStringLiteral("-accept"),
                              QStringLiteral("127.0.0.1:0"),
                              QStringLiteral("-naccept"),
                              QStringLiteral("1"),
                              QStringLiteral("-cert"),
                              leaf,
                              QStringLiteral("-key"),
                              keyFile};
        // The leaf is left out with mid(1), since -cert already sends it.
        if (sent.size() > 1)
            arguments << QStringLiteral("-cert_chain")
                      << writeFile(dir, QStringLiteral("served-chain.pem"), pemOf(sent.mid(1)));
        if (!ocsp.isEmpty())
            arguments << QStringLiteral("-status_file")
                      << writeFile(dir, QStringLiteral("served-ocsp.der"), ocsp);
        // Standard input stays an open pipe: the server ends when it reads its end.
        process_.start(QStringLiteral("openssl"), arguments);
        QByteArray out;
        while (port_ == 0 && process_.waitForReadyRead(kProcessMs)) {
            out += process_.readAllStandardOutput();
            const qsizetype at = out.indexOf("ACCEPT 127.0.0.1:");
            const qsizetype end = at >= 0 ? out.indexOf('\n', at) : -1;
            if (end > 0)
                port_ = quint16(out.mid(at + 17, end - at - 17).trimmed().toUInt());
        }
    }
    // A test that failed before connecting leaves the server waiting for its one connection, so it
    // is killed rather than asked to end. The wait keeps process_ from being destroyed while its
    // child still runs.
    ~OpensslServer() {
        process_.kill();
        process_.waitForFinished(kProcessMs);
    }
    quint16 port() const { return port_; }

private:
    QProcess process_;
    quint16 port_ = 0;
};

}  // namespace

// The certificates are made once in initTestCase, which runs before the _data functions, so the
// rows can copy them. The tests only read them; dir_ also takes the files that each OpensslServer
// writes.
class TestConnect : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void servedChains_data();
    void servedChains();
    void stapledOcsp_data();
    void stapledOcsp();
    void startTls_data();
    void startTls();
    void silentServerEndsWithinTheTimeout();
    void closedPortIsRefused();
    void targets_data();
    void targets();

private:
    QTemporaryDir dir_;
    Chain chain_;
    TestCert deeper_;  // issued by the intermediate, issuer of deepLeaf_
    TestCert deepLeaf_;
    TestCert stranger_;  // of another chain
    TestCert expired_;
    // Ends in ten days: inside the window the program uses by default, outside one of 5 days.
    TestCert expiring_;
    // Carries the address of its issuer's certificate, which the report must give back when the
    // intermediate is missing.
    TestCert withAia_;
};

void TestConnect::initTestCase() {
    QVERIFY(dir_.isValid());
    // execute gives a negative number when the command cannot be started, so that case is caught
    // too. A skip in initTestCase skips all tests of the class.
    if (QProcess::execute(QStringLiteral("openssl"), {QStringLiteral("version")}) != 0)
        QSKIP("the openssl command is not installed");
    chain_ = makeChain(QStringLiteral("Connect"));
    const TestKey& caKey = chain_.intermediate.key();
    // A second intermediate below the first, so that there are two certificates above the leaf
    // whose order can be wrong.
    deeper_ = issueCertificate(caSpec(QStringLiteral("Connect Deeper CA")),
                               TestKey::cached(KeyKind::EcP256, 80), chain_.intermediate, caKey);
    // This leaf and the three below are issued for the key of chain_.leaf. servedChains can
    // therefore start its server with that one key in every row; a leaf with another key would not
    // match it.
    deepLeaf_ = issueCertificate(leafSpec(QStringLiteral("Connect Leaf")), chain_.leaf.key(),
                                 deeper_, deeper_.key());
    stranger_ = makeChain(QStringLiteral("Stranger")).intermediate;
    CertSpec old = leafSpec(QStringLiteral("Connect Leaf"));
    // Both ends are set, so the whole period lies in the past: it began 60 days ago and ended
    // yesterday.
    old.notBefore = QDateTime::currentDateTimeUtc().addDays(-60);
    old.notAfter = QDateTime::currentDateTimeUtc().addDays(-1);
    expired_ = issueCertificate(old, chain_.leaf.key(), chain_.intermediate, caKey);
    CertSpec soon = leafSpec(QStringLiteral("Connect Leaf"));
    soon.notAfter = QDateTime::currentDateTimeUtc().addDays(10);
    expiring_ = issueCertificate(soon, chain_.leaf.key(), chain_.intermediate, caKey);
    CertSpec aia = leafSpec(QStringLiteral("Connect Leaf"));
    // Names under .invalid never resolve, so the address can only be reported, not fetched.
    aia.caIssuerUrls = {QStringLiteral("http://ca.invalid/intermediate.der")};
    withAia_ = issueCertificate(aia, chain_.leaf.key(), chain_.intermediate, caKey);
    // The child processes inherit both variables. Through OpenSSL's default lookup the root of
    // chain_ is then the one anchor, because the directory named below does not exist, and the
    // results do not depend on the certificates installed on the machine.
    qputenv("SSL_CERT_FILE",
            writeFile(dir_.path(), QStringLiteral("anchor.pem"), chain_.root.pem()).toUtf8());
    qputenv("SSL_CERT_DIR", dir_.filePath(QStringLiteral("no-such-dir")).toUtf8());
}

// rootsSent, unrelated and expiring hold positions in sent, counted from 0, so the leaf is 0 and
// the third certificate is 2. status is the exit status that follows from all of them together.
void TestConnect::servedChains_data() {
    QTest::addColumn<QList<TestCert>>("sent");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("inOrder");
    QTest::addColumn<bool>("missing");
    QTest::addColumn<QList<int>>("rootsSent");
    QTest::addColumn<QList<int>>("unrelated");
    QTest::addColumn<bool>("covered");
    QTest::addColumn<QList<int>>("expiring");
    const QStringList name{QStringLiteral("--servername"), QStringLiteral("connect-leaf.example")};
    // servedChains takes status 0 to mean that there are no findings, so the rows with this value
    // rely on kExitContent being 0.
    const int ok = int(inspect::kExitContent);
    const int finding = int(inspect::kExitCheckFailed);
    QTest::newRow("in order") << QList<TestCert>{chain_.leaf, chain_.intermediate} << name << ok
                              << true << false << QList<int>{} << QList<int>{} << true
                              << QList<int>{};
    // All three belong to one path: deepLeaf_ was issued by deeper_, and deeper_ by the
    // intermediate. Sent this way the last two have changed places, so the order is wrong although
    // nothing is missing or unrelated.
    QTest::newRow("out of order") << QList<TestCert>{deepLeaf_, chain_.intermediate, deeper_}
                                  << name << finding << false << false << QList<int>{}
                                  << QList<int>{} << true << QList<int>{};
    // A single certificate is in order by itself, so the finding comes from the missing
    // intermediate alone.
    QTest::newRow("intermediate missing")
        << QList<TestCert>{withAia_} << name << finding << true << true << QList<int>{}
        << QList<int>{} << true << QList<int>{};
    // The root stands in its right place, so the order still counts as good; sending it at all is
    // the finding.
    QTest::newRow("root sent") << QList<TestCert>{chain_.leaf, chain_.intermediate, chain_.root}
                               << name << finding << true << false << QList<int>{2} << QList<int>{}
                               << true << QList<int>{};
    // The stranger was issued under another root, so it is listed as unrelated and also breaks the
    // order.
    QTest::newRow("unrelated certificate sent")
        << QList<TestCert>{chain_.leaf, chain_.intermediate, stranger_} << name << finding << false
        << false << QList<int>{} << QList<int>{2} << true << QList<int>{};
    // Same chain as in the first row; the host name alone turns the result into a finding.
    QTest::newRow("wrong name") << QList<TestCert>{chain_.leaf, chain_.intermediate}
                                << QStringList{QStringLiteral("--servername"),
                                               QStringLiteral("other.example")}
                                << finding << true << false << QList<int>{} << QList<int>{} << false
                                << QList<int>{};
    // A certificate that has already ended counts as expiring, so position 0 is listed.
    QTest::newRow("expired leaf") << QList<TestCert>{expired_, chain_.intermediate} << name
                                  << finding << true << false << QList<int>{} << QList<int>{}
                                  << true << QList<int>{0};
    // Without --expiring the default window applies and the ten days left fall inside it. The next
    // row serves the same chain with a window of 5 days and has no finding.
    QTest::newRow("leaf expiring within the window")
        << QList<TestCert>{expiring_, chain_.intermediate} << name << finding << true << false
        << QList<int>{} << QList<int>{} << true << QList<int>{0};
    QTest::newRow("leaf expiring after a shorter window")
        << QList<TestCert>{expiring_, chain_.intermediate}
        << name + QStringList{QStringLiteral("--expiring"), QStringLiteral("5")} << ok << true
        << false << QList<int>{} << QList<int>{} << true << QList<int>{};
}

void TestConnect::servedChains() {
    QFETCH(QList<TestCert>, sent);
    QFETCH(QStringList, extra);
    QFETCH(int, status);
    QFETCH(bool, inOrder);
    QFETCH(bool, missing);
    QFETCH(QList<int>, rootsSent);
    QFETCH(QList<int>, unrelated);
    QFETCH(bool, covered);
    QFETCH(QList<int>, expiring);
    const OpensslServer server(dir_.path(), sent, chain_.leaf.key(), {});
    QVERIFY(server.port() != 0);
    const Run run = runInspector(QStringList{QStringLiteral("--connect"),
                                             QStringLiteral("127.0.0.1:%1").arg(server.port())} +
                                 extra);
    const QJsonObject connection = run.report.value(QStringLiteral("connection")).toObject();
    // Bad chains still make a finished connection: failure stays "None" in every row, and the
    // problems show in the findings and the exit status.
    QCOMPARE(connection.value(QStringLiteral("failure")).toString(), QStringLiteral("None"));
    // Superfluous certificates are reported too, so both counts equal what was served, with the
    // root and the stranger included.
    QCOMPARE(run.report.value(QStringLiteral("certificates")).toArray().size(), sent.size());
    QCOMPARE(connection.value(QStringLiteral("sent")).toInt(), sent.size());
    QCOMPARE(connection.value(QStringLiteral("inOrder")).toBool(), inOrder);
    QCOMPARE(connection.value(QStringLiteral("intermediateMissing")).toBool(), missing);
    QCOMPARE(ints(connection.value(QStringLiteral("rootsSent"))), rootsSent);
    QCOMPARE(ints(connection.value(QStringLiteral("unrelated"))), unrelated);
    QCOMPARE(run.report.value(QStringLiteral("hostCheck"))
                 .toObject()
                 .value(QStringLiteral("covered"))
                 .toBool(),
             covered);
    QCOMPARE(ints(connection.value(QStringLiteral("expiring"))), expiring);
    QVERIFY(
        connection.value(QStringLiteral("protocol")).toString().startsWith(QStringLiteral("TLS")));
    QVERIFY(!connection.value(QStringLiteral("cipher")).toString().isEmpty());
    if (missing) {
        // The intermediate was not sent, so its name has to come from the issuer field of the
        // leaf.
        QVERIFY(connection.value(QStringLiteral("missingIssuer"))
                    .toString()
                    .contains(QStringLiteral("CN=Connect Intermediate")));
        QCOMPARE(connection.value(QStringLiteral("issuerUrls")).toArray().first().toString(),
                 QStringLiteral("http://ca.invalid/intermediate.der"));
    }
    // Every problem is a sentence; a clean deployment has none.
    QCOMPARE(connection.value(QStringLiteral("findings")).toArray().isEmpty(), status == 0);
    QCOMPARE(run.exitCode, status);
    // Checks the bytes as printed. "skipped" passes as well, so the test also runs where the
    // Python module is not installed.
    const QByteArray verdict = schemaVerdict(run.out);
    QVERIFY2(verdict == "valid" || verdict == "skipped", verdict.constData());
}

void TestConnect::stapledOcsp_data() {
    QTest::addColumn<bool>("revoked");
    QTest::newRow("good") << false;
    QTest::newRow("revoked") << true;
}

void TestConnect::stapledOcsp() {
    QFETCH(bool, revoked);
    // Signed with the key of the intermediate, which issued the leaf; signatureVerifies below
    // depends on that.
    const QByteArray response =
        makeOcspResponse(chain_.leaf, chain_.intermediate, chain_.intermediate.key(), revoked);
    const OpensslServer server(dir_.path(), {chain_.leaf, chain_.intermediate}, chain_.leaf.key(),
                               response);
    QVERIFY(server.port() != 0);
    const Run run = runInspector(
        {QStringLiteral("--connect"), QStringLiteral("127.0.0.1:%1").arg(server.port()),
         QStringLiteral("--servername"), QStringLiteral("connect-leaf.example")});
    const QJsonObject ocsp = run.report.value(QStringLiteral("connection"))
                                 .toObject()
                                 .value(QStringLiteral("ocsp"))
                                 .toObject();
    QCOMPARE(ocsp.value(QStringLiteral("status")).toString(),
             revoked ? QStringLiteral("Revoked") : QStringLiteral("Good"));
    QVERIFY(ocsp.value(QStringLiteral("signatureVerifies")).toBool());
    // A good certificate has no reason; an absent field and an empty one both read as an empty
    // string here.
    QCOMPARE(ocsp.value(QStringLiteral("reason")).toString(),
             revoked ? QStringLiteral("keyCompromise") : QString());
    // Chain and host name are the same in both rows, so the revocation alone makes the run fail.
    QCOMPARE(run.exitCode, revoked ? int(inspect::kExitCheckFailed) : int(inspect::kExitContent));
}

void TestConnect::startTls_data() {
    QTest::addColumn<LoopbackServer::Mode>("mode");
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QByteArray>("clientSays");  // the client's lines, in order
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error");
    // SMTP is the one protocol here that needs a greeting first: the client may ask for STARTTLS
    // only after EHLO.
    QTest::newRow("smtp") << LoopbackServer::Mode::SmtpStartTls << QStringLiteral("smtp")
                          << QByteArray("EHLO tessaly-inspect.invalid\r\nSTARTTLS\r\n")
                          << int(inspect::kExitContent) << QString();
    // An IMAP command begins with a tag that the client chooses and the server repeats in its
    // answer, so the row fixes the tag as well.
    QTest::newRow("imap") << LoopbackServer::Mode::ImapStartTls << QStringLiteral("imap")
                          << QByteArray("a1 STARTTLS\r\n") << int(inspect::kExitContent)
                          << QString();
    QTest::newRow("pop3") << LoopbackServer::Mode::Pop3StartTls << QStringLiteral("pop3")
                          << QByteArray("STLS\r\n") << int(inspect::kExitContent) << QString();
    QTest::newRow("ftp") << LoopbackServer::Mode::FtpStartTls << QStringLiteral("ftp")
                         << QByteArray("AUTH TLS\r\n") << int(inspect::kExitContent) << QString();
    // The client says the same as in the first row, since the refusal can only follow its request;
    // what differs is the exit status and the error.
    QTest::newRow("smtp server refuses")
        << LoopbackServer::Mode::SmtpRefusesTls << QStringLiteral("smtp")
        << QByteArray("EHLO tessaly-inspect.invalid\r\nSTARTTLS\r\n") << int(inspect::kExitNoTls)
        << QStringLiteral("the server refused STARTTLS");
}

void TestConnect::startTls() {
    QFETCH(LoopbackServer::Mode, mode);
    QFETCH(QString, protocol);
    QFETCH(QByteArray, clientSays);
    QFETCH(int, exitCode);
    QFETCH(QString, error);
    LoopbackServer server(mode, chain_.leaf, {chain_.intermediate}, chain_.leaf.key());
    QVERIFY(server.port() != 0);
    // The limit of 5 seconds lets a stuck dialogue end as a reported failure long before
    // kProcessMs stops the wait.
    const Run run = runInspector(
        {QStringLiteral("--connect"), QStringLiteral("127.0.0.1:%1").arg(server.port()),
         QStringLiteral("--starttls"), protocol, QStringLiteral("--servername"),
         QStringLiteral("connect-leaf.example"), QStringLiteral("--timeout"), QStringLiteral("5")});
    QCOMPARE(run.exitCode, exitCode);
    // The comparison is exact: one line more, one line less or another order fails.
    QCOMPARE(server.dialogue(), clientSays);
    if (error.isEmpty()) {
        // The leaf and the intermediate, which shows that the handshake after the dialogue was
        // completed.
        QCOMPARE(run.report.value(QStringLiteral("certificates")).toArray().size(), 2);
    } else {
        QCOMPARE(run.report.value(QStringLiteral("connection"))
                     .toObject()
                     .value(QStringLiteral("failure"))
                     .toString(),
                 QStringLiteral("StartTls"));
        QCOMPARE(run.report.value(QStringLiteral("error")).toString(), error);
    }
}

// The program has to end by its own limit of one second. Had runInspector given up after
// kProcessMs instead, the exit status would be -1 and the first comparison would fail.
void TestConnect::silentServerEndsWithinTheTimeout() {
    LoopbackServer server(LoopbackServer::Mode::Silent, chain_.leaf, {}, chain_.leaf.key());
    QVERIFY(server.port() != 0);
    const Run run = runInspector({QStringLiteral("--connect"),
                                  QStringLiteral("127.0.0.1:%1").arg(server.port()),
                                  QStringLiteral("--timeout"), QStringLiteral("1")});
    QCOMPARE(run.exitCode, inspect::kExitUnreachable);
    const QJsonObject connection = run.report.value(QStringLiteral("connection")).toObject();
    QCOMPARE(connection.value(QStringLiteral("failure")).toString(), QStringLiteral("Timeout"));
    QCOMPARE(run.report.value(QStringLiteral("error")).toString(),
             QStringLiteral("the TLS handshake did not finish in time"));
    // The same message must reach a person reading standard error, not just the JSON.
    QVERIFY(run.err.contains("the TLS handshake did not finish in time"));
    // The report of a failed connection has to follow the schema too.
    const QByteArray verdict = schemaVerdict(run.out);
    QVERIFY2(verdict == "valid" || verdict == "skipped", verdict.constData());
}

// With no listener on the port the system turns the connection down at once. A timeout ends in the
// same exit status, so the failure field is what tells the two apart.
void TestConnect::closedPortIsRefused() {
    const quint16 port = unusedLoopbackPort();
    QVERIFY(port != 0);
    const Run run =
        runInspector({QStringLiteral("--connect"), QStringLiteral("127.0.0.1:%1").arg(port),
                      QStringLiteral("--timeout"), QStringLiteral("2")});
    QCOMPARE(run.exitCode, inspect::kExitUnreachable);
    QCOMPARE(run.report.value(QStringLiteral("connection"))
                 .toObject()
                 .value(QStringLiteral("failure"))
                 .toString(),
             QStringLiteral("Refused"));
    QVERIFY(
        run.report.value(QStringLiteral("error")).toString().contains(QStringLiteral("refuses")));
}

// Port 0 marks a target that must be rejected; targets derives the expected result of parseTarget
// from it. Where a valid target names no port, 443 is expected.
void TestConnect::targets_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::newRow("name") << "example.org"
                          << "example.org" << 443;
    QTest::newRow("name and port") << "example.org:8443"
                                   << "example.org" << 8443;
    QTest::newRow("IPv4") << "127.0.0.1:25"
                          << "127.0.0.1" << 25;
    QTest::newRow("IPv6 in brackets") << "[::1]:993"
                                      << "::1" << 993;
    QTest::newRow("IPv6 alone") << "[::1]"
                                << "::1" << 443;
    // Without brackets the colons of the address cannot be told from the one before a port, so the
    // target is refused rather than guessed at.
    QTest::newRow("IPv6 without brackets") << "::1"
                                           << "" << 0;
    QTest::newRow("empty port") << "example.org:"
                                << "" << 0;
    // One past the largest port; stored in 16 bits without a check it would turn into 0.
    QTest::newRow("port out of range") << "example.org:65536"
                                       << "" << 0;
    QTest::newRow("port zero") << "example.org:0"
                               << "" << 0;
}

void TestConnect::targets() {
    QFETCH(QString, target);
    QFETCH(QString, host);
    QFETCH(int, port);
    cert::platform::TlsRequest request;
    QString error;
    const bool parsed = inspect::parseTarget(target, &request, &error);
    QCOMPARE(parsed, port != 0);
    if (parsed) {
        QCOMPARE(request.host, host);
        QCOMPARE(int(request.port), port);
    } else {
        // A rejected target must come with a message for the user.
        QVERIFY(!error.isEmpty());
    }
}

QTEST_GUILESS_MAIN(TestConnect)
#include "test_connect.moc"
