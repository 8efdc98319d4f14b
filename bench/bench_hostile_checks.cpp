// Files built to make signature checks costly, each figure a ratio to a floor measured in the
// same run:
// - load and analysis of N certificates sharing one name whose RSA keys have 3071-bit public
//   exponents, against reading the same certificates with bare OpenSSL (PEM_read_bio_X509);
// - ten loads of that file on threads of their own, called off after a short while: how long the
//   last of them still runs after the call, against one whole load.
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
#include <thread>
#include <vector>

namespace {

// Distinct keys in the file: each costs about a second to generate, and what a check costs
// depends on the key's size, not on how many certificates share it.
constexpr int kKeys = 4;
constexpr int kViewers = 10;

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

    // Each "viewer" its own thread and flag, all called off together.
    std::vector<std::atomic<bool>> stops(kViewers);
    std::atomic<int> running{kViewers};
    std::vector<std::thread> threads;
    for (int v = 0; v < kViewers; ++v) {
        threads.emplace_back([&, v] {
            cert::platform::CancelScope scope(&stops[size_t(v)]);
            cert::runLoadOnBytes(pem);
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
    std::printf(
        "%d loads called off after 40 ms (%d still running): the last ended %.2fx one "
        "whole load after the call\n",
        kViewers, stillRunning, load > 0 ? msSince(sinceCancel) / load : 0.0);
    return 0;
}
