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
        QByteArray& copy = bytes_.bytes();
        if (!normalizeBer(bytes, &copy)) {
            platform::wipe(copy);
            copy = platform::deepCopy(bytes);
        }
        blob_.size = copy.size();
        blob_.data = copy.constData();
    }
    ContainerCopy(const ContainerCopy&) = delete;
    ContainerCopy& operator=(const ContainerCopy&) = delete;

    // Null when there are no bytes to describe.
    const platform::PfxBlob* blob() const { return bytes_.bytes().isEmpty() ? nullptr : &blob_; }

private:
    platform::SecureBytes bytes_{platform::SecretKind::ContainerCopy};
    platform::PfxBlob blob_;
};

// What one attempt may derive, read once for all its calls into the importer (the walk is
// linear in the number of bags and not free), and whether a derivation was refused for its cost.
struct AttemptCost {
    std::optional<Pkcs12Accumulator> declared;
    bool refused = false;
};

AttemptCost costOf(const platform::PfxBlob* blob) {
    if (!blob)
        return {};
    // The importer reads only the definite-length form, so that is the form the cost is read in.
    return {pkcs12DeclaredCostOfDefiniteForm(QByteArray::fromRawData(blob->data, blob->size)),
            false};
}

// What one call into the importer may derive: the MAC's declared count, which the pre-flight
// admitted, plus each safe and shrouded key the call is about to decrypt, counted by the
// pre-flight's rules. Keys inside encrypted safes or nested bags are only seen here. An algorithm
// whose count those rules cannot read is refused, as is anything that takes the total past the
// cap, which the budget reports through the flag it is given. The MAC seeds the total rather
// than the pre-flight's sum, which already holds the visible safes and keys and would count them
// twice.
class DerivationBudget {
public:
    DerivationBudget(const std::optional<Pkcs12Accumulator>& declared, bool& costRefused)
        : costRefused_(costRefused) {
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
        costRefused_ = true;
        return false;
    }

    // Valid while the budget lives.
    platform::PfxDerivationGuard guard() {
        return [this](const QByteArray& algorithmIdentifier) { return admit(algorithmIdentifier); };
    }

private:
    bool& costRefused_;
    bool readable_ = false;
    Pkcs12Accumulator spent_;
};

StoreHandle openWithBudget(const platform::PfxBlob* blob, const char16_t* password,
                           platform::PfxStep step, platform::PfxOpening* opening,
                           AttemptCost& cost) {
    DerivationBudget budget(cost.declared, cost.refused);
    return platform::pfxOpenCertStore(*blob, password, budget.guard(), opening, step);
}

// The empty password in the form the container takes, checked and, with CheckAndImport,
// imported in the same pass.
struct EmptyPasswordOpening {
    EmptyPasswordCheck check;
    StoreHandle store;
};

EmptyPasswordOpening openWithEmptyPassword(const platform::PfxBlob* blob, platform::PfxStep step,
                                           AttemptCost& cost) {
    if (!blob)
        return {};
    platform::setPfxLastError(platform::kPfxErrorNone);
    platform::PfxOpening opening;
    StoreHandle store = openWithBudget(blob, nullptr, step, &opening, cost);
    if (opening.checked)
        return {{PasswordCheck::Success, EmptyPasswordForm::Null}, std::move(store)};
    const PasswordCheck nullForm = classifyPasswordError();
    // Nothing derived so far tells the two forms apart: the empty string would derive the same
    // keys, fail the same way, and cost as much again.
    if (!opening.formMatters)
        return {{nullForm, EmptyPasswordForm::Null}, {}};
    platform::setPfxLastError(platform::kPfxErrorNone);
    store = openWithBudget(blob, kEmptyPassword, step, &opening, cost);
    if (opening.checked)
        return {{PasswordCheck::Success, EmptyPasswordForm::EmptyString}, std::move(store)};
    const PasswordCheck emptyForm = classifyPasswordError();
    const bool other =
        nullForm == PasswordCheck::OtherFailure || emptyForm == PasswordCheck::OtherFailure;
    return {{other ? PasswordCheck::OtherFailure : PasswordCheck::WrongPassword,
             EmptyPasswordForm::Null},
            {}};
}

// A typed password, copied for the platform, checked and, with CheckAndImport, imported in the
// same pass; checked receives whether the password check passed.
StoreHandle openWithPassword(const platform::PfxBlob* blob, const QString& password,
                             platform::PfxStep step, AttemptCost& cost, bool* checked) {
    PasswordBuffer buffer(password);
    platform::setPfxLastError(platform::kPfxErrorNone);
    platform::PfxOpening opening;
    StoreHandle store = openWithBudget(blob, buffer.data(), step, &opening, cost);
    buffer.wipe();
    *checked = opening.checked;
    return store;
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

ImportResult attempt(const platform::PfxBlob* blob, const QString& password, bool automaticAttempt,
                     bool unsupportedAlgorithmSeen);

}  // namespace

PasswordBuffer::PasswordBuffer(const QString& password) {
    used_ = password.size() + 1;
    if (used_ > kFixedUnits) {
        // A deep copy ends in a zero unit of its own.
        heap_.text() = platform::deepCopy(password);
        units_ = reinterpret_cast<char16_t*>(heap_.text().data());
        return;
    }
    std::memcpy(units_, password.utf16(), std::size_t(password.size()) * sizeof(char16_t));
    units_[used_ - 1] = 0;
}

PasswordBuffer::~PasswordBuffer() {
    wipe();
}

void PasswordBuffer::wipe() {
    if (used_ > 0)
        platform::wipeMemory(units_, std::size_t(used_) * sizeof(char16_t),
                             platform::SecretKind::PasswordUnits);
    platform::wipe(heap_.text());
    units_ = fixed_.data();
    used_ = 0;
}

PasswordCheck classifyPasswordError() {
    const quint32 code = platform::pfxLastError();
    if (code == platform::kPfxErrorInvalidPassword || code == platform::kPfxErrorWrongPassword)
        return PasswordCheck::WrongPassword;
    return PasswordCheck::OtherFailure;
}

EmptyPasswordCheck verifyEmptyPassword(const platform::PfxBlob* blob) {
    AttemptCost cost = costOf(blob);
    return openWithEmptyPassword(blob, platform::PfxStep::CheckOnly, cost).check;
}

PasswordCheck verifyPassword(const platform::PfxBlob* blob, const QString& password) {
    if (!blob || password.isEmpty())
        return PasswordCheck::OtherFailure;
    AttemptCost cost = costOf(blob);
    bool checked = false;
    (void)openWithPassword(blob, password, platform::PfxStep::CheckOnly, cost, &checked);
    return checked ? PasswordCheck::Success : classifyPasswordError();
}

StoreHandle openPfxStore(const platform::PfxBlob* blob, const QString& password,
                         EmptyPasswordForm emptyForm) {
    if (!blob)
        return nullptr;
    AttemptCost cost = costOf(blob);
    if (password.isEmpty()) {
        const char16_t* form =
            emptyForm == EmptyPasswordForm::EmptyString ? kEmptyPassword : nullptr;
        return openWithBudget(blob, form, platform::PfxStep::CheckAndImport, nullptr, cost);
    }
    bool checked = false;
    return openWithPassword(blob, password, platform::PfxStep::CheckAndImport, cost, &checked);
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
    importPfxKeys(*bundle, store);
    if (bundle->certificates.isEmpty() && bundle->keys.isEmpty())
        return nullptr;
    bundle->keysOnly = bundle->certificates.isEmpty();
    analyzeBundle(*bundle);
    return bundle;
}

ImportResult importPkcs12(const QByteArray& containerBytes, const QString& password,
                          bool automaticAttempt, bool unsupportedAlgorithmSeen) {
    const ContainerCopy copy(containerBytes);
    return importPkcs12(copy.blob(), password, automaticAttempt, unsupportedAlgorithmSeen);
}

ImportResult importPkcs12(platform::SecureBytes& containerCopy, const QString& password,
                          bool automaticAttempt, bool unsupportedAlgorithmSeen) {
    const QByteArray& bytes = containerCopy.bytes();
    const platform::PfxBlob blob{bytes.size(), bytes.constData()};
    return importPkcs12(bytes.isEmpty() ? nullptr : &blob, password, automaticAttempt,
                        unsupportedAlgorithmSeen);
}

ImportResult importPkcs12(const platform::PfxBlob* blob, const QString& password,
                          bool automaticAttempt, bool unsupportedAlgorithmSeen) {
    ImportResult result = attempt(blob, password, automaticAttempt, unsupportedAlgorithmSeen);
    if (result.outcome != ImportOutcome::Failed)
        result.failure = ImportFailure::None;
    else if (result.failure != ImportFailure::ExcessiveCost)
        result.failure =
            unsupportedAlgorithmSeen ? ImportFailure::UnsupportedAlgorithm : ImportFailure::General;
    return result;
}

QString importFailureText(ImportFailure failure) {
    switch (failure) {
        case ImportFailure::None:
            break;
        case ImportFailure::ExcessiveCost:
            return QStringLiteral(
                "This container uses an excessive key-derivation cost and was not opened.");
        case ImportFailure::UnsupportedAlgorithm:
            return QStringLiteral(
                "This container uses a key-derivation or encryption algorithm that cannot be "
                "opened here.");
        case ImportFailure::General:
            return QStringLiteral(
                "The container could not be imported. It may use unsupported encryption or be "
                "damaged.");
    }
    return {};
}

namespace {

ImportResult failed(const AttemptCost& cost) {
    return {ImportOutcome::Failed,
            cost.refused ? ImportFailure::ExcessiveCost : ImportFailure::General, nullptr};
}

ImportResult attempt(const platform::PfxBlob* blob, const QString& password, bool automaticAttempt,
                     bool unsupportedAlgorithmSeen) {
    AttemptCost cost = costOf(blob);
    // A container whose visible declared cost cannot be read or already passes the cap is not
    // handed to the platform at all.
    if (!cost.declared)
        return failed(cost);
    if (cost.declared->totalIterations > kPkcs12IterationCap) {
        cost.refused = true;
        return failed(cost);
    }

    // The check and the import are one pass over the container.
    StoreHandle store;
    bool openedWithoutPassword = false;
    if (password.isEmpty()) {
        EmptyPasswordOpening opened =
            openWithEmptyPassword(blob, platform::PfxStep::CheckAndImport, cost);
        const EmptyPasswordCheck& check = opened.check;
        if (check.result != PasswordCheck::Success) {
            if (check.result == PasswordCheck::OtherFailure || unsupportedAlgorithmSeen)
                return failed(cost);
            return {
                automaticAttempt ? ImportOutcome::PasswordRequired : ImportOutcome::WrongPassword,
                ImportFailure::None, nullptr};
        }
        store = std::move(opened.store);
        openedWithoutPassword = true;
    } else {
        bool checked = false;
        store = openWithPassword(blob, password, platform::PfxStep::CheckAndImport, cost, &checked);
        if (!checked) {
            const PasswordCheck check = classifyPasswordError();
            if (check == PasswordCheck::WrongPassword && !unsupportedAlgorithmSeen)
                return {ImportOutcome::WrongPassword, ImportFailure::None, nullptr};
            return failed(cost);
        }
    }
    if (!store)
        return failed(cost);
    BundlePtr bundle = bundleFromImportedStore(*store, openedWithoutPassword);
    store.reset();
    if (!bundle)
        return failed(cost);
    return {ImportOutcome::Imported, ImportFailure::None, std::move(bundle)};
}

}  // namespace

}  // namespace cert
