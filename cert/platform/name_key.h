#pragma once

// Platform-internal: a key for finding certificates by name without decoding names.
// Never include this outside cert/platform/.

#include <QByteArrayView>

#include <cstddef>

namespace cert::platform {

// A key that two names the library calls equal always share, read straight from the encoding:
// per RDN, its attribute types with the ASCII letters and digits of their values, case folded,
// sorted as the library's canonical form sorts a set. It is coarser than the library's compare
// (spacing, punctuation and non-ASCII text are left out), so equal keys are only candidates;
// indexing by it costs no name decoding. False for an encoding it does not walk (indefinite
// lengths, constructed strings and the like), which every lookup must then compare.
bool nameMatchKey(QByteArrayView encoded, size_t* key);

}  // namespace cert::platform
