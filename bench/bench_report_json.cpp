// The JSON report of tessaly-inspect two ways over the same bundles, measured in the same run:
// built as a QJsonObject, written by QJsonDocument and freed (the reference), and streamed by
// the report writer. The figure is the streamed time as a ratio to the reference.

#include "cert/load_pipeline.h"
#include "tests/support/fixtures.h"
#include "tests/support/report_json_reference.h"
#include "tools/file_report.h"
#include "tools/json_report.h"
#include "tools/json_writer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace testsupport;

namespace {

// Odd, so the sorted samples have one middle element: with 7 runs, index 7 / 2 = 3 has three
// samples on either side.
constexpr int kRepetitions = 7;

// Times each call separately and returns the middle time in milliseconds, so one slow run, such as
// a cold first one, ends up at the edge of the sorted list and does not shift the result.
double medianMs(const std::function<void()>& run) {
    std::vector<double> samples;
    for (int i = 0; i < kRepetitions; ++i) {
        QElapsedTimer timer;
        timer.start();
        run();
        samples.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// count certificates under one issuer, each with sanCount alternative names.
QByteArray bundlePem(int count, int sanCount) {
    // One issuer and one leaf key serve the whole bundle; between certificates the loop changes
    // only the subject name.
    const Chain chain = makeChain(QStringLiteral("Bench"));
    const TestKey key = TestKey::cached(KeyKind::EcP256, 3);
    QList<TestCert> certificates;
    for (int i = 0; i < count; ++i) {
        CertSpec spec = leafSpec(QStringLiteral("Bench leaf %1").arg(i));
        // Drops any names the spec starts with, so each leaf carries exactly sanCount of them.
        spec.subjectAltNames.clear();
        for (int n = 0; n < sanCount; ++n)
            spec.subjectAltNames.append(
                {QStringLiteral("DNS"), QStringLiteral("h%1.example").arg(n)});
        certificates.append(
            issueCertificate(spec, key, chain.intermediate, chain.intermediate.key()));
    }
    return pemOf(certificates);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    std::FILE* sink = std::fopen("/dev/null", "wb");
    if (!dir.isValid() || sink == nullptr)
        return 1;
    struct Scenario {
        const char* name;
        int certificates;
        int names;
    };
    std::printf("%-34s %8s %18s\n", "bundle", "JSON MB", "streamed/document");
    // The first bundle has 2 names in each of 1000 certificates, 2000 in all; the second has
    // 200,000 in only 200, which shifts the weight from certificates to names.
    for (const Scenario& s : {Scenario{"1000 certificates", 1000, 2},
                              Scenario{"200 certificates, 1000 names each", 200, 1000}}) {
        const QString path =
            writeFile(dir.path(), QStringLiteral("bundle.pem"), bundlePem(s.certificates, s.names));
        const inspect::FileReport report =
            inspect::inspectFile(path, cert::TrustScope::Summary, std::nullopt);
        // Built once outside the timing, only for the size column, which counts millions of bytes.
        const QByteArray bytes =
            QJsonDocument(referenceReportJson(report, true)).toJson(QJsonDocument::Indented);
        // The document and its bytes are locals of the lambda, so they are freed before the timer
        // is read.
        const double document = medianMs([&] {
            const QByteArray out =
                QJsonDocument(referenceReportJson(report, true)).toJson(QJsonDocument::Indented);
            std::fwrite(out.constData(), 1, size_t(out.size()), sink);
            // Flushed inside the timed run, so no buffered output is charged to the next one.
            std::fflush(sink);
        });
        const double streamed = medianMs([&] {
            inspect::JsonWriter writer(sink);
            inspect::writeReportJson(writer, report, true);
            // The writer is flushed before the stream, so what it passes on here still reaches the
            // sink within this run.
            writer.flush();
            std::fflush(sink);
        });
        // Below 1 streaming is faster: 30 ms against 120 ms prints 0.25.
        std::printf("%-34s %8.1f %18.2f\n", s.name, double(bytes.size()) / 1e6,
                    streamed / document);
    }
    std::fclose(sink);
    return 0;
}
