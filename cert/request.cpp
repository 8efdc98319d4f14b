/*
 * Turns the DER bytes of a signing request into display-ready fields. The platform object reads
 * the bytes, and this code maps its names and OIDs to text. The requested extensions go through
 * the decoders that certificates use, so both read alike.
 */
#include "cert/request.h"

#include "cert/field_format.h"
#include "cert/oid_names.h"
#include "cert/platform/request_object.h"
#include "cert/x509_decoder.h"

namespace cert {

namespace {

// The extensions a request asks for, through the certificate's own decoders.
void decodeRequestedExtensions(const QList<platform::OwnedExtension>& extensions, CertInfo* info) {
    for (const platform::OwnedExtension& extension : extensions) {
        if (extension.oid.isEmpty())
            continue;
        // Listed before any decoding, so an extension without a decoder below still shows its OID
        // and critical flag.
        info->extensions << CertExtension{extension.oid, extension.critical};
        if (extension.oid == QLatin1String(oid::kSubjectAltName))
            decodeSubjectAltNames(extension.value, info);
        else if (extension.oid == QLatin1String(oid::kKeyUsage))
            decodeKeyUsage(extension.value, info);
        else if (extension.oid == QLatin1String(oid::kExtKeyUsage))
            decodeExtKeyUsage(extension.value, info);
        else if (extension.oid == QLatin1String(oid::kBasicConstraints))
            decodeBasicConstraints(extension.value, info);
        else if (extension.oid == QLatin1String(oid::kSubjectKeyId))
            decodeSubjectKeyId(extension.value, info);
    }
}

}  // namespace

RequestInfo describeRequest(const QByteArray& der, int matchedKeyIndex) {
    RequestInfo info;
    // Set before the bytes are read, so an unreadable request still reports its key match.
    info.matchedKeyIndex = matchedKeyIndex;
    const platform::RequestPtr request = platform::RequestObject::fromDer(der);
    if (!request)
        return info;
    const platform::RequestFields& f = request->fields();
    info.readable = true;
    info.subject = certNameToString(f.subjectName);
    info.subjectShort = shortName(info.subject);
    info.publicKeyAlgorithm = publicKeyAlgorithmName(f.publicKeyAlgorithmOid);
    // Without a curve OID the name stays empty and the lookup is not asked.
    if (!f.curveOid.isEmpty())
        info.curveName = curveName(f.curveOid);
    info.keyBits = f.publicKeyBits;
    info.signatureAlgorithm = signatureAlgorithmName(f.signatureAlgorithmOid);
    info.selfSignatureVerifies = f.selfSignatureVerifies;
    decodeRequestedExtensions(f.extensions, &info.requested);
    info.attributes = f.attributeOids;
    return info;
}

}  // namespace cert
