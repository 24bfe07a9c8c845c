// The shipped templates read on a thread of their own while the program
// starts. The main window lists the preloaders and the background, picture
// and text templates, each read whole for its declaration (and judged for
// damage) before the window is whole; nothing of that needs the main
// thread, which meanwhile makes the pages behind the first one.
//
// Each list is taken once, as the scan made it (also what it raised); a
// list asked for again is read afresh, as without this.
//
// The scan reads only the templates changed since the last start: what it
// found of the others is remembered in the user's cache (TTemplateMemo).

#ifndef APP_PROGRAM_TEMPLATES_AHEAD_H
#define APP_PROGRAM_TEMPLATES_AHEAD_H

#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/project.h"

class TTemplatesAhead {
public:
    // Starts reading (on this thread when no thread can be had).
    TTemplatesAhead();
    // Waits for the thread.
    ~TTemplatesAhead();
    TTemplatesAhead(const TTemplatesAhead&) = delete;
    TTemplatesAhead& operator=(const TTemplatesAhead&) = delete;

    // As LoadPreloaderList.
    void TakePreloaders(std::vector<TPreloaderItem>& list);
    // As ScanEffectFolder for kind (ekBackground, ekImage, ekText).
    int TakeEffects(int kind, TEffectTree& tree);

    // The memo the scan reads and writes.
    static std::string TemplateMemoFile();

private:
    struct TEffects {
        TEffectTree Tree;
        int Count = 0;
        std::exception_ptr Error;
        bool Taken = false;
    };
    void Run();
    void AwaitScan();
    std::vector<TPreloaderItem> preloaders_;
    std::exception_ptr preloadersError_;
    bool preloadersTaken_ = false;
    TEffects effects_[3];
    std::mutex lock_;
    std::condition_variable changed_;
    bool done_ = false;
    std::thread thread_;
};

// The start's reading, which the main window's creation (FormCreate) takes
// its lists from; none (it reads them itself) unless a start made one.
TTemplatesAhead* StartTemplatesAhead();
void SetStartTemplatesAhead(TTemplatesAhead* ahead);

#endif
