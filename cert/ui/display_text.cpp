#include "cert/ui/display_text.h"

#include <QDateTime>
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

QString twoDigits(int value) {
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

}  // namespace

QString joinList(const QStringList& items) {
    return items.join(QStringLiteral(", "));
}

QString utcOffsetText(const QDateTime& local) {
    const int seconds = local.offsetFromUtc();
    const int magnitude = qAbs(seconds);
    return QStringLiteral("UTC%1%2:%3")
        .arg(seconds < 0 ? QStringLiteral("-") : QStringLiteral("+"), twoDigits(magnitude / 3600),
             twoDigits((magnitude % 3600) / 60));
}

QString formatDetailTime(const QDateTime& utc) {
    if (!utc.isValid()) {
        return {};
    }
    const QString pattern = QStringLiteral("yyyy-MM-dd HH:mm");
    const QDateTime local = utc.toLocalTime();
    return QStringLiteral("%1 UTC  \u00B7  %2  \u00B7  %3")
        .arg(utc.toUTC().toString(pattern), local.toString(pattern), utcOffsetText(local));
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
            const qreal advance = step == 1
                                      ? metrics.horizontalAdvance(run.at(end))
                                      : metrics.horizontalAdvance(run.mid(end, step).toString());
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
    // A run no longer than this many characters fits and is not measured. The font's own
    // widest advance is no bound on characters drawn from a fallback font, so thrice the
    // larger of it and a 'W' is taken.
    const qreal widest = 3 * qMax(metrics.maxWidth(), metrics.horizontalAdvance(QLatin1Char('W')));
    const qsizetype surelyFits = widest > 0 ? static_cast<qsizetype>(width / widest) : 0;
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
        if (run.size() > surelyFits && metrics.horizontalAdvance(run.toString()) > width) {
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
