// Twelve certificates of about 1 MB each that share one subject, in one PEM file: every one is
// a candidate issuer of every other, and each candidate's signature covers a megabyte. The load
// is timed beside a floor measured in the same run (each certificate parsed by d2i_X509 and each
// real issuer's signature verified once with bare OpenSSL), and its peak memory beside the
// file's size. The megabyte is an opaque extension, names of many RDNs (subject and issuer each
// half of it) or subject alternative names.
// Usage: bench_same_subject [extension|names|sans] [--write FILE]

#include "cert/analysis.h"
#include "cert/assembly.h"
#include "cert/bundle.h"
#include "cert/load_pipeline.h"
#include "cert/platform/chain_engine.h"
#include "tests/support/fixtures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <openssl/x509.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace testsupport;

namespace {

constexpr int kCertificates = 12;
constexpr int kPaddingBytes = 1000 * 1000;
constexpr int kRepetitions = 5;

struct X509Deleter {
    void operator()(X509* x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Deleter>;

// An opaque extension of the given size: an OCTET STRING of filler.
RawExtension padding(int size) {
    QByteArray value = QByteArray(1, '\x04') + '\x83' + char(size >> 16) +
                       char((size >> 8) & 0xFF) + char(size & 0xFF) + QByteArray(size, 'p');
    return {QStringLiteral("1.3.6.1.4.1.55555.2"), false, value};
}

// Each certificate issued by the one before under the same name, without key identifiers, so
// the search can tell them apart only by their signatures.
QList<TestCert> sameSubject(const QByteArray& variant) {
    CertSpec spec = caSpec(QStringLiteral("Shared Subject"));
    spec.subjectKeyId = false;
    spec.authorityKeyId = false;
    if (variant == "names") {
        for (int i = 0; i < kPaddingBytes / 80; ++i)
            spec.subject.append(
                {QStringLiteral("OU"), QStringLiteral("unit %1").arg(i, 24, 10, QLatin1Char('0'))});
    } else if (variant == "sans") {
        for (int i = 0; i < kPaddingBytes / 40; ++i)
            spec.subjectAltNames.append(
                {QStringLiteral("DNS"),
                 QStringLiteral("host%1.example.com").arg(i, 20, 10, QLatin1Char('0'))});
    } else {
        spec.extraExtensions = {padding(kPaddingBytes)};
    }
    QList<TestCert> certificates;
    TestCert previous;
    TestKey previousKey;
    for (int i = 0; i < kCertificates; ++i) {
        const TestKey key = TestKey::cached(KeyKind::EcP256, 200 + i);
        certificates.append(previous.isNull() ? selfSigned(spec, key)
                                              : issueCertificate(spec, key, previous, previousKey));
        previous = certificates.last();
        previousKey = key;
    }
    return certificates;
}

double peakMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

double medianOf(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const QByteArray variant = !args.isEmpty() && !args.first().startsWith(QLatin1String("--"))
                                   ? args.takeFirst().toLatin1()
                                   : QByteArray("extension");
    if (variant != "extension" && variant != "names" && variant != "sans") {
        std::fprintf(stderr, "usage: bench_same_subject [extension|names|sans] [--write FILE]\n");
        return 2;
    }
    const QList<TestCert> certificates = sameSubject(variant);
    const QByteArray pem = pemOf(certificates);
    if (args.size() == 2 && args.first() == QLatin1String("--write")) {
        QFile out(args.at(1));
        if (!out.open(QIODevice::WriteOnly) || out.write(pem) != pem.size())
            return 1;
        return 0;
    }
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QString path = writeFile(dir.path(), QStringLiteral("same-subject.pem"), pem);
    cert::platform::warmTrustStore();
    const double baseMb = peakMb();

    std::vector<double> floor;
    std::vector<double> load;
    std::vector<double> assembly;
    std::vector<double> analysis;
    for (int r = 0; r < kRepetitions; ++r) {
        QElapsedTimer timer;
        timer.start();
        std::vector<X509Ptr> parsed;
        for (const TestCert& c : certificates) {
            const QByteArray der = c.der();
            const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
            parsed.emplace_back(d2i_X509(nullptr, &p, long(der.size())));
        }
        int verified = 0;
        for (size_t i = 1; i < parsed.size(); ++i)
            verified += X509_verify(parsed[i].get(), X509_get0_pubkey(parsed[i - 1].get()));
        floor.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (verified != kCertificates - 1)
            std::fprintf(stderr, "floor verified %d links\n", verified);

        timer.restart();
        const cert::LoadOutcome outcome = cert::runLoad(path);
        load.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (!outcome.bundle || outcome.bundle->certificates.size() != kCertificates)
            std::fprintf(stderr, "the load kept no bundle of %d certificates\n", kCertificates);

        cert::CertBundle bundle;
        QString error;
        timer.restart();
        if (!cert::assemblePem(bundle, pem, &error))
            return 1;
        assembly.push_back(double(timer.nsecsElapsed()) / 1e6);
        timer.restart();
        cert::analyzeBundle(bundle);
        analysis.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    const double floorMs = medianOf(floor);
    std::printf("%d certificates of one subject padded with %s, %.2f MB of PEM\n", kCertificates,
                variant.constData(), double(pem.size()) / (1024.0 * 1024.0));
    std::printf(
        "floor %.2f ms, load %.2f ms (ratio %.2f); assembly %.2f ms (%.2f), analysis "
        "%.2f ms (%.2f)\n",
        floorMs, medianOf(load), medianOf(load) / floorMs, medianOf(assembly),
        medianOf(assembly) / floorMs, medianOf(analysis), medianOf(analysis) / floorMs);
    std::printf("peak resident memory %.1f MB before the loads, %.1f MB after (file %.1f MB)\n",
                baseMb, peakMb(), double(pem.size()) / (1024.0 * 1024.0));
    return 0;
}
