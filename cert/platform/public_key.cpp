#include "cert/platform/public_key.h"

#include "cert/platform/openssl_init.h"

#include <openssl/core_names.h>
#include <openssl/param_build.h>

#include <cstring>

namespace cert::platform {

namespace {

bool oidIs(der::Input oid, const char* content, size_t length) {
    return size_t(oid.size) == length && std::memcmp(oid.data, content, length) == 0;
}

#define TESSALY_OID_IS(input, bytes) oidIs(input, bytes, sizeof(bytes) - 1)

EvpPkeyPtr fromData(const char* type, const OSSL_PARAM* params) {
    PkeyCtxPtr context(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
    EVP_PKEY* key = nullptr;
    if (!context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
        EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY,
                          const_cast<OSSL_PARAM*>(params)) != 1)
        return nullptr;
    return EvpPkeyPtr(key);
}

// A positive INTEGER's content as a number; null for an empty or negative one.
BignumPtr positiveInteger(const der::Element& integer) {
    const der::Input c = integer.content;
    if (c.empty() || (c[0] & 0x80))
        return nullptr;
    return BignumPtr(BN_bin2bn(c.data, int(c.size), nullptr));
}

// RSAPublicKey ::= SEQUENCE { modulus INTEGER, publicExponent INTEGER }
EvpPkeyPtr rsaKey(der::Input bits) {
    der::Parser outer(bits);
    der::Element sequence;
    if (!outer.read(der::kSequence, &sequence) || !outer.atEnd())
        return nullptr;
    der::Parser fields(sequence.content);
    der::Element modulus;
    der::Element exponent;
    if (!fields.read(der::kInteger, &modulus) || !fields.read(der::kInteger, &exponent) ||
        !fields.atEnd())
        return nullptr;
    BignumPtr n = positiveInteger(modulus);
    BignumPtr e = positiveInteger(exponent);
    ParamBuildPtr build(OSSL_PARAM_BLD_new());
    if (!n || !e || !build ||
        OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1 ||
        OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1)
        return nullptr;
    ParamsPtr params(OSSL_PARAM_BLD_to_param(build.get()));
    return params ? fromData("RSA", params.get()) : nullptr;
}

const char* curveName(const ParsedCertificate& c) {
    if (!c.hasPublicKeyParameters || c.publicKeyParameters.tag != der::kOid)
        return nullptr;
    const der::Input oid = c.publicKeyParameters.content;
    if (TESSALY_OID_IS(oid, "\x2A\x86\x48\xCE\x3D\x03\x01\x07"))
        return "prime256v1";
    if (TESSALY_OID_IS(oid, "\x2B\x81\x04\x00\x22"))
        return "secp384r1";
    if (TESSALY_OID_IS(oid, "\x2B\x81\x04\x00\x23"))
        return "secp521r1";
    if (TESSALY_OID_IS(oid, "\x2B\x81\x04\x00\x21"))
        return "secp224r1";
    if (TESSALY_OID_IS(oid, "\x2B\x81\x04\x00\x0A"))
        return "secp256k1";
    if (TESSALY_OID_IS(oid, "\x2A\x86\x48\xCE\x3D\x03\x01\x01"))
        return "prime192v1";
    return nullptr;
}

EvpPkeyPtr ecKey(const char* curve, der::Input point) {
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>(curve), 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, const_cast<quint8*>(point.data),
                                          size_t(point.size)),
        OSSL_PARAM_construct_end()};
    return fromData("EC", params);
}

EvpPkeyPtr rawKey(const char* type, der::Input bits) {
    return EvpPkeyPtr(
        EVP_PKEY_new_raw_public_key_ex(nullptr, type, nullptr, bits.data, size_t(bits.size)));
}

}  // namespace

EvpPkeyPtr importPublicKey(const ParsedCertificate& c) {
    ensureCryptoProviders();
    // Whole octets only: the unused-bits count of every key these take is zero.
    if (c.publicKey.size < 2 || c.publicKey[0] != 0)
        return nullptr;
    const der::Input bits(c.publicKey.data + 1, c.publicKey.size - 1);
    const der::Input algorithm = c.publicKeyAlgorithm;
    EvpPkeyPtr key;
    if (TESSALY_OID_IS(algorithm, "\x2A\x86\x48\x86\xF7\x0D\x01\x01\x01")) {
        key = rsaKey(bits);
    } else if (TESSALY_OID_IS(algorithm, "\x2A\x86\x48\xCE\x3D\x02\x01")) {
        if (const char* curve = curveName(c))
            key = ecKey(curve, bits);
    } else if (!c.hasPublicKeyParameters && TESSALY_OID_IS(algorithm, "\x2B\x65\x70")) {
        key = rawKey("ED25519", bits);
    } else if (!c.hasPublicKeyParameters && TESSALY_OID_IS(algorithm, "\x2B\x65\x71")) {
        key = rawKey("ED448", bits);
    }
    clearOpenSslErrors();
    return key;
}

#undef TESSALY_OID_IS

}  // namespace cert::platform
