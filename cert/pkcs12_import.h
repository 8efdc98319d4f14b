#pragma once

#include "cert/bundle.h"
#include "cert/load_pipeline.h"
#include "cert/platform/pkcs12_store.h"
#include "cert/platform/secure_memory.h"

#include <QByteArray>
#include <QString>

#include <array>

// One import attempt of a PKCS#12 container: the password check, the import into a temporary
// store, the bundle made from it and its analysis. Keys stay in the store; the bundle records
// only that they exist.
namespace cert {

// Why an attempt ended Failed, for the words the user is shown.
enum class ImportFailure {
    None,                  // the attempt did not fail
    General,               // damaged, or an encryption that could not be used
    UnsupportedAlgorithm,  // the pre-flight saw an algorithm outside its tables
    ExcessiveCost,         // a key derivation would have passed the iteration cap
};

// What one attempt ended in: its outcome, why it failed (None unless Failed), and the bundle
// of an Imported attempt.
struct ImportResult {
    ImportOutcome outcome = ImportOutcome::Failed;
    ImportFailure failure = ImportFailure::General;
    BundlePtr bundle;
};

// The attempt copies the container into a private array of its own, wiped when it ends.
ImportResult importPkcs12(const QByteArray& containerBytes, const QString& password,
                          bool automaticAttempt, bool unsupportedAlgorithmSeen);
// The same over a private copy the caller made for this attempt alone (a load outcome's bytes,
// with every length definite), read in place: a large container is not held once more.
ImportResult importPkcs12(platform::SecureBytes& containerCopy, const QString& password,
                          bool automaticAttempt, bool unsupportedAlgorithmSeen);
ImportResult importPkcs12(const platform::PfxBlob* blob, const QString& password,
                          bool automaticAttempt, bool unsupportedAlgorithmSeen);

// The words both programs show for a failed attempt, or for a container the pre-flight refused
// for its cost; empty for None.
QString importFailureText(ImportFailure failure);

// Appends a container-bound key entry for every certificate of the store that holds or declares
// a key (duplicates included), and for every key of a store without certificates, up to the
// bundle's key cap. A bound key is Matches only when its public half is its certificate's key,
// Mismatch when it is another key, NotVerified when it cannot be opened or compared.
void importPfxKeys(CertBundle& bundle, const platform::CertStore& store);

// The steps of one attempt.

enum class PasswordCheck : int { Success = 0, WrongPassword = 1, OtherFailure = 2 };

// Which empty password opened a container: a null password or the empty string. The platform
// tells them apart and a container accepts only one of them.
enum class EmptyPasswordForm : int { Null = 0, EmptyString = 1 };

struct EmptyPasswordCheck {
    PasswordCheck result = PasswordCheck::OtherFailure;
    EmptyPasswordForm form = EmptyPasswordForm::Null;
};

// A password's UTF-16 code units with a terminating zero: in a fixed buffer when they fit,
// otherwise on the heap. wipe() zeroes the used units; the destructor wipes too.
class PasswordBuffer {
public:
    static constexpr qsizetype kFixedUnits = 256;

    explicit PasswordBuffer(const QString& password);
    ~PasswordBuffer();
    PasswordBuffer(const PasswordBuffer&) = delete;
    PasswordBuffer& operator=(const PasswordBuffer&) = delete;

    const char16_t* data() const { return units_; }
    qsizetype usedUnits() const { return used_; }  // the password and its terminator
    bool onHeap() const { return units_ != fixed_.data(); }
    void wipe();

private:
    std::array<char16_t, kFixedUnits> fixed_{};
    platform::SecureText heap_;  // a password too long for the fixed buffer
    char16_t* units_ = fixed_.data();
    qsizetype used_ = 0;
};

[[nodiscard]] EmptyPasswordCheck verifyEmptyPassword(const platform::PfxBlob* blob);
[[nodiscard]] PasswordCheck verifyPassword(const platform::PfxBlob* blob, const QString& password);
// Wrong password for the two wrong-password codes of the thread's last error, other otherwise.
[[nodiscard]] PasswordCheck classifyPasswordError();
// An empty password is given in emptyForm; a typed one is copied into a PasswordBuffer.
StoreHandle openPfxStore(const platform::PfxBlob* blob, const QString& password,
                         EmptyPasswordForm emptyForm);
BundlePtr bundleFromImportedStore(const platform::CertStore& store, bool noPassword);
// 0 no key, 1 a usable bound key, 2 a key declared but not usable.
int probePrivateKey(const platform::CertStore& store, int index);

}  // namespace cert
