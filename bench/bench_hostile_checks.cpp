// Files built to make signature checks costly, each figure a ratio to a floor measured in the
// same run:
// - load and analysis of N certificates sharing one name whose RSA keys have 3071-bit public
//   exponents, against reading the same certificates with bare OpenSSL (PEM_read_bio_X509);
// - ten loads of a file of 300 P-384 certificates of one name (checks that are slow but allowed),
//   on threads of their own, called off after 40 ms: how long the last of them still runs after
//   the call, against one whole load, and the cpu they spent, against one whole load's.
//   bench_hostile_checks [--write DIR] [N]   (N: 100 by default; --write only writes the file)

#include "cert/load_pipeline.h"
#include "cert/platform/cancellation.h"
#include "tests/support/fixtures.h"
#include "tests/support/hostile_files.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

namespace {

// Distinct keys in the file: each costs about a second to generate, and what a check costs
// depends on the key's size, not on how many certificates share it.
constexpr int kKeys = 4;
constexpr int kViewers = 10;
constexpr int kCrowd = 300;

double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double msSince(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

double bareOpenSslMs(const QByteArray& pem) {
    QElapsedTimer timer;
    timer.start();
    BIO* bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    while (X509* x509 = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr))
        X509_free(x509);
    BIO_free(bio);
    return msSince(timer);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    QString writeDir;
    if (args.size() > 2 && args.at(1) == QLatin1String("--write")) {
        writeDir = args.at(2);
        args.remove(1, 2);
    }
    const int count = args.size() > 1 ? std::max(1, args.at(1).toInt()) : 100;
    const QByteArray pem = testsupport::sameNameLongExponentPem(count, kKeys);
    if (!writeDir.isEmpty()) {
        const QString path = testsupport::writeFile(
            writeDir, QStringLiteral("long-exponent-%1.pem").arg(count), pem);
        std::printf("%s\n", qPrintable(path));
        return 0;
    }

    const double floor = bareOpenSslMs(pem);
    QElapsedTimer timer;
    timer.start();
    const cert::LoadOutcome outcome = cert::runLoadOnBytes(pem);
    const double load = msSince(timer);
    const int loaded = outcome.bundle ? int(outcome.bundle->certificates.size()) : 0;
    std::printf(
        "%d certificates, one name, 3071-bit RSA exponents: load and analysis %.1fx "
        "bare OpenSSL reading them\n",
        loaded, floor > 0 ? load / floor : 0.0);

    QList<testsupport::TestKey> slowKeys;
    for (int k = 0; k < kCrowd; ++k)
        slowKeys.append(testsupport::TestKey::cached(testsupport::KeyKind::EcP384, 9000 + k));
    const QByteArray crowd = testsupport::sameNameCrowdPem(kCrowd, slowKeys);
    // Fresh certificates per load, so no answer is known from an earlier one.
    double cpuStart = cpuMs();
    timer.restart();
    cert::runLoadOnBytes(crowd);
    const double wholeLoad = msSince(timer);
    const double wholeLoadCpu = cpuMs() - cpuStart;

    // Each "viewer" its own thread and flag, all called off together.
    std::vector<std::atomic<bool>> stops(kViewers);
    std::atomic<int> running{kViewers};
    std::vector<std::thread> threads;
    cpuStart = cpuMs();
    for (int v = 0; v < kViewers; ++v) {
        threads.emplace_back([&, v] {
            cert::platform::CancelScope scope(&stops[size_t(v)]);
            cert::runLoadOnBytes(crowd);
            running.fetch_sub(1);
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    const int stillRunning = running.load();
    QElapsedTimer sinceCancel;
    sinceCancel.start();
    for (std::atomic<bool>& stop : stops)
        stop.store(true);
    for (std::thread& thread : threads)
        thread.join();
    const double afterCancel = msSince(sinceCancel);
    const double tenCpu = cpuMs() - cpuStart;
    std::printf(
        "%d loads of %d P-384 certificates of one name called off after 40 ms (%d still "
        "running): the last ended %.2fx one whole load after the call; all ten spent "
        "%.2fx one whole load's cpu\n",
        kViewers, kCrowd, stillRunning, wholeLoad > 0 ? afterCancel / wholeLoad : 0.0,
        wholeLoadCpu > 0 ? tenCpu / wholeLoadCpu : 0.0);
    return 0;
}
