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

#include <filesystem>

// FFmpeg's SRT library, loaded with the acquisition plug-in, keeps an
// object of its start in the data of the thread that loaded it: a worker
// that loads the plug-in and ends leaves it behind.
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

}  // namespace
