#pragma once

// How long a test waits for something it expects to happen. A wait that is met returns at once,
// so the limit only has to be far beyond what a machine busy with other work could need.
namespace testsupport {

inline constexpr int kEventTimeoutMs = 120000;

}  // namespace testsupport
