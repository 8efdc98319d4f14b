/*
 * Describes one certificate revocation list for display: parsed fields become text, and the list's
 * issuer is looked for among the bundle's certificates to tell whether the signature verifies. The
 * overload taking DER parses and hands over to the one taking a parsed object, which returns a
 * default result for null. The time passed in affects only the expiry flag.
 */
#include "cert/crl.h"

#include "cert/field_format.h"
#include "cert/oid_names.h"
#include "cert/x509_decoder.h"

namespace cert {

QString crlReasonName(int reason) {
    static const char* const kNames[] = {
        "unspecified",   "keyCompromise",        "cACompromise",    "affiliationChanged",
        "superseded",    "cessationOfOperation", "certificateHold", nullptr,
        "removeFromCRL", "privilegeWithdrawn",   "aACompromise"};
    // The range test comes first so the table is never read outside its bounds; 7 has no name and
    // gives an empty string, while 8 gives "removeFromCRL".
    if (reason < 0 || reason >= int(std::size(kNames)) || !kNames[reason])
        return {};
    return QString::fromLatin1(kNames[reason]);
}

QString crlSignatureName(CrlSignature signature) {
    switch (signature) {
        case CrlSignature::Verified:
            return QStringLiteral("Verified");
        case CrlSignature::NotVerified:
            return QStringLiteral("NotVerified");
        case CrlSignature::NoIssuer:
            return QStringLiteral("NoIssuer");
    }
    return {};
}

CrlInfo describeCrl(const QByteArray& der, const CertBundle& bundle, const QDateTime& now) {
    return describeCrl(platform::CrlObject::fromDer(der, kMaxRevokedShown), bundle, now);
}

CrlInfo describeCrl(const platform::CrlPtr& crl, const CertBundle& bundle, const QDateTime& now) {
    CrlInfo info;
    if (!crl)
        return info;
    const platform::CrlFields& f = crl->fields();
    info.object = crl;
    info.readable = true;
    info.issuer = certNameToString(f.issuerName);
    info.issuerShort = shortName(info.issuer);
    info.thisUpdate = f.thisUpdate;
    info.nextUpdate = f.nextUpdate;
    if (!f.number.isEmpty())
        info.number = formatSerial(f.number);
    info.isDelta = f.isDelta;
    if (!f.deltaBase.isEmpty())
        info.deltaBase = formatSerial(f.deltaBase);
    info.signatureAlgorithm = signatureAlgorithmName(f.signatureAlgorithmOid);
    for (const platform::OwnedExtension& extension : f.extensions) {
        if (extension.oid == QLatin1String(oid::kAuthorityKeyId)) {
            // The decoder writes into a CertInfo, so a scratch one receives the identifier and
            // only that field is kept.
            CertInfo aki;
            decodeAuthorityKeyId(extension.value, &aki);
            info.authorityKeyId = aki.authorityKeyId;
        }
    }
    info.revokedCount = f.revokedCount;
    info.revoked.reserve(f.revoked.size());
    for (const platform::RevokedEntry& entry : f.revoked)
        info.revoked.append(RevokedInfo{formatSerial(entry.serialNumber), entry.revocationDate,
                                        crlReasonName(entry.reason)});
    // A list without a valid next update does not count as expired, nor does one whose next update
    // equals now.
    info.expired = f.nextUpdate.isValid() && f.nextUpdate < now;

    // One element per certificate, a null context included, keeps positions equal to bundle
    // indices, so the fileIndex found can be stored as issuerIndex.
    QList<platform::CertificatePtr> file;
    file.reserve(bundle.certificates.size());
    for (const CertEntry& entry : bundle.certificates)
        file.append(entry.context);
    const platform::CrlIssuer issuer = platform::findCrlIssuer(*crl, file);
    info.issuerIndex = issuer.fileIndex;
    info.issuerInTrustStore = issuer.inTrustStore;
    // A verified issuer wins; candidates without one give NotVerified, and only a search with no
    // candidates gives NoIssuer.
    info.signature = issuer.verified()   ? CrlSignature::Verified
                     : issuer.candidates ? CrlSignature::NotVerified
                                         : CrlSignature::NoIssuer;
    return info;
}

}  // namespace cert
