/*
 * Files certificate requests and revocation lists under a bundle's side objects, then pairs the
 * requests with private keys. Labelled PEM blocks and bare DER both end in keep, which caps the
 * list and copies the bytes. The pairing needs the keys' bytes, so it must run while they are
 * still there.
 */
#include "cert/side_objects.h"

#include "cert/platform/crl_object.h"
#include "cert/platform/request_object.h"
#include "cert/platform/secure_memory.h"

namespace cert {

namespace {

bool isRequestLabel(const QString& label) {
    return label == QLatin1String("CERTIFICATE REQUEST") ||
           label == QLatin1String("NEW CERTIFICATE REQUEST");
}

void keep(SideObjects& side, QList<QByteArray>& list, const QByteArray& der) {
    // The cap holds for each list on its own, while notShown counts the surplus of both.
    if (list.size() >= kMaxSideObjects) {
        ++side.notShown;
        return;
    }
    // The scan's blocks and the file's bytes are wiped after assembly; the copy outlives them.
    list.append(platform::deepCopy(der));
}

}  // namespace

bool isSideObjectLabel(const QString& label) {
    return isRequestLabel(label) || label == QLatin1String("X509 CRL");
}

void addPemSideObject(SideObjects& side, const QString& label, const QByteArray& der) {
    if (der.isEmpty())
        return;
    // Whatever is not a request label lands among the CRLs, so the label must have passed
    // isSideObjectLabel.
    keep(side, isRequestLabel(label) ? side.requests : side.crls, der);
}

bool addDerSideObject(SideObjects& side, const QByteArray& bytes) {
    if (platform::isDerRequest(bytes)) {
        keep(side, side.requests, bytes);
        return true;
    }
    if (platform::isDerCrl(bytes)) {
        keep(side, side.crls, bytes);
        return true;
    }
    return false;
}

void matchRequestKeys(CertBundle& bundle) {
    SideObjects& side = bundle.sideObjects;
    side.requestKeys.clear();
    for (const QByteArray& der : std::as_const(side.requests)) {
        // One entry is appended per request, -1 for no match, so requestKeys stays parallel to
        // requests.
        int matched = -1;
        const platform::RequestPtr request = platform::RequestObject::fromDer(der);
        for (qsizetype k = 0; request && matched < 0 && k < bundle.keys.size(); ++k) {
            const KeyEntry& key = bundle.keys.at(k);
            if (!key.encrypted && !key.der.isEmpty() &&
                request->compareWithPrivateKey(key.der) == platform::KeyComparison::Same)
                matched = int(k);
        }
        side.requestKeys.append(matched);
    }
}

}  // namespace cert
