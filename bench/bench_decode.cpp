// Load of the files that stress the decoders: PKCS#7 files of certificates with many alternative
// names or many extended key usages, a PEM file of many PKCS#7 blocks, and 1000 plain
// certificates as PEM and as PKCS#7.
// Each load is timed beside a floor measured in the same run (the same certificates parsed with
// d2i_X509), so every figure is a ratio; the heap a loaded file holds is given as a multiple of
// its size.
//
//   bench_decode            time the loads
//   bench_decode --write D  only write the files to D, for whole-process runs of the programs

#include "cert/assembly.h"
#include "cert/bundle.h"
#include "cert/intake.h"
#include "cert/load_pipeline.h"
#include "tests/support/fixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <openssl/x509.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace testsupport;

namespace {

constexpr int kRepetitions = 5;

// 1000 self-signed certificates, each with `names` DNS names, one shared EC key.
std::vector<QByteArray> certificates(int count, int names, const QString& prefix) {
    const TestKey key = TestKey::cached(KeyKind::EcP256);
    std::vector<QByteArray> out;
    for (int i = 0; i < count; ++i) {
        CertSpec spec = leafSpec(QStringLiteral("%1 %2").arg(prefix).arg(i));
        for (int n = 0; n < names; ++n)
            spec.subjectAltNames.append(
                {QStringLiteral("DNS"), QStringLiteral("n%1.e%2").arg(n).arg(i)});
        out.push_back(selfSigned(spec, key).der());
    }
    return out;
}

// 1000 self-signed certificates, each with the same 2500 extended key usages of unknown OIDs.
std::vector<QByteArray> manyUsages() {
    const TestKey key = TestKey::cached(KeyKind::EcP256);
    QStringList oids;
    for (int i = 0; i < 2500; ++i)
        oids << QStringLiteral("1.2.%1").arg(i + 200);
    std::vector<QByteArray> out;
    for (int i = 0; i < 1000; ++i) {
        CertSpec spec = leafSpec(QStringLiteral("Usages %1").arg(i));
        spec.extKeyUsage = oids;
        out.push_back(selfSigned(spec, key).der());
    }
    return out;
}

QByteArray pkcs7(const std::vector<QByteArray>& ders) {
    return pkcs7Of(QList<QByteArray>(ders.begin(), ders.end()));
}

QByteArray pemBlock(const char* label, const QByteArray& der) {
    QByteArray out = QByteArray("-----BEGIN ") + label + "-----\n";
    const QByteArray base64 = der.toBase64();
    for (qsizetype i = 0; i < base64.size(); i += 64)
        out += base64.mid(i, 64) + '\n';
    return out + "-----END " + label + "-----\n";
}

// As many PKCS7 blocks of the same 1000 certificates as fit under the input limit.
QByteArray manyPkcs7Blocks(const std::vector<QByteArray>& ders) {
    const QByteArray block = pemBlock("PKCS7", pkcs7(ders));
    QByteArray pem;
    while (pem.size() + block.size() <= cert::kMaxInputBytes)
        pem += block;
    return pem;
}

QByteArray pemOfAll(const std::vector<QByteArray>& ders) {
    QByteArray pem;
    for (const QByteArray& der : ders)
        pem += pemBlock("CERTIFICATE", der);
    return pem;
}

struct File {
    const char* name;
    QByteArray bytes;
    std::vector<QByteArray> parsed;  // what the floor parses: the certificates a bundle keeps
};

double medianMs(const std::function<void()>& run) {
    std::vector<double> samples;
    for (int r = 0; r < kRepetitions; ++r) {
        QElapsedTimer timer;
        timer.start();
        run();
        samples.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// Bytes in use on the heap, every malloc arena counted.
double heapMegabytes() {
    return double(mallinfo2().uordblks) / (1024.0 * 1024.0);
}

void floorOnce(const File& file) {
    for (const QByteArray& der : file.parsed) {
        const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
        X509_free(d2i_X509(nullptr, &p, long(der.size())));
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();

    std::printf("minting files...\n");
    const std::vector<QByteArray> plain = certificates(1000, 0, QStringLiteral("Plain"));
    const std::vector<QByteArray> named = certificates(1000, 1000, QStringLiteral("Named"));
    const std::vector<QByteArray> usages = manyUsages();
    std::vector<File> files{
        {"1000 SANs x 1000, p7b", pkcs7(named), named},
        {"2500 EKUs x 1000, p7b", pkcs7(usages), usages},
        {"PKCS7 blocks, pem", manyPkcs7Blocks(plain), plain},
        {"1000 plain, pem", pemOfAll(plain), plain},
        {"1000 plain, p7b", pkcs7(plain), plain},
    };

    if (args.size() == 3 && args.at(1) == QLatin1String("--write")) {
        const QString dir = args.at(2);
        QDir().mkpath(dir);
        const char* names[] = {"sans.p7b", "eku.p7b", "blocks.pem", "plain.pem", "plain.p7b"};
        for (size_t i = 0; i < files.size(); ++i)
            writeFile(dir, QString::fromLatin1(names[i]), files[i].bytes);
        return 0;
    }

    std::printf("\n%-24s %6s %10s %10s %7s %12s %7s %10s %8s\n", "file", "MB", "floor ms",
                "load ms", "ratio", "assembly ms", "ratio", "held MB", "x input");
    for (const File& file : files) {
        auto load = [&] {
            const cert::LoadOutcome out =
                cert::runLoadOnBytes(file.bytes, cert::TrustScope::Summary);
            if (!out.bundle)
                std::printf("load failed: %s\n", qPrintable(out.errorText));
        };
        // Decoding alone: the assembly of the file's kind, without analysis.
        auto assemble = [&] {
            cert::CertBundle bundle;
            QString error;
            if (cert::sniffFormat(file.bytes) == cert::SourceKind::Pkcs7)
                cert::assemblePkcs7(bundle, cert::openPkcs7Store(file.bytes), &error);
            else
                cert::assemblePem(bundle, file.bytes, &error);
        };
        load();
        const double floorMs = medianMs([&] { floorOnce(file); });
        const double loadMs = medianMs(load);
        const double assemblyMs = medianMs(assemble);
        // What a loaded file keeps while it is shown: the outcome of one load, held.
        const double before = heapMegabytes();
        const cert::LoadOutcome held = cert::runLoadOnBytes(file.bytes, cert::TrustScope::Summary);
        const double heldMb = heapMegabytes() - before;
        const double inputMb = double(file.bytes.size()) / (1024.0 * 1024.0);
        std::printf("%-24s %6.2f %10.2f %10.2f %7.2f %12.2f %7.2f %10.1f %8.2f\n", file.name,
                    inputMb, floorMs, loadMs, loadMs / floorMs, assemblyMs, assemblyMs / floorMs,
                    heldMb, heldMb / inputMb);
    }
    return 0;
}
