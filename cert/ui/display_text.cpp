#include "cert/ui/display_text.h"

#include <QFont>
#include <QFontMetricsF>
#include <QRawFont>
#include <QStringList>

namespace cert::ui {

QString boundedText(const QString& text, int maxChars) {
    if (maxChars < 1 || text.size() <= maxChars) {
        return text;
    }
    qsizetype keep = maxChars - 1;
    if (keep > 0 && text.at(keep - 1).isHighSurrogate()) {
        --keep;
    }
    return text.left(keep) + QChar(0x2026);
}

namespace {

bool isBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == kZeroWidthSpace;
}

// A piece of an overlong run may end after one of these: names, URLs and colon fingerprints
// stay readable where they are cut.
bool endsPiece(QChar c) {
    return QStringView(u":/.@,-_=").contains(c);
}

// The run cut into pieces no wider than width, joined by breakChar.
QString breakRun(QStringView run, const QFontMetricsF& metrics, qreal width, QChar breakChar) {
    QString out;
    out.reserve(run.size() + run.size() / 4);
    qsizetype start = 0;
    while (start < run.size()) {
        qsizetype end = start;
        qsizetype afterPunctuation = -1;
        qreal used = 0;
        while (end < run.size()) {
            // A surrogate pair is measured and kept as one character.
            const qsizetype step = run.at(end).isHighSurrogate() && end + 1 < run.size() ? 2 : 1;
            const qreal advance = metrics.horizontalAdvance(run.mid(end, step).toString());
            if (end > start && used + advance > width) {
                break;
            }
            used += advance;
            end += step;
            if (endsPiece(run.at(end - 1)) && end < run.size()) {
                afterPunctuation = end;
            }
        }
        if (end < run.size() && afterPunctuation > start) {
            end = afterPunctuation;
        }
        if (start > 0) {
            out += breakChar;
        }
        out += run.mid(start, end - start);
        start = end;
    }
    return out;
}

}  // namespace

QString breakOverlongRuns(const QString& text, const QFontMetricsF& metrics, int width,
                          QChar breakChar) {
    if (width < 1.0) {
        return text;
    }
    QString out;
    out.reserve(text.size());
    qsizetype start = 0;
    for (qsizetype at = 0; at <= text.size(); ++at) {
        const bool boundary =
            at == text.size() || text.at(at) == QLatin1Char('\n') || isBlank(text.at(at));
        if (!boundary) {
            continue;
        }
        const QStringView run = QStringView(text).mid(start, at - start);
        if (!run.isEmpty() && metrics.horizontalAdvance(run.toString()) > width) {
            out += breakRun(run, metrics, width, breakChar);
        } else {
            out += run;
        }
        if (at < text.size()) {
            out += text.at(at);
        }
        start = at + 1;
    }
    return out;
}

bool drawsZeroWidthSpace(const QFont& font) {
    return QRawFont::fromFont(font).supportsCharacter(kZeroWidthSpace);
}

}  // namespace cert::ui
