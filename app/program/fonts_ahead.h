// The fonts made ready on a second core while the program starts.
//
// The first screen waits for fonts three times over: fontconfig's
// configuration, the toolkit's database of faces with the face its buttons
// write in, and the faces the program's own controls write in. None of
// them needs the main thread, and each takes about as long as a step of
// the window's making, so a thread on another core of the process does
// them meanwhile: the configuration while the toolkit starts, then (once
// the toolkit is there) the toolkit's fonts, which the window asks for
// once its own surfaces are painted (its buttons are fitted then), then the
// faces the window has not opened itself by then, and last the look-ups of
// this start are kept for the next one where fontconfig made any of them.
// The window is made meanwhile, its faces found by the look-ups the last
// start kept while nothing they came from has changed (see
// ExpectFontConfiguration), which the main thread takes while the other
// reads the configuration; only another look-up waits for the
// configuration, and the main thread waits for it before the toolkit's
// fonts, and for a face it asks for while the thread is opening it.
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
#include <string>
#include <thread>
#include <vector>

#include "platform/canvas.h"

class TUIBackend;

class TFontsAhead {
public:
    // Starts loading the configuration; the faces given are opened after
    // the toolkit's fonts (a failure is left to the first text that uses
    // them to raise). The look-ups are kept from one start to the next in
    // keptMatches ("" for nowhere).
    explicit TFontsAhead(std::vector<TCanvasFont> faces, std::string keptMatches = {});
    // Waits for the thread (it stops before the toolkit's fonts when the
    // toolkit never came).
    ~TFontsAhead();
    TFontsAhead(const TFontsAhead&) = delete;
    TFontsAhead& operator=(const TFontsAhead&) = delete;

    // The toolkit has started: the thread makes its fonts ready after the
    // configuration. The toolkit must stay until Finish.
    void ToolkitStarted(TUIBackend& toolkit);
    // Returns once the configuration is loaded: before it, the toolkit may
    // not read a font (it would load a configuration of its own). The
    // program's own look-ups wait for it by themselves.
    void AwaitConfiguration();
    // Waits for the thread; call it before the toolkit goes.
    void Finish();

    // Whether the work runs on a thread of its own (more than one core).
    bool Threaded() const { return threaded_; }

private:
    void Configure();
    void Run();

    std::vector<TCanvasFont> faces_;
    std::string keptMatches_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::atomic<bool> configured_{false};
    TUIBackend* toolkit_ = nullptr;
    bool stopping_ = false;
    bool threaded_ = false;
    std::thread thread_;
};

#endif  // APP_PROGRAM_FONTS_AHEAD_H
