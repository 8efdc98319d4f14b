#pragma once

// The dotted OIDs of the extensions and access methods the code reads, named once for every
// layer (cert/oid_names.h offers them as cert::oid).
namespace cert::platform::oid {

inline constexpr char kSubjectKeyId[] = "2.5.29.14";
inline constexpr char kKeyUsage[] = "2.5.29.15";
inline constexpr char kSubjectAltName[] = "2.5.29.17";
inline constexpr char kBasicConstraints[] = "2.5.29.19";
inline constexpr char kAuthorityKeyId[] = "2.5.29.35";
inline constexpr char kExtKeyUsage[] = "2.5.29.37";
inline constexpr char kAuthorityInfoAccess[] = "1.3.6.1.5.5.7.1.1";
inline constexpr char kAccessOcsp[] = "1.3.6.1.5.5.7.48.1";
inline constexpr char kAccessCaIssuers[] = "1.3.6.1.5.5.7.48.2";

}  // namespace cert::platform::oid
