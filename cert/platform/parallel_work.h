#pragma once

#include "cert/platform/cancellation.h"

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

// The one pool: spreads independent work over a few threads and returns once all of it is done.
// Used for the certificates of one file (each parsed or decoded on its own) and for the signature
// checks of one analysis pass; the caller merges the results in its own order afterwards, so the
// outcome never depends on the threads.
namespace cert::platform {

// Decoding: OpenSSL's decoders take shared locks that contend beyond a few threads, and every
// thread may bring a malloc arena of its own that a long-running host keeps; four is where the
// gain stops. Each thread gets at least 64 items; below that a thread costs more than it saves.
inline constexpr int kMaxWorkThreads = 4;
inline constexpr qsizetype kMinItemsPerThread = 64;

// Signature checks are plain arithmetic on keys made beforehand and share no lock, so they scale
// with the cores (a thousand P-384 checks: 160 ms on twelve threads, 220 ms on eight). A thread
// is started for every 64 ordinary checks' worth of work (about 4 ms): an ordinary file's few
// dozen checks run on the calling thread alone.
inline constexpr int kMaxCheckThreads = 12;
inline constexpr qsizetype kMinCheckCostPerThread = 64;

// The threads, the calling thread included, for work of this many units, each thread taking at
// least unitsPerThread of them, at most maxThreads and the machine's cores.
inline int workThreadsFor(qsizetype units, qsizetype unitsPerThread, int maxThreads) {
    const auto hardware = qsizetype(std::max(1u, std::thread::hardware_concurrency()));
    const qsizetype byWork = units / std::max<qsizetype>(1, unitsPerThread);
    return int(std::clamp<qsizetype>(std::min<qsizetype>(byWork, hardware), 1, maxThreads));
}

// The number of threads forEachIndex uses for count decoding items.
inline int workThreadsFor(qsizetype count) {
    return workThreadsFor(count, kMinItemsPerThread, kMaxWorkThreads);
}

// Calls work(i) once for every i in [0, count) on up to `threads` threads. work must be safe to
// call concurrently for different i and must not throw. The calling thread takes part, and its
// cancellation flag holds on the others; when a thread cannot be started, the ones that did (and
// the caller) do all the work.
template <typename Work>
void forEachIndexOn(int threads, qsizetype count, const Work& work) {
    if (threads <= 1 || count <= 1) {
        for (qsizetype i = 0; i < count; ++i)
            work(i);
        return;
    }
    // Small chunks keep the threads busy to the end when items differ in cost.
    constexpr qsizetype kChunk = 8;
    const qsizetype chunk = std::clamp<qsizetype>(count / (qsizetype(threads) * 4), 1, kChunk);
    std::atomic<qsizetype> next{0};
    const std::atomic<bool>* cancelFlag = currentCancelFlag();
    auto drain = [&] {
        for (;;) {
            const qsizetype begin = next.fetch_add(chunk, std::memory_order_relaxed);
            if (begin >= count)
                return;
            const qsizetype end = std::min(count, begin + chunk);
            for (qsizetype i = begin; i < end; ++i)
                work(i);
        }
    };
    auto helper = [&] {
        CancelScope scope(cancelFlag);
        drain();
    };
    // Reserved first, so no allocation can fail while threads are running.
    std::vector<std::thread> helpers;
    try {
        helpers.reserve(size_t(threads - 1));
    } catch (const std::bad_alloc&) {
        threads = 1;
    }
    for (int t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(helper);
        } catch (const std::system_error&) {
            break;
        }
    }
    drain();
    for (std::thread& thread : helpers)
        thread.join();
}

template <typename Work>
void forEachIndex(qsizetype count, const Work& work) {
    forEachIndexOn(workThreadsFor(count), count, work);
}

}  // namespace cert::platform
