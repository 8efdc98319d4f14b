#include "cert/platform/public_key.h"

#include "cert/platform/openssl_init.h"

#include <openssl/core_names.h>
#include <openssl/param_build.h>

#include <algorithm>
#include <bit>
#include <cmath>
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

namespace {

// Bits of an INTEGER's content, leading zero octets aside.
int integerBits(der::Input content) {
    qsizetype i = 0;
    while (i < content.size && content[i] == 0)
        ++i;
    if (i == content.size)
        return 0;
    return int(content.size - i - 1) * 8 + std::bit_width(unsigned(content[i]));
}

// The modulus and exponent bits of an rsaEncryption key; false when the key cannot be read.
bool rsaSizes(const ParsedCertificate& c, int* modulusBits, int* exponentBits) {
    if (c.publicKey.size < 2 || c.publicKey[0] != 0)
        return false;
    der::Parser outer(der::Input(c.publicKey.data + 1, c.publicKey.size - 1));
    der::Element sequence;
    if (!outer.read(der::kSequence, &sequence))
        return false;
    der::Parser fields(sequence.content);
    der::Element modulus;
    der::Element exponent;
    if (!fields.read(der::kInteger, &modulus) || !fields.read(der::kInteger, &exponent))
        return false;
    *modulusBits = integerBits(modulus.content);
    *exponentBits = integerBits(exponent.content);
    return true;
}

// Grows with the square of the size of the numbers worked on, and for RSA with the exponent's
// length; measured against a P-256 check.
int scaledCost(double bits, double referenceBits, double factor) {
    const double cost = (bits / referenceBits) * (bits / referenceBits) * factor;
    return cost < 1 ? 1 : cost > 1e6 ? 1000000 : int(std::ceil(cost));
}

}  // namespace

int verificationCost(const ParsedCertificate& c) {
    const der::Input algorithm = c.publicKeyAlgorithm;
    if (TESSALY_OID_IS(algorithm, "\x2A\x86\x48\x86\xF7\x0D\x01\x01\x01")) {
        int modulusBits = 0;
        int exponentBits = 0;
        if (!rsaSizes(c, &modulusBits, &exponentBits))
            return 1;  // unreadable: the check fails at once
        if (exponentBits > kMaxRsaExponentBits)
            return 0;
        // A verification is an exponentiation by e: one squaring per exponent bit (17 for the
        // usual 65537).
        return scaledCost(modulusBits, 4096, std::max(exponentBits, 17) / 17.0);
    }
    if (TESSALY_OID_IS(algorithm, "\x2A\x86\x48\xCE\x3D\x02\x01")) {
        // The library has fast code for P-256 and P-521; the other curves cost ten to fifteen
        // times more (P-384: about 1 ms).
        const char* curve = curveName(c);
        if (curve && (std::strcmp(curve, "prime256v1") == 0))
            return 1;
        if (curve && std::strcmp(curve, "secp521r1") == 0)
            return 10;
        return 15;
    }
    if (TESSALY_OID_IS(algorithm, "\x2B\x65\x70"))  // Ed25519
        return 2;
    if (TESSALY_OID_IS(algorithm, "\x2B\x65\x71"))  // Ed448
        return 5;
    if (TESSALY_OID_IS(algorithm, "\x2A\x86\x48\xCE\x38\x04\x01")) {  // DSA: two exponentiations
        der::Parser parameters(c.publicKeyParameters.content);
        der::Element p;
        if (c.hasPublicKeyParameters && parameters.read(der::kInteger, &p))
            return scaledCost(integerBits(p.content), 2048, 7);
        return 7;
    }
    // Anything else goes to the library's own code, which refuses huge keys of its own.
    return 1;
}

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
