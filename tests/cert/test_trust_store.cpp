// Where the trust store finds its roots, and that it parses only those a lookup asks for.

#include "cert/platform/certificate.h"
#include "cert/platform/trust_store.h"
#include "tests/support/fixtures.h"
#include "tests/support/pkcs12_factory.h"
#include "tests/support/trust_fixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

using namespace cert::platform;
using namespace testsupport;

namespace {

// The encoded subject name, which is the form a store lookup takes. A certificate that does not
// parse gives an empty array.
QByteArray subjectOf(const TestCert& certificate) {
    const CertificatePtr parsed = Certificate::fromDer(certificate.der());
    return parsed ? parsed->fields().subjectName : QByteArray();
}

// Keeps the order of the list, so comparing two results checks the order of the certificates as
// well as their bytes.
QList<QByteArray> encodings(const QList<CertificatePtr>& certificates) {
    QList<QByteArray> out;
    for (const CertificatePtr& certificate : certificates)
        out.append(certificate->encoded());
    return out;
}

// Two calls with one name and different slots give twins: equal subjects but different keys. Tests
// that look for a choice between same-named roots rely on that, so such roots must not share a
// slot.
TestCert root(const QString& name, int slot) {
    return selfSigned(caSpec(name), TestKey::cached(KeyKind::EcP256, 7500 + slot));
}

// One attribute of a hand-made name: its NID, the string type it is written in, its text, and
// whether it joins the RDN before it.
struct NamePart {
    int nid;
    // A V_ASN1_ constant. It decides how encodedName turns the text into bytes and is also the tag
    // written in front of them.
    int type;
    QString text;
    // True puts the attribute in the same SET as the part before it, which makes a multi-valued
    // RDN; false starts a new RDN.
    bool joinsPrevious = false;
};

// Builds the name through the library attribute by attribute, so the string types and the grouping
// into RDNs can be chosen freely. An encoding failure gives an empty array, which the caller has
// to check for.
QByteArray encodedName(const QList<NamePart>& parts) {
    X509_NAME* name = X509_NAME_new();
    for (const NamePart& part : parts) {
        QByteArray bytes;
        if (part.type == V_ASN1_BMPSTRING || part.type == V_ASN1_UNIVERSALSTRING) {
            // BMPString holds two bytes a character and UniversalString four, both with the high
            // byte first: 'D' (0x44) becomes 00 44 or 00 00 00 44. A character above U+FFFF would
            // lose its upper bits in the two-byte form, so BMPString parts must stay below that.
            const int width = part.type == V_ASN1_BMPSTRING ? 2 : 4;
            for (const char32_t c : part.text.toUcs4()) {
                for (int k = width - 1; k >= 0; --k)
                    bytes.append(char((c >> (8 * k)) & 0xff));
            }
        } else {
            // The other types, T61String among them, get the UTF-8 bytes. For ASCII text these are
            // the same in each of those types, so parts written this way should keep to ASCII.
            bytes = part.text.toUtf8();
        }
        // A plain V_ASN1_ type makes the library take the bytes as they are, without converting
        // them. Position -1 appends the entry; the last argument is 0 for a new RDN and -1 to join
        // the RDN of the entry before.
        X509_NAME_add_entry_by_NID(name, part.nid, part.type,
                                   reinterpret_cast<const unsigned char*>(bytes.constData()),
                                   int(bytes.size()), -1, part.joinsPrevious ? -1 : 0);
    }
    unsigned char* out = nullptr;
    // With a null output pointer the library allocates the buffer, which is why it is released
    // with OPENSSL_free. An error returns a negative length, which qMax turns into an empty array.
    const int length = i2d_X509_NAME(name, &out);
    const QByteArray encoded(reinterpret_cast<const char*>(out), qMax(0, length));
    OPENSSL_free(out);
    X509_NAME_free(name);
    return encoded;
}

// One CERTIFICATE block of arbitrary bytes, as the library writes it.
QByteArray pemBlock(const QByteArray& bytes) {
    QByteArray pem = "-----BEGIN CERTIFICATE-----\n";
    const QByteArray base64 = bytes.toBase64();
    // mid stops at the end of the text, so the last line is simply shorter and needs no case of
    // its own.
    for (qsizetype at = 0; at < base64.size(); at += 64)
        pem += base64.mid(at, 64) + '\n';
    return pem + "-----END CERTIFICATE-----\n";
}

// The certificate with only its outermost SEQUENCE in the indefinite length form.
QByteArray outerIndefinite(const QByteArray& der) {
    // In the long form the low seven bits of the second byte count the length bytes that follow:
    // 30 82 01 F0 gives 2, so the header is 4 bytes. In the short form, as in 30 45, the header is
    // just tag and length, 2 bytes.
    const int octets = quint8(der[1]) & 0x7F;
    const qsizetype header = quint8(der[1]) < 0x80 ? 2 : 2 + octets;
    // The length byte 80 opens the indefinite form and two zero bytes close it. Everything between
    // them is copied unchanged, so the inner elements keep their definite lengths.
    return QByteArray("\x30\x80", 2) + der.mid(header) + QByteArray(2, '\0');
}

// What the library itself holds for a name when it reads the bundle file, the hashed
// directories and the store directory the way its default paths do: the public keys of the
// certificates it finds, in its order.
QList<QByteArray> libraryKeysFor(const TrustSources& sources, const QByteArray& encodedName) {
    // Lookups are asked in the order they are added, and a later one only if the earlier ones have
    // nothing under the name. The order bundle, hashed directories, store directory is therefore
    // part of what is being compared.
    X509_STORE* store = X509_STORE_new();
    if (!sources.file.isEmpty()) {
        X509_LOOKUP* file = X509_STORE_add_lookup(store, X509_LOOKUP_file());
        // Loads the whole bundle into the store at once, while the two directory lookups below
        // read files only when a name is asked for. The result is ignored: a file that gives
        // nothing just leaves the store without its roots.
        X509_LOOKUP_load_file(file, QFile::encodeName(sources.file).constData(), X509_FILETYPE_PEM);
    }
    X509_LOOKUP* hashed = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir());
    for (const QString& directory : sources.directories)
        X509_LOOKUP_add_dir(hashed, QFile::encodeName(directory).constData(), X509_FILETYPE_PEM);
    if (!sources.storeDirectory.isEmpty()) {
        X509_LOOKUP* named = X509_STORE_add_lookup(store, X509_LOOKUP_store());
        // The whole string is handed over as one location, with no splitting at colons, unlike a
        // list of hashed directories.
        X509_LOOKUP_add_store(named, QFile::encodeName(sources.storeDirectory).constData());
    }
    // d2i moves the pointer it is given past what it has read, so it works on a copy of the
    // address.
    const auto* p = reinterpret_cast<const unsigned char*>(encodedName.constData());
    X509_NAME* name = d2i_X509_NAME(nullptr, &p, long(encodedName.size()));
    X509_STORE_CTX* context = X509_STORE_CTX_new();
    // No certificate or chain is given because the context serves only to look up a name, not to
    // verify anything.
    X509_STORE_CTX_init(context, store, nullptr, nullptr);
    // The call returns references of our own, hence sk_X509_pop_free below. When nothing is found
    // the stack may be null; its count is then -1 and the loop does not run.
    STACK_OF(X509)* found = X509_STORE_CTX_get1_certs(context, name);
    QList<QByteArray> keys;
    for (int i = 0; i < sk_X509_num(found); ++i) {
        unsigned char* out = nullptr;
        // Encodes the complete SubjectPublicKeyInfo, algorithm included, the same structure that
        // publicKeyOf reads from our own parser, so the two can be compared as bytes.
        const int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(sk_X509_value(found, i)), &out);
        keys.append(QByteArray(reinterpret_cast<const char*>(out), qMax(0, length)));
        OPENSSL_free(out);
    }
    sk_X509_pop_free(found, X509_free);
    X509_STORE_CTX_free(context);
    X509_NAME_free(name);
    X509_STORE_free(store);
    // Failed lookups leave entries in the error queue of this thread; clearing it keeps them from
    // showing up in later library calls.
    ERR_clear_error();
    return keys;
}

// Gives an empty key for a certificate that does not parse, which cannot equal any key the library
// reports, so the comparison fails rather than passing by accident.
QByteArray publicKeyOf(const QByteArray& certificate) {
    const CertificatePtr parsed = Certificate::fromDer(certificate);
    return parsed ? parsed->fields().subjectPublicKeyInfo : QByteArray();
}

// A file of a layout: its name ("%h" stands for the root's subject hash, "%H" for it in upper
// case; "fifo:" before the name makes it a FIFO) and its content.
struct LayoutFile {
    QString name;
    QByteArray content;
};

// Sets or clears one variable for the scope of a test.
class ScopedVariable {
public:
    // The old value is read in the initializer list, before the body changes the variable. An
    // empty optional means the variable is not set at all, which is different from being set to an
    // empty string. The name is kept as a pointer, so it must outlive the object.
    ScopedVariable(const char* name, const std::optional<QByteArray>& value)
        : name_(name),
          old_(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt) {
        set(value);
    }
    // Puts back the old value, or unsets the variable if it was not set before. Being a
    // destructor, it also runs when a failing QCOMPARE returns early from the test.
    ~ScopedVariable() { set(old_); }

private:
    void set(const std::optional<QByteArray>& value) {
        if (value)
            qputenv(name_, *value);
        else
            qunsetenv(name_);
    }
    const char* name_;
    std::optional<QByteArray> old_;
};

}  // namespace

// The slots share dir_, so each file they write there needs a name of its own, and nothing may
// create the "absent" paths that missingSourcesGiveAnEmptyStore relies on. Tests that need files
// named after a subject hash make a temporary directory for themselves, so that no leftover file
// can answer a lookup.
class TestTrustStore : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    // Each variable replaces only its own default, as the crypto library's default paths do.
    void sourcesFromEnvironment_data() {
        QTest::addColumn<std::optional<QByteArray>>("file");
        QTest::addColumn<std::optional<QByteArray>>("directories");
        QTest::addColumn<QString>("expectedFile");
        QTest::addColumn<QStringList>("expectedDirectories");
        // The expected defaults are asked of the library rather than written out, since they
        // depend on how it was built.
        const QString defaultFile = QFile::decodeName(X509_get_default_cert_file());
        const QStringList defaultDirectories{QFile::decodeName(X509_get_default_cert_dir())};
        using Value = std::optional<QByteArray>;
        QTest::newRow("neither set") << Value() << Value() << defaultFile << defaultDirectories;
        QTest::newRow("file set") << Value("/roots/a.pem") << Value()
                                  << QStringLiteral("/roots/a.pem") << defaultDirectories;
        QTest::newRow("directory set") << Value() << Value("/roots/hashed") << defaultFile
                                       << QStringList{QStringLiteral("/roots/hashed")};
        // The trailing "::" splits into two empty entries, which must be dropped and not taken as
        // directories: two remain.
        QTest::newRow("both set, several directories")
            << Value("/roots/a.pem") << Value("/roots/one:/roots/two::")
            << QStringLiteral("/roots/a.pem")
            << QStringList{QStringLiteral("/roots/one"), QStringLiteral("/roots/two")};
        // A variable that is set but empty does not fall back to the default; it switches that
        // source off.
        QTest::newRow("set but empty") << Value("") << Value("") << QString() << QStringList{};
    }

    void sourcesFromEnvironment() {
        QFETCH(std::optional<QByteArray>, file);
        QFETCH(std::optional<QByteArray>, directories);
        QFETCH(QString, expectedFile);
        QFETCH(QStringList, expectedDirectories);
        // The names of the variables also come from the library. Both guards must exist before
        // fromEnvironment reads the environment, and stay alive until it has.
        const ScopedVariable fileVariable(X509_get_default_cert_file_env(), file);
        const ScopedVariable directoryVariable(X509_get_default_cert_dir_env(), directories);
        const TrustSources sources = TrustSources::fromEnvironment();
        QCOMPARE(sources.file, expectedFile);
        QCOMPARE(sources.directories, expectedDirectories);
    }

    // The bundle is indexed whole, but only the roots of the subject asked for are parsed, in
    // file order. The directories are asked only for a name the bundle lacks, in turn, each
    // certificate once.
    void lookupParsesOnlyWhatItFinds() {
        const TestCert first = root(QStringLiteral("Store First"), 0);
        const TestCert twinA = root(QStringLiteral("Store Twin"), 1);
        const TestCert other = root(QStringLiteral("Store Other"), 2);
        const TestCert twinB = root(QStringLiteral("Store Twin"), 3);
        const TestCert twinC = root(QStringLiteral("Store Twin"), 4);
        const TestCert apartA = root(QStringLiteral("Store Apart"), 5);
        const TestCert apartB = root(QStringLiteral("Store Apart"), 6);
        // Text before the first block must be skipped, and the last block, whose body is not
        // base64, must not be indexed. That leaves four entries out of five blocks.
        const QString bundle = writeFile(dir_.path(), QStringLiteral("bundle.pem"),
                                         "junk before\n" + pemOf({first, twinA, other, twinB}) +
                                             "-----BEGIN CERTIFICATE-----\n!!\n"
                                             "-----END CERTIFICATE-----\n");
        const QString one = dir_.path() + QStringLiteral("/one");
        const QString two = dir_.path() + QStringLiteral("/two");
        QVERIFY(QDir().mkpath(one) && QDir().mkpath(two));
        // twinC shares its subject with two roots of the bundle, so it must never be returned: the
        // bundle already answers for that name.
        writeHashedDirectory(one, {twinC, apartA});
        writeHashedDirectory(two, {apartB, apartA});  // apartA again: reported once

        TrustSources sources;
        sources.file = bundle;
        sources.directories = {one, two};
        const TrustStore store(sources);
        // Only the blocks of the bundle count as indexed, not the files in the directories, and
        // building the index parses none of them.
        QCOMPARE(store.indexedCount(), 4);
        QCOMPARE(store.parsedCount(), 0);

        QCOMPARE(encodings(store.withSubject(subjectOf(twinA))),
                 (QList<QByteArray>{twinA.der(), twinB.der()}));
        QCOMPARE(store.parsedCount(), 2);
        // Asking again returns the same two roots without parsing them a second time, so the count
        // stays at 2.
        QCOMPARE(encodings(store.withSubject(subjectOf(twinA))).size(), 2);
        QCOMPARE(store.parsedCount(), 2);

        // Directory one gives apartA; directory two adds apartB, and its second copy of apartA is
        // dropped.
        QCOMPARE(encodings(store.withSubject(subjectOf(apartA))),
                 (QList<QByteArray>{apartA.der(), apartB.der()}));
        QCOMPARE(encodings(store.withSubject(subjectOf(first))), QList<QByteArray>{first.der()});
        // Three are the two twins and this root. The certificates just found in the directories
        // are not part of the count.
        QCOMPARE(store.parsedCount(), 3);
        QVERIFY(store.withSubject(subjectOf(root(QStringLiteral("Store Nobody"), 8))).isEmpty());
        // A well-formed SEQUENCE holding an INTEGER, so valid DER but not a name. It must find
        // nothing, and as the last check shows, parse nothing either.
        QVERIFY(store.withSubject(QByteArray("\x30\x03\x02\x01\x01", 5)).isEmpty());
        QCOMPARE(store.parsedCount(), 3);
    }

    // The store holds what the library's own lookups load from the same files: hashed
    // directories searched "<hash>.0" upwards, the store directory (the variable taken whole)
    // by file name, in PEM or DER, only where nothing before had the name; bundle blocks whose
    // BEGIN line starts a line; roots in BER.
    void storeHoldsWhatTheLibraryLoads_data() {
        QTest::addColumn<QByteArray>("bundle");
        QTest::addColumn<QList<LayoutFile>>("files");
        QTest::addColumn<bool>("variableNamesTwo");
        QTest::addColumn<QList<QByteArray>>("expected");
        // Same subject, different keys: the expected bytes tell which of the two files was used.
        const TestCert r = root(QStringLiteral("Store Layout Root"), 20);
        const TestCert r2 = root(QStringLiteral("Store Layout Root"), 21);
        // The body is valid base64 for three zero bytes, so decoding works and only reading it as
        // a certificate fails.
        const QByteArray broken = "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n";
        const QByteArray outer = outerIndefinite(r.der());
        const QByteArray throughout = indefiniteLengthForm(r.der());
        using Files = QList<LayoutFile>;
        using Ders = QList<QByteArray>;
        // The numbered search starts at .0 and stops at once, so it is the store directory, going
        // by file name, that finds this root.
        QTest::newRow("hashed .1 without .0")
            << QByteArray() << Files{{"%h.1", r.pem()}} << false << Ders{r.der()};
        QTest::newRow("hashed file in DER")
            << QByteArray() << Files{{"%h.0", r.der()}} << false << Ders{r.der()};
        QTest::newRow("upper-case hash, DER")
            << QByteArray() << Files{{"%H.0", r.der()}} << false << Ders{r.der()};
        // The store directory goes by the order of the names: ".01" sorts before ".r7", so r2
        // comes first although it is listed second here.
        QTest::newRow("r and several digits, in name order")
            << QByteArray() << Files{{"%h.r7", r.pem()}, {"%h.01", r2.pem()}} << false
            << Ders{r2.der(), r.der()};
        QTest::newRow("names of no hash") << QByteArray()
                                          << Files{{"%h.0.pem", r.pem()},
                                                   {"root.pem", r.pem()},
                                                   {"%h.", r.der()},
                                                   {"%h.x1", r.der()}}
                                          << false << Ders{};
        // The same file as in the first row, but the store directory is now the two paths joined
        // by a colon, which names no directory. The numbered search still stops at the missing .0,
        // so nothing is found.
        QTest::newRow("variable naming two directories")
            << QByteArray() << Files{{"%h.1", r.pem()}} << true << Ders{};
        QTest::newRow("bundle has the name")
            << r.pem() << Files{{"%h.0", r2.pem()}} << false << Ders{r.der()};
        // The search takes .0 and stops at the missing .1. Since the name has now been found, the
        // store directory is not asked, and .5 stays unseen.
        QTest::newRow("hashed files have the name")
            << QByteArray() << Files{{"%h.0", r.pem()}, {"%h.5", r2.pem()}} << false
            << Ders{r.der()};
        // The root ahead of the broken block is kept, but the search does not go on to .1.
        QTest::newRow("broken block ends the hashed files")
            << QByteArray() << Files{{"%h.0", r2.pem() + broken}, {"%h.1", r.pem()}} << false
            << Ders{r2.der()};
        QTest::newRow("broken first block ends the file")
            << QByteArray() << Files{{"%h.0", broken + r2.pem()}} << false << Ders{};
        // The expected bytes are the BER ones, here and in the bundle rows below: the store hands
        // a root back as it was written and does not re-encode it.
        QTest::newRow("BER root in a hashed file")
            << QByteArray() << Files{{"%h.0", pemBlock(outer)}} << false << Ders{outer};
        QByteArray indented = r.pem();
        indented.prepend(' ');
        QTest::newRow("indented BEGIN line") << indented << Files{} << false << Ders{};
        QTest::newRow("BEGIN after text on its line")
            << "text " + r.pem() << Files{} << false << Ders{};
        QByteArray indentedEnd = r.pem();
        indentedEnd.replace("-----END", " -----END");
        QTest::newRow("indented END line") << indentedEnd << Files{} << false << Ders{};
        QByteArray loose = r.pem();
        // The pattern ends both the BEGIN and the END line, so both get trailing blanks and a
        // CRLF. The body starts with an M, as base64 of a SEQUENCE tag does, so the next
        // replacement indents at least its first line.
        loose.replace("CERTIFICATE-----\n", "CERTIFICATE----- \t\r\n");
        loose.replace("\nM", "\n   M");
        QTest::newRow("blanks after the lines, indented body")
            << loose << Files{} << false << Ders{r.der()};
        QTest::newRow("byte order mark")
            << "\xEF\xBB\xBF" + r.pem() << Files{} << false << Ders{r.der()};
        QTest::newRow("BER outer length") << pemBlock(outer) << Files{} << false << Ders{outer};
        QTest::newRow("BER throughout")
            << pemBlock(throughout) << Files{} << false << Ders{throughout};
    }

    void storeHoldsWhatTheLibraryLoads() {
        QFETCH(QByteArray, bundle);
        QFETCH(QList<LayoutFile>, files);
        QFETCH(bool, variableNamesTwo);
        QFETCH(QList<QByteArray>, expected);
        // Made anew only for its subject and hash, which depend on the name and not on the key.
        // The certificates under test come from the data row.
        const TestCert r = root(QStringLiteral("Store Layout Root"), 20);
        const QString hash = subjectHashName(r);
        QTemporaryDir layout;
        QVERIFY(layout.isValid());
        const QString hashed = layout.path() + QStringLiteral("/hashed");
        const QString empty = layout.path() + QStringLiteral("/empty");
        QVERIFY(QDir().mkpath(hashed) && QDir().mkpath(empty));
        for (const LayoutFile& file : files) {
            QString name = file.name;
            name.replace(QStringLiteral("%h"), hash).replace(QStringLiteral("%H"), hash.toUpper());
            writeFile(hashed, name, file.content);
        }
        TrustSources sources;
        // A row without a bundle leaves the path empty, so neither our store nor the library looks
        // for a bundle file.
        if (!bundle.isEmpty())
            sources.file = writeFile(layout.path(), QStringLiteral("bundle.pem"), bundle);
        sources.directories = variableNamesTwo ? QStringList{empty, hashed} : QStringList{hashed};
        // One directory is passed on as it is; two become a single string with a colon in it, as
        // the variable would hold them.
        sources.storeDirectory = sources.directories.join(QLatin1Char(':'));

        const TrustStore store(sources);
        // Compares our own order exactly. The comparison with the library below sorts both sides,
        // so it checks which roots are found and not their order.
        QCOMPARE(encodings(store.withSubject(subjectOf(r))), expected);

        QList<QByteArray> expectedKeys;
        for (const QByteArray& der : expected)
            expectedKeys.append(publicKeyOf(der));
        QList<QByteArray> libraryKeys = libraryKeysFor(sources, subjectOf(r));
        std::sort(expectedKeys.begin(), expectedKeys.end());
        std::sort(libraryKeys.begin(), libraryKeys.end());
        QCOMPARE(libraryKeys, expectedKeys);
    }

    // A FIFO named as the bundle file, or among a directory's files, is not read: the store is
    // made and answers from the regular files at once, with no writer ever coming.
    void fifosAreNotRead() {
        const TestCert r = root(QStringLiteral("Store Fifo Root"), 22);
        const QString hash = subjectHashName(r);
        QTemporaryDir layout;
        QVERIFY(layout.isValid());
        const QString bundleFifo = layout.path() + QStringLiteral("/bundle.pem");
        const QString hashedFifo =
            layout.path() + QStringLiteral("/") + hash + QStringLiteral(".0");
        // Opening a FIFO for reading normally blocks until someone opens it for writing, so a
        // store that treated these as files would hang.
        for (const QString& fifo : {bundleFifo, hashedFifo})
            QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        writeFile(layout.path(), hash + QStringLiteral(".1"), r.pem());
        TrustSources sources;
        sources.file = bundleFifo;
        sources.directories = {layout.path()};
        sources.storeDirectory = layout.path();

        // The store is built and asked on a thread of its own, so that a hang can be noticed here.
        // The lambda refers to locals of this function, which must therefore not return before the
        // thread has finished.
        std::future<QList<QByteArray>> answer = std::async(std::launch::async, [&] {
            const TrustStore store(sources);
            return encodings(store.withSubject(subjectOf(r)));
        });
        // Two minutes is only an upper limit; the wait ends as soon as the answer is there.
        if (answer.wait_for(std::chrono::minutes(2)) != std::future_status::ready) {
            // Let a blocked reader go before failing, so the test ends.
            for (const QString& fifo : {bundleFifo, hashedFifo})
                ::close(::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK));
            answer.wait();
            QFAIL("the store waited for a writer of a FIFO");
        }
        QCOMPARE(answer.get(), QList<QByteArray>{r.der()});
    }

    // Names are compared as the library compares them: case and runs of spaces do not matter.
    void namesCompareFolded() {
        // Stored with two spaces and capitals, asked with one space and in lower case. The keys
        // differ as well, so only the name can make the match.
        const TestCert stored = root(QStringLiteral("Store Folded  Name"), 7);
        TrustSources sources;
        sources.file = writeFile(dir_.path(), QStringLiteral("folded.pem"), pemOf({stored}));
        const TrustStore store(sources);
        const TestCert asked = root(QStringLiteral("store folded name"), 8);
        QCOMPARE(encodings(store.withSubject(subjectOf(asked))), QList<QByteArray>{stored.der()});
    }

    // The bundle is indexed without decoding its names, yet a lookup still finds a root whose
    // name the library calls equal though it is written in other string types, cases and
    // spacing, or with the members of a multi-valued RDN in another order; a name that differs
    // in text finds nothing, and one with those members in RDNs of their own finds the root
    // of that name only.
    void lookupMatchesEncodingsOfTheSameName_data() {
        QTest::addColumn<QList<NamePart>>("asked");
        QTest::addColumn<int>("answer");  // 0 nothing, 1 the typed root, 2 the other
        const QString o = QStringLiteral("Tessaly Test");
        const QString cn = QStringLiteral("Store Typed Name");
        // Puts O and CN into one RDN behind C, the same grouping as the stored root, so that these
        // rows vary only string type and text.
        auto name = [](int oType, const QString& oText, int cnType, const QString& cnText) {
            return QList<NamePart>{{NID_countryName, V_ASN1_PRINTABLESTRING, QStringLiteral("DE")},
                                   {NID_organizationName, oType, oText},
                                   {NID_commonName, cnType, cnText, true}};
        };
        QTest::newRow("as stored") << name(V_ASN1_UTF8STRING, o, V_ASN1_UTF8STRING, cn) << 1;
        QTest::newRow("BMPString, other case")
            << name(V_ASN1_BMPSTRING, o.toUpper(), V_ASN1_BMPSTRING, cn.toLower()) << 1;
        QTest::newRow("UniversalString and T61String")
            << name(V_ASN1_UNIVERSALSTRING, o, V_ASN1_T61STRING, cn) << 1;
        QTest::newRow("PrintableString, blanks")
            << name(V_ASN1_PRINTABLESTRING, QStringLiteral("  Tessaly   Test "),
                    V_ASN1_PRINTABLESTRING, QStringLiteral("Store Typed  Name"))
            << 1;
        QTest::newRow("RDN members swapped")
            << QList<NamePart>{{NID_countryName, V_ASN1_PRINTABLESTRING, QStringLiteral("DE")},
                               {NID_commonName, V_ASN1_UTF8STRING, cn},
                               {NID_organizationName, V_ASN1_UTF8STRING, o, true}}
            << 1;
        QTest::newRow("other text")
            << name(V_ASN1_UTF8STRING, o, V_ASN1_UTF8STRING, QStringLiteral("Store Typed Names"))
            << 0;
        // Only case and spaces are folded: a hyphen in place of a space makes a different name.
        QTest::newRow("punctuation differs")
            << name(V_ASN1_UTF8STRING, o, V_ASN1_UTF8STRING, QStringLiteral("Store-Typed Name"))
            << 0;
        // The same three attributes without the grouping. This must not match the typed root, only
        // the one whose O and CN stand in RDNs of their own.
        QTest::newRow("RDNs apart")
            << QList<NamePart>{{NID_countryName, V_ASN1_PRINTABLESTRING, QStringLiteral("DE")},
                               {NID_organizationName, V_ASN1_BMPSTRING, o},
                               {NID_commonName, V_ASN1_UTF8STRING, cn.toUpper()}}
            << 2;
    }
    void lookupMatchesEncodingsOfTheSameName() {
        QFETCH(QList<NamePart>, asked);
        QFETCH(int, answer);
        CertSpec spec = caSpec(QString());
        // Replaces the whole subject that caSpec made, which is why its name argument can be
        // empty. The last flag joins CN to the RDN of O.
        spec.subject = {{QStringLiteral("C"), QStringLiteral("DE")},
                        {QStringLiteral("O"), QStringLiteral("Tessaly Test")},
                        {QStringLiteral("CN"), QStringLiteral("Store Typed Name"), true}};
        const TestCert stored = selfSigned(spec, TestKey::cached(KeyKind::EcP256, 7511));
        const TestCert other = root(QStringLiteral("Store Typed Name"), 12);
        // Built from PEM bytes alone, so no directory can supply an answer. Both roots are present
        // in each row, and a match on the wrong grouping would show.
        const TrustStore store(pemOf({other, stored}));
        const QByteArray encoded = encodedName(asked);
        QVERIFY(!encoded.isEmpty());
        // Indexed by the answer column: 0 nothing, 1 the typed root, 2 the other.
        const QList<QByteArray> expected[] = {{}, {stored.der()}, {other.der()}};
        QCOMPARE(encodings(store.withSubject(encoded)), expected[answer]);
    }

    // The index counts a block once its subject is read and the certificate can fit in the
    // block; a block broken past its subject is counted but never trusted: the lookup that
    // meets it finds no certificate in it. The block before it is not disturbed.
    void brokenBlocksAreNeverTrusted_data() {
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<int>("indexed");
        const TestCert r = root(QStringLiteral("Store Broken Root"), 23);
        const QByteArray pem = r.pem();
        const qsizetype bodyStart = pem.indexOf('\n') + 1;
        const qsizetype bodyEnd = pem.indexOf("-----END");
        auto damaged = [&](qsizetype at, char c) {
            QByteArray copy = pem;
            copy[at] = c;
            return copy;
        };
        // Eight base64 characters are six bytes, so the damage lies in the first few bytes of the
        // certificate and the subject is never reached.
        QTest::newRow("not base64 before the subject") << damaged(bodyStart + 8, '!') << 0;
        // This damage lies near the end of the body, behind the subject, so the block is indexed
        // and only the lookup finds that it does not decode.
        QTest::newRow("not base64 after the subject") << damaged(bodyEnd - 20, '!') << 1;
        // Finds the line break in front of the last two body lines, which are then left out. The
        // base64 that remains is intact, but the certificate announces more bytes than the block
        // holds, so it is not indexed.
        const qsizetype lastLines = pem.lastIndexOf('\n', pem.lastIndexOf('\n', bodyEnd - 2) - 1);
        QTest::newRow("cut short") << pem.left(lastLines + 1) + pem.mid(bodyEnd) << 0;
        QTest::newRow("no END line") << pem.left(bodyEnd) << 0;
        QTest::newRow("END of another label")
            << QByteArray(pem).replace("END CERTIFICATE", "END X509 CRL") << 0;
        // Base64 and both marker lines are correct here; only the outer length, 40 bytes more than
        // there are, gives the block away.
        QTest::newRow("signature cut off") << pemBlock(r.der().left(r.der().size() - 40)) << 0;
    }

    void brokenBlocksAreNeverTrusted() {
        QFETCH(QByteArray, block);
        QFETCH(int, indexed);
        const TestCert r = root(QStringLiteral("Store Broken Root"), 23);
        const TestCert good = root(QStringLiteral("Store Broken Neighbour"), 24);
        const TrustStore store(good.pem() + block);
        // The extra one is the intact neighbour in front of the block.
        QCOMPARE(store.indexedCount(), indexed + 1);
        QVERIFY(store.withSubject(subjectOf(r)).isEmpty());
        QCOMPARE(encodings(store.withSubject(subjectOf(good))), QList<QByteArray>{good.der()});
    }

    // A TRUSTED CERTIFICATE block (a certificate followed by trust settings) gives the
    // certificate alone; the settings are not read.
    void trustedCertificateBlocksAreRead() {
        const TestCert stored = root(QStringLiteral("Store Trusted Block"), 9);
        const QByteArray der = stored.der();
        const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
        X509* x509 = d2i_X509(nullptr, &p, long(der.size()));
        QVERIFY(x509);
        // This setting is what gives the block something beyond the certificate. The expected
        // result is the plain DER, without it.
        X509_add1_trust_object(x509, OBJ_nid2obj(NID_server_auth));
        BIO* bio = BIO_new(BIO_s_mem());
        QVERIFY(PEM_write_bio_X509_AUX(bio, x509) == 1);
        char* text = nullptr;
        const long length = BIO_get_mem_data(bio, &text);
        // The text belongs to the BIO, so it is copied before the BIO is freed.
        const QByteArray pem(text, qsizetype(length));
        BIO_free(bio);
        X509_free(x509);
        // Makes sure the block really is of the trusted kind; with an ordinary CERTIFICATE block
        // the checks below would pass without testing anything.
        QVERIFY(pem.startsWith("-----BEGIN TRUSTED CERTIFICATE-----"));

        const TrustStore store(pem);
        QCOMPARE(store.indexedCount(), 1);
        QCOMPARE(encodings(store.withSubject(subjectOf(stored))), QList<QByteArray>{der});
    }

    // Neither path exists. Building the store must still succeed, and a lookup must come back
    // empty rather than fail.
    void missingSourcesGiveAnEmptyStore() {
        TrustSources sources;
        sources.file = dir_.path() + QStringLiteral("/absent.pem");
        sources.directories = {dir_.path() + QStringLiteral("/absent")};
        const TrustStore store(sources);
        QCOMPARE(store.indexedCount(), 0);
        QVERIFY(store.withSubject(subjectOf(root(QStringLiteral("Store First"), 0))).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestTrustStore)
#include "test_trust_store.moc"
