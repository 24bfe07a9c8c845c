// TIEIOThread, a worker of the input/output component's asynchronous mode.
//
// With TVidurErIO::RunAsync on, a load or save does not do its work in the
// caller's thread: it makes a worker that calls the very same operation
// again, with the same arguments, and returns at once. On the worker the
// operation sees that it runs on one of its component's workers and does
// the work; progress, finish and repaint reach the attached view as posted
// messages, so user code runs on the view's thread.
//
// A worker is listed in its owner's worker list from before it starts until
// its call has ended; the owner joins and frees it afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <thread>

#include "platform/ui/messages.h"
#include "platform/work_budget.h"

class TIEView;
class TVidurErIO;
class TStream;

// The forms of call a worker can repeat. 3 and 7 are not used.
enum TIEIOCallShape : uint8_t {
    csFileName = 0,          // method(file name)
    csStream = 1,            // method(stream)
    csFileNameResult = 2,    // function(file name): integer, result dropped
    csStreamResult = 4,      // function(stream): integer, result dropped
    csFileNameInt = 5,       // method(file name, format id)
    csStreamInt = 6,         // method(stream, format id)
    csInt = 8,               // method(frame index)
    csFileNameSizeFlag = 9,  // method(file name, width, height, flag)
    csURL = 10,              // method(address)
    csResult = 11,           // function(): integer, result dropped
};

class TIEIOThread {
public:
    using TFileNameMethod = void (TVidurErIO::*)(const std::string&);
    using TStreamMethod = void (TVidurErIO::*)(TStream&);
    using TFileNameResultMethod = int32_t (TVidurErIO::*)(const std::string&);
    using TStreamResultMethod = int32_t (TVidurErIO::*)(TStream&);
    using TFileNameIntMethod = void (TVidurErIO::*)(const std::string&, int32_t);
    using TStreamIntMethod = void (TVidurErIO::*)(TStream&, int32_t);
    using TIntMethod = void (TVidurErIO::*)(int32_t);
    using TFileNameSizeFlagMethod = void (TVidurErIO::*)(const std::string&, int32_t, int32_t, bool);
    using TResultMethod = int32_t (TVidurErIO::*)();

    // Each lists the worker with its owner and starts it. Strings are
    // copied; a stream stays the caller's and must live until the worker
    // has finished. shape is csFileName or csURL.
    TIEIOThread(TVidurErIO& owner, TFileNameMethod method, const std::string& fileName,
                TIEIOCallShape shape = csFileName);
    TIEIOThread(TVidurErIO& owner, TStreamMethod method, TStream& stream);
    TIEIOThread(TVidurErIO& owner, TFileNameResultMethod method, const std::string& fileName);
    TIEIOThread(TVidurErIO& owner, TStreamResultMethod method, TStream& stream);
    TIEIOThread(TVidurErIO& owner, TFileNameIntMethod method, const std::string& fileName, int32_t fileType);
    TIEIOThread(TVidurErIO& owner, TStreamIntMethod method, TStream& stream, int32_t fileType);
    TIEIOThread(TVidurErIO& owner, TIntMethod method, int32_t frame);
    TIEIOThread(TVidurErIO& owner, TFileNameSizeFlagMethod method, const std::string& fileName, int32_t width,
                int32_t height, bool flag);
    TIEIOThread(TVidurErIO& owner, TResultMethod method);
    // Waits for the worker's thread to end.
    ~TIEIOThread();
    TIEIOThread(const TIEIOThread&) = delete;
    TIEIOThread& operator=(const TIEIOThread&) = delete;

    TIEIOCallShape Shape() const { return shape_; }

private:
    friend class TVidurErIO;
    TIEIOThread(TVidurErIO& owner, TIEIOCallShape shape);
    void Start();
    void Execute();
    void Call();

    TIEIOCallShape shape_;
    union {
        TFileNameMethod fileName;
        TStreamMethod stream;
        TFileNameResultMethod fileNameResult;
        TStreamResultMethod streamResult;
        TFileNameIntMethod fileNameInt;
        TStreamIntMethod streamInt;
        TIntMethod integer;
        TFileNameSizeFlagMethod fileNameSizeFlag;
        TResultMethod result;
    } method_{};
    std::string fileName_;
    TStream* stream_ = nullptr;
    int32_t fileType_ = 0;
    int32_t frame_ = 0;
    int32_t width_ = 0, height_ = 0;
    bool flag_ = false;
    std::string url_;
    // The budget of the load that queued the call (nullptr: none), which
    // the worker's load spends: the caller keeps it alive until the worker
    // ends.
    TWorkBudget* budget_ = nullptr;
    // Written by the worker as it starts, under the owner's lock.
    std::thread::id threadID_;
    TVidurErIO& owner_;
    // The attached view's window when the call was queued (0: no view with
    // a parent window), where the worker's notifications go.
    HWND notifyWindow_ = 0;
    // The view counted as busy while this worker runs (with notifyWindow_).
    TIEView* busyView_ = nullptr;
    // The last percent posted, so a codec's many equal reports post once.
    int32_t lastPercent_ = -1;
    // IEM_FINISHWORK waits until the view has its bitmap back, so the view's
    // finish event sees the updated view.
    int32_t finishPosts_ = 0;
    std::thread thread_;
};
