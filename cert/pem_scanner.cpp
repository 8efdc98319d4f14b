#include "cert/pem_scanner.h"

#include "cert/platform/crypto_util.h"
#include "cert/platform/secure_memory.h"

#include <QByteArrayView>

namespace cert {

namespace {

constexpr QByteArrayView kBeginMarker("-----BEGIN ");
constexpr QByteArrayView kEndMarker("-----END ");
constexpr QByteArrayView kByteOrderMark("\xEF\xBB\xBF");
constexpr QByteArrayView kProcTypeHeader("PROC-TYPE:");
constexpr QByteArrayView kDekInfoHeader("DEK-INFO:");
constexpr QByteArrayView kEncryptedWord("ENCRYPTED");

bool isAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

QByteArrayView trimmedView(QByteArrayView line) {
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && isAsciiSpace(line[begin]))
        ++begin;
    while (end > begin && isAsciiSpace(line[end - 1]))
        --end;
    return line.sliced(begin, end - begin);
}

char asciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

// Header names and the ENCRYPTED word are compared as if the line were upper-cased; comparing
// in place avoids an upper-cased copy of key material that would need wiping.
bool startsWithUpper(QByteArrayView line, QByteArrayView upperPrefix) {
    if (line.size() < upperPrefix.size())
        return false;
    for (qsizetype i = 0; i < upperPrefix.size(); ++i) {
        if (asciiUpper(line[i]) != upperPrefix[i])
            return false;
    }
    return true;
}

bool containsUpper(QByteArrayView line, QByteArrayView upperWord) {
    for (qsizetype start = 0; start + upperWord.size() <= line.size(); ++start) {
        if (startsWithUpper(line.sliced(start), upperWord))
            return true;
    }
    return false;
}

MarkerLabel markerLabel(QByteArrayView line, PemMarker marker) {
    const QByteArrayView prefix = marker == PemMarker::Begin ? kBeginMarker : kEndMarker;
    MarkerLabel result;
    if (!line.startsWith(prefix))
        return result;
    const QByteArrayView rest = line.sliced(prefix.size());
    const qsizetype dash = rest.indexOf('-');
    result.dashFollows = dash >= 0;
    const QByteArrayView raw = dash >= 0 ? rest.first(dash) : rest;
    result.label = QString::fromLatin1(raw).trimmed().toUpper();
    return result;
}

// Appends to a buffer that may hold key material. Growing it by hand lets the old storage be
// wiped instead of handed back to the allocator with the text still in it.
void appendWiping(QByteArray& body, QByteArrayView line) {
    const qsizetype needed = body.size() + line.size();
    if (needed > body.capacity()) {
        QByteArray grown;
        grown.reserve(qMax(needed, 2 * body.capacity()));
        grown.append(body);
        platform::wipe(body);
        body = std::move(grown);
    }
    body.append(line);
}

bool isBlank(const QByteArray& bytes) {
    for (char c : bytes) {
        if (!isAsciiSpace(c))
            return false;
    }
    return true;
}

// The state of the walk over the lines of one file.
class Scanner {
public:
    ~Scanner() { discardBlock(); }

    // False once the scan must stop (too many BEGIN lines).
    bool feed(QByteArrayView line);
    void finish() { discardBlock(); }
    PemScan& result() { return result_; }

private:
    bool blockOpen() const { return !label_.isEmpty(); }
    void recordKeyLabel(const QString& label);
    void openBlock(const QString& label);
    void closeBlock();
    void discardBlock();

    PemScan result_;
    QString label_;
    QByteArray body_;
    bool inHeaders_ = false;
    bool encrypted_ = false;
    int beginCount_ = 0;
};

bool Scanner::feed(QByteArrayView line) {
    // Marker lines are rare; only lines that start with a dash are looked at closer.
    if (line.startsWith('-')) {
        const MarkerLabel begin = markerLabel(line, PemMarker::Begin);
        if (!begin.label.isEmpty()) {
            recordKeyLabel(begin.label);
            if (!begin.dashFollows)
                return true;
            discardBlock();
            ++beginCount_;
            if (beginCount_ > kMaxPemBlocks) {
                result_.tooManyBlocks = true;
                return false;
            }
            openBlock(begin.label);
            return true;
        }
        const MarkerLabel end = markerLabel(line, PemMarker::End);
        if (!end.label.isEmpty() && end.dashFollows) {
            if (blockOpen() && end.label == label_)
                closeBlock();
            return true;
        }
    }
    if (!blockOpen())
        return true;
    if (inHeaders_) {
        if (line.isEmpty()) {
            inHeaders_ = false;
            return true;
        }
        if (startsWithUpper(line, kProcTypeHeader)) {
            if (containsUpper(line, kEncryptedWord))
                encrypted_ = true;
            return true;
        }
        if (startsWithUpper(line, kDekInfoHeader))
            return true;
        inHeaders_ = false;
    }
    appendWiping(body_, line);
    return true;
}

void Scanner::recordKeyLabel(const QString& label) {
    if (!isKeyLabel(label) || result_.keyLabels.size() >= kMaxPemKeyLabels ||
        result_.keyLabels.contains(label))
        return;
    result_.keyLabels.append(label);
}

void Scanner::openBlock(const QString& label) {
    label_ = label;
    inHeaders_ = true;
    encrypted_ = false;
}

void Scanner::closeBlock() {
    std::optional<QByteArray> decoded = decodeBase64Body(body_);
    if (!decoded && isBlank(body_))
        decoded = QByteArray();
    if (decoded) {
        if (decoded->size() > kMaxPemBlockBytes) {
            ++result_.oversizedBlocks;
            platform::wipe(*decoded);
        } else {
            // Moved, not copied: the block is the only holder, so nothing is left to wipe.
            result_.blocks.append(PemBlock{label_, std::move(*decoded), encrypted_});
        }
    }
    discardBlock();
}

void Scanner::discardBlock() {
    platform::wipe(body_);
    label_.clear();
    inHeaders_ = false;
    encrypted_ = false;
}

}  // namespace

bool isKeyLabel(const QString& label) {
    return label.contains(QLatin1String("PRIVATE KEY")) ||
           label.contains(QLatin1String("SECRET KEY"));
}

MarkerLabel pemMarkerLabel(const QString& line, PemMarker marker) {
    QByteArray latin1 = line.toLatin1();
    MarkerLabel result = markerLabel(latin1, marker);
    platform::wipe(latin1);
    return result;
}

std::optional<QByteArray> decodeBase64Body(const QByteArray& body) {
    return platform::decodeBase64(body);
}

// Lines are views into the caller's bytes, so the only copies of file content the scan makes
// are block bodies, each wiped when its block closes or is dropped.
PemScan scanPem(const QByteArray& bytes) {
    QByteArrayView text(bytes);
    if (text.startsWith(kByteOrderMark))
        text = text.sliced(kByteOrderMark.size());

    Scanner scanner;
    const char* data = text.data();
    const qsizetype size = text.size();
    qsizetype start = 0;
    bool stopped = false;
    while (start <= size && !stopped) {
        // A line ends at LF, CR LF or a lone CR; the text after the last break is a line too.
        qsizetype end = start;
        while (end < size && data[end] != '\n' && data[end] != '\r')
            ++end;
        stopped = !scanner.feed(trimmedView(text.sliced(start, end - start)));
        if (end >= size)
            break;
        start = end + ((data[end] == '\r' && end + 1 < size && data[end + 1] == '\n') ? 2 : 1);
    }
    scanner.finish();
    return std::move(scanner.result());
}

}  // namespace cert
