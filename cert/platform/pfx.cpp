#include "cert/platform/pfx.h"

#include "cert/platform/der_input.h"

namespace cert::platform {

namespace {

constexpr unsigned char kSequence = 0x30;
constexpr unsigned char kInteger = 0x02;
constexpr unsigned char kObjectIdentifier = 0x06;
constexpr unsigned char kExplicitZero = 0xA0;

// One BER header: the tag and where the content starts; an indefinite length leaves the
// content's size unknown.
struct Header {
    unsigned char tag = 0;
    qsizetype contentStart = 0;
    qsizetype contentLength = 0;
    bool indefinite = false;
};

// The header as the platform's DER parser reads it, the indefinite form for a constructed tag
// included. Nothing beyond the header is read.
bool readHeader(const QByteArray& bytes, qsizetype pos, Header* out) {
    if (pos < 0 || bytes.size() - pos < 2)
        return false;
    der::Header header;
    const der::Input rest(reinterpret_cast<const quint8*>(bytes.constData()) + pos,
                          bytes.size() - pos);
    if (!der::readHeader(rest, &header) || (header.indefinite && !(header.tag & der::kConstructed)))
        return false;
    out->tag = header.tag;
    out->contentStart = pos + header.size;
    out->contentLength = qsizetype(header.length);
    out->indefinite = header.indefinite;
    return true;
}

// The end of a definite element whose content lies inside the bytes, or -1.
qsizetype definiteEnd(const QByteArray& bytes, const Header& header) {
    if (header.indefinite || header.contentLength > bytes.size() - header.contentStart)
        return -1;
    return header.contentStart + header.contentLength;
}

}  // namespace

// PFX ::= SEQUENCE { version INTEGER, authSafe ContentInfo, macData MacData OPTIONAL }, with
// ContentInfo ::= SEQUENCE { contentType OBJECT IDENTIFIER, content [0] EXPLICIT ANY }.
// Only this outer layout is checked: a container that is damaged further in (a broken MAC
// data, a bad version, trailing bytes) is still one, and its inspection says
// so. The [0] after the content type keeps PKCS#8 keys out, whose algorithm identifier
// otherwise has the same shape.
bool isPfxBlob(const QByteArray& bytes) {
    Header outer;
    if (!readHeader(bytes, 0, &outer) || outer.tag != kSequence)
        return false;
    // A definite outer element must lie inside the file: a cut-off file is no container.
    if (!outer.indefinite && definiteEnd(bytes, outer) < 0)
        return false;
    Header version;
    if (!readHeader(bytes, outer.contentStart, &version) || version.tag != kInteger)
        return false;
    const qsizetype versionEnd = definiteEnd(bytes, version);
    Header contentInfo;
    if (versionEnd < 0 || !readHeader(bytes, versionEnd, &contentInfo) ||
        contentInfo.tag != kSequence)
        return false;
    Header contentType;
    if (!readHeader(bytes, contentInfo.contentStart, &contentType) ||
        contentType.tag != kObjectIdentifier)
        return false;
    const qsizetype typeEnd = definiteEnd(bytes, contentType);
    Header content;
    return typeEnd >= 0 && readHeader(bytes, typeEnd, &content) && content.tag == kExplicitZero;
}

}  // namespace cert::platform
