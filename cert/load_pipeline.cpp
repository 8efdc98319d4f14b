#include "cert/load_pipeline.h"

#include "cert/analysis.h"
#include "cert/assembly.h"
#include "cert/intake.h"
#include "cert/pkcs12_import.h"
#include "cert/pkcs12_inspection.h"
#include "cert/platform/secure_memory.h"
#include "cert/side_objects.h"
#include "cert/trust.h"

namespace cert {

namespace {

// Assembles a bundle of the recognised kind, closes the PKCS#7 store and analyses the result.
// On failure the outcome receives the reason instead of the bundle. fileBytes, when given, is
// the array bytes refers to: wiped and freed once the certificates hold their own copies.
void assembleAndAnalyse(const QByteArray& bytes, SourceKind kind, TrustScope trust,
                        LoadOutcome& out, QByteArray* fileBytes) {
    auto bundle = std::make_shared<CertBundle>();
    bundle->sourceKind = kind;
    QString error;
    bool assembled = false;
    switch (kind) {
        case SourceKind::Der:
            assembled = assembleDer(*bundle, bytes, &error);
            break;
        case SourceKind::Pkcs7: {
            auto store = openPkcs7Store(bytes);
            // The store's certificates hold their own bytes: decoding them need not hold the
            // file as well.
            if (fileBytes)
                platform::wipe(*fileBytes);
            assembled = assemblePkcs7(*bundle, std::move(store), &error);
            break;
        }
        case SourceKind::Pem:
            assembled = assemblePem(*bundle, bytes, &error);
            break;
        default:
            return;
    }
    // The entries keep their own certificates; the store is not needed past assembly.
    bundle->pkcs7Store.reset();
    // Analysis wipes the keys' bytes, which the requests are compared with.
    matchRequestKeys(*bundle);
    if (assembled && fileBytes) {
        // Analysis and trust checks of a large file would otherwise hold it twice.
        platform::wipe(*fileBytes);
    }

    if (!assembled) {
        out.sideObjects = std::move(bundle->sideObjects);
        if (kind != SourceKind::Pem)
            out.errorText = error;
        else if (!bundle->errorText.isEmpty())
            out.errorText = bundle->errorText;
        else if (bundle->sawPrivateKey)
            out.errorText = QStringLiteral("Private key format not supported");
        else
            out.showAsText = true;
        return;
    }

    analyzeBundle(*bundle);
    if (trust == TrustScope::All) {
        for (qsizetype i = 0; i < bundle->certificates.size(); ++i) {
            if (!bundle->certificates.at(i).trustChecked)
                evaluateTrust(*bundle, int(i));
        }
    }
    out.bundle = std::move(bundle);
    out.sourceKind = kind;
}

LoadOutcome loadBytes(const QByteArray& bytes, TrustScope trust, QByteArray* fileBytes);

}  // namespace

QString importOutcomeName(ImportOutcome outcome) {
    switch (outcome) {
        case ImportOutcome::Imported:
            return QStringLiteral("Imported");
        case ImportOutcome::PasswordRequired:
            return QStringLiteral("PasswordRequired");
        case ImportOutcome::WrongPassword:
            return QStringLiteral("WrongPassword");
        case ImportOutcome::Failed:
            return QStringLiteral("Failed");
    }
    return {};
}

LoadOutcome runLoad(const QString& path, TrustScope trust) {
    FileReadResult read = readInputFile(path, kMaxInputBytes);
    if (!read.error.isEmpty()) {
        LoadOutcome out;
        out.readFailed = true;
        out.errorText = read.error;
        return out;
    }
    LoadOutcome out = runLoadOnFileBytes(read.bytes, trust);
    platform::wipe(read.bytes);
    return out;
}

LoadOutcome runLoadOnBytes(const QByteArray& bytes, TrustScope trust) {
    return loadBytes(bytes, trust, nullptr);
}

LoadOutcome runLoadOnFileBytes(QByteArray& bytes, TrustScope trust) {
    return loadBytes(bytes, trust, &bytes);
}

namespace {

LoadOutcome loadBytes(const QByteArray& bytes, TrustScope trust, QByteArray* fileBytes) {
    LoadOutcome out;
    if (bytes.isEmpty()) {
        out.errorText = QStringLiteral("This file is empty");
        return out;
    }
    const SourceKind kind = sniffFormat(bytes);
    out.sniffedKind = kind;
    switch (kind) {
        case SourceKind::OtherText:
            out.showAsText = true;
            break;
        case SourceKind::Pkcs12: {
            out.sourceKind = SourceKind::Pkcs12;
            // The pre-flight's own re-encoding is the copy the outcome keeps: a DER container is
            // that very byte string, a BER one the form the importer reads.
            QByteArray definiteForm;
            const Pkcs12Inspection inspection = inspectPkcs12(bytes, &definiteForm);
            out.unsupportedAlgorithm = inspection.unsupportedAlgorithm;
            if (inspection.nestedTooDeep) {
                out.errorText = inspection.error;
                out.title = QStringLiteral("Container not opened");
            } else if (!inspection.wellFormed) {
                out.errorText = inspection.error;
                out.corruptedPkcs12 = true;
            } else if (inspection.excessiveCost) {
                out.errorText = importFailureText(ImportFailure::ExcessiveCost);
                out.title = QStringLiteral("Container not opened");
            } else {
                // A copy of its own: the caller wipes the file bytes and the outcome's copy
                // separately.
                std::swap(out.containerBytes, definiteForm);
            }
            platform::wipe(definiteForm);
            break;
        }
        case SourceKind::Der:
        case SourceKind::Pkcs7:
        case SourceKind::Pem:
            assembleAndAnalyse(bytes, kind, trust, out, fileBytes);
            break;
        case SourceKind::OtherBinary:
            addDerSideObject(out.sideObjects, bytes);
            break;
    }
    return out;
}

}  // namespace

}  // namespace cert
