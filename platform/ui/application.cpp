/*
 * Runs the toolkit's message loop and what hangs on it: the choice of backend, posted messages,
 * timers, hints, cursors and message boxes. Posted messages and queued calls wait in one queue;
 * ProcessMessages takes them as a batch, then fires due timers, paints, and sets the backend's
 * clock for the next timer. Mouse input finds its control first, which drives the enter and leave
 * notices and starts the hint timer. The queue and the window table are guarded by lock_, which
 * must be free while handlers run, since they post and look up windows themselves.
 */
#include "platform/ui/application.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <unordered_set>
#include <vector>

#include <cstdio>

#include "platform/codepage.h"
#include "platform/errors.h"
#include "platform/ui/forms.h"
#include "platform/ui/headless.h"
#include "platform/ui/modals.h"
#include "platform/ui/toolkit_texts.h"

namespace {

// The windows that have shown (a window's handle is never given again):
// under a plugin that paints only what shows, the others wait. Never
// destroyed: windows go as late as the process does.
std::unordered_set<HWND>& ShownWindows() {
    // Has no lock of its own: UnregisterWindow and PaintWindows touch it while they hold the
    // application's lock_.
    static auto* shown = new std::unordered_set<HWND>;
    return *shown;
}

}  // namespace

namespace {
// Name is matched against TW_UI_PLATFORM. CanRun is asked only when that variable is unset or
// empty, so a backend asked for by name is made without the question.
struct TBackendEntry {
    std::string Name;
    TUIBackendMaker Maker;
    std::function<bool()> CanRun;
};
std::vector<TBackendEntry>& Backends() {
    static std::vector<TBackendEntry> list;
    return list;
}

// With no name given, the first registered entry that can run wins. A name that matches no entry
// throws, except "headless", which falls through to the built-in backend on the last line.
std::unique_ptr<TUIBackend> MakeBackend() {
    const char* wanted = std::getenv("TW_UI_PLATFORM");
    if (wanted && *wanted) {
        for (const auto& entry : Backends())
            if (entry.Name == wanted) return entry.Maker();
        if (std::string(wanted) != "headless")
            throw Exception(std::string("The user-interface platform \"") + wanted + "\" is not available.");
    } else {
        for (const auto& entry : Backends())
            if (entry.CanRun && entry.CanRun()) return entry.Maker();
    }
    return std::make_unique<THeadlessBackend>();
}
}  // namespace

// Must come before the application is made, since its constructor is where the list is read. Names
// are not checked for duplicates: the earlier entry is found first.
void RegisterUIBackend(const std::string& name, TUIBackendMaker maker, std::function<bool()> canRun) {
    Backends().push_back({name, std::move(maker), std::move(canRun)});
}

namespace {
std::map<TCursor, TCursorPicture>& ScreenCursors() {
    static std::map<TCursor, TCursorPicture> cursors;
    return cursors;
}

// Cursors that are drawn only when one of Ids is first looked up; Load is expected to add them
// with AddScreenCursor.
struct TCursorSource {
    std::vector<TCursor> Ids;
    std::function<void()> Load;
};
std::vector<TCursorSource>& CursorSources() {
    static std::vector<TCursorSource> sources;
    return sources;
}
}  // namespace

// A second picture for the same id replaces the first in place, so a pointer that FindScreenCursor
// gave out earlier then shows the new one.
void AddScreenCursor(TCursor id, TCursorPicture picture) { ScreenCursors()[id] = std::move(picture); }

void AddScreenCursorSource(std::vector<TCursor> ids, std::function<void()> load) {
    CursorSources().push_back({std::move(ids), std::move(load)});
}

// The pointer stays valid as the table grows, because map elements do not move and none are
// erased. An id that neither the table nor a source provides gives nullptr.
const TCursorPicture* FindScreenCursor(TCursor id) {
    auto found = ScreenCursors().find(id);
    if (found == ScreenCursors().end()) {
        // The source that gives the id draws its cursors now, once (it may
        // look for its own ids meanwhile).
        auto& sources = CursorSources();
        const auto source = std::find_if(sources.begin(), sources.end(), [id](const TCursorSource& s) {
            return std::find(s.Ids.begin(), s.Ids.end(), id) != s.Ids.end();
        });
        if (source != sources.end()) {
            // The source leaves the list before it runs. If load looks up one of its own ids that
            // is not added yet, it gets nullptr instead of starting itself again, and it may add
            // further sources without disturbing an iterator in use here.
            const std::function<void()> load = std::move(source->Load);
            sources.erase(source);
            load();
            found = ScreenCursors().find(id);
        }
    }
    return found == ScreenCursors().end() ? nullptr : &found->second;
}

namespace {
TApplication* running = nullptr;
// Held while a queued call is handed to the running application, and while
// an application stops running, so that another thread never queues into
// one being destroyed.
std::mutex runningLock;
// Keeps the exit handler registered once, however often Application() has to make an application.
bool madeOnFirstUse = false;
int programArgc = 1;
char programName[] = "tamblewick";
char* defaultArgv[] = {programName, nullptr};
char** programArgv = defaultArgv;

void DestroyFirstUseApplication() { delete running; }
}  // namespace

int& ProgramArgc() { return programArgc; }
char** ProgramArgv() { return programArgv; }

// The thread whose call makes the application becomes the window thread, since the constructor
// records it.
TApplication& Application() {
    if (!running) {
        new TApplication();  // registers itself as the running one
        if (!madeOnFirstUse) std::atexit(DestroyFirstUseApplication);
        madeOnFirstUse = true;
    }
    return *running;
}

// Refuses also when an earlier call of Application() has already made one. The arguments are
// stored before the application is made, because its constructor starts the backend, which may
// read them.
TApplicationScope::TApplicationScope(int& argc, char** argv) {
    if (running) throw Exception("The toolkit has been started already.");
    programArgc = argc;
    programArgv = argv;
    new TApplication();
}

// The arguments go back to the defaults only after the backend has gone with the application.
TApplicationScope::~TApplicationScope() {
    delete running;
    programArgc = 1;
    programArgv = defaultArgv;
}

// Null when another backend was chosen; makes the application when there is none yet.
THeadlessBackend* HeadlessBackend() { return dynamic_cast<THeadlessBackend*>(&Application().Backend()); }

TApplication::TApplication() : thread_(std::this_thread::get_id()) {
    // Set before the backend is made, so that a maker calling Application() gets this object and
    // not a second one. When the maker throws, the destructor will not run, so the pointer is
    // taken back here.
    running = this;
    try {
        backend_ = MakeBackend();
    } catch (...) {
        running = nullptr;
        throw;
    }
    HintWindowClass = [](TComponent* owner) { return new THintWindow(owner); };
}

TApplication::~TApplication() {
    // The hint window and its timer still need the application: they go
    // while it is still the running one.
    hintWindow_ = nullptr;
    hintTimer_ = nullptr;
    // Frees the timer through its owner. The timer's destructor calls Application(), which would
    // make a new application if running were null by now.
    hintOwner_.reset();
    {
        // Waits for a QueueCall that is already waking the backend; later ones find null and
        // return false, so none reaches the backend destroyed below.
        std::lock_guard guard(runningLock);
        running = nullptr;
    }
    backend_.reset();
}

void TApplication::Run() {
    if (MainForm) MainForm->Show();
    backend_->RunUntil([this] { return terminated_; });
}

void TApplication::Terminate() {
    // Only sets the flag that Run's loop tests; the wake lets a loop waiting for events come round
    // to the test.
    terminated_ = true;
    backend_->Wake();
}

void TApplication::SetHint(const std::string& hint) {
    hint_ = hint;
    if (OnHint) OnHint(nullptr);
}

namespace {
std::u16string MessageText(const std::string& text) { return IsValidUtf8(text) ? Utf8ToWide(text) : AnsiToWide(text); }

// The file streams' messages name the file and give the system's reason,
// already in the program's language; their lead is worded here, where the
// user reads it, since callers tell the messages apart by their English.
std::string WordedFileMessage(const std::string& message) {
    static const char* const leads[] = {"Cannot create file \"", "Cannot open file \"", "Cannot replace file \"",
                                        "Cannot write file \""};
    if (!IsValidUtf8(message)) return message;
    for (const char* lead : leads) {
        const std::string start(lead);
        if (message.compare(0, start.size(), start) != 0) continue;
        // The name may hold quotes; the reason after it holds none.
        const size_t close = message.rfind("\".");
        // The last quote and period must come after the lead. In a message that is just the lead
        // and a period, the opening quote itself would match, so the text is left as it is.
        if (close == std::string::npos || close < start.size() ||
            message.find('"', close + 1) != std::string::npos)
            return message;
        const std::u16string pattern = Utf8ToWide(start + "%s\".");
        const std::u16string worded = ToolkitText(pattern);
        const size_t slot = worded.find(u"%s");
        if (slot == std::u16string::npos) return message;
        // For the message Cannot open file "a.txt". Access denied, the lead is 18 characters and
        // the closing quote is at 23, so the name is the 5 characters a.txt. The translated lead
        // takes the name at its %s, and the text from 25 on follows unchanged.
        const std::string name = message.substr(start.size(), close - start.size());
        return WideToUtf8(worded.substr(0, slot)) + name + WideToUtf8(worded.substr(slot + 2)) + message.substr(close + 2);
    }
    return message;
}
}  // namespace

std::u16string TApplication::TitleText() const {
    // If the program later changes Title alone, WideTitle no longer converts to it and Title is
    // shown instead.
    return !WideTitle.empty() && WideToAnsi(WideTitle) == Title ? WideTitle : AnsiToWide(Title);
}

namespace {
// Only ever grows. A box that opened and closed again within a press therefore still counts: with
// 3 at the press and 4 now, ModalOpenedDuringPress is true until the next PressBegins.
uint64_t gModalsOpened = 0;
// The count as the last press came; none before the first.
std::optional<uint64_t> gModalsAtPress;
}  // namespace

uint64_t ModalsOpened() { return gModalsOpened; }
void ModalOpening() { ++gModalsOpened; }
void PressBegins() { gModalsAtPress = gModalsOpened; }
bool ModalOpenedDuringPress() { return gModalsAtPress && *gModalsAtPress != gModalsOpened; }

int TApplication::MessageBox(const std::string& text, const std::string& caption, uint32_t flags) {
    CancelHint();
    // Counted before the box shows, because the call below returns only when the user has
    // answered.
    ModalOpening();
    return backend_->MessageBox(MessageText(text), caption.empty() ? TitleText() : MessageText(caption), flags);
}

void TApplication::ShowException(const std::exception& error) {
    std::string message = WordedFileMessage(error.what());
    if (!message.empty() && message.back() != '.') message += '.';
    // Messages are UTF-8 like every text of the program's own.
    CancelHint();
    ModalOpening();
    backend_->MessageBox(Utf8ToWide(message), TitleText(), MB_OK | MB_ICONERROR);
}

void TApplication::HandleException() {
    try {
        // Rethrows the exception being handled to learn its type. Outside a catch block there is
        // none, and this would end the program.
        throw;
    } catch (const std::exception& error) {
        ShowException(error);
    } catch (...) {
        ShowException(std::runtime_error("An unexpected error occurred"));
    }
}

void TApplication::TimersChanged() {
    int64_t wait = -1;
    const uint64_t now = backend_->Now();
    for (TTimer* timer : timers_)
        if (timer->Enabled() && timer->OnTimer) {
            // An overdue timer gives 0; the test comes first because the unsigned difference would
            // wrap. At 1000, timers due at 1200 and 900 give 200 and 0, so the clock is set for 0.
            // With no enabled timer that has a handler, wait stays -1.
            const int64_t left = timer->due_ > now ? static_cast<int64_t>(timer->due_ - now) : 0;
            wait = wait < 0 ? left : std::min(wait, left);
        }
    backend_->ScheduleTimer(wait);
}

// ---------------------------------------------------------------- hints

void TApplication::MouseEntered(TControl* control) {
    CancelHint();
    // The long hint of the control under the mouse goes to the status line.
    std::string hint;
    // The control's own hint comes first, then that of the nearest parent that has one.
    for (TControl* c = control; c; c = c->Parent())
        if (!c->Hint.empty()) {
            hint = c->Hint;
            break;
        }
    const size_t bar = hint.find('|');
    // "Save|Saves the file" sends "Saves the file" to the status line, while ActivateHint shows
    // "Save". A hint without a bar serves for both.
    hint_ = bar == std::string::npos ? hint : hint.substr(bar + 1);
    if (OnMouseControlHint) OnMouseControlHint();
    SetHint(hint_);
    if (!ShowHint || !control || !control->ShowHint || hint.empty()) return;
    if (!hintOwner_) hintOwner_ = std::make_unique<TComponent>(nullptr);
    if (!hintTimer_) {
        hintTimer_ = new TTimer(hintOwner_.get());
        // Shows the hint after the pause, hides it after the hide pause.
        hintTimer_->OnTimer = [this](TComponent*) {
            if (hintWindow_) CancelHint();
            else ActivateHint();
        };
    }
    hintControl_ = control;
    // Switching off and on restarts the count, so the pause runs from this entry; SetInterval
    // alone does nothing when the interval is unchanged.
    hintTimer_->SetEnabled(false);
    hintTimer_->SetInterval(std::max<uint32_t>(HintPause, 1));
    hintTimer_->SetEnabled(true);
    TimersChanged();
}

void TApplication::ActivateHint() {
    // The timer would otherwise repeat. It is switched on again below only if a hint window shows,
    // this time to hide it.
    hintTimer_->SetEnabled(false);
    TControl* control = hintControl_;
    if (!control || control != mouseControl_) return;
    std::string hint;
    for (TControl* c = control; c; c = c->Parent())
        if (!c->Hint.empty()) {
            hint = c->Hint;
            break;
        }
    THintInfo info;
    info.HintControl = control;
    info.HintWindowClass = HintWindowClass;
    info.HintWindowClassName = HintWindowClassName;
    // Below the mouse pointer, as far as the pointer is tall.
    info.HintPos = {cursorPos_.X, cursorPos_.Y + 20};
    info.HintMaxWidth = backend_->ScreenRect().Right - backend_->ScreenRect().Left;
    info.HintStr = hint.substr(0, hint.find('|'));
    // The control may have changed anything in info by now. A hint such as "|Long text" has an
    // empty short part and so shows no window.
    if (control->Perform(CM_HINTSHOW, 0, reinterpret_cast<intptr_t>(&info)) != 0 || info.HintStr.empty()) return;
    if (hintWindow_) {
        hintWindow_->Free();
        hintWindow_ = nullptr;
    }
    hintWindow_ = info.HintWindowClass(hintOwner_.get());
    TRect rect = hintWindow_->CalcHintRect(info.HintMaxWidth, info.HintStr, info.HintData);
    const TRect screen = backend_->WorkArea();
    int32_t x = info.HintPos.X, y = info.HintPos.Y;
    const int32_t w = rect.Right - rect.Left, h = rect.Bottom - rect.Top;
    // Keeps the window inside the work area. With an area from 0 to 1920 and a width of 200, an x
    // of 1850 becomes 1720. The outer max comes last, so a hint wider than the area keeps its left
    // edge in view.
    x = std::max(screen.Left, std::min(x, screen.Right - w));
    y = std::max(screen.Top, std::min(y, screen.Bottom - h));
    hintWindow_->ActivateHintData({x, y, x + w, y + h}, info.HintStr, info.HintData);
    // The hint goes after a while on its own.
    hintTimer_->SetInterval(std::max<uint32_t>(HintHidePause, 1));
    hintTimer_->SetEnabled(true);
    TimersChanged();
}

// May be called at any time, with a hint pending, showing or neither. The timer object is kept for
// the next hint.
void TApplication::CancelHint() {
    if (hintTimer_) hintTimer_->SetEnabled(false);
    hintControl_ = nullptr;
    if (hintWindow_) {
        hintWindow_->Free();
        hintWindow_ = nullptr;
    }
}

HWND TApplication::RegisterWindow(TWinControl& control) {
    std::lock_guard guard(lock_);
    // Handles count up from 1, so 0 never names a window; queued calls carry 0.
    HWND handle = nextHandle_++;
    windows_[handle] = &control;
    return handle;
}

// Messages still queued for the window are not removed here; ProcessMessages drops them when it
// finds no control for the handle.
void TApplication::UnregisterWindow(HWND window) {
    std::lock_guard guard(lock_);
    windows_.erase(window);
    ShownWindows().erase(window);
}

// The lock covers just the lookup and does not keep the control alive afterwards.
TWinControl* TApplication::FindControl(HWND window) {
    std::lock_guard guard(lock_);
    auto at = windows_.find(window);
    return at == windows_.end() ? nullptr : at->second;
}

// Drops the plain pointers kept to the control. Without this, the next mouse move would send
// CM_MOUSELEAVE to a control that has gone.
void TApplication::ForgetControl(TControl& control) {
    if (mouseControl_ == &control) mouseControl_ = nullptr;
    if (hintControl_ == &control) CancelHint();
    if (hintWindow_ == &control) hintWindow_ = nullptr;
    if (MainForm == &control) MainForm = nullptr;
}

bool TApplication::PostMessage(HWND window, uint32_t msg, intptr_t wParam, intptr_t lParam) {
    {
        std::lock_guard guard(lock_);
        if (!windows_.count(window)) return false;
        queue_.push_back({window, {msg, wParam, lParam, 0}, {}});
    }
    backend_->Wake();
    return true;
}

bool TApplication::QueueCall(std::function<void()> call) {
    // Held until the backend has been woken, so the application cannot go in between. The order is
    // runningLock, then lock_; code holding lock_ must not ask for runningLock, or two threads
    // could block each other.
    std::lock_guard runningGuard(runningLock);
    if (!running) return false;
    {
        std::lock_guard guard(running->lock_);
        running->queue_.push_back({0, {}, std::move(call)});
    }
    running->backend_->Wake();
    return true;
}

// An exception from the handler reaches the caller here, unlike one from a posted message. A
// window that has gone gives 0.
intptr_t TApplication::SendMessage(HWND window, uint32_t msg, intptr_t wParam, intptr_t lParam) {
    TWinControl* control = FindControl(window);
    return control ? control->Perform(msg, wParam, lParam) : 0;
}

void TApplication::ProcessMessages() {
    backend_->PumpEvents();
    // Only what is queued now: a handler that posts again waits for the next pass.
    std::deque<TPosted> batch;
    {
        std::lock_guard guard(lock_);
        // The swap empties the queue at once, so the lock is free while handlers run. A handler
        // that runs a nested loop holds back the rest of this batch until it returns, and messages
        // posted meanwhile can be delivered first.
        batch.swap(queue_);
    }
    for (auto& posted : batch) {
        // The window may have gone since the message was posted.
        try {
            if (posted.Call) posted.Call();
            else if (TWinControl* control = FindControl(posted.Window)) control->WndProc(posted.Message);
        } catch (...) {
            // Caught for each message, so that one failing handler does not lose those behind it.
            HandleException();
        }
    }
    // Painting comes after messages and timers, so what their handlers changed shows in the same
    // pass. The clock is set last, when the due times have moved on.
    FireTimers();
    PaintWindows();
    TimersChanged();
}

void TApplication::HandleMessage() {
    int64_t wait = std::numeric_limits<int32_t>::max();
    {
        std::lock_guard guard(lock_);
        if (!queue_.empty()) wait = 0;
    }
    const uint64_t now = backend_->Now();
    for (TTimer* timer : timers_)
        if (timer->Enabled() && timer->OnTimer) wait = std::min<int64_t>(wait, timer->due_ > now ? timer->due_ - now : 0);
    // Skipped when a message is queued or a timer is due, so that neither waits for outside
    // events.
    if (wait > 0) backend_->WaitForEvents(wait);
    ProcessMessages();
}

void TApplication::FireTimers() {
    const uint64_t now = backend_->Now();
    // A handler may stop or free timers: walk a copy, checking each is still there.
    std::vector<TTimer*> due;
    for (TTimer* timer : timers_)
        if (timer->Enabled() && timer->OnTimer && timer->due_ <= now) due.push_back(timer);
    for (TTimer* timer : due) {
        if (std::find(timers_.begin(), timers_.end(), timer) == timers_.end()) continue;
        // Counted from now and not from the old due time, so a late timer does not fire in a
        // burst: with an interval of 100, due at 1000 and reached at 1350, it is next due at 1450.
        // Set before the handler runs, so that a nested loop does not find it still due and a new
        // interval set by the handler holds.
        timer->due_ = now + std::max<uint32_t>(timer->Interval(), 1);
        try {
            timer->OnTimer(timer);
        } catch (...) {
            HandleException();
        }
    }
}

void TApplication::PaintWindows() {
    std::vector<HWND> handles;
    const bool hiddenToo = backend_->PaintsHiddenWindows();
    {
        std::lock_guard guard(lock_);
        // A window not yet shown (a form made for later, a page behind
        // another) waits for its first showing; one shown once paints as due.
        for (const auto& [handle, control] : windows_) {
            if (!control->NeedsPaint()) continue;
            // Once in the set, a window is painted as due even while hidden again; only the first
            // paint waits for Showing.
            if (!hiddenToo && !ShownWindows().count(handle)) {
                if (!control->Showing()) continue;
                ShownWindows().insert(handle);
            }
            handles.push_back(handle);
        }
    }
    // The table has no order of its own; by handle, windows paint in the order they were
    // registered. Painting runs without the lock, and each handle is looked up again because an
    // earlier paint may have removed its window.
    std::sort(handles.begin(), handles.end());
    for (HWND handle : handles)
        if (TWinControl* control = FindControl(handle)) control->TWinControl::Update();  // the paint, whatever a class names Update
}

void TApplication::AddTimer(TTimer& timer) {
    if (std::find(timers_.begin(), timers_.end(), &timer) == timers_.end()) timers_.push_back(&timer);
}

void TApplication::RemoveTimer(TTimer& timer) { timers_.erase(std::remove(timers_.begin(), timers_.end(), &timer), timers_.end()); }

// Finds the control under the mouse, sends the leave and enter notices if it changed, sets the
// cursor, and only then delivers the message itself.
void TApplication::MouseInput(TWinControl& topLevel, uint32_t msg, int x, int y, intptr_t keys) {
    const TPoint origin = topLevel.ClientOrigin();
    cursorPos_ = {origin.X + x, origin.Y + y};
    TWinControl* window = topLevel.ControlAtPos(x, y);
    // A control without a window of its own gets the mouse over it.
    TControl* target = window;
    // Goes from the last control back, so where two overlap the one with the higher index gets the
    // mouse.
    for (int i = window->ControlCount() - 1; i >= 0; --i) {
        auto* graphic = dynamic_cast<TGraphicControl*>(window->Controls(i));
        if (!graphic || !graphic->Visible()) continue;
        const TRect r = graphic->BoundsRect();
        // The right and bottom edges are outside: a control from 10 to 20 takes x from 10 to 19,
        // and an x of 15 reaches it as 5.
        if (x >= r.Left && y >= r.Top && x < r.Right && y < r.Bottom) {
            target = graphic;
            x -= r.Left;
            y -= r.Top;
            break;
        }
    }
    if (target != mouseControl_) {
        if (mouseControl_) mouseControl_->Perform(CM_MOUSELEAVE);
        // Changed between the two notices, so that the enter handler already sees the new control
        // in MouseControl().
        mouseControl_ = target;
        target->Perform(CM_MOUSEENTER);
        MouseEntered(target);
    } else if (msg != WM_MOUSEMOVE) {
        // A press or other input on the same control ends its hint; a plain move leaves it.
        CancelHint();
    }
    if (window->NativeWindow()) {
        const TCursor cursor = ScreenCursor != crDefault ? ScreenCursor : target->Cursor();
        // A non-zero answer means that the control has dealt with the cursor itself.
        if (!target->Perform(WM_SETCURSOR, static_cast<intptr_t>(window->Handle()))) window->NativeWindow()->SetCursor(cursor);
    }
    target->Perform(msg, keys, MakeLParam(x, y));
}

void TApplication::KeyInput(TWinControl& focus, uint32_t msg, intptr_t key) {
    CancelHint();
    focus.Perform(msg, key, 0);
}

void TApplication::MouseLeave(TWinControl& window) {
    if (!mouseControl_) return;
    // Only when the mouse leaves the window of the control it was over.
    for (TControl* c = mouseControl_; c; c = c->Parent())
        if (c == &window) {
            TControl* left = mouseControl_;
            // Cleared before the notice, so the handler sees no control under the mouse, and
            // coming back counts as a new entry.
            mouseControl_ = nullptr;
            left->Perform(CM_MOUSELEAVE);
            CancelHint();
            SetHint("");
            return;
        }
}

// ---------------------------------------------------------------- TTimer

TTimer::TTimer(TComponent* owner) : TComponent(owner) {
    // A timer starts enabled, with a full interval ahead of it, but is passed over until it has a
    // handler.
    Restart();
    Application().AddTimer(*this);
    Application().TimersChanged();
}

TTimer::~TTimer() { Application().RemoveTimer(*this); }

TTimerHandler& TTimerHandler::operator=(TNotifyEvent handler) {
    const bool had = static_cast<bool>(handler_);
    handler_ = std::move(handler);
    // Replacing one handler with another keeps the due time; only going from none to one, or back,
    // changes the schedule.
    if (had == static_cast<bool>(handler_)) return *this;
    // A timer given its first handler counts its interval from now.
    if (handler_) timer_.Restart();
    if (timer_.Enabled()) Application().TimersChanged();
    return *this;
}

// An interval of 0 counts as 1 ms, so the due time always lies after the present.
void TTimer::Restart() { due_ = Application().Backend().Now() + std::max<uint32_t>(interval_, 1); }

void TTimer::SetEnabled(bool enabled) {
    // Enabling a timer that is already enabled does not restart its count; switch it off first for
    // that.
    if (enabled == enabled_) return;
    enabled_ = enabled;
    if (enabled) Restart();
    Application().TimersChanged();
}

void TTimer::SetInterval(uint32_t interval) {
    if (interval == interval_) return;
    interval_ = interval;
    // The new interval counts in full from now, dropping the time already waited. On a disabled
    // timer this has no lasting effect, since SetEnabled restarts the count.
    Restart();
    Application().TimersChanged();
}
