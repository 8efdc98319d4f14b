#pragma once

#include "cert/bundle.h"

#include <QHash>
#include <QList>
#include <QSet>

// Issuer cycles in the graph whose edges run from an issuer to the certificates it issued
// (childIndices). Indices outside the certificate list are skipped wherever they are met.
namespace cert {

// The key of the link issuer -> child: issuer index in the high 32 bits, child in the low.
inline quint64 issuerLinkKey(int issuer, int child) {
    return (quint64(quint32(issuer)) << 32) | quint64(quint32(child));
}

// Back edges of a depth-first walk that starts from each valid seed in order, then from every
// certificate not yet visited in ascending index order. backEdges must be empty.
void findCycleEdges(const CertBundle& bundle, const QList<int>& seeds, QSet<quint64>* backEdges);

// Strongly connected components that are cycles (more than one member, or a member that is
// its own child), numbered in the order they complete; members in pop order. Outputs must be
// empty.
void findCycleComponents(const CertBundle& bundle, QList<QList<int>>* components,
                         QHash<int, int>* componentOf);

}  // namespace cert
