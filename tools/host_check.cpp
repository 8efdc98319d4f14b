/*
 * Checks a host name against one certificate of a bundle and words the answer as a sentence or as
 * JSON. checkHost makes the HostCheck that the other two read. It leaves certificateIndex at -1
 * when the index is out of range, and hostCheckSentence relies on that to tell a missing
 * certificate from one that could not be checked. InvalidName and Unreadable count as not covered,
 * just as NotCovered does.
 */
#include "tools/host_check.h"

#include "tools/cli/terminal_text.h"
#include "tools/json_writer.h"

namespace inspect {

QString hostMatchName(cert::platform::HostMatch match) {
    switch (match) {
        case cert::platform::HostMatch::Covered:
            return QStringLiteral("Covered");
        case cert::platform::HostMatch::NotCovered:
            return QStringLiteral("NotCovered");
        case cert::platform::HostMatch::InvalidName:
            return QStringLiteral("InvalidName");
        case cert::platform::HostMatch::Unreadable:
            return QStringLiteral("Unreadable");
    }
    return {};
}

HostCheck checkHost(const cert::CertBundle& bundle, int index, const QString& name) {
    HostCheck check;
    check.name = name;
    if (index < 0 || index >= bundle.certificates.size()) {
        check.match = cert::platform::HostMatch::Unreadable;
        return check;
    }
    check.certificateIndex = index;
    const cert::CertEntry& entry = bundle.certificates.at(index);
    check.match = entry.context ? cert::platform::matchHostName(*entry.context, name)
                                : cert::platform::HostMatch::Unreadable;
    return check;
}

QString hostCheckSentence(const HostCheck& check) {
    // Escaped once for all the sentences below. Where name and where go in together, the
    // two-argument arg() fills both places in one pass, so a "%1" inside the name stays plain
    // text.
    const QString name = cli::terminalSafe(check.name);
    const QString where = QStringLiteral("certificate [%1]").arg(check.certificateIndex);
    switch (check.match) {
        case cert::platform::HostMatch::Covered:
            return QStringLiteral("%1 covers %2").arg(where, name);
        case cert::platform::HostMatch::NotCovered:
            return QStringLiteral("%1 does not cover %2").arg(where, name);
        case cert::platform::HostMatch::InvalidName:
            return QStringLiteral("%1 is not a host name or address to check").arg(name);
        case cert::platform::HostMatch::Unreadable:
            return check.certificateIndex < 0
                       ? QStringLiteral("no certificate to check %1 against").arg(name)
                       : QStringLiteral("%1 could not be checked against %2").arg(name, where);
    }
    return {};
}

// The name goes out as given here, without the terminal escaping of the sentence. An index of -1
// means that no certificate was checked.
void writeHostCheckJson(JsonWriter& out, const HostCheck& check) {
    using L = QLatin1StringView;
    out.beginObject();
    out.field(L("certificateIndex"), check.certificateIndex);
    out.field(L("covered"), check.covered());
    out.field(L("match"), hostMatchName(check.match));
    out.field(L("name"), check.name);
    out.endObject();
}

}  // namespace inspect
