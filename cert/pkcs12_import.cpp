#include "cert/pkcs12_import.h"

#include "cert/analysis.h"
#include "cert/assembly.h"
#include "cert/platform/secure_memory.h"

#include <QHash>

#include <cstring>

namespace cert {

namespace {

const QString kContainerKeyLabel = QStringLiteral("PKCS#12");
const QString kContainerKeyAlgorithm = QStringLiteral("CNG");

// A zero-length wide string: the empty password, as opposed to no password at all.
constexpr char16_t kEmptyPassword[1] = {0};

// The private copy of the container an attempt works on, wiped on every way out.
class ContainerCopy {
public:
    explicit ContainerCopy(const QByteArray& bytes) : bytes_(platform::deepCopy(bytes)) {
        blob_.size = bytes_.size();
        blob_.data = bytes_.constData();
    }
    ~ContainerCopy() {
        if (!bytes_.isEmpty()) {
            platform::wipeMemory(bytes_.data(), std::size_t(bytes_.size()));
            platform::notifySecretWiped(platform::SecretKind::ContainerCopy, bytes_.constData(),
                                        std::size_t(bytes_.size()));
        }
        platform::wipe(bytes_);
    }
    ContainerCopy(const ContainerCopy&) = delete;
    ContainerCopy& operator=(const ContainerCopy&) = delete;

    // Null when there are no bytes to describe.
    const platform::PfxBlob* blob() const { return bytes_.isEmpty() ? nullptr : &blob_; }

private:
    QByteArray bytes_;
    platform::PfxBlob blob_;
};

}  // namespace

PasswordBuffer::PasswordBuffer(const QString& password) {
    used_ = password.size() + 1;
    if (used_ > kFixedUnits)
        units_ = new char16_t[std::size_t(used_)];
    std::memcpy(units_, password.utf16(), std::size_t(password.size()) * sizeof(char16_t));
    units_[used_ - 1] = 0;
}

PasswordBuffer::~PasswordBuffer() {
    wipe();
}

void PasswordBuffer::wipe() {
    if (used_ > 0) {
        platform::wipeMemory(units_, std::size_t(used_) * sizeof(char16_t));
        platform::notifySecretWiped(platform::SecretKind::PasswordUnits, units_,
                                    std::size_t(used_) * sizeof(char16_t));
    }
    if (onHeap())
        delete[] units_;
    units_ = fixed_;
    used_ = 0;
}

PasswordCheck classifyPasswordError() {
    const quint32 code = platform::pfxLastError();
    if (code == platform::kPfxErrorInvalidPassword || code == platform::kPfxErrorWrongPassword)
        return PasswordCheck::WrongPassword;
    return PasswordCheck::OtherFailure;
}

EmptyPasswordCheck verifyEmptyPassword(const platform::PfxBlob* blob) {
    if (!blob)
        return {PasswordCheck::OtherFailure, EmptyPasswordForm::Null};
    platform::setPfxLastError(platform::kPfxErrorNone);
    if (platform::pfxVerifyPassword(*blob, nullptr))
        return {PasswordCheck::Success, EmptyPasswordForm::Null};
    const PasswordCheck nullForm = classifyPasswordError();
    platform::setPfxLastError(platform::kPfxErrorNone);
    if (platform::pfxVerifyPassword(*blob, kEmptyPassword))
        return {PasswordCheck::Success, EmptyPasswordForm::EmptyString};
    const PasswordCheck emptyForm = classifyPasswordError();
    const bool other =
        nullForm == PasswordCheck::OtherFailure || emptyForm == PasswordCheck::OtherFailure;
    return {other ? PasswordCheck::OtherFailure : PasswordCheck::WrongPassword,
            EmptyPasswordForm::Null};
}

PasswordCheck verifyPassword(const platform::PfxBlob* blob, const QString& password) {
    if (!blob || password.isEmpty())
        return PasswordCheck::OtherFailure;
    PasswordBuffer buffer(password);
    platform::setPfxLastError(platform::kPfxErrorNone);
    const PasswordCheck result = platform::pfxVerifyPassword(*blob, buffer.data())
                                     ? PasswordCheck::Success
                                     : classifyPasswordError();
    buffer.wipe();
    return result;
}

StoreHandle openPfxStore(const platform::PfxBlob* blob, const QString& password,
                         EmptyPasswordForm emptyForm) {
    if (!blob)
        return nullptr;
    if (password.isEmpty()) {
        const char16_t* form =
            emptyForm == EmptyPasswordForm::EmptyString ? kEmptyPassword : nullptr;
        return platform::pfxImportCertStore(*blob, form);
    }
    PasswordBuffer buffer(password);
    StoreHandle store = platform::pfxImportCertStore(*blob, buffer.data());
    buffer.wipe();
    return store;
}

int probePrivateKey(const platform::CertStore& store, int index) {
    return store.probePrivateKey(index);
}

void importPfxKeys(CertBundle& bundle, const platform::CertStore& store) {
    QHash<QByteArray, int> indexByEncoding;
    for (const CertEntry& entry : std::as_const(bundle.certificates)) {
        if (!indexByEncoding.contains(entry.der))
            indexByEncoding.insert(entry.der, entry.index);
    }
    for (int i = 0; i < store.count(); ++i) {
        const int probe = probePrivateKey(store, i);
        if (probe != 1 && probe != 2)
            continue;
        if (bundle.keys.size() >= kMaxKeys) {
            ++bundle.keysNotShown;
            continue;
        }
        KeyEntry key;
        key.label = kContainerKeyLabel;
        key.algorithm = kContainerKeyAlgorithm;
        key.containerBound = true;
        const platform::CertificatePtr& certificate = store.at(i).certificate;
        key.matchedIndex = certificate ? indexByEncoding.value(certificate->encoded(), -1) : -1;
        key.match = probe == 1 ? KeyMatch::Matches : KeyMatch::NotVerified;
        bundle.keys.append(std::move(key));
    }
}

BundlePtr bundleFromImportedStore(const platform::CertStore& store, bool noPassword) {
    auto bundle = std::make_shared<CertBundle>();
    bundle->sourceKind = SourceKind::Pkcs12;
    bundle->noPassword = noPassword;
    (void)enumerateStore(*bundle, store);  // the emptiness test below decides
    if (bundle->certificates.isEmpty() && bundle->keys.isEmpty())
        return nullptr;
    bundle->keysOnly = bundle->certificates.isEmpty();
    analyzeBundle(*bundle);
    return bundle;
}

std::pair<ImportOutcome, BundlePtr> importPkcs12(const QByteArray& containerBytes,
                                                 const QString& password, bool automaticAttempt,
                                                 bool unsupportedAlgorithmSeen) {
    const ContainerCopy copy(containerBytes);
    const platform::PfxBlob* blob = copy.blob();

    StoreHandle store;
    bool openedWithoutPassword = false;
    if (password.isEmpty()) {
        const EmptyPasswordCheck check = verifyEmptyPassword(blob);
        if (check.result != PasswordCheck::Success) {
            if (check.result == PasswordCheck::OtherFailure || unsupportedAlgorithmSeen)
                return {ImportOutcome::Failed, nullptr};
            return {
                automaticAttempt ? ImportOutcome::PasswordRequired : ImportOutcome::WrongPassword,
                nullptr};
        }
        store = openPfxStore(blob, password, check.form);
        openedWithoutPassword = true;
    } else {
        const PasswordCheck check = verifyPassword(blob, password);
        if (check != PasswordCheck::Success) {
            const bool wrong = check == PasswordCheck::WrongPassword && !unsupportedAlgorithmSeen;
            return {wrong ? ImportOutcome::WrongPassword : ImportOutcome::Failed, nullptr};
        }
        store = openPfxStore(blob, password, EmptyPasswordForm::Null);
    }
    if (!store)
        return {ImportOutcome::Failed, nullptr};
    BundlePtr bundle = bundleFromImportedStore(*store, openedWithoutPassword);
    store.reset();
    if (!bundle)
        return {ImportOutcome::Failed, nullptr};
    return {ImportOutcome::Imported, bundle};
}

}  // namespace cert
