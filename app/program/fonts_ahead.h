// The fonts made ready on a second core while the program starts.
//
// The first screen waits for fonts three times over: fontconfig's
// configuration, the toolkit's database of faces with the face its buttons
// write in, and the faces the program's own controls write in. None of
// them needs the main thread, and each takes about as long as a step of
// the window's making, so a thread on another core of the process does
// them meanwhile: the configuration while the toolkit starts, then (once
// the toolkit is there) the toolkit's fonts, which the window asks for
// after its own faces, then the faces the window has not opened itself by
// then. The main thread only waits for the configuration, and for a face
// it asks for while the thread is opening it.
//
// With one core the configuration is loaded at once on the main thread and
// the rest is left to the first text, as without this.
//
// The thread stays on its core: left to the scheduler, a thread made at a
// process's start runs on its maker's core, and shares it to the end.

#ifndef APP_PROGRAM_FONTS_AHEAD_H
#define APP_PROGRAM_FONTS_AHEAD_H

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/canvas.h"

class TUIBackend;

class TFontsAhead {
public:
    // Starts loading the configuration; the faces given are opened after
    // the toolkit's fonts (a failure is left to the first text that uses
    // them to raise).
    explicit TFontsAhead(std::vector<TCanvasFont> faces);
    // Waits for the thread (it stops before the toolkit's fonts when the
    // toolkit never came).
    ~TFontsAhead();
    TFontsAhead(const TFontsAhead&) = delete;
    TFontsAhead& operator=(const TFontsAhead&) = delete;

    // The toolkit has started: the thread makes its fonts ready after the
    // configuration. The toolkit must stay until Finish.
    void ToolkitStarted(TUIBackend& toolkit);
    // Returns once the configuration is loaded: before it, nothing may
    // read a font (the toolkit would load a configuration of its own).
    void AwaitConfiguration();
    // Waits for the thread; call it before the toolkit goes.
    void Finish();

    // Whether the work runs on a thread of its own (more than one core).
    bool Threaded() const { return threaded_; }

private:
    void Configure();
    void Run();

    std::vector<TCanvasFont> faces_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::atomic<bool> configured_{false};
    TUIBackend* toolkit_ = nullptr;
    bool stopping_ = false;
    bool threaded_ = false;
    std::thread thread_;
};

#endif  // APP_PROGRAM_FONTS_AHEAD_H
