/*
 * Each holder deep-copies its source when built and wipes that copy when destroyed, leaving the
 * source for its owner to wipe.
 */
#include "plugin/secret_holders.h"

#include "cert/platform/secure_memory.h"

namespace cert {

BytesHolder::BytesHolder(const QByteArray& source) : bytes(platform::deepCopy(source)) {}

BytesHolder::~BytesHolder() {
    platform::wipe(bytes);
}

PasswordHolder::PasswordHolder(const QString& source) : password(platform::deepCopy(source)) {}

PasswordHolder::~PasswordHolder() {
    platform::wipe(password);
}

}  // namespace cert
