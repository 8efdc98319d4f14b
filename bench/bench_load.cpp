// Load plus analysis of five files, each beside a floor measured in the same run: the same
// certificates parsed with d2i_X509 and each real issuer signature verified once with bare
// OpenSSL; and beside the signature checks of that floor alone. Every figure is a ratio to its
// floor (median of several repetitions).

#include "cert/analysis.h"
#include "cert/assembly.h"
#include "cert/bundle.h"
#include "cert/load_pipeline.h"
#include "cert/platform/certificate.h"
#include "cert/platform/chain_engine.h"
#include "tests/support/fixtures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <random>
#include <vector>

using namespace testsupport;

namespace {

struct X509Deleter {
    void operator()(X509* x) const { X509_free(x); }
};
struct BioDeleter {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct OpenSslFree {
    void operator()(void* p) const { OPENSSL_free(p); }
};
using X509Ptr = std::unique_ptr<X509, X509Deleter>;
using BioPtr = std::unique_ptr<BIO, BioDeleter>;
using OpenSslBytes = std::unique_ptr<unsigned char, OpenSslFree>;

constexpr int kRepetitions = 7;
constexpr int kKeptCertificates = cert::kMaxCertificates;

X509Ptr parseDer(const unsigned char* data, long size) {
    const unsigned char* p = data;
    return X509Ptr(d2i_X509(nullptr, &p, size));
}

// The DER bodies of every CERTIFICATE block, base64 decoded by OpenSSL's PEM reader.
std::vector<QByteArray> certificateBlocks(const QByteArray& pem) {
    std::vector<QByteArray> blocks;
    BioPtr bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    for (;;) {
        char* name = nullptr;
        char* header = nullptr;
        unsigned char* data = nullptr;
        long length = 0;
        if (PEM_read_bio(bio.get(), &name, &header, &data, &length) != 1)
            break;
        const OpenSslBytes nameOwner(reinterpret_cast<unsigned char*>(name));
        const OpenSslBytes headerOwner(reinterpret_cast<unsigned char*>(header));
        const OpenSslBytes dataOwner(data);
        if (qstrcmp(name, "CERTIFICATE") == 0)
            blocks.emplace_back(reinterpret_cast<const char*>(data), qsizetype(length));
    }
    return blocks;
}

// For each kept certificate, the first certificate of the file that really issued it (its
// name matches and its key verifies the signature), or -1. Worked out once, outside the timing.
std::vector<int> realIssuers(const std::vector<QByteArray>& ders) {
    std::vector<X509Ptr> parsed;
    for (const QByteArray& der : ders)
        parsed.push_back(
            parseDer(reinterpret_cast<const unsigned char*>(der.constData()), long(der.size())));
    std::vector<int> issuer(parsed.size(), -1);
    for (size_t i = 0; i < parsed.size(); ++i) {
        if (!parsed[i])
            continue;
        for (size_t j = 0; j < parsed.size(); ++j) {
            if (parsed[j] && X509_check_issued(parsed[j].get(), parsed[i].get()) == X509_V_OK &&
                X509_verify(parsed[i].get(), X509_get0_pubkey(parsed[j].get())) == 1) {
                issuer[i] = int(j);
                break;
            }
        }
    }
    return issuer;
}

struct Scenario {
    const char* name;
    QString path;
    std::vector<int> issuerOf;  // over the kept certificates
    int certificates = 0;
    int blocks = 0;
    double megabytes = 0;
};

// Read the file, decode every block, parse the certificates the load keeps and verify each
// real issuer signature once.
void floorOnce(const Scenario& scenario) {
    QFile file(scenario.path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    std::vector<QByteArray> blocks = certificateBlocks(bytes);
    if (blocks.size() > size_t(kKeptCertificates))
        blocks.resize(size_t(kKeptCertificates));
    std::vector<X509Ptr> parsed;
    parsed.reserve(blocks.size());
    for (const QByteArray& der : blocks)
        parsed.push_back(
            parseDer(reinterpret_cast<const unsigned char*>(der.constData()), long(der.size())));
    int verified = 0;
    for (size_t i = 0; i < parsed.size(); ++i) {
        const int issuer = scenario.issuerOf[i];
        if (issuer >= 0 && parsed[i] && parsed[size_t(issuer)])
            verified +=
                X509_verify(parsed[i].get(), X509_get0_pubkey(parsed[size_t(issuer)].get()));
    }
    if (verified < 0)
        std::puts("unreachable");
}

// Only the signature checks of the floor, over certificates parsed beforehand: what no load
// can avoid, however it parses.
void signaturesOnce(const Scenario& scenario, const std::vector<X509Ptr>& parsed) {
    int verified = 0;
    for (size_t i = 0; i < parsed.size(); ++i) {
        const int issuer = scenario.issuerOf[i];
        if (issuer >= 0 && parsed[i] && parsed[size_t(issuer)])
            verified +=
                X509_verify(parsed[i].get(), X509_get0_pubkey(parsed[size_t(issuer)].get()));
    }
    if (verified < 0)
        std::puts("unreachable");
}

// The platform's certificate objects of every kept block, as assembly makes them.
void certificatesOnce(const std::vector<QByteArray>& blocks) {
    size_t made = 0;
    for (const QByteArray& der : blocks)
        made += cert::platform::Certificate::fromDer(der) != nullptr;
    if (made > blocks.size())
        std::puts("unreachable");
}

// The same blocks through d2i_X509, for comparison.
void libraryParseOnce(const std::vector<QByteArray>& blocks) {
    size_t made = 0;
    for (const QByteArray& der : blocks)
        made += parseDer(reinterpret_cast<const unsigned char*>(der.constData()),
                         long(der.size())) != nullptr;
    if (made > blocks.size())
        std::puts("unreachable");
}

std::vector<QByteArray> keptBlocks(const Scenario& scenario) {
    QFile file(scenario.path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    std::vector<QByteArray> blocks = certificateBlocks(file.readAll());
    if (blocks.size() > size_t(kKeptCertificates))
        blocks.resize(size_t(kKeptCertificates));
    return blocks;
}

std::vector<X509Ptr> parsedBlocks(const Scenario& scenario) {
    std::vector<X509Ptr> parsed;
    for (const QByteArray& der : keptBlocks(scenario))
        parsed.push_back(
            parseDer(reinterpret_cast<const unsigned char*>(der.constData()), long(der.size())));
    return parsed;
}

void loadOnce(const Scenario& scenario) {
    const cert::LoadOutcome outcome = cert::runLoad(scenario.path);
    if (!outcome.bundle || outcome.bundle->certificates.isEmpty())
        std::fprintf(stderr, "load of %s produced no certificates\n", scenario.name);
}

double medianMs(const std::function<void()>& run, std::vector<double>* samples) {
    QElapsedTimer timer;
    timer.start();
    run();
    samples->push_back(double(timer.nsecsElapsed()) / 1e6);
    std::vector<double> sorted = *samples;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
}

// The same with the process's cpu time (all threads) in place of the wall clock.
double medianCpuMs(const std::function<void()>& run, std::vector<double>* samples) {
    const auto cpuNs = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
    };
    const double start = cpuNs();
    run();
    samples->push_back((cpuNs() - start) / 1e6);
    std::vector<double> sorted = *samples;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
}

// The two halves of the load, for finding where the time goes: assembly, then analysis.
void phases(const Scenario& scenario, double* assemblyMs, double* analysisMs) {
    QFile file(scenario.path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    std::vector<double> assembly;
    std::vector<double> analysis;
    for (int r = 0; r < kRepetitions; ++r) {
        cert::CertBundle bundle;
        QString error;
        QElapsedTimer timer;
        timer.start();
        if (!cert::assemblePem(bundle, bytes, &error))
            return;
        assembly.push_back(double(timer.nsecsElapsed()) / 1e6);
        timer.restart();
        cert::analyzeBundle(bundle);
        analysis.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(assembly.begin(), assembly.end());
    std::sort(analysis.begin(), analysis.end());
    *assemblyMs = assembly[assembly.size() / 2];
    *analysisMs = analysis[analysis.size() / 2];
}

// ---- The files -------------------------------------------------------------------------

// 250 chains of root, intermediate and two leaves, each issuer with a key of its own.
QByteArray manyChains() {
    QByteArray pem;
    for (int c = 0; c < 250; ++c) {
        const QString prefix = QStringLiteral("Chain %1").arg(c, 3, 10, QLatin1Char('0'));
        const TestKey rootKey = TestKey::generate(KeyKind::EcP256);
        const TestKey intKey = TestKey::generate(KeyKind::EcP256);
        const TestCert root = selfSigned(caSpec(prefix + QStringLiteral(" Root")), rootKey);
        const TestCert intermediate =
            issueCertificate(caSpec(prefix + QStringLiteral(" CA")), intKey, root, rootKey);
        pem += root.pem() + intermediate.pem();
        for (int l = 0; l < 2; ++l) {
            const TestKey leafKey = TestKey::cached(KeyKind::Rsa2048, l);
            pem += issueCertificate(leafSpec(prefix + QStringLiteral(" Leaf %1").arg(l)), leafKey,
                                    intermediate, intKey)
                       .pem();
        }
    }
    return pem;
}

// 100 RSA roots, 100 P-384 intermediates each under a random root, 800 P-256 leaves each under
// a random intermediate, in a shuffled order: the key mix of real bundles, where most keys are
// leaves' and never used to check anything.
QByteArray shuffledChains() {
    std::mt19937 random(11);
    std::vector<TestCert> roots;
    std::vector<TestKey> rootKeys;
    for (int i = 0; i < 100; ++i) {
        rootKeys.push_back(TestKey::generate(KeyKind::Rsa2048));
        roots.push_back(
            selfSigned(caSpec(QStringLiteral("Shuffled Root %1").arg(i)), rootKeys.back()));
    }
    std::vector<TestCert> intermediates;
    std::vector<TestKey> intermediateKeys;
    for (int i = 0; i < 100; ++i) {
        const size_t root = random() % roots.size();
        intermediateKeys.push_back(TestKey::generate(KeyKind::EcP384));
        intermediates.push_back(issueCertificate(caSpec(QStringLiteral("Shuffled CA %1").arg(i)),
                                                 intermediateKeys.back(), roots[root],
                                                 rootKeys[root]));
    }
    std::vector<QByteArray> blocks;
    for (const TestCert& c : roots)
        blocks.push_back(c.pem());
    for (const TestCert& c : intermediates)
        blocks.push_back(c.pem());
    for (int i = 0; i < 800; ++i) {
        const size_t ca = random() % intermediates.size();
        blocks.push_back(
            issueCertificate(leafSpec(QStringLiteral("leaf%1.shuffled.example").arg(i)),
                             TestKey::generate(KeyKind::EcP256), intermediates[ca],
                             intermediateKeys[ca])
                .pem());
    }
    std::shuffle(blocks.begin(), blocks.end(), random);
    QByteArray pem;
    for (const QByteArray& block : blocks)
        pem += block;
    return pem;
}

// 1000 CAs of one name without key identifiers, each issued by the one before: every search
// sees the same crowd of candidates and the file runs into the work limit.
QByteArray sharedName() {
    CertSpec spec = caSpec(QStringLiteral("Shared Name"));
    spec.subjectKeyId = false;
    spec.authorityKeyId = false;
    QByteArray pem;
    TestCert previous;
    TestKey previousKey;
    for (int i = 0; i < 1000; ++i) {
        const TestKey key = TestKey::generate(KeyKind::EcP256);
        const TestCert certificate = previous.isNull()
                                         ? selfSigned(spec, key)
                                         : issueCertificate(spec, key, previous, previousKey);
        pem += certificate.pem();
        previous = certificate;
        previousKey = key;
    }
    return pem;
}

// 4096 blocks just under 16 MB: a root, 63 intermediates and padded leaves.
QByteArray sixteenMegabytes() {
    constexpr int kBlocks = 4096;
    constexpr int kIntermediates = 63;
    const TestKey rootKey = TestKey::generate(KeyKind::EcP256);
    const TestCert root = selfSigned(caSpec(QStringLiteral("Large Root")), rootKey);
    QByteArray pem = root.pem();
    std::vector<TestCert> intermediates;
    std::vector<TestKey> intermediateKeys;
    for (int i = 0; i < kIntermediates; ++i) {
        intermediateKeys.push_back(TestKey::generate(KeyKind::EcP256));
        intermediates.push_back(
            issueCertificate(caSpec(QStringLiteral("Large CA %1").arg(i, 2, 10, QLatin1Char('0'))),
                             intermediateKeys.back(), root, rootKey));
        pem += intermediates.back().pem();
    }
    const int leaves = kBlocks - 1 - kIntermediates;
    const qsizetype budget = cert::kMaxInputBytes - pem.size();
    const qsizetype perLeaf = budget / leaves - 8;
    // Find the padding that brings one leaf block to its share of the budget.
    auto leafPem = [&](int i, int padding) {
        CertSpec spec = leafSpec(QStringLiteral("Large Leaf %1").arg(i, 4, 10, QLatin1Char('0')));
        QByteArray value = QByteArray(1, '\x04') + '\x82' + char(padding >> 8) +
                           char(padding & 0xFF) + QByteArray(padding, 'p');
        spec.extraExtensions = {{QStringLiteral("1.3.6.1.4.1.55555.1"), false, value}};
        const int ca = i % kIntermediates;
        return issueCertificate(spec, TestKey::cached(KeyKind::Rsa2048, i % 2),
                                intermediates[size_t(ca)], intermediateKeys[size_t(ca)])
            .pem();
    };
    int padding = 2000;
    for (int round = 0; round < 3; ++round) {
        const qsizetype size = leafPem(0, padding).size();
        padding += int((perLeaf - size) * 3 / 4 * 64 / 65);
    }
    for (int i = 0; i < leaves; ++i)
        pem += leafPem(i, padding);
    return pem;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // --write-chains FILE: only write the shuffled many-chains file, for whole-process runs.
    const QStringList arguments = app.arguments();
    if (arguments.size() == 3 && arguments.at(1) == QLatin1String("--write-chains")) {
        QFile out(arguments.at(2));
        if (!out.open(QIODevice::WriteOnly))
            return 1;
        return out.write(shuffledChains()) > 0 ? 0 : 1;
    }
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;

    std::vector<Scenario> scenarios;
    auto add = [&](const char* name, const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            std::printf("%-22s skipped: %s not readable\n", name, qPrintable(path));
            return;
        }
        const QByteArray bytes = file.readAll();
        std::vector<QByteArray> blocks = certificateBlocks(bytes);
        Scenario scenario;
        scenario.name = name;
        scenario.path = path;
        scenario.blocks = int(blocks.size());
        scenario.megabytes = double(bytes.size()) / (1024.0 * 1024.0);
        if (blocks.size() > size_t(kKeptCertificates))
            blocks.resize(size_t(kKeptCertificates));
        scenario.certificates = int(blocks.size());
        scenario.issuerOf = realIssuers(blocks);
        scenarios.push_back(std::move(scenario));
    };

    std::printf("minting files...\n");
    add("system CA bundle", QStringLiteral("/etc/ssl/certs/ca-certificates.crt"));
    add("1000 in many chains", writeFile(dir.path(), QStringLiteral("chains.pem"), manyChains()));
    add("1000 shuffled chains",
        writeFile(dir.path(), QStringLiteral("shuffled.pem"), shuffledChains()));
    add("1000 of one name", writeFile(dir.path(), QStringLiteral("shared.pem"), sharedName()));
    add("16 MB, 4096 blocks",
        writeFile(dir.path(), QStringLiteral("large.pem"), sixteenMegabytes()));

    // The trust store is built once per process; build it before anything is timed.
    cert::platform::warmTrustStore();

    std::printf("\n%-22s %6s %6s %6s %10s %10s %7s %10s %7s %10s %10s %9s %9s %13s\n", "file", "MB",
                "blocks", "certs", "floor ms", "load ms", "ratio", "sigs ms", "ratio", "assembly",
                "analysis", "d2i ms", "ours ms", "all cpu/sigs");
    for (const Scenario& scenario : scenarios) {
        loadOnce(scenario);  // warm caches and lazy one-time set-up
        floorOnce(scenario);
        std::vector<double> floorSamples;
        std::vector<double> loadSamples;
        double floorMs = 0;
        double loadMs = 0;
        for (int r = 0; r < kRepetitions; ++r) {
            floorMs = medianMs([&] { floorOnce(scenario); }, &floorSamples);
            loadMs = medianMs([&] { loadOnce(scenario); }, &loadSamples);
        }
        const std::vector<X509Ptr> parsed = parsedBlocks(scenario);
        std::vector<double> signatureSamples;
        double signaturesMs = 0;
        for (int r = 0; r < kRepetitions; ++r)
            signaturesMs = medianMs([&] { signaturesOnce(scenario, parsed); }, &signatureSamples);
        const std::vector<QByteArray> blocks = keptBlocks(scenario);
        std::vector<double> librarySamples;
        std::vector<double> ourSamples;
        double libraryMs = 0;
        double oursMs = 0;
        for (int r = 0; r < kRepetitions; ++r) {
            libraryMs = medianMs([&] { libraryParseOnce(blocks); }, &librarySamples);
            oursMs = medianMs([&] { certificatesOnce(blocks); }, &ourSamples);
        }
        // Every certificate's trust evaluated, as tessaly-inspect does by default: the cpu of all
        // threads, beside the signature floor.
        std::vector<double> trustAllSamples;
        double trustAllCpuMs = 0;
        for (int r = 0; r < kRepetitions; ++r)
            trustAllCpuMs = medianCpuMs(
                [&] { cert::runLoad(scenario.path, cert::TrustScope::All); }, &trustAllSamples);
        double assemblyMs = 0;
        double analysisMs = 0;
        phases(scenario, &assemblyMs, &analysisMs);
        std::printf(
            "%-22s %6.2f %6d %6d %10.2f %10.2f %7.2f %10.2f %7.2f %10.2f %10.2f %9.2f %9.2f "
            "%13.2f\n",
            scenario.name, scenario.megabytes, scenario.blocks, scenario.certificates, floorMs,
            loadMs, loadMs / floorMs, signaturesMs, loadMs / signaturesMs, assemblyMs, analysisMs,
            libraryMs, oursMs, trustAllCpuMs / signaturesMs);
    }
    return 0;
}
