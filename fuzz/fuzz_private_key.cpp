// The private-key decoder and the key-matching helpers on arbitrary bytes: no crash, and the
// decoder's promises hold (a usable key names its kind, an EC key's point has a valid form).

#include "cert/bundle.h"
#include "cert/key_matching.h"
#include "cert/platform/key_comparison.h"
#include "cert/private_key.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));

    const cert::ParsedPrivateKey parsed = cert::parsePrivateKey(bytes);
    if (parsed.isRsa && parsed.isEc)
        std::abort();
    if (parsed.usable && !parsed.isRsa && !parsed.isEc)
        std::abort();
    if (parsed.usable && parsed.isEc &&
        (parsed.curveOid.isEmpty() ||
         !cert::hasPointForm(parsed.ecPoint.constData(), parsed.ecPoint.size())))
        std::abort();
    if (cert::looksLikePrivateKey(bytes) != (parsed.isRsa || parsed.isEc))
        std::abort();

    cert::KeyEntry key;
    cert::describePrivateKey(key, bytes);
    if (key.algorithm == QLatin1String("RSA") && key.keyBits <= 0)
        std::abort();

    // The same bytes read as a certificate, and split in two as a pair of EC points.
    (void)cert::extractSubjectPublicKeyInfo(bytes);
    const qsizetype half = bytes.size() / 2;
    const int compared = cert::compareEcPoints(bytes.left(half), bytes.mid(half));
    if (compared < 0 || compared > 2)
        std::abort();

    // The same bytes as a SubjectPublicKeyInfo: the rule is symmetric, and keys it finds equal
    // share their lookup bytes.
    const cert::platform::PublicKeyValues values = cert::platform::publicKeyValuesOf(bytes);
    const cert::platform::PublicKeyValues other =
        cert::platform::publicKeyValuesOf(bytes.mid(half));
    const auto forward = cert::platform::comparePublicKeys(values, other);
    if (forward != cert::platform::comparePublicKeys(other, values))
        std::abort();
    if (forward == cert::platform::KeyComparison::Same &&
        cert::platform::pairingKey(values) != cert::platform::pairingKey(other))
        std::abort();
    if (cert::platform::comparePublicKeys(values, values) ==
        cert::platform::KeyComparison::Different)
        std::abort();
    return 0;
}
