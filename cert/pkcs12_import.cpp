#include "cert/pkcs12_import.h"

#include "cert/analysis.h"
#include "cert/assembly.h"
#include "cert/pkcs12_inspection.h"
#include "cert/platform/key_object.h"
#include "cert/platform/secure_memory.h"

#include <QHash>
#include <QScopeGuard>

#include <cstring>

namespace cert {

namespace {

// The store opens keys and parses certificates only as far as a bundle can show them.
static_assert(platform::kMaxPfxBoundKeys == kMaxKeys);
static_assert(platform::kMaxPfxCertificates == kMaxCertificates);
// The pre-flight refuses exactly the nesting the importer would.
static_assert(platform::kMaxPfxBagNesting == kPkcs12MaxBagNesting);

const QString kContainerKeyLabel = QStringLiteral("PKCS#12");
const QString kContainerKeyAlgorithm = QStringLiteral("CNG");

// A zero-length wide string: the empty password, as opposed to no password at all.
constexpr char16_t kEmptyPassword[1] = {0};

// The private copy of the container an attempt works on, wiped on every way out. It is the
// container with every length definite, as the pre-flight read it: the importer reads that form.
class ContainerCopy {
public:
    explicit ContainerCopy(const QByteArray& bytes) {
        if (!normalizeBer(bytes, &bytes_)) {
            platform::wipe(bytes_);
            bytes_ = platform::deepCopy(bytes);
        }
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

// Set when a budget of this thread refused a derivation for its cost; read by the attempt that
// owns the budgets, so that it can say why the container was not opened.
thread_local bool tCostRefused = false;

// The declared cost of the container of the attempt running on this thread, read once for all
// its calls into the importer: the walk is linear in the number of bags and not free.
thread_local const std::optional<Pkcs12Accumulator>* tAttemptDeclared = nullptr;

std::optional<Pkcs12Accumulator> declaredCost(const platform::PfxBlob* blob) {
    if (tAttemptDeclared)
        return *tAttemptDeclared;
    return pkcs12DeclaredCost(QByteArray::fromRawData(blob->data, blob->size));
}

// What one call into the importer may derive: the MAC's declared count, which the pre-flight
// admitted, plus each safe and shrouded key the call is about to decrypt, counted by the
// pre-flight's rules. Keys inside encrypted safes or nested bags are only seen here. An algorithm
// whose count those rules cannot read is refused, as is anything that takes the total past the
// cap. The MAC seeds the total rather than the pre-flight's sum, which already holds the visible
// safes and keys and would count them twice.
class DerivationBudget {
public:
    explicit DerivationBudget(const platform::PfxBlob* blob) {
        if (!blob)
            return;
        const std::optional<Pkcs12Accumulator> declared = declaredCost(blob);
        if (!declared)
            return;
        readable_ = true;
        spent_.addIterations(declared->macIterations);
    }
    DerivationBudget(const DerivationBudget&) = delete;
    DerivationBudget& operator=(const DerivationBudget&) = delete;

    bool admit(const QByteArray& algorithmIdentifier) {
        if (!readable_)
            return false;
        DerItem item;
        qsizetype end = 0;
        if (!readDerItem(algorithmIdentifier, 0, &item, &end) || end != algorithmIdentifier.size())
            return false;
        Pkcs12Accumulator step;
        if (!inspectAlgorithm(algorithmIdentifier, item, step, 0) || step.countsAdded == 0)
            return false;
        spent_.addIterations(step.totalIterations);
        if (spent_.totalIterations <= kPkcs12IterationCap)
            return true;
        tCostRefused = true;
        return false;
    }

    // Valid while the budget lives.
    platform::PfxDerivationGuard guard() {
        return [this](const QByteArray& algorithmIdentifier) { return admit(algorithmIdentifier); };
    }

private:
    bool readable_ = false;
    Pkcs12Accumulator spent_;
};

StoreHandle openWithBudget(const platform::PfxBlob* blob, const char16_t* password,
                           platform::PfxStep step, platform::PfxOpening* opening) {
    DerivationBudget budget(blob);
    return platform::pfxOpenCertStore(*blob, password, budget.guard(), opening, step);
}

// The empty password in the form the container takes, checked and, with CheckAndImport,
// imported in the same pass.
struct EmptyPasswordOpening {
    EmptyPasswordCheck check;
    StoreHandle store;
};

EmptyPasswordOpening openWithEmptyPassword(const platform::PfxBlob* blob, platform::PfxStep step) {
    if (!blob)
        return {};
    platform::setPfxLastError(platform::kPfxErrorNone);
    platform::PfxOpening opening;
    StoreHandle store = openWithBudget(blob, nullptr, step, &opening);
    if (opening.checked)
        return {{PasswordCheck::Success, EmptyPasswordForm::Null}, std::move(store)};
    const PasswordCheck nullForm = classifyPasswordError();
    // Nothing derived so far tells the two forms apart: the empty string would derive the same
    // keys, fail the same way, and cost as much again.
    if (!opening.formMatters)
        return {{nullForm, EmptyPasswordForm::Null}, {}};
    platform::setPfxLastError(platform::kPfxErrorNone);
    store = openWithBudget(blob, kEmptyPassword, step, &opening);
    if (opening.checked)
        return {{PasswordCheck::Success, EmptyPasswordForm::EmptyString}, std::move(store)};
    const PasswordCheck emptyForm = classifyPasswordError();
    const bool other =
        nullForm == PasswordCheck::OtherFailure || emptyForm == PasswordCheck::OtherFailure;
    return {{other ? PasswordCheck::OtherFailure : PasswordCheck::WrongPassword,
             EmptyPasswordForm::Null},
            {}};
}

// False when the visible declared cost cannot be read or already passes the cap: such a
// container is not handed to the platform at all.
bool withinDeclaredCost(const platform::PfxBlob* blob) {
    if (!blob)
        return false;
    const std::optional<Pkcs12Accumulator> declared = declaredCost(blob);
    if (declared && declared->totalIterations > kPkcs12IterationCap)
        tCostRefused = true;
    return declared && declared->totalIterations <= kPkcs12IterationCap;
}

// A key bound to a store certificate matches only when its public half is the certificate's
// key; the container's word (a localKeyId) binds it but proves nothing.
KeyMatch boundKeyVerdict(const platform::CertStore::Entry& entry) {
    if (!entry.key || !entry.certificate)
        return KeyMatch::NotVerified;
    switch (entry.key->compareWithCertificate(*entry.certificate)) {
        case platform::KeyComparison::Same:
            return KeyMatch::Matches;
        case platform::KeyComparison::Different:
            return KeyMatch::Mismatch;
        case platform::KeyComparison::Unknown:
            break;
    }
    return KeyMatch::NotVerified;
}

std::pair<ImportOutcome, BundlePtr> attempt(const QByteArray& containerBytes,
                                            const QString& password, bool automaticAttempt,
                                            bool unsupportedAlgorithmSeen);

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
    return openWithEmptyPassword(blob, platform::PfxStep::CheckOnly).check;
}

PasswordCheck verifyPassword(const platform::PfxBlob* blob, const QString& password) {
    if (!blob || password.isEmpty())
        return PasswordCheck::OtherFailure;
    PasswordBuffer buffer(password);
    platform::setPfxLastError(platform::kPfxErrorNone);
    platform::PfxOpening opening;
    (void)openWithBudget(blob, buffer.data(), platform::PfxStep::CheckOnly, &opening);
    const PasswordCheck result = opening.checked ? PasswordCheck::Success : classifyPasswordError();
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
        return openWithBudget(blob, form, platform::PfxStep::CheckAndImport, nullptr);
    }
    PasswordBuffer buffer(password);
    StoreHandle store =
        openWithBudget(blob, buffer.data(), platform::PfxStep::CheckAndImport, nullptr);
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
        const platform::CertStore::Entry& entry = store.at(i);
        key.matchedIndex =
            entry.certificate ? indexByEncoding.value(entry.certificate->encoded(), -1) : -1;
        key.match = probe == 1 ? boundKeyVerdict(entry) : KeyMatch::NotVerified;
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
                                                 bool unsupportedAlgorithmSeen,
                                                 ImportFailure* failure) {
    tCostRefused = false;
    auto result = attempt(containerBytes, password, automaticAttempt, unsupportedAlgorithmSeen);
    if (failure) {
        if (result.first != ImportOutcome::Failed)
            *failure = ImportFailure::None;
        else if (tCostRefused)
            *failure = ImportFailure::ExcessiveCost;
        else if (unsupportedAlgorithmSeen)
            *failure = ImportFailure::UnsupportedAlgorithm;
        else
            *failure = ImportFailure::General;
    }
    tCostRefused = false;
    return result;
}

namespace {

std::pair<ImportOutcome, BundlePtr> attempt(const QByteArray& containerBytes,
                                            const QString& password, bool automaticAttempt,
                                            bool unsupportedAlgorithmSeen) {
    const ContainerCopy copy(containerBytes);
    const platform::PfxBlob* blob = copy.blob();
    const std::optional<Pkcs12Accumulator> declared =
        blob ? pkcs12DeclaredCost(QByteArray::fromRawData(blob->data, blob->size)) : std::nullopt;
    tAttemptDeclared = &declared;
    const auto forget = qScopeGuard([] { tAttemptDeclared = nullptr; });
    if (!withinDeclaredCost(blob))
        return {ImportOutcome::Failed, nullptr};

    // The check and the import are one pass over the container.
    StoreHandle store;
    bool openedWithoutPassword = false;
    if (password.isEmpty()) {
        EmptyPasswordOpening opened =
            openWithEmptyPassword(blob, platform::PfxStep::CheckAndImport);
        const EmptyPasswordCheck& check = opened.check;
        if (check.result != PasswordCheck::Success) {
            if (check.result == PasswordCheck::OtherFailure || unsupportedAlgorithmSeen)
                return {ImportOutcome::Failed, nullptr};
            return {
                automaticAttempt ? ImportOutcome::PasswordRequired : ImportOutcome::WrongPassword,
                nullptr};
        }
        store = std::move(opened.store);
        openedWithoutPassword = true;
    } else {
        PasswordBuffer buffer(password);
        platform::setPfxLastError(platform::kPfxErrorNone);
        platform::PfxOpening opening;
        store = openWithBudget(blob, buffer.data(), platform::PfxStep::CheckAndImport, &opening);
        buffer.wipe();
        if (!opening.checked) {
            const PasswordCheck check = classifyPasswordError();
            const bool wrong = check == PasswordCheck::WrongPassword && !unsupportedAlgorithmSeen;
            return {wrong ? ImportOutcome::WrongPassword : ImportOutcome::Failed, nullptr};
        }
    }
    if (!store)
        return {ImportOutcome::Failed, nullptr};
    BundlePtr bundle = bundleFromImportedStore(*store, openedWithoutPassword);
    store.reset();
    if (!bundle)
        return {ImportOutcome::Failed, nullptr};
    return {ImportOutcome::Imported, bundle};
}

}  // namespace

}  // namespace cert
