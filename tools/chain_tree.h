#pragma once

#include "cert/bundle.h"

#include <QList>
#include <QString>

// The rows of the chain tree the viewer's certificate list draws, as plain data: issuer trees
// from every top, the certificates no tree reaches, the truncation mark, then the keys.
namespace inspect {

struct TreeRow {
    int depth = 0;
    QString text;
    int certificateIndex = -1;  // certificate rows only
    int keyIndex = -1;          // key rows only
};

// Issuer-tree rows stop at this many, as in the viewer.
inline constexpr int kMaxTreeRows = 20000;

QList<TreeRow> chainTreeRows(const cert::CertBundle& bundle);

// "subject   ·   expired    |   self-signed", as a certificate row reads.
QString certificateRowText(const cert::CertEntry& entry);

}  // namespace inspect
