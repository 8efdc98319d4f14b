#pragma once

#include <QByteArray>
#include <QList>

// Hand-built PKCS#7 signed data whose certificates field holds exactly the given elements, byte
// for byte: junk, non-minimal lengths and BER forms included, which a library encoder would
// refuse or rewrite.
namespace testsupport {

// ContentInfo { signedData, [0] SignedData { 1, {sha256}, { data }, [0] elements,
// signerInfos } }; the [0] field is left out when elements is empty.
QByteArray rawPkcs7Of(const QList<QByteArray>& elements, const QList<QByteArray>& signerInfos = {});

}  // namespace testsupport
