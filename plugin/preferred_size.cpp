/*
 * Turns the host's options into one size: a usable target is returned unscaled, otherwise the
 * scaled default is widened to the host's minimum and then cut to its maximum.
 */
#include "plugin/preferred_size.h"

#include "sdk/viewer_base.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

constexpr int kDefaultWidth = 760;
constexpr int kDefaultHeight = 560;
constexpr int kMinimumWidth = 420;
constexpr int kMinimumHeight = 320;

// std::lround rounds half away from zero.
int scaled(int length, double factor) {
    return static_cast<int>(std::lround(length * factor));
}

// A host size property, when both of its sides are at least one pixel.
std::optional<QSize> usableSize(const zorvane::ViewerOptions& options, const char* key) {
    // A missing property converts to an invalid QSize of -1 by -1, so it fails the check below
    // like a zero size.
    const QSize size = options.properties.value(QString::fromLatin1(key)).toSize();
    if (size.width() < 1 || size.height() < 1)
        return std::nullopt;
    return size;
}

}  // namespace

double usableDisplayFactor(double factor) {
    // NaN compares false with 0, so only the finiteness test keeps it from reaching the clamp.
    if (!std::isfinite(factor) || factor <= 0)
        return 1.0;
    return std::clamp(factor, kMinDisplayFactor, kMaxDisplayFactor);
}

QSize preferredViewerSize(const zorvane::ViewerOptions* options) {
    if (options) {
        if (const auto target = usableSize(*options, "size_target_viewer"))
            return *target;
    }
    const double factor = options ? usableDisplayFactor(options->displayFactor) : 1.0;
    QSize size =
        QSize(scaled(kDefaultWidth, factor), scaled(kDefaultHeight, factor))
            .expandedTo(QSize(scaled(kMinimumWidth, factor), scaled(kMinimumHeight, factor)));
    if (options) {
        if (const auto minimum = usableSize(*options, "size_min_viewer"))
            size = size.expandedTo(*minimum);
        // Applied last, so the maximum wins a conflict: at factor 1, 760x560 with minimum 900x700
        // and maximum 800x600 gives 800x600.
        if (const auto maximum = usableSize(*options, "size_max_viewer"))
            return size.boundedTo(*maximum);
    }
    return size;
}
