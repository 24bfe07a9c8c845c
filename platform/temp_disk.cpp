/*
 * Keeps a running total and its high-water mark in two relaxed atomics, without a lock.
 */
#include "platform/temp_disk.h"

#include <atomic>

namespace {

std::atomic<int64_t> held{0};
std::atomic<int64_t> peak{0};

}  // namespace

int64_t TempDiskHeld() { return held.load(std::memory_order_relaxed); }

int64_t TempDiskPeak() { return peak.load(std::memory_order_relaxed); }

void ResetTempDiskPeak() { peak.store(held.load(std::memory_order_relaxed), std::memory_order_relaxed); }

void NoteTempDiskChange(int64_t delta) {
    const int64_t now = held.fetch_add(delta, std::memory_order_relaxed) + delta;
    int64_t seen = peak.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop ends once this total is stored or another
    // thread's peak is at least as high.
    while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
}
