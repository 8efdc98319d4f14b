#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdio>
#include <vector>

namespace inspect {

// Writes one JSON document as it goes, in exactly the layout, number forms and escaping of
// QJsonDocument::toJson (indented, or compact on one line), so that nothing but a small buffer
// is held however large the document. Members are written in the order given: a caller that
// wants QJsonObject's order writes them sorted by key.
class JsonWriter {
public:
    enum class Layout { Indented, Compact };

    // Writes to out, or only into the buffer when out is null (see takeBuffer).
    explicit JsonWriter(std::FILE* out, Layout layout = Layout::Indented);
    ~JsonWriter();

    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    void beginObject();
    // Ends the object; in the indented layout the document's outermost one also ends its line.
    void endObject();
    void beginArray();
    void endArray();

    // Names the member whose value is written next.
    void key(QLatin1StringView name);

    void value(QStringView text);
    void value(QLatin1StringView text);
    void value(const QString& text) { value(QStringView(text)); }
    void value(const char* text) = delete;  // say which encoding
    void value(int number);
    void value(qint64 number);
    // Integral values below 2^53 as integers, others in the shortest exact form, non-finite
    // values as null: what QJsonValue stores and writes.
    void value(double number);
    void value(bool flag);
    void null();
    // A member with a plain value: key(name), then value(v).
    template <typename T>
    void field(QLatin1StringView name, const T& v) {
        key(name);
        value(v);
    }
    // The report's compound values: a list of strings or of numbers as an array, and a time as
    // its UTC ISO 8601 text, or null when it is not valid.
    void value(const QStringList& texts);
    void value(const QList<int>& numbers);
    void value(const QDateTime& time);
    // Bytes known to need no escaping (base64, say), written as a string.
    void plainString(const QByteArray& ascii);

    void flush();
    // Everything written so far, when there is no output file.
    QByteArray takeBuffer();

    // text as QJsonDocument escapes it: ", \ and control characters escaped, everything else
    // as UTF-8, an unpaired surrogate as \uXXXX.
    static void appendEscaped(QByteArray& out, QStringView text);

private:
    void beforeValue();
    void afterValue();
    void indent(qsizetype depth);
    void separator();
    void lineEnd();

    std::FILE* out_;
    bool compact_;
    QByteArray buffer_;
    std::vector<bool> hasMembers_;  // one per open object or array
    bool afterKey_ = false;
};

}  // namespace inspect
