#include "cert/ui/display_text.h"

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

}  // namespace cert::ui
