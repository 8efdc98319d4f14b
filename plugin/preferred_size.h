#pragma once

#include <QSize>

namespace zorvane {
struct ViewerOptions;
}

// The size the viewer asks its host for: the host's target size when it gives a usable one,
// otherwise a scaled default within the host's minimum and maximum. Without options the
// factor is 1.0 and no property applies.
QSize preferredViewerSize(const zorvane::ViewerOptions* options);
