#include "cert/platform/name_key.h"

#include "cert/platform/der_walk.h"

#include <QtGlobal>

namespace cert::platform {

namespace {

// 64-bit FNV-1a, fed a byte at a time.
constexpr quint64 kFnvOffset = 14695981039346656037ULL;
constexpr quint64 kFnvPrime = 1099511628211ULL;

quint64 fnv(quint64 hash, quint8 byte) {
    return (hash ^ byte) * kFnvPrime;
}

// A bijective mix, so that summing members' hashes does not cancel structure.
quint64 mix(quint64 x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb93fe53ae63bULL;
    return x ^ (x >> 33);
}

// Feeds the ASCII letters (case folded) and digits of a character, the only parts of a value
// the key reads.
quint64 foldCharacter(quint64 hash, quint8 c) {
    if (quint8(c - 'A') < 26)
        return fnv(hash, quint8(c | 0x20));
    if (quint8(c - 'a') < 26 || quint8(c - '0') < 10)
        return fnv(hash, c);
    return hash;
}

// Single-octet strings, and any other value read octet by octet.
quint64 foldBytes(quint64 hash, const der::Input& text) {
    for (qsizetype i = 0; i < text.size; ++i)
        hash = foldCharacter(hash, text[i]);
    return hash;
}

// BMPString and UniversalString: characters of width octets, big-endian; only those in ASCII
// count.
quint64 foldWideCharacters(quint64 hash, const der::Input& text, int width) {
    for (qsizetype i = 0; i + width <= text.size; i += width) {
        bool ascii = true;
        for (int k = 0; k + 1 < width; ++k)
            ascii = ascii && text[i + k] == 0;
        if (ascii)
            hash = foldCharacter(hash, text[i + width - 1]);
    }
    return hash;
}

}  // namespace

bool nameMatchKey(QByteArrayView encoded, size_t* key) {
    der::Parser top(der::inputOf(encoded));
    der::Element name;
    if (!top.read(der::kSequence, &name) || !top.atEnd())
        return false;
    quint64 whole = kFnvOffset;
    der::Parser rdns(name.content);
    while (!rdns.atEnd()) {
        der::Element rdn;
        if (!rdns.read(der::kSet, &rdn))
            return false;
        // The members of a set are combined in an order-free way (a sum and a count), as the
        // library's canonical form sorts them.
        quint64 members = 0;
        int count = 0;
        der::Parser attributes(rdn.content);
        while (!attributes.atEnd()) {
            der::Element attribute;
            der::Element type;
            der::Element value;
            if (!attributes.read(der::kSequence, &attribute))
                return false;
            der::Parser parts(attribute.content);
            if (!parts.read(der::kOid, &type) || !parts.readAny(&value) || !parts.atEnd())
                return false;
            quint64 member = fnv(kFnvOffset, quint8(type.content.size & 0x7f));
            for (qsizetype i = 0; i < type.content.size; ++i)
                member = fnv(member, type.content[i]);
            member = fnv(member, 0);
            // Strings the library folds become the same text whatever their type; any other
            // value is compared as it is encoded, which the same reading of its octets covers.
            if ((value.tag & der::kConstructed) && value.tag != der::kSequence &&
                value.tag != der::kSet)
                return false;  // a constructed string, which decodes as its primitive form
            const int width = value.tag == der::kBmpString         ? 2
                              : value.tag == der::kUniversalString ? 4
                                                                   : 1;
            member = width == 1 ? foldBytes(member, value.content)
                                : foldWideCharacters(member, value.content, width);
            members += mix(member);
            ++count;
        }
        if (count == 0)
            continue;  // an empty set adds nothing to the canonical form
        const quint64 set = mix(members ^ mix(quint64(count)));
        for (int shift = 0; shift < 64; shift += 8)
            whole = fnv(whole, quint8(set >> shift));
    }
    *key = size_t(whole);
    return true;
}

}  // namespace cert::platform
