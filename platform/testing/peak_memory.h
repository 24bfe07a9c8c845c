// The most memory a piece of work held at once beyond what was held when it
// began. Under AddressSanitizer it is the live heap, counted by hooks on its
// allocator (freed blocks wait in its quarantine, so the resident size says
// little there); elsewhere the peak resident size, reset through
// /proc/self/clear_refs, above the resident size at the start, and at least
// the heap mallinfo2() counts at the end. An upper bound of what the work
// allocated, the libraries' buffers included.
#pragma once

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TW_HEAP_HOOKS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(TW_HEAP_HOOKS)
#define TW_HEAP_HOOKS 1
#endif
#ifdef TW_HEAP_HOOKS
#include "platform/testing/sanitizer_allocator.h"
#endif

namespace peak_memory_detail {
#ifdef TW_HEAP_HOOKS
inline std::atomic<int64_t> liveHeap{0}, peakHeap{0};
inline void CountMalloc(const volatile void*, size_t size) {
    const int64_t now = liveHeap.fetch_add(static_cast<int64_t>(size)) + static_cast<int64_t>(size);
    for (int64_t peak = peakHeap.load(); now > peak && !peakHeap.compare_exchange_weak(peak, now);) {
    }
}
inline void CountFree(const volatile void* block) {
    liveHeap.fetch_sub(static_cast<int64_t>(__sanitizer_get_allocated_size(const_cast<const void*>(block))));
}
#endif

inline int64_t ProcStatus(const char* key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key, 0) == 0) return std::atoll(line.c_str() + std::strlen(key)) * 1024;
    return 0;
}

inline int64_t MallocHeap() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<int64_t>(info.uordblks + info.hblkhd);
}
}  // namespace peak_memory_detail

class TPeakMemory {
public:
    TPeakMemory() {
        using namespace peak_memory_detail;
#ifdef TW_HEAP_HOOKS
        static const bool hooked = __sanitizer_install_malloc_and_free_hooks(CountMalloc, CountFree) != 0;
        hooked_ = hooked;
        start_ = liveHeap.load();
        peakHeap.store(start_);
#endif
        std::ofstream("/proc/self/clear_refs") << "5";
        resident_ = ProcStatus("VmRSS:");
        heap_ = MallocHeap();
    }
    int64_t Bytes() const {
        using namespace peak_memory_detail;
#ifdef TW_HEAP_HOOKS
        if (hooked_) return peakHeap.load() - start_;
#endif
        return std::max(ProcStatus("VmHWM:") - resident_, MallocHeap() - heap_);
    }

private:
    bool hooked_ = false;
    int64_t start_ = 0, resident_ = 0, heap_ = 0;
};
