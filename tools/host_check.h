#pragma once

#include "cert/bundle.h"
#include "cert/platform/host_name.h"

#include <QString>

// tessaly-inspect --check-host: whether a certificate covers the host name asked for.
namespace inspect {

class JsonWriter;

struct HostCheck {
    QString name;               // as given
    int certificateIndex = -1;  // the certificate checked; -1 when there is none
    cert::platform::HostMatch match = cert::platform::HostMatch::NotCovered;
    bool covered() const { return match == cert::platform::HostMatch::Covered; }
};

// Checks the certificate at index (the summary certificate for a file, the leaf for a server).
HostCheck checkHost(const cert::CertBundle& bundle, int index, const QString& name);

// One plain sentence, with the name as given escaped for a terminal.
QString hostCheckSentence(const HostCheck& check);

// The match's machine name: "Covered", "NotCovered", "InvalidName", "Unreadable".
QString hostMatchName(cert::platform::HostMatch match);

void writeHostCheckJson(JsonWriter& out, const HostCheck& check);

}  // namespace inspect
