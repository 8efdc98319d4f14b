// Trust evaluation, each figure a ratio to a floor measured in the same run:
// - a trust store over the system bundle file, made and asked for one root, against loading the
//   whole bundle into an X509_STORE with bare OpenSSL;
// - every certificate of one deep chain evaluated against the file, for several depths, against
//   one bare signature check per link; the ratio stays flat when the work grows with the file;
// - the same for a chain whose certificates all share one name, where only the bounds of the
//   issuer search keep the work in check.

#include "cert/assembly.h"
#include "cert/bundle.h"
#include "cert/platform/trust_store.h"
#include "cert/trust.h"
#include "tests/support/fixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace testsupport;

namespace {

constexpr int kRepetitions = 7;

double medianMs(const std::function<void()>& work, int repetitions = kRepetitions) {
    std::vector<double> samples;
    for (int r = 0; r < repetitions; ++r) {
        QElapsedTimer timer;
        timer.start();
        work();
        samples.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// The subject of the first certificate of a PEM file, DER encoded.
QByteArray firstSubject(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray pem = file.readAll();
    BIO* bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    X509* x509 = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    QByteArray subject;
    unsigned char* out = nullptr;
    const int length = x509 ? i2d_X509_NAME(X509_get_subject_name(x509), &out) : 0;
    if (length > 0)
        subject = QByteArray(reinterpret_cast<const char*>(out), length);
    OPENSSL_free(out);
    X509_free(x509);
    return subject;
}

void storeScenario(const QString& bundle) {
    const QByteArray subject = firstSubject(bundle);
    if (subject.isEmpty()) {
        std::printf("%s: no certificate, skipped\n", qPrintable(bundle));
        return;
    }
    cert::platform::TrustSources sources;
    sources.file = bundle;
    int found = 0;
    int indexed = 0;
    const auto ours = [&] {
        const cert::platform::TrustStore store(sources);
        found = int(store.withSubject(subject).size());
        indexed = store.indexedCount();
    };
    const auto floor = [&] {
        X509_STORE* store = X509_STORE_new();
        X509_STORE_load_file(store, bundle.toLocal8Bit().constData());
        X509_STORE_free(store);
    };
    ours();
    floor();
    const double floorMs = medianMs(floor);
    const double oursMs = medianMs(ours);
    std::printf("%-34s %8.2f %8.2f %7.3f   (%d indexed, %d found)\n", "trust store, one lookup",
                floorMs, oursMs, oursMs / floorMs, indexed, found);
}

struct DeepChain {
    TestCert root;
    std::vector<TestCert> certificates;  // below the root, top down
};

DeepChain deepChain(int depth) {
    DeepChain chain;
    chain.root = selfSigned(caSpec(QStringLiteral("Bench deep root")),
                            TestKey::cached(KeyKind::EcP256, 5000));
    TestCert issuer = chain.root;
    for (int i = 0; i < depth; ++i) {
        const TestKey key = TestKey::cached(KeyKind::EcP256, 5001 + i);
        issuer = issueCertificate(caSpec(QStringLiteral("Bench deep %1").arg(i)), key, issuer,
                                  issuer.key());
        chain.certificates.push_back(issuer);
    }
    return chain;
}

void deepScenario(const DeepChain& full, int depth) {
    std::vector<QByteArray> ders;
    for (int i = depth - 1; i >= 0; --i)  // the file lists the deepest first
        ders.push_back(full.certificates[size_t(i)].der());
    std::vector<X509*> parsed;
    for (const QByteArray& der : ders) {
        const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
        parsed.push_back(d2i_X509(nullptr, &p, long(der.size())));
    }
    const auto floor = [&] {
        for (size_t i = 0; i + 1 < parsed.size(); ++i)
            X509_verify(parsed[i], X509_get0_pubkey(parsed[i + 1]));
    };
    int trusted = 0;
    const auto ours = [&] {
        cert::CertBundle bundle;
        for (const QByteArray& der : ders)
            cert::addCertificateFromDer(bundle, der, nullptr);
        trusted = 0;
        for (int i = 0; i < bundle.certificates.size(); ++i) {
            cert::evaluateTrust(bundle, i);
            trusted += bundle.certificates[i].trustStatus == cert::TrustStatus::TrustedRoot;
        }
    };
    ours();
    const double floorMs = medianMs(floor);
    const double oursMs = medianMs(ours, 3);
    char name[64];
    std::snprintf(name, sizeof name, "trust all, chain of %d", depth);
    std::printf("%-34s %8.2f %8.2f %7.3f   (%d trusted)\n", name, floorMs, oursMs, oursMs / floorMs,
                trusted);
    for (X509* x509 : parsed)
        X509_free(x509);
}

// A chain of certificates that all carry one name (and no key identifiers): every certificate
// is a candidate issuer of every other, which only the per-step and per-evaluation bounds hold.
void sharedNameScenario(int count) {
    CertSpec spec = caSpec(QStringLiteral("Bench Shared Name"));
    spec.subjectKeyId = false;
    spec.authorityKeyId = false;
    std::vector<QByteArray> ders;
    TestCert previous;
    for (int i = 0; i < count; ++i) {
        const TestKey key = TestKey::cached(KeyKind::EcP256, 6000 + i);
        previous = previous.isNull() ? selfSigned(spec, key)
                                     : issueCertificate(spec, key, previous, previous.key());
        ders.push_back(previous.der());
    }
    std::vector<X509*> parsed;
    for (const QByteArray& der : ders) {
        const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
        parsed.push_back(d2i_X509(nullptr, &p, long(der.size())));
    }
    const auto floor = [&] {
        for (size_t i = 1; i < parsed.size(); ++i)
            X509_verify(parsed[i], X509_get0_pubkey(parsed[i - 1]));
    };
    const auto ours = [&] {
        cert::CertBundle bundle;
        for (const QByteArray& der : ders)
            cert::addCertificateFromDer(bundle, der, nullptr);
        for (int i = 0; i < bundle.certificates.size(); ++i)
            cert::evaluateTrust(bundle, i);
    };
    const double floorMs = medianMs(floor);
    const double oursMs = medianMs(ours, 1);
    char name[64];
    std::snprintf(name, sizeof name, "trust all, %d of one name", count);
    std::printf("%-34s %8.2f %8.2f %7.3f\n", name, floorMs, oursMs, oursMs / floorMs);
    for (X509* x509 : parsed)
        X509_free(x509);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    std::printf("minting chains...\n");
    const DeepChain chain = deepChain(1000);
    // The process-wide store sees only the chain's root.
    QDir(dir.path()).mkpath(QStringLiteral("empty"));
    qputenv("SSL_CERT_FILE",
            QFile::encodeName(writeFile(dir.path(), QStringLiteral("root.pem"), chain.root.pem())));
    qputenv("SSL_CERT_DIR", QFile::encodeName(dir.path() + QStringLiteral("/empty")));

    std::printf("\n%-34s %8s %8s %7s\n", "scenario", "floor ms", "ms", "ratio");
    storeScenario(QStringLiteral("/etc/ssl/certs/ca-certificates.crt"));
    for (const int depth : {250, 500, 1000})
        deepScenario(chain, depth);
    for (const int count : {250, 1000})
        sharedNameScenario(count);
    return 0;
}
