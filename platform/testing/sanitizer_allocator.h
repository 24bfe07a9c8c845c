// The address sanitizer's allocator hooks, for tests that count what the
// heap holds. Clang ships their header; GCC's runtime has the same calls
// without one, so they are declared here for it.
#pragma once

#include <cstddef>

#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#else
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*));
size_t __sanitizer_get_allocated_size(const volatile void* p);
int __sanitizer_get_ownership(const volatile void* p);
}
#endif
