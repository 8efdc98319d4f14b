#include "cert/platform/trust_store.h"

#include "cert/platform/der_walk.h"
#include "cert/platform/module_state.h"
#include "cert/platform/name_key.h"
#include "cert/platform/openssl_handles.h"
#include "cert/platform/openssl_init.h"

#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <numeric>
#include <string>
#include <unordered_map>
#include <vector>

namespace cert::platform {

namespace {

// Bounds on what a store reads from outside: a bundle file larger than this is not a trust
// bundle, and a directory holds at most this many files under one hash.
constexpr qint64 kMaxBundleFileBytes = 64 * 1024 * 1024;
constexpr int kMaxHashCollisions = 64;
// Hash-named files of the store directory kept from its listing; a system directory holds a few
// hundred.
constexpr size_t kMaxStoreFiles = 65536;
// Decoded bytes first tried for a bundle block's subject; a block whose subject ends later is
// decoded further.
constexpr qsizetype kSubjectPrefixBytes = 192;

// The library's canonical subject hash (the one its hashed directories are named by), and the
// parsed name; both empty when the encoding is not a Name.
struct ParsedName {
    X509NamePtr name;
    unsigned long hash = 0;
};

ParsedName parseName(QByteArrayView encoded) {
    ParsedName parsed;
    const auto* p = reinterpret_cast<const unsigned char*>(encoded.data());
    parsed.name.reset(d2i_X509_NAME(nullptr, &p, long(encoded.size())));
    if (parsed.name) {
        int ok = 0;
        parsed.hash = X509_NAME_hash_ex(parsed.name.get(), nullptr, nullptr, &ok);
        if (!ok)
            parsed.name.reset();
    }
    clearOpenSslErrors();
    return parsed;
}

bool sameName(const X509_NAME* a, const X509_NAME* b) {
    return a && b && X509_NAME_cmp(a, b) == 0;
}

// A descriptor closed when it goes out of scope.
struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

// Reads up to size bytes; the count read (0 at the end of the file), or -1 on an error.
qsizetype readSome(int fd, char* into, qsizetype size) {
    for (;;) {
        const ssize_t got = ::read(fd, into, size_t(size));
        if (got >= 0 || errno != EINTR)
            return qsizetype(got);
    }
}

// The whole of a regular file, at most kMaxBundleFileBytes; empty for anything else. A FIFO or
// a device where a bundle is expected would hold the first evaluation forever: the path is
// opened without waiting for a writer and read only once it is known to be a regular file.
QByteArray readRegularFile(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::stat(name.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    const FileDescriptor file{
        ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    // Checked again on what was opened: the path may have been replaced meanwhile.
    if (file.fd < 0 || ::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size > kMaxBundleFileBytes)
        return {};
    // The size the file has now, read straight into the buffer.
    QByteArray bytes(qsizetype(info.st_size), Qt::Uninitialized);
    qsizetype have = 0;
    while (have < bytes.size()) {
        const qsizetype got = readSome(file.fd, bytes.data() + have, bytes.size() - have);
        if (got < 0)
            return {};
        if (got == 0)
            break;
        have += got;
    }
    bytes.truncate(have);
    // A file that grew meanwhile is read on, within the cap.
    char chunk[16384];
    for (qsizetype got; (got = readSome(file.fd, chunk, sizeof chunk)) != 0;) {
        if (got < 0 || bytes.size() + got > kMaxBundleFileBytes)
            return {};
        bytes.append(chunk, got);
    }
    return bytes;
}

// One block of a PEM text: the label of its BEGIN line and the text between that line and its
// END line.
struct PemBlock {
    QByteArrayView label;
    QByteArrayView body;
};

// The blocks of a PEM text in order, found where the library's reader finds them: a BEGIN line
// starts a line (a byte order mark may open the text) and ends in five dashes, blanks after
// them allowed; the block ends at the first line that starts "-----END ", which must then name
// the same label. Other text is skipped, an indented BEGIN line included.
class PemReader {
public:
    enum Step { Block, Broken, End };

    explicit PemReader(const QByteArray& text) : text_(text) {
        if (text_.startsWith("\xEF\xBB\xBF"))
            textStart_ = at_ = 3;
    }

    Step next(PemBlock* block) {
        static constexpr QByteArrayView kBegin("-----BEGIN ");
        static constexpr QByteArrayView kEnd("-----END ");
        static constexpr QByteArrayView kDashes("-----");
        for (;;) {
            const qsizetype begin = findAtLineStart(kBegin, at_);
            if (begin < 0) {
                at_ = text_.size();
                return End;
            }
            const qsizetype beginEnd = lineEnd(begin);
            at_ = beginEnd;
            const QByteArrayView line = trimmedLine(begin, beginEnd);
            if (line.size() < kBegin.size() + kDashes.size() || !line.endsWith(kDashes))
                continue;
            const QByteArrayView label =
                line.sliced(kBegin.size(), line.size() - kBegin.size() - kDashes.size());
            const qsizetype bodyStart = qMin(beginEnd + 1, text_.size());
            const qsizetype end = findAtLineStart(kEnd, bodyStart);
            if (end < 0) {
                at_ = text_.size();
                return Broken;
            }
            const qsizetype endEnd = lineEnd(end);
            at_ = endEnd;
            const QByteArrayView endLine = trimmedLine(end, endEnd);
            if (endLine.size() != kEnd.size() + label.size() + kDashes.size() ||
                endLine.sliced(kEnd.size(), label.size()) != label || !endLine.endsWith(kDashes))
                return Broken;
            block->label = label;
            block->body = QByteArrayView(text_).sliced(bodyStart, end - bodyStart);
            return Block;
        }
    }

private:
    bool startsLine(qsizetype at) const {
        return at == textStart_ || (at > 0 && text_[at - 1] == '\n');
    }

    // The first line at or after from that starts with marker. Base64 has no dashes, so a scan
    // for them passes over a block's body in a few instructions.
    qsizetype findAtLineStart(QByteArrayView marker, qsizetype from) const {
        const char* const data = text_.constData();
        const qsizetype size = text_.size();
        while (from < size) {
            const void* hit = std::memchr(data + from, '-', size_t(size - from));
            if (!hit)
                return -1;
            const qsizetype at = static_cast<const char*>(hit) - data;
            if (startsLine(at) && QByteArrayView(data + at, size - at).startsWith(marker))
                return at;
            from = at + 1;
        }
        return -1;
    }

    qsizetype lineEnd(qsizetype from) const {
        const qsizetype end = text_.indexOf('\n', from);
        return end < 0 ? text_.size() : end;
    }

    // The line without the blanks and control characters at its end, which the reader drops.
    QByteArrayView trimmedLine(qsizetype start, qsizetype end) const {
        while (end > start && quint8(text_[end - 1]) <= ' ')
            --end;
        return QByteArrayView(text_).sliced(start, end - start);
    }

    const QByteArray& text_;
    qsizetype textStart_ = 0;
    qsizetype at_ = 0;
};

bool isCertificateLabel(QByteArrayView label) {
    return label == "CERTIFICATE" || label == "X509 CERTIFICATE" || label == "TRUSTED CERTIFICATE";
}

bool isBlank(char c) {
    return c == '\n' || c == '\r' || c == ' ' || c == '\t';
}

// The base64 text of a PEM block, decoded from its start as far as a reader asks, blanks skipped
// as the library's reader skips them.
class BodyDecoder {
public:
    // The buffer is made once for the whole text; only what is decoded is written.
    explicit BodyDecoder(QByteArrayView text)
        : text_(text), buffer_(text.size() / 4 * 3 + 3, Qt::Uninitialized) {}

    // Decodes until at least want bytes are out or the text ends (want < 0: all of it). False
    // when the text is not base64.
    bool decodeTo(qsizetype want) {
        while (!failed_ && !whole_ && (want < 0 || length_ < want))
            decodeLine();
        return !failed_;
    }
    QByteArrayView bytes() const { return QByteArrayView(buffer_.constData(), length_); }
    // True once the whole text is decoded.
    bool whole() const { return whole_; }

private:
    // Lines are decoded as they stand (the block decoder skips the blanks around a line's
    // text), which spares copying the text without its blanks; a text laid out otherwise, in
    // lines that are not whole groups of four, say, is decoded in one piece instead.
    void decodeLine() {
        const qsizetype newline = text_.indexOf('\n', at_);
        const qsizetype end = newline < 0 ? text_.size() : newline;
        const QByteArrayView line = trimmed(text_.sliced(at_, end - at_));
        at_ = newline < 0 ? text_.size() : newline + 1;
        if (at_ == text_.size() || trimmed(text_.sliced(at_)).isEmpty())
            whole_ = true;
        if (line.isEmpty())
            return;
        if (sawPadding_ || line.size() % 4 != 0 || !appendDecoded(line)) {
            decodeInOnePiece();
            return;
        }
        sawPadding_ = line.endsWith('=');
        length_ -= line.endsWith("==") ? 2 : sawPadding_ ? 1 : 0;
    }

    void decodeInOnePiece() {
        whole_ = true;
        length_ = 0;
        QByteArray characters(text_.size(), Qt::Uninitialized);
        char* out = characters.data();
        for (const char c : text_) {
            if (!isBlank(c))
                *out++ = c;
        }
        const QByteArrayView all(characters.constData(), out - characters.constData());
        if (all.isEmpty() || all.size() % 4 != 0 || !appendDecoded(all)) {
            failed_ = true;
            return;
        }
        length_ -= all.endsWith("==") ? 2 : all.endsWith('=') ? 1 : 0;
    }

    // The library's block decoder is several times quicker than a general one, which matters
    // for a bundle of a few hundred roots read at first use.
    bool appendDecoded(QByteArrayView characters) {
        const int length = EVP_DecodeBlock(
            reinterpret_cast<unsigned char*>(buffer_.data() + length_),
            reinterpret_cast<const unsigned char*>(characters.data()), int(characters.size()));
        if (length != characters.size() / 4 * 3)
            return false;
        length_ += length;
        return true;
    }

    static QByteArrayView trimmed(QByteArrayView text) {
        while (!text.isEmpty() && isBlank(text.front()))
            text = text.sliced(1);
        while (!text.isEmpty() && isBlank(text.back()))
            text.chop(1);
        return text;
    }

    QByteArrayView text_;
    qsizetype at_ = 0;
    QByteArray buffer_;
    qsizetype length_ = 0;
    bool whole_ = false;
    bool failed_ = false;
    bool sawPadding_ = false;
};

// The identifier and length octets of the SEQUENCE at `at`: their size and the content's size
// (definite form); the content need not be there, as a bundle block is decoded only in part.
bool sequenceHeader(QByteArrayView bytes, qsizetype at, qsizetype* headerSize,
                    qsizetype* contentSize) {
    der::Header header;
    if (!der::readHeader(der::inputOf(bytes.sliced(at)), &header) || header.tag != der::kSequence ||
        header.indefinite || header.length > quint64(kMaxBundleFileBytes))
        return false;
    *headerSize = header.size;
    *contentSize = qsizetype(header.length);
    return true;
}

struct SubjectSpan {
    qsizetype certificateSize = 0;
    qsizetype subjectAt = 0;
    qsizetype subjectSize = 0;
};

enum class Reach { Found, Short, NotCertificate };

// Certificate ::= SEQUENCE { tbsCertificate TBSCertificate, ... }
// TBSCertificate ::= SEQUENCE { [0] version OPTIONAL, serialNumber INTEGER,
//     signature AlgorithmIdentifier, issuer Name, validity Validity, subject Name, ... }
// The subject Name in the first bytes of a certificate's encoding; Short when they end before
// it (wholeText: they are all there is).
Reach findSubject(QByteArrayView prefix, bool wholeText, SubjectSpan* span) {
    qsizetype outerHeader = 0;
    qsizetype outerSize = 0;
    qsizetype tbsHeader = 0;
    qsizetype tbsSize = 0;
    if (!sequenceHeader(prefix, 0, &outerHeader, &outerSize) ||
        !sequenceHeader(prefix, outerHeader, &tbsHeader, &tbsSize))
        return wholeText || prefix.size() >= 12 ? Reach::NotCertificate : Reach::Short;
    if (tbsHeader + tbsSize > outerSize)
        return Reach::NotCertificate;
    const qsizetype tbsAt = outerHeader + tbsHeader;
    const qsizetype available = qMin(tbsSize, prefix.size() - tbsAt);
    der::Parser fields(der::inputOf(prefix.sliced(tbsAt, available)));
    der::Element field;
    bool read =
        (!fields.peek(der::kContextSpecific | der::kConstructed | 0) || fields.readAny(&field)) &&
        fields.read(der::kInteger, &field);
    for (int i = 0; read && i < 4; ++i)
        read = fields.read(der::kSequence, &field);
    if (!read)
        return available < tbsSize && !wholeText ? Reach::Short : Reach::NotCertificate;
    span->certificateSize = outerHeader + outerSize;
    span->subjectAt = qsizetype(field.whole.chars() - prefix.data());
    span->subjectSize = field.whole.size;
    return Reach::Found;
}

// The certificate of a PEM block decoded whole: its certificate element (a trusted
// certificate's trailing trust settings are not read), or the whole of it for an encoding our
// walk does not take but the certificate parser does (BER). Null when it is no certificate.
CertificatePtr certificateOfBlock(QByteArrayView body) {
    BodyDecoder decoder(body);
    if (!decoder.decodeTo(-1) || decoder.bytes().isEmpty())
        return nullptr;
    const QByteArrayView decoded = decoder.bytes();
    QByteArrayView certificate;
    QByteArrayView subject;
    CertificatePtr parsed = Certificate::fromDer(
        (der::certificateSubject(decoded, &certificate, &subject) ? certificate : decoded)
            .toByteArray());
    clearOpenSslErrors();
    return parsed;
}

// The certificates of one file of a directory, as the library's loaders read them: the
// certificate blocks of its PEM text in order, other blocks skipped, up to the first block that
// yields no certificate (*complete false then); with derAllowed, a file without any PEM block
// is read as one DER certificate.
QList<CertificatePtr> certificatesInFile(const QString& path, bool derAllowed, bool* complete) {
    *complete = true;
    const QByteArray bytes = readRegularFile(path);
    QList<CertificatePtr> found;
    PemReader reader(bytes);
    PemBlock block;
    bool sawBlock = false;
    for (PemReader::Step step; (step = reader.next(&block)) != PemReader::End;) {
        sawBlock = true;
        if (step == PemReader::Broken) {
            *complete = false;
            break;
        }
        if (!isCertificateLabel(block.label))
            continue;
        CertificatePtr certificate = certificateOfBlock(block.body);
        if (!certificate) {
            *complete = false;
            break;
        }
        found.append(std::move(certificate));
    }
    if (!sawBlock && derAllowed && !bytes.isEmpty()) {
        if (CertificatePtr certificate = Certificate::fromDer(bytes))
            found.append(std::move(certificate));
        clearOpenSslErrors();
    }
    return found;
}

// The hash a file name of the store directory names: eight hexadecimal digits in either case,
// a dot, an optional 'r' and at least one decimal digit, nothing after them.
bool hashOfName(const char* name, unsigned long* hash) {
    unsigned long value = 0;
    for (int i = 0; i < 8; ++i) {
        const char c = name[i] >= 'A' && name[i] <= 'F' ? char(name[i] - 'A' + 'a') : name[i];
        if (c >= '0' && c <= '9')
            value = value << 4 | unsigned(c - '0');
        else if (c >= 'a' && c <= 'f')
            value = value << 4 | unsigned(c - 'a' + 10);
        else
            return false;
    }
    const char* p = name + 8;
    if (*p++ != '.')
        return false;
    if (*p == 'r')
        ++p;
    if (*p < '0' || *p > '9')
        return false;
    while (*p >= '0' && *p <= '9')
        ++p;
    if (*p != 0)
        return false;
    *hash = value;
    return true;
}

void appendOnce(QList<CertificatePtr>* list, const CertificatePtr& certificate) {
    const bool seen = std::any_of(list->cbegin(), list->cend(), [&](const CertificatePtr& c) {
        return c->encoded() == certificate->encoded();
    });
    if (!seen)
        list->append(certificate);
}

}  // namespace

TrustSources TrustSources::fromEnvironment() {
    TrustSources sources;
    const char* fileVariable = X509_get_default_cert_file_env();
    const char* directoryVariable = X509_get_default_cert_dir_env();
    sources.file = qEnvironmentVariableIsSet(fileVariable)
                       ? qEnvironmentVariable(fileVariable)
                       : QFile::decodeName(X509_get_default_cert_file());
    sources.storeDirectory = qEnvironmentVariableIsSet(directoryVariable)
                                 ? qEnvironmentVariable(directoryVariable)
                                 : QFile::decodeName(X509_get_default_cert_dir());
    for (const QString& directory :
         sources.storeDirectory.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        sources.directories.append(directory);
    return sources;
}

struct TrustStore::Impl {
    struct Entry {
        QByteArrayView body;    // the block's base64 text, inside `text`
        QByteArray subjectDer;  // the subject Name as encoded
        X509NamePtr subject;    // decoded on the first lookup that meets this entry
        bool subjectDecoded = false;
        CertificatePtr certificate;  // parsed on the first lookup of its subject
        bool parsed = false;

        const X509_NAME* subjectName() {
            if (!subjectDecoded) {
                subjectDecoded = true;
                subject = parseName(subjectDer).name;
            }
            return subject.get();
        }
    };

    // The certificates of one hash in the directories, each source read on the first lookup
    // that needs it.
    struct DirectoryAnswer {
        QList<CertificatePtr> hashed;
        bool storeRead = false;
        QList<CertificatePtr> store;
    };

    QByteArray text;  // the bundle file, which the entries' bodies point into
    QStringList directories;
    QString storeDirectory;
    std::vector<Entry> entries;                           // bundle file order
    std::unordered_map<size_t, std::vector<int>> byName;  // by nameMatchKey, ascending
    std::vector<int> unkeyed;  // names nameMatchKey does not walk, ascending
    std::atomic<int> parsedCount{0};

    mutable std::mutex mutex;
    std::unordered_map<unsigned long, DirectoryAnswer> directoryAnswers;
    // The store directory's files that name a hash, by hash and then name, listed on its first
    // search.
    bool storeListed = false;
    std::vector<std::pair<unsigned long, std::string>> storeFiles;

    void addEntry(const QByteArray& subject, Entry entry) {
        const int at = int(entries.size());
        size_t key = 0;
        if (nameMatchKey(subject, &key))
            byName[key].push_back(at);
        else
            unkeyed.push_back(at);
        entries.push_back(std::move(entry));
    }

    // A certificate block of the bundle, decoded as far as its subject where our walk reads it,
    // or parsed whole now where only the certificate parser does (BER).
    void indexBlock(QByteArrayView body) {
        BodyDecoder decoder(body);
        // A line more at a time once the first bytes are short: a walk costs less than a line.
        for (qsizetype want = kSubjectPrefixBytes;; want = decoder.bytes().size() + 1) {
            if (!decoder.decodeTo(want) || decoder.bytes().isEmpty())
                return;
            const QByteArrayView prefix = decoder.bytes();
            SubjectSpan span;
            const Reach reach = findSubject(prefix, decoder.whole(), &span);
            if (reach == Reach::Short)
                continue;
            if (reach == Reach::Found) {
                // The certificate must fit in what the block decodes to.
                const qsizetype room = decoder.whole() ? prefix.size() : body.size() / 4 * 3;
                if (span.certificateSize > room)
                    return;
                Entry entry;
                entry.body = body;
                entry.subjectDer = prefix.sliced(span.subjectAt, span.subjectSize).toByteArray();
                const QByteArray subject = entry.subjectDer;
                addEntry(subject, std::move(entry));
                return;
            }
            CertificatePtr certificate = certificateOfBlock(body);
            if (!certificate)
                return;
            Entry entry;
            entry.subjectDer = certificate->fields().subjectName;
            entry.certificate = std::move(certificate);
            entry.parsed = true;
            parsedCount.fetch_add(1);
            const QByteArray subject = entry.subjectDer;
            addEntry(subject, std::move(entry));
            return;
        }
    }

    void listStoreDirectory() {
        storeListed = true;
        if (storeDirectory.isEmpty())
            return;
        DIR* dir = ::opendir(QFile::encodeName(storeDirectory).constData());
        if (!dir)
            return;
        for (const dirent* entry; storeFiles.size() < kMaxStoreFiles && (entry = ::readdir(dir));) {
            unsigned long hash = 0;
            if (hashOfName(entry->d_name, &hash))
                storeFiles.emplace_back(hash, entry->d_name);
        }
        ::closedir(dir);
        std::sort(storeFiles.begin(), storeFiles.end());
    }

    // The certificates of the hashed directories for this hash, as the library's directory
    // lookup reads them: "<hash>.0", "<hash>.1" and so on in each directory, up to the first
    // that is missing or yields nothing.
    QList<CertificatePtr> readHashed(unsigned long hash) const {
        QList<CertificatePtr> answer;
        for (const QString& directory : directories) {
            for (int n = 0; n < kMaxHashCollisions; ++n) {
                const QString path = directory + QLatin1Char('/') +
                                     QString::asprintf("%08lx.%d", hash & 0xffffffffUL, n);
                if (!QFileInfo::exists(path))
                    break;
                bool complete = true;
                const QList<CertificatePtr> found = certificatesInFile(path, false, &complete);
                for (const CertificatePtr& certificate : found)
                    appendOnce(&answer, certificate);
                if (found.isEmpty() || !complete)
                    break;
            }
        }
        return answer;
    }

    // The store directory's files named by this hash, in the order of their names.
    QList<CertificatePtr> readStore(unsigned long hash) {
        if (!storeListed)
            listStoreDirectory();
        QList<CertificatePtr> answer;
        const auto first =
            std::lower_bound(storeFiles.begin(), storeFiles.end(), hash & 0xffffffffUL,
                             [](const std::pair<unsigned long, std::string>& file,
                                unsigned long wanted) { return file.first < wanted; });
        int read = 0;
        for (auto file = first; file != storeFiles.end() && file->first == (hash & 0xffffffffUL) &&
                                read < kMaxHashCollisions;
             ++file, ++read) {
            bool complete = true;
            const QString path = storeDirectory + QLatin1Char('/') +
                                 QFile::decodeName(QByteArray::fromStdString(file->second));
            for (const CertificatePtr& certificate : certificatesInFile(path, true, &complete))
                appendOnce(&answer, certificate);
        }
        return answer;
    }
};

TrustStore::TrustStore(const TrustSources& sources) : d_(std::make_unique<Impl>()) {
    d_->directories = sources.directories;
    d_->storeDirectory = sources.storeDirectory;
    if (!sources.file.isEmpty())
        index(readRegularFile(sources.file));
}

TrustStore::TrustStore(const QByteArray& bundleText) : d_(std::make_unique<Impl>()) {
    index(bundleText);
}

// The library reads a bundle file as PEM only; its certificate blocks are indexed, a block that
// does not decode to a certificate start skipped.
void TrustStore::index(const QByteArray& bundleText) {
    d_->text = bundleText;
    PemReader reader(d_->text);
    PemBlock block;
    for (PemReader::Step step; (step = reader.next(&block)) != PemReader::End;) {
        if (step == PemReader::Block && isCertificateLabel(block.label))
            d_->indexBlock(block.body);
    }
}

TrustStore::~TrustStore() = default;

QList<CertificatePtr> TrustStore::withSubject(const QByteArray& encodedName) const {
    const ParsedName wanted = parseName(encodedName);
    if (!wanted.name)
        return {};
    QList<CertificatePtr> found;
    std::lock_guard lock(d_->mutex);
    // Candidates in file order: those sharing the wanted name's key and those without a key;
    // every entry when the wanted name has none.
    std::vector<int> candidates;
    size_t key = 0;
    if (nameMatchKey(encodedName, &key)) {
        const auto indexed = d_->byName.find(key);
        const std::vector<int> none;
        const std::vector<int>& keyed = indexed != d_->byName.end() ? indexed->second : none;
        std::merge(keyed.begin(), keyed.end(), d_->unkeyed.begin(), d_->unkeyed.end(),
                   std::back_inserter(candidates));
    } else {
        candidates.resize(d_->entries.size());
        std::iota(candidates.begin(), candidates.end(), 0);
    }
    for (const int i : candidates) {
        Impl::Entry& entry = d_->entries[size_t(i)];
        if (!sameName(entry.subjectName(), wanted.name.get()))
            continue;  // another name with the same key
        if (!entry.parsed) {
            entry.parsed = true;
            entry.certificate = certificateOfBlock(entry.body);
            d_->parsedCount.fetch_add(1);
        }
        if (entry.certificate)
            appendOnce(&found, entry.certificate);
    }
    // The library looks a name up in its directories only when none of its loaded
    // certificates (the bundle file's) has it, and in the store directory only when the hashed
    // directories have none either.
    if (!found.isEmpty())
        return found;
    const auto matching = [&](const QList<CertificatePtr>& certificates) {
        for (const CertificatePtr& certificate : certificates) {
            if (sameName(parseName(certificate->fields().subjectName).name.get(),
                         wanted.name.get()))
                appendOnce(&found, certificate);
        }
    };
    auto [answer, made] = d_->directoryAnswers.try_emplace(wanted.hash);
    if (made)
        answer->second.hashed = d_->readHashed(wanted.hash);
    matching(answer->second.hashed);
    if (!found.isEmpty())
        return found;
    if (!answer->second.storeRead) {
        answer->second.storeRead = true;
        answer->second.store = d_->readStore(wanted.hash);
    }
    matching(answer->second.store);
    return found;
}

int TrustStore::indexedCount() const {
    return int(d_->entries.size());
}

int TrustStore::parsedCount() const {
    return d_->parsedCount.load();
}

namespace {

std::once_flag processStoreOnce;
const TrustStore* processStore = nullptr;

void releaseProcessStore() {
    delete processStore;
    processStore = nullptr;
}

}  // namespace

const TrustStore& processTrustStore() {
    std::call_once(processStoreOnce, [] {
        // The providers are registered for release first, so they outlive the roots' keys.
        ensureCryptoProviders();
        processStore = new TrustStore(TrustSources::fromEnvironment());
        releaseAtUnload(&releaseProcessStore);
    });
    return *processStore;
}

}  // namespace cert::platform
