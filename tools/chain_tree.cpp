/*
 * Flattens a certificate bundle into a list of rows with depths, ready to draw as a tree. A
 * depth-first walk from each top writes the issuer trees and records what it showed; build() then
 * uses that record to list the remaining certificates, so the walk has to finish first.
 */
#include "tools/chain_tree.h"

#include "cert/field_format.h"
#include "cert/x509_decoder.h"

#include <QSet>

#include <utility>

namespace inspect {

namespace {

// Serves one build: the rows and sets are not reset, and the bundle is held by reference, so it
// must outlive the builder.
class TreeBuilder {
public:
    explicit TreeBuilder(const cert::CertBundle& bundle) : bundle_(bundle) {}

    QList<TreeRow> build();

private:
    void addCertificate(int index, int depth);

    const cert::CertBundle& bundle_;
    QList<TreeRow> rows_;
    // Holds just the current path, while shown_ keeps everything drawn. A certificate under two
    // issuers therefore gets two rows, yet a cycle still ends.
    QSet<int> onPath_;
    QSet<int> shown_;
    int certificateRows_ = 0;
    bool truncated_ = false;
};

QList<TreeRow> TreeBuilder::build() {
    // A bundle of keys alone draws no tree; the viewer shows another page for it.
    const auto& certificates = bundle_.certificates;
    if (certificates.isEmpty())
        return rows_;
    for (int top : bundle_.topIndices)
        addCertificate(top, 0);

    QList<int> others;
    // Includes certificates that the row limit kept out of the tree.
    for (int i = 0; i < certificates.size(); ++i) {
        if (!shown_.contains(i))
            others.append(i);
    }
    if (!others.isEmpty()) {
        rows_.append({0, QStringLiteral("Other certificates (%1)").arg(others.size())});
        for (int i : others)
            rows_.append({1, certificateRowText(certificates.at(i)), i});
    }
    if (truncated_)
        rows_.append({0, QStringLiteral("Alternate paths truncated")});
    if (!bundle_.keys.isEmpty()) {
        rows_.append({0, QStringLiteral("Private keys (%1)").arg(bundle_.keys.size())});
        for (int j = 0; j < bundle_.keys.size(); ++j) {
            const cert::KeyEntry& key = bundle_.keys.at(j);
            rows_.append({1,
                          QStringLiteral("%1    |   %2").arg(key.label, cert::keyStatusText(key)),
                          -1, j});
        }
    }
    return rows_;
}

// One row per path from a top; a certificate never repeats on its own path (issuer cycles).
void TreeBuilder::addCertificate(int index, int depth) {
    // Tested before the limit, so a bad index or a cycle does not count as truncation.
    if (index < 0 || index >= bundle_.certificates.size() || onPath_.contains(index))
        return;
    if (certificateRows_ >= kMaxTreeRows) {
        truncated_ = true;
        return;
    }
    onPath_.insert(index);
    const cert::CertEntry& entry = bundle_.certificates.at(index);
    rows_.append({depth, certificateRowText(entry), index});
    ++certificateRows_;
    shown_.insert(index);
    for (int child : entry.childIndices)
        addCertificate(child, depth + 1);
    // Leaving the path lets the same certificate appear again under another issuer.
    onPath_.remove(index);
}

}  // namespace

QString certificateRowText(const cert::CertEntry& entry) {
    QString text = entry.subjectShort;
    if (text.isEmpty())
        text = entry.subject;
    if (text.isEmpty())
        text = QStringLiteral("(no subject)");
    // Appended with no separator, so the suffix has to bring its own.
    text += cert::validitySuffix(entry);
    if (cert::isWeakAlgorithm(entry))
        text += QStringLiteral("   ·   weak algorithm");
    if (entry.selfSigned)
        text += QStringLiteral("    |   self-signed");
    return text;
}

QList<TreeRow> chainTreeRows(const cert::CertBundle& bundle) {
    return TreeBuilder(bundle).build();
}

}  // namespace inspect
