/*
 * Exercises the toolkit from component ownership up to forms and cursors, with the headless plugin
 * standing in for a desktop. A test sets up controls, drives them through Application() or
 * directly, and then compares what they recorded or what their THeadlessWindow holds. Posted
 * messages, timer ticks and pending paints wait for a pass of the loop, so a ProcessMessages call
 * stands between such a cause and its check. Application() is shared between the tests, which is
 * why those that touch forms put MainForm back at their end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/errors.h"
#include "platform/ui/headless.h"
#include "platform/ui/ui.h"

namespace {

// Records the removal notices it hears.
class TWatcher : public TComponent {
public:
    using TComponent::TComponent;
    // In order of arrival, with the component's name as it was at the moment of the notice.
    std::vector<std::string> Heard;

protected:
    void Notification(TComponent* component, TOperation operation) override {
        Heard.push_back((operation == TOperation::opRemove ? "remove " : "insert ") + component->Name);
    }
};

// Writes a line to Log for what reaches it, so that a test can compare the order and the content
// of messages as plain strings. Handlers that do not call inherited end the message there and
// leave no "default" line.
class TProbe : public TCustomControl {
public:
    explicit TProbe(TComponent* owner) : TCustomControl(owner) {
        // Lowest handler for this message: its inherited leads to DefaultHandler, so one message
        // leaves both "base" and "default 1025".
        HandleMessage(WM_USER + 1, [this](TMessage& m, const TMessageHandler& inherited) {
            Log.push_back("base");
            inherited(m);
        });
        HandleMessage(CM_MOUSEENTER, [this](TMessage&, const TMessageHandler&) { Log.push_back("enter " + Name); });
        HandleMessage(CM_MOUSELEAVE, [this](TMessage&, const TMessageHandler&) { Log.push_back("leave " + Name); });
        // The point is logged as the message carries it, which lets a test see whether it was
        // converted to this control's own coordinates.
        HandleMessage(WM_LBUTTONDOWN, [this](TMessage& m, const TMessageHandler&) {
            Log.push_back("down " + Name + " " + std::to_string(LParamX(m.LParam)) + "," +
                          std::to_string(LParamY(m.LParam)));
        });
        HandleMessage(WM_SIZE, [this](TMessage& m, const TMessageHandler&) {
            Log.push_back("size " + std::to_string(LParamX(m.LParam)) + "x" + std::to_string(LParamY(m.LParam)));
        });
    }
    // Handlers stack, so calling this after the constructor puts the new one above "base". The
    // result is set after inherited returns, so nothing further down can overwrite the 7.
    void AddDerivedHandler() {
        HandleMessage(WM_USER + 1, [this](TMessage& m, const TMessageHandler& inherited) {
            Log.push_back("derived");
            inherited(m);
            m.Result = 7;
        });
    }
    // The text is captured by value because the handler outlives the argument.
    void ThrowOn(uint32_t msg, const std::string& what) {
        HandleMessage(msg, [what](TMessage&, const TMessageHandler&) -> void { throw EConvertError(what); });
    }
    // End of the chain for messages that no handler kept. It does not call the base class, so
    // m.Result stays as it was.
    void DefaultHandler(TMessage& m) override { Log.push_back("default " + std::to_string(m.Msg)); }
    using TCustomControl::HandleMessage;
    std::vector<std::string> Log;
    int Paints = 0;
    // Read in CreateParams, so it has to be set before the window is made.
    bool ClientEdge = false;

protected:
    void CreateParams(TCreateParams& params) override {
        if (ClientEdge) params.ExStyle |= WS_EX_CLIENTEDGE;
    }
    void Paint() override {
        ++Paints;
        TBitmap& surface = *PaintSurface();
        // Marks the first byte of the top row, so a test can find this paint again in the window's
        // surface.
        surface.ScanLine(0)[0] = 0x42;
    }
};

}  // namespace

// Covers both ways of hearing about a removal: as the owner, and as a stranger that asked through
// FreeNotification.
TEST(Toolkit, OwnersDestroyWhatTheyOwnAndLinkedComponentsHearOfIt) {
    auto owner = std::make_unique<TWatcher>(nullptr);
    auto* a = new TWatcher(owner.get());
    a->Name = "a";
    auto* b = new TWatcher(owner.get());
    b->Name = "b";
    TWatcher outsider(nullptr);
    // The outsider does not own b, so without this request it would hear nothing when b goes.
    outsider.FreeNotification(b);
    ASSERT_EQ(owner->ComponentCount(), 2);
    a->Free();  // an owned component may go first
    EXPECT_EQ(owner->ComponentCount(), 1);
    // The insert notices come from within the constructors, before Name is assigned, hence the
    // empty names. The remove notice still finds the name.
    EXPECT_EQ(owner->Heard, (std::vector<std::string>{"insert ", "insert ", "remove a"}));
    // The owner's own Heard dies here, so from now on the outsider's list is the one to look at.
    owner.reset();  // b goes with its owner, and the outsider hears it
    EXPECT_EQ(outsider.Heard, (std::vector<std::string>{"remove b"}));
}

TEST(Toolkit, MessagesGoToTheNewestHandlerWhichMayCallTheOneBelow) {
    TProbe probe(nullptr);
    probe.AddDerivedHandler();
    // Perform hands back the message's Result, the 7 that the derived handler sets last.
    EXPECT_EQ(probe.Perform(WM_USER + 1), 7);
    // WM_USER is 1024, so WM_USER + 1 shows up as 1025.
    EXPECT_EQ(probe.Log, (std::vector<std::string>{"derived", "base", "default 1025"}));
    probe.Log.clear();
    // No handler is registered for this number, so it falls straight through to DefaultHandler.
    probe.Perform(WM_USER + 9);
    EXPECT_EQ(probe.Log, (std::vector<std::string>{"default 1033"}));
}

TEST(Toolkit, PostedMessagesArriveOnTheLoopAndThoseForGoneWindowsAreDropped) {
    TProbe probe(nullptr);
    probe.SetBounds(0, 0, 40, 30);
    const HWND handle = probe.Handle();
    // Making the window may already have logged messages. Clearing them lets the emptiness check
    // below speak for the posted ones alone.
    probe.Log.clear();
    std::vector<std::thread> workers;
    // The threads get the handle by value and never touch the probe itself, which belongs to this
    // thread.
    for (int i = 0; i < 4; ++i)
        workers.emplace_back([handle] { ASSERT_TRUE(Application().PostMessage(handle, WM_USER + 5)); });
    // Joining first guarantees that the four messages are queued before the loop runs.
    for (auto& w : workers) w.join();
    EXPECT_TRUE(probe.Log.empty());  // nothing runs on the posting threads
    Application().ProcessMessages();
    // Counts the matching lines instead of comparing the whole log, since the pass may deliver
    // other messages too. Four equal posts arrive as four, not merged into one.
    EXPECT_EQ(std::count(probe.Log.begin(), probe.Log.end(), "default 1029"), 4);

    auto gone = std::make_unique<TProbe>(nullptr);
    const HWND goneHandle = gone->Handle();
    // Accepted while the window still exists. The control is freed before the loop gets to the
    // message, which is the case under test.
    ASSERT_TRUE(Application().PostMessage(goneHandle, WM_USER + 5));
    gone.reset();
    Application().ProcessMessages();  // no delivery to freed memory
    // Once the window is gone, its handle is refused at posting time.
    EXPECT_FALSE(Application().PostMessage(goneHandle, WM_USER + 5));
}

TEST(Toolkit, TimersFireFromTheLoopOnThePluginsClock) {
    // The clock moves when the test moves it, so the tick counts below are exact and need no
    // sleeping.
    THeadlessBackend* headless = HeadlessBackend();
    ASSERT_NE(headless, nullptr) << "tests run on the headless plugin";
    TComponent owner(nullptr);
    auto* timer = new TTimer(&owner);
    timer->SetInterval(210);
    int ticks = 0;
    timer->OnTimer = [&](TComponent*) { ++ticks; };
    // 200 of the 210 milliseconds have passed, so nothing is due. The 10 added below make it
    // exactly 210 and bring the first tick.
    headless->AdvanceTime(200);
    Application().ProcessMessages();
    EXPECT_EQ(ticks, 0);
    headless->AdvanceTime(10);
    Application().ProcessMessages();
    EXPECT_EQ(ticks, 1);
    Application().HandleMessage();  // waits (on the headless clock) for the next tick
    EXPECT_EQ(ticks, 2);
    // The 1000 milliseconds that follow would cover several intervals of 210, so an unchanged
    // count shows that the timer is really off.
    timer->SetEnabled(false);
    headless->AdvanceTime(1000);
    Application().ProcessMessages();
    EXPECT_EQ(ticks, 2);
    // A timer whose handler frees it stops cleanly.
    timer->SetEnabled(true);
    // The sender is the timer itself, so after Free the handler must not touch it again. The
    // counter is a local of the test and stays valid.
    timer->OnTimer = [&](TComponent* sender) {
        ++ticks;
        static_cast<TTimer*>(sender)->Free();
    };
    headless->AdvanceTime(210);
    Application().ProcessMessages();
    EXPECT_EQ(ticks, 3);
    // Free also took the timer off its owner's list, so the owner's destructor does not delete it
    // a second time.
    EXPECT_EQ(owner.ComponentCount(), 0);
}

// A handler that throws ends in the exception box, and the loop goes on:
// the next message and the next tick still arrive.
TEST(Toolkit, AnExceptionOutOfAHandlerEndsInTheExceptionBox) {
    THeadlessBackend* headless = HeadlessBackend();
    ASSERT_NE(headless, nullptr) << "tests run on the headless plugin";
    TProbe probe(nullptr);
    probe.SetBounds(0, 0, 40, 30);
    probe.ThrowOn(WM_USER + 7, "Posted in vain");
    TComponent owner(nullptr);
    auto* timer = new TTimer(&owner);
    timer->SetInterval(50);
    int ticks = 0;
    timer->OnTimer = [&](TComponent*) {
        // Counts before throwing, so the failed tick is included. The second tick passes quietly
        // and brings the total to 2.
        if (++ticks == 1) throw std::runtime_error("Ticked in vain");
    };
    const HWND handle = probe.Handle();
    ASSERT_TRUE(Application().PostMessage(handle, WM_USER + 7));
    // Queued behind the message that throws: its arrival shows that the rest of the queue is still
    // served.
    ASSERT_TRUE(Application().PostMessage(handle, WM_USER + 5));
    // The headless exception box writes to stderr, so the capture has to start before the loop
    // runs and end before the text is searched.
    testing::internal::CaptureStderr();
    headless->AdvanceTime(50);
    Application().ProcessMessages();
    headless->AdvanceTime(50);
    Application().ProcessMessages();
    const std::string boxes = testing::internal::GetCapturedStderr();
    // The thrown text has no full stop. The box adds it, and the search includes it.
    EXPECT_NE(boxes.find("Posted in vain."), std::string::npos) << boxes;
    EXPECT_NE(boxes.find("Ticked in vain."), std::string::npos) << boxes;
    EXPECT_EQ(std::count(probe.Log.begin(), probe.Log.end(), "default 1029"), 1);
    EXPECT_EQ(ticks, 2);
}

TEST(Toolkit, InvalidWindowsPaintOnceOnTheNextPass) {
    TProbe top(nullptr);
    top.SetBounds(0, 0, 100, 80);
    EXPECT_FALSE(top.HandleAllocated());
    // There is no window to mark yet, so the request leaves nothing behind for the pass below.
    top.Invalidate();
    Application().ProcessMessages();
    EXPECT_EQ(top.Paints, 0);  // no window, no painting
    // A new window starts out invalid, so the next pass paints it without an Invalidate. The pass
    // after that finds it valid and leaves the count at 1.
    top.Handle();
    Application().ProcessMessages();
    EXPECT_EQ(top.Paints, 1);
    Application().ProcessMessages();
    EXPECT_EQ(top.Paints, 1);
    // Two requests before a paint collapse into one. Update paints at once, with no pass of the
    // loop, so the count goes from 1 to 2.
    top.Invalidate();
    top.Invalidate();
    top.Update();
    EXPECT_EQ(top.Paints, 2);
    auto* window = static_cast<THeadlessWindow*>(top.NativeWindow());
    EXPECT_EQ(window->Surface().Width(), 100);
    // The byte that Paint wrote has reached the surface the window keeps.
    EXPECT_EQ(window->Surface().ScanLine(0)[0], 0x42);
}

TEST(Toolkit, BordersAndScrollBarsTakeTheirShareOfTheClientArea) {
    TProbe probe(nullptr);
    probe.ClientEdge = true;
    probe.SetBounds(0, 0, 200, 100);
    probe.Handle();
    // The client edge takes 2 pixels on each side: 200 - 4 = 196 wide and 100 - 4 = 96 high.
    EXPECT_EQ(probe.ClientWidth(), 196);
    probe.ShowScrollBar(SB_VERT, true);
    EXPECT_EQ(probe.ClientWidth(), 196 - 17);
    // Showing the bar changes the client area, and the control is told by WM_SIZE: 196 - 17 = 179
    // wide, with the height still 96.
    EXPECT_EQ(probe.Log.back(), "size 179x96");
    // Position 70000 lies beyond the range 0 to 65535. With a page of 1000 the last position that
    // still shows a full page is 65535 - 999 = 64536.
    probe.SetScrollInfo(SB_HORZ, 0, 65535, 1000, 70000);
    EXPECT_EQ(probe.GetScrollInfo(SB_HORZ).Position, 65535 - 999);  // the page stays inside the range
    auto* window = static_cast<THeadlessWindow*>(probe.NativeWindow());
    EXPECT_TRUE(window->Bar(SB_VERT).Shown);
    EXPECT_EQ(window->Bar(SB_HORZ).Position, 65535 - 999);
}

TEST(Toolkit, InjectedMouseInputReachesTheControlUnderItWithEnterLeaveAndCursor) {
    TProbe top(nullptr);
    top.Name = "top";
    top.SetBounds(0, 0, 300, 200);
    TProbe child(nullptr);
    child.Name = "child";
    child.SetBounds(50, 40, 100, 80);
    child.SetCursor(crCross);
    // Joined before the top's window is made, so that making the top's makes the child's as well.
    child.SetParent(&top);
    top.Handle();
    ASSERT_TRUE(child.HandleAllocated());
    // In the top's coordinates. The child starts at 50,40, so 60,45 reaches it as 10,5. The next
    // point, 10,10, lies outside the child and makes it log the leave.
    Application().MouseInput(top, WM_LBUTTONDOWN, 60, 45);
    Application().MouseInput(top, WM_LBUTTONDOWN, 10, 10);
    // Drops the messages that fell through to DefaultHandler, so that the mouse lines can be
    // compared exactly.
    std::erase_if(child.Log, [](const std::string& line) { return line.starts_with("default"); });
    EXPECT_EQ(child.Log, (std::vector<std::string>{"enter child", "down child 10,5", "leave child"}));
    EXPECT_EQ(static_cast<THeadlessWindow*>(child.NativeWindow())->Cursor(), crCross);
    // Taking the child out of its parent also takes its window away.
    child.SetParent(nullptr);
    EXPECT_FALSE(child.HandleAllocated());
}

// A child asked for its window before its parent has one gets one window:
// the parent's, made first, makes it; none stays registered once the child
// is gone (the paint pass would reach the freed control).
TEST(Toolkit, AChildsWindowAskedBeforeItsParentsIsMadeOnceAndGoesWithIt) {
    TProbe top(nullptr);
    top.SetBounds(0, 0, 100, 80);
    // Owned by top, so the panel needs no delete here. The child is deleted early by hand, and top
    // then no longer owns it.
    auto* panel = new TProbe(&top);
    panel->SetBounds(0, 0, 50, 40);
    panel->SetParent(&top);
    auto* child = new TProbe(&top);
    child->SetBounds(5, 5, 20, 10);
    child->SetParent(panel);
    int created = 0;
    // Sits above the probe's own handlers and passes the message on, so counting does not disturb
    // the creation.
    child->HandleMessage(WM_CREATE, [&created](TMessage& m, const TMessageHandler& inherited) {
        ++created;
        inherited(m);
    });
    // Asking the child first forces the whole chain into being: top, then panel, then child. A
    // child made once by its parent and again by its own request would give a count of 2.
    const HWND handle = child->Handle();
    EXPECT_EQ(created, 1);
    EXPECT_TRUE(top.HandleAllocated());
    EXPECT_EQ(Application().FindControl(handle), child);
    EXPECT_EQ(child->Handle(), handle);
    const HWND first = top.Handle();
    // Every handle from the top's on belongs to a control that is there.
    std::vector<HWND> ofChild;
    // Handles are ascending numbers and the top's was made first, so this range covers the ones
    // made for the three controls.
    for (HWND h = first; h <= handle; ++h)
        if (Application().FindControl(h) == child) ofChild.push_back(h);
    EXPECT_EQ(ofChild, std::vector<HWND>{handle});
    delete child;
    // Goes one past the child's handle to catch a second window made just after it.
    for (HWND h = first; h <= handle + 1; ++h) {
        TWinControl* control = Application().FindControl(h);
        EXPECT_TRUE(control == nullptr || control == &top || control == panel) << h;
    }
    top.Invalidate();
    Application().PaintWindows();
}

TEST(Toolkit, AWindowsWideTextOutlivesANewWindowAndItsCodePageFormSaysQuestionMarks) {
    const std::u16string wide = u"Caf\u00E9 \u03A9\u03BC\u03AD\u03B3\u03B1 \u4E2D\u6587 \u20AC";
    TProbe probe(nullptr);
    probe.SetWideText(wide);
    EXPECT_EQ(probe.WideText(), wide);
    // The accented e and the euro sign have bytes in the code page, 0xE9 and 0x80. The five Greek
    // and two Chinese characters have none, and each becomes one question mark.
    EXPECT_EQ(probe.GetText(), "Caf\xE9 ????? ?? \x80");
    probe.Handle();
    EXPECT_EQ(probe.NativeWindow()->Text(), wide);
    probe.RecreateWnd();
    EXPECT_EQ(probe.WideText(), wide);
    // With no window left to ask, the text has to come from the control itself.
    probe.DestroyHandle();
    EXPECT_EQ(probe.WideText(), wide);
    // Text set in the code page is the wide text from then on.
    probe.SetText("plain");
    EXPECT_EQ(probe.WideText(), u"plain");
    probe.Handle();
    EXPECT_EQ(probe.NativeWindow()->Text(), u"plain");
}

TEST(Toolkit, NewSystemColoursReachEveryControlOfTheWindow) {
    TProbe top(nullptr), child(nullptr), grandchild(nullptr);
    child.SetParent(&top);
    grandchild.SetParent(&child);
    std::vector<std::string> heard;
    // The first element spells out the pair type, and the bare braces after it take the same type.
    for (const auto& entry : {std::pair{&top, "top"}, {&child, "child"}, {&grandchild, "grandchild"}}) {
        // The handler copies this pointer to a string literal, because entry is gone when the loop
        // ends.
        const char* name = entry.second;
        entry.first->HandleMessage(CM_SYSCOLORCHANGE, [&heard, name](TMessage& m, const TMessageHandler& inherited) {
            heard.push_back(name);
            inherited(m);
        });
    }
    // No handle is asked for in this test: Perform works on the control directly. One
    // WM_SYSCOLORCHANGE at the top becomes a CM_SYSCOLORCHANGE for each control, parents before
    // their children.
    top.Perform(WM_SYSCOLORCHANGE);
    EXPECT_EQ(heard, (std::vector<std::string>{"top", "child", "grandchild"}));
    grandchild.SetParent(nullptr);
    child.SetParent(nullptr);
}

// MDI children live in the MDI form's client area: without an MDI form as
// the main form one cannot be made; their windows go before the form's.
TEST(Toolkit, MdiChildrenNeedTheMdiFormAndLiveInItsClientArea) {
    // The application outlives the local forms below, so its pointer is kept here and put back at
    // the end.
    TCustomForm* const mainBefore = Application().MainForm;
    TForm plain(nullptr);
    plain.Show();
    // A main form that exists but is not an MDI form, so the refusal below is about its style and
    // not about a missing main form.
    Application().MainForm = &plain;
    TForm orphan(nullptr);
    orphan.SetFormStyle(TFormStyle::fsMDIChild);
    try {
        orphan.Show();
        ADD_FAILURE() << "an MDI child was made without an MDI form";
    } catch (const EInvalidOperation& e) {
        EXPECT_STREQ(e.what(), "Cannot create form. No MDI forms are currently active");
    }
    EXPECT_FALSE(orphan.HandleAllocated());

    // Held by pointer so that the test can destroy the MDI form while its children still exist as
    // objects.
    auto frame = std::make_unique<TForm>(nullptr);
    frame->SetFormStyle(TFormStyle::fsMDIForm);
    frame->SetBounds(0, 0, 400, 300);
    Application().MainForm = frame.get();
    auto* bar = new TProbe(frame.get());
    bar->SetBounds(0, 0, 400, 30);
    bar->SetAlign(TAlign::alTop);
    bar->SetParent(frame.get());
    frame->Show();
    auto* frameWindow = static_cast<THeadlessWindow*>(frame->NativeWindow());
    ASSERT_TRUE(frameWindow->MdiClient().has_value());
    // The bar aligned to the top is 30 high, so the MDI client area starts at y = 30 and fills the
    // rest of the form's client area.
    EXPECT_EQ(*frameWindow->MdiClient(), (TRect{0, 30, frame->ClientWidth(), frame->ClientHeight()}));
    TForm first(nullptr), second(nullptr);
    for (TForm* child : {&first, &second}) {
        child->SetFormStyle(TFormStyle::fsMDIChild);
        child->Show();
        EXPECT_EQ(static_cast<THeadlessWindow*>(child->NativeWindow())->Parent(), frameWindow);
        EXPECT_EQ(child->Params().ExStyle & WS_EX_MDICHILD, WS_EX_MDICHILD);
    }
    ASSERT_EQ(frame->MDIChildCount(), 2);
    // Children are numbered from 0 in the order they were shown.
    EXPECT_EQ(frame->MDIChildren(1), &second);
    // Closing a child keeps it, as an icon in the MDI form.
    first.Close();
    EXPECT_TRUE(first.Minimized());
    EXPECT_TRUE(first.Visible());
    // A child made a form of its own again leaves the MDI form; the rest
    // lose their windows with the MDI form's.
    second.SetFormStyle(TFormStyle::fsNormal);
    EXPECT_EQ(static_cast<THeadlessWindow*>(second.NativeWindow())->Parent(), nullptr);
    EXPECT_EQ(frame->MDIChildCount(), 1);
    // Destroys the form's window and the window of first with it. The object first is a local and
    // lives on without one.
    frame.reset();
    EXPECT_FALSE(first.HandleAllocated());
    Application().MainForm = mainBefore;
}

// A translucent form and one with a see-through colour keep it in every
// window they get.
TEST(Toolkit, AFormsTranslucencyAndSeeThroughColourOutliveANewWindow) {
    TCustomForm* const mainBefore = Application().MainForm;
    TForm form(nullptr);
    form.SetAlphaBlend(true);
    form.SetAlphaBlendValue(128);
    form.Show();
    // Asks for the native window on each call, because RecreateWnd replaces it and a kept pointer
    // would refer to the old one.
    auto layered = [&] { return static_cast<THeadlessWindow*>(form.NativeWindow()); };
    EXPECT_EQ(layered()->Alpha(), std::optional<uint8_t>(128));
    EXPECT_FALSE(layered()->TransparentColor().has_value());
    form.SetTransparentColorValue(0x00FF00);
    // The value alone has no effect. Switching the colour on applies it to the window that is
    // already showing.
    form.SetTransparentColor(true);
    EXPECT_EQ(layered()->TransparentColor(), std::optional<uint32_t>(0x00FF00));
    form.RecreateWnd();
    EXPECT_EQ(layered()->Alpha(), std::optional<uint8_t>(128));
    EXPECT_EQ(layered()->TransparentColor(), std::optional<uint32_t>(0x00FF00));
    // Translucency and the see-through colour are independent: switching one off leaves the other
    // in place, also through the change of form style.
    form.SetAlphaBlend(false);
    form.SetFormStyle(TFormStyle::fsStayOnTop);
    EXPECT_FALSE(layered()->Alpha().has_value());
    EXPECT_EQ(layered()->TransparentColor(), std::optional<uint32_t>(0x00FF00));
    Application().MainForm = mainBefore;
}

TEST(Toolkit, ACursorSourceDrawsItsCursorsWhenOneOfThemIsFirstLookedFor) {
    constexpr TCursor kFirst = 9001, kSecond = 9002, kOther = 9003, kNothing = 9100;
    int runs = 0;
    AddScreenCursorSource({kFirst, kSecond}, [&] {
        ++runs;
        // A source may look for its own ids while it draws them.
        EXPECT_EQ(FindScreenCursor(kSecond), nullptr);
        for (TCursor id : {kFirst, kSecond}) {
            TCursorPicture picture;
            picture.Image.SetPixelFormat(TPixelFormat::pf32bit);
            picture.Image.SetSize(32, 32);
            // The hot spot encodes the id: 9001 gives x = 0 and 9002 gives x = 1, so the check
            // below can tell which picture it got.
            picture.HotSpot = {static_cast<int32_t>(id - kFirst), 0};
            AddScreenCursor(id, std::move(picture));
        }
    });
    int idleRuns = 0;
    // Adds no cursor when it runs, so a look for its id finds nothing.
    AddScreenCursorSource({kNothing}, [&] { ++idleRuns; });

    // Other ids draw nothing.
    EXPECT_EQ(FindScreenCursor(kOther), nullptr);
    EXPECT_EQ(FindScreenCursor(crDefault), nullptr);
    EXPECT_EQ(runs, 0);
    // The first look for one of its ids draws them all, once.
    ASSERT_NE(FindScreenCursor(kSecond), nullptr);
    EXPECT_EQ(FindScreenCursor(kSecond)->HotSpot.X, 1);
    ASSERT_NE(FindScreenCursor(kFirst), nullptr);
    // Three looks at two ids have led to a single run.
    EXPECT_EQ(runs, 1);
    // A source that gave nothing is not asked again.
    EXPECT_EQ(FindScreenCursor(kNothing), nullptr);
    EXPECT_EQ(FindScreenCursor(kNothing), nullptr);
    EXPECT_EQ(idleRuns, 1);
}
