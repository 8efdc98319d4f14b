#pragma once

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

// Spreads independent work over a few threads and returns once all of it is done. Used for
// the certificates of one file: each item is parsed or decoded on its own, and the caller merges
// the results in file order afterwards, so the outcome never depends on the threads.
namespace cert::platform {

// OpenSSL's decoders take shared locks that contend beyond a few threads, and every thread may
// bring a malloc arena of its own that a long-running host keeps; four is where the gain stops.
inline constexpr int kMaxWorkThreads = 4;

// Each thread gets at least this many items; below it a thread costs more than it saves, so
// small files run on the calling thread alone.
inline constexpr qsizetype kMinItemsPerThread = 64;

// The number of threads forEachIndex uses for count items, the calling thread included.
inline int workThreadsFor(qsizetype count) {
    const auto hardware = qsizetype(std::max(1u, std::thread::hardware_concurrency()));
    const qsizetype byWork = count / kMinItemsPerThread;
    return int(std::clamp<qsizetype>(std::min<qsizetype>(byWork, hardware), 1, kMaxWorkThreads));
}

// Calls work(i) once for every i in [0, count). work must be safe to call concurrently for
// different i and must not throw. The calling thread takes part; when a thread cannot be
// started, the ones that did (and the caller) do all the work.
template <typename Work>
void forEachIndex(qsizetype count, const Work& work) {
    const int threads = workThreadsFor(count);
    if (threads <= 1) {
        for (qsizetype i = 0; i < count; ++i)
            work(i);
        return;
    }
    // Small chunks keep the threads busy to the end when items differ in cost.
    constexpr qsizetype kChunk = 8;
    std::atomic<qsizetype> next{0};
    auto drain = [&] {
        for (;;) {
            const qsizetype begin = next.fetch_add(kChunk, std::memory_order_relaxed);
            if (begin >= count)
                return;
            const qsizetype end = std::min(count, begin + kChunk);
            for (qsizetype i = begin; i < end; ++i)
                work(i);
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(size_t(threads - 1));
    for (int t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(drain);
        } catch (const std::system_error&) {
            break;
        }
    }
    drain();
    for (std::thread& helper : helpers)
        helper.join();
}

}  // namespace cert::platform
