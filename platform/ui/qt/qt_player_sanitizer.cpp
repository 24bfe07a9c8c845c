// What the web engine under the live player leaves to the sanitizers of a
// checked build: Chromium frees some objects with a sized delete of another
// size than it allocated them with, and keeps device-monitor, font and
// engine state to the end of the process; Mesa's software GL driver, which
// it draws through on an X server, keeps a little too. That is the engine's,
// not ours; the program's own allocations stay checked. So does FFmpeg's SRT
// library (loaded with the video and acquisition plug-ins), which keeps an
// object of its start in the data of the thread that loaded it.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6WebEngineCore.so\n"
           "leak:libudev.so\n"
           "leak:libfontconfig.so\n"
           "leak:swrast_dri.so\n"
           "leak:libsrt-gnutls.so\n";
}
