#include "cert/platform/chain_engine.h"

#include "cert/platform/certificate_impl.h"
#include "cert/platform/openssl_handles.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

namespace cert::platform {

namespace {

constexpr int kMaxChainDepth = 32;  // intermediates between the certificate and its anchor

// The hashed directory lookup loads a root only when a chain asks for its subject, so an
// evaluation parses just the roots it needs.
void addHashedDirectories(X509_STORE* store, const QByteArray& directories) {
    X509_LOOKUP* lookup = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir());
    if (lookup)
        X509_LOOKUP_add_dir(lookup, directories.constData(), X509_FILETYPE_PEM);
}

// Built once: SSL_CERT_FILE, when set, names the bundle file to load (tests point it at their
// own roots); SSL_CERT_DIR, or else the library's default directory, is searched by subject
// hash; only without that directory is the default bundle file loaded whole.
X509StorePtr buildTrustStore() {
    X509StorePtr store(X509_STORE_new());
    if (!store)
        return store;
    const QByteArray file = qgetenv(X509_get_default_cert_file_env());
    const QByteArray directories = qgetenv(X509_get_default_cert_dir_env());
    if (!file.isEmpty()) {
        X509_STORE_load_file(store.get(), file.constData());
        if (!directories.isEmpty())
            addHashedDirectories(store.get(), directories);
    } else if (!directories.isEmpty()) {
        addHashedDirectories(store.get(), directories);
    } else if (QFileInfo(QFile::decodeName(X509_get_default_cert_dir())).isDir()) {
        addHashedDirectories(store.get(), X509_get_default_cert_dir());
    } else {
        // A system without the hashed directory may still have the bundle file.
        X509_STORE_load_file(store.get(), X509_get_default_cert_file());
    }
    clearOpenSslErrors();
    return store;
}

// Shared read-only by every thread after its construction (the library locks its own lookup
// cache). Never freed: a worker may still evaluate a chain while the process exits.
X509_STORE* trustStore() {
    static X509_STORE* const store = buildTrustStore().release();
    return store;
}

quint32 errorBits(int error) {
    switch (error) {
        case X509_V_OK:
            return 0;
        case X509_V_ERR_CERT_NOT_YET_VALID:
        case X509_V_ERR_CERT_HAS_EXPIRED:
        case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
        case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
            return kChainTimeInvalid;
        case X509_V_ERR_CERT_SIGNATURE_FAILURE:
        case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
        case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
            return kChainSignatureInvalid;
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_CERT_UNTRUSTED:
        case X509_V_ERR_CERT_REJECTED:
            return kChainUntrustedRoot;
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
            return kChainPartialChain;
        case X509_V_ERR_INVALID_CA:
        case X509_V_ERR_PATH_LENGTH_EXCEEDED:
        case X509_V_ERR_PROXY_PATH_LENGTH_EXCEEDED:
        case X509_V_ERR_PERMITTED_VIOLATION:
        case X509_V_ERR_EXCLUDED_VIOLATION:
        case X509_V_ERR_SUBTREE_MINMAX:
        case X509_V_ERR_UNSUPPORTED_CONSTRAINT_TYPE:
        case X509_V_ERR_UNSUPPORTED_CONSTRAINT_SYNTAX:
        case X509_V_ERR_UNSUPPORTED_NAME_SYNTAX:
            return kChainConstraintInvalid;
        default:
            return kChainOtherError;
    }
}

struct VerifyState {
    quint32 errors = 0;
};

// Records every problem and lets the library carry on, so that one evaluation reports all of
// them instead of the first.
int recordError(int ok, X509_STORE_CTX* context) {
    if (!ok) {
        auto* state = static_cast<VerifyState*>(X509_STORE_CTX_get_app_data(context));
        if (state)
            state->errors |= errorBits(X509_STORE_CTX_get_error(context));
    }
    return 1;
}

}  // namespace

ChainResult evaluateChain(const Certificate& certificate, const CertStore& additional) {
    ChainResult result;
    X509_STORE* store = trustStore();
    if (!store)
        return result;

    X509StackPtr untrusted(sk_X509_new_null());
    if (!untrusted)
        return result;
    for (const CertStore::Entry& entry : additional.entries()) {
        X509* x509 = entry.certificate ? x509Of(*entry.certificate) : nullptr;
        if (!x509 || X509_up_ref(x509) != 1)
            continue;
        if (sk_X509_push(untrusted.get(), x509) <= 0)
            X509_free(x509);
    }

    // Declared after the stack it refers to, so it is freed first.
    X509StoreCtxPtr context(X509_STORE_CTX_new());
    if (!context ||
        X509_STORE_CTX_init(context.get(), store, x509Of(certificate), untrusted.get()) != 1) {
        clearOpenSslErrors();
        return result;
    }
    VerifyState state;
    X509_STORE_CTX_set_app_data(context.get(), &state);
    X509_STORE_CTX_set_verify_cb(context.get(), recordError);
    // Real chains are a few certificates long. Without a bound, a file of one very deep chain
    // costs every evaluation a hundred signature checks; a deeper chain is reported as an error.
    X509_STORE_CTX_set_depth(context.get(), kMaxChainDepth);

    const int verified = X509_verify_cert(context.get());
    if (verified < 0) {
        clearOpenSslErrors();
        return result;
    }
    if (verified == 0) {
        // A failure the callback was not asked about (out of memory, say).
        const quint32 bits = errorBits(X509_STORE_CTX_get_error(context.get()));
        state.errors |= bits ? bits : quint32(kChainOtherError);
    }

    STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(context.get());
    result.built = true;
    result.chainErrors = state.errors;
    result.simpleChains = 1;
    result.firstChainErrors = state.errors;
    result.firstChainElements = chain ? sk_X509_num(chain) : 0;
    clearOpenSslErrors();
    return result;
}

void warmTrustStore() {
    trustStore();
}

}  // namespace cert::platform
