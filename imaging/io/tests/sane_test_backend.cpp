// Linked into every test program that scans with SANE's "test" backend.
//
// The backend's reader thread is cancelled asynchronously when a pass ends
// (at the end of the data as well as on a cancel); cancelled between its
// last write and its free, it leaves its buffer behind. That is the
// backend's, not ours, and a busy machine shows it now and then. The backend
// stays loaded after SANE lets go of it, so that the leak report can name it
// and the suppression below can match it; every other allocation stays
// checked.
#include <dlfcn.h>
#include <sane/sane.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

// FFmpeg's SRT library, loaded with the acquisition plug-in, keeps an
// object of its start in the data of the thread that loaded it: a worker
// that loads the plug-in and ends leaves it behind.
extern "C" void __lsan_do_leak_check();
extern "C" const char* __lsan_default_suppressions() { return "leak:libsane-test.so\nleak:libsrt-gnutls.so\n"; }

namespace {

// The backend lies in the folder "sane" beside SANE's library.
const void* KeepTestBackend() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&sane_init), &info) || !info.dli_fname) return nullptr;
    const auto path = std::filesystem::path(info.dli_fname).parent_path() / "sane" / "libsane-test.so.1";
    return dlopen(path.c_str(), RTLD_NOW | RTLD_NODELETE);
}

[[maybe_unused]] const void* const keepTestBackend = KeepTestBackend();

#if defined(__SANITIZE_ADDRESS__)
#define TW_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TW_LEAK_CHECK 1
#endif
#endif

// The same asynchronous cancel may stop the reader inside a translation of
// the C library's, which holds the library's locale lock for reading: the
// lock stays held. A library that frees a locale of its own at the end
// (p11-kit, which comes with FFmpeg's TLS) then waits for it for ever, after
// every test has passed. So these programs end once the handlers registered
// after this one have run: the leak check first (it ends the program itself
// when it finds one), then the output, then the status, without the
// libraries' own ends.
void EndWithoutTheLibrariesEnds(int status, void*) {
#ifdef TW_LEAK_CHECK
    __lsan_do_leak_check();
#endif
    std::fflush(nullptr);
    _exit(status);
}

[[maybe_unused]] const int endWithoutTheLibrariesEnds = on_exit(EndWithoutTheLibrariesEnds, nullptr);

}  // namespace
