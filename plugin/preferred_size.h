#pragma once

#include <QSize>

namespace zorvane {
struct ViewerOptions;
}

// Display factors the viewer works with. A factor no screen has (not finite, not above 0)
// counts as 1; the rest is held within these bounds, so no size overflows or collapses.
inline constexpr double kMinDisplayFactor = 0.0625;
inline constexpr double kMaxDisplayFactor = 8.0;
double usableDisplayFactor(double factor);

// The size the viewer asks its host for: the host's target size when it gives a usable one,
// otherwise a scaled default within the host's minimum and maximum. Without options the
// factor is 1.0 and no property applies.
QSize preferredViewerSize(const zorvane::ViewerOptions* options);
