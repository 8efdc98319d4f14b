#pragma once

#include "cert/alt_name_list.h"
#include "cert/extension_list.h"
#include "cert/packed_string_list.h"
#include "cert/platform/cert_store.h"
#include "cert/platform/certificate.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>

// The content of one file and its verdicts. Indices refer to CertBundle::certificates; -1 means
// none. A bundle is touched by one thread at a time: the worker that builds and analyses it,
// then the GUI thread.
namespace cert {

enum class SourceKind : qint32 {
    Pem = 0,
    Der = 1,
    Pkcs7 = 2,
    Pkcs12 = 3,
    OtherText = 4,
    OtherBinary = 5
};

enum class ChainStatus : qint32 {
    Complete = 0,
    MissingIntermediate = 1,
    SelfSigned = 2,
    Orphan = 3,
    Indeterminate = 4,
};

enum class TrustStatus : qint32 { TrustedRoot = 0, UntrustedRoot = 1, Unverified = 2 };

enum class KeyMatch : qint32 {
    None = 0,
    Matches = 1,
    Mismatch = 2,
    NotVerified = 3,
    Encrypted = 4
};

// Enumeration names as written in code ("MissingIntermediate") for scripts and JSON.
QString sourceKindName(SourceKind kind);
QString chainStatusName(ChainStatus status);
QString trustStatusName(TrustStatus status);
QString keyMatchName(KeyMatch match);

// Display names ("Missing intermediate", "Trusted root").
QString chainStatusText(ChainStatus status);
QString trustStatusText(TrustStatus status);

using StoreHandle = platform::StoreHandle;

// The decoded, display-ready fields of one certificate.
struct CertInfo {
    QString subject;
    QString subjectShort;
    QString issuer;
    QString issuerShort;
    QString serial;          // upper-case hex, no separators, leading zero bytes dropped
    QString subjectKeyId;    // upper-case hex, no separators
    QString authorityKeyId;  // upper-case hex, no separators
    QString signatureAlgorithm;
    QString publicKeyAlgorithm;
    QString curveName;
    int keyBits = 0;
    QDateTime notBefore;          // UTC; invalid when unknown
    QDateTime notAfter;           // UTC; invalid when unknown
    AltNameList subjectAltNames;  // (kind, value) in encoded order
    QStringList keyUsage;
    PackedStringList extKeyUsage;
    bool hasKeyUsage = false;
    bool keyUsageBitsPresent = false;
    bool hasExtKeyUsage = false;
    bool extKeyUsageWellFormed = false;
    QStringList basicConstraints;
    bool isCa = false;
    QByteArray der;
    QString sha1;    // upper-case hex pairs joined by ":"
    QString sha256;  // upper-case hex pairs joined by ":"
    PackedStringList aiaUrls;
    ExtensionList extensions;
};

// A certificate of the bundle: its decoded fields followed by what analysis fills.
struct CertEntry : CertInfo {
    int index = -1;
    bool selfSigned = false;
    bool selfIssued = false;
    bool onCycle = false;
    bool searchTruncated = false;
    bool trustChecked = false;
    ChainStatus chainStatus = ChainStatus::Orphan;
    TrustStatus trustStatus = TrustStatus::Unverified;
    QList<int> childIndices;
    QList<int> issuerIndices;

    // The parsed platform certificate the entry was decoded from, kept so that signature checks
    // and trust evaluation never parse the certificate again. Null when it could not be kept.
    platform::CertificatePtr context;
};

struct KeyEntry {
    QString label;
    QString algorithm;  // "RSA", "EC", or empty when unknown
    QByteArray curveOid;
    QByteArray der;  // unencrypted key bytes; unshared; wiped after matching and on destruction
    int keyBits = 0;
    bool encrypted = false;
    bool formatUnsupported = false;
    bool containerBound = false;
    int matchedIndex = -1;
    KeyMatch match = KeyMatch::None;
};

// One PEM block that decoded.
struct PemBlock {
    QString label;  // upper-case, trimmed
    QByteArray der;
    bool encrypted = false;
};

// The result of one PEM scan.
struct PemScan {
    QList<PemBlock> blocks;
    QStringList keyLabels;
    int oversizedBlocks = 0;
    bool tooManyBlocks = false;
};

// Certificate requests and revocation lists of a file, as encoded and in file order. The
// viewer ignores them; tessaly-inspect decodes and reports them.
struct SideObjects {
    QList<QByteArray> requests;
    QList<QByteArray> crls;
    QList<int> requestKeys;  // per request, the file's key that matches it, or -1
    int notShown = 0;        // items beyond the cap
    bool isEmpty() const { return requests.isEmpty() && crls.isEmpty(); }
};

// Requests and lists kept of one file, each.
inline constexpr int kMaxSideObjects = 1000;

struct CertBundle {
    CertBundle() = default;
    CertBundle(const CertBundle&) = default;
    CertBundle& operator=(const CertBundle&) = default;
    CertBundle(CertBundle&&) = default;
    CertBundle& operator=(CertBundle&&) = default;
    // Wipes every key's DER first, then closes both stores.
    ~CertBundle();

    SourceKind sourceKind = SourceKind::OtherBinary;
    QList<CertEntry> certificates;
    QList<KeyEntry> keys;
    QList<int> leafIndices;
    QList<int> selfSignedIndices;
    QList<int> topIndices;
    StoreHandle pkcs7Store;
    StoreHandle chainStore;
    int chainStoreCount = -1;
    QString pemLabels;
    int certificatesNotShown = 0;
    int certificatesUnreadable = 0;  // certificates of a container that could not be read
    int oversizedBlocksSkipped = 0;
    qint64 pkcs7TrailingBytes = 0;  // left unread after a PKCS#7 structure
    int keysNotShown = 0;
    // Certificates whose key no signature is checked with (an RSA public exponent longer than
    // 64 bits): what they issued reads as not verifying. Counted by the issuer graph.
    int uncheckedKeys = 0;
    bool keysOnly = false;
    bool sawPrivateKey = false;
    bool noPassword = false;
    bool corruptedPkcs12 = false;
    QString errorText;
    SideObjects sideObjects;
};

using BundlePtr = std::shared_ptr<CertBundle>;

// Caps of one bundle.
inline constexpr int kMaxCertificates = 1000;
inline constexpr int kMaxKeys = 16;

// Notes about items left out: certificates not shown, certificates that could not be read,
// oversized blocks, trailing bytes, keys, in that order; then keys no signature was checked with.
QStringList bundleNotes(const CertBundle& bundle);

// The certificate the summary describes, or -1.
int pickSummaryCertificate(const CertBundle& bundle);

}  // namespace cert
