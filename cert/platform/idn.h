#pragma once

#include <QString>

#include <optional>

// ACE to Unicode conversion of a host name, label by label (wildcards and the domain of an
// e-mail address convert too). nullopt when the conversion fails.
namespace cert::platform {

std::optional<QString> idnToUnicode(const QString& name);

}  // namespace cert::platform
