// What a load may cost.
//
// A load (a picture, a layers file, a metafile, a movie, a template) is
// given bytes. What it makes of them, inflated bytes, decoded samples,
// pictures, parsed records, drawn pixels, is counted in work units (about a
// byte made, or a byte's worth of work, each) against a budget set from
// those bytes: a floor that any small file may take, and beyond it what
// each byte can back (deflate's best is some 1,032 bytes out of one). A
// load is refused, naming the file, the moment its count passes the budget:
// bad input is stopped by what it costs, not by a bound written into each
// reader.
//
// Memory is counted where it is made. Every allocation of the C++ heap
// (operator new, so every container any parser fills) made on a thread
// while a load runs there is held against its budget, and every block
// freed there gives its bytes back: a reader written tomorrow is bounded
// without a charge of its own. The count is of the load's growth: a block
// freed during the load that was made before it lowers the count no
// further than zero, so a load that replaces an old picture is not charged
// for it twice nor credited for it. The charges at decoders stay for work
// that allocates nothing (rows inflated or decoded into a buffer used
// again, pixels drawn) and for what libraries allocate with the C heap
// (libjpeg's coefficients, OpenJPEG's tiles), which the hook does not see.
// A refusal from the hook is an EWorkBudget raised by the allocation that
// would pass the budget, before its memory is taken; the allocator's own
// failure inside a load is the same refusal, so a load never ends in
// std::bad_alloc. Nothing is refused while an exception unwinds the thread,
// and after a refusal the load may allocate a little more (kRefusalGrace),
// so that unwinding it, its destructors and its handlers wording the
// message succeed; what stays is a destructor that allocates, outside any
// unwinding, just as the load reaches its limit, which code that frees
// should not do.
//
// Pictures are judged by what they declare, before their rows are made.
// Flat pictures (a blank canvas, a scanned page that is mostly paper, a
// texture's empty regions) pack past any rate (deflate's 1,032 to one, a
// fax line in one bit), so no rate of their bytes can tell them from a
// hostile header, and an ordinary program writes them every day: an A4
// page at 600 dpi is 35 MP, a camera-sized canvas 60 to 100 MP, a texture
// 8192 pixels square 256 MB at four bytes a pixel. A load may therefore
// make a picture of up to kPictureFloor however few its bytes, and beyond it
// what its bytes back at kPicturePerByte (photographs pack at 10 to 20 to
// one, drawings at some tens): a picture past both, a 16384-pixel square
// of 1 GB declared by a megabyte, is refused before a row of it is made,
// as too large (a valid picture may be: its refusal says so, not damage).
// Whatever its form, a picture of up to kPicturePixels pixels is admitted
// too: what common imaging tools open without a word (PIL's bound on
// pixels against decompression bombs), so that no road refuses a picture
// they open, though its form (three or four bytes a pixel) passes the
// floor; a picture is judged in the form its road holds it, grey at a byte
// a pixel where the road keeps it grey.
// A picture admitted brings the work of filling it once (its storage and
// one pass of rows over it), so a flat picture is not refused by the rows
// it is made of; the pictures of one load bring that much up to
// kPictureFloor together, and beyond it are paid by the load's budget like
// any work (the frames of a long animation, which their bytes back).
//
// The budget of the load running on a thread is that thread's current one
// (TWorkBudgetScope). A load inside another (a picture inside a layers file,
// a JPEG inside a movie) shares the outer one's budget, since its bytes are
// the outer one's bytes. Work outside any load charges nothing. A budget may
// be charged from several threads: a load that hands work to a thread of
// its own hands the budget with it (TWorkBudgetScope(budget)).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/errors.h"

// A load refused for what it costs; the message names the file.
class EWorkBudget : public Exception { using Exception::Exception; };

// Whose load it is: bytes the program was handed (a movie's parts, a
// template, a dropped file) or a file the user chose to open, which may
// cost more before it is refused.
enum class TWorkPurpose { Given, Chosen };

class TWorkBudget {
public:
    // What any load may cost, however few its bytes.
    static constexpr int64_t kFloor = int64_t{96} << 20;
    // What a file the user opened on purpose may cost, however few its bytes.
    static constexpr int64_t kChosenFloor = int64_t{384} << 20;
    // What each byte backs beyond the floor.
    static constexpr int64_t kPerByte = 1100;
    // The pictures any load may make, however few its bytes, and what each
    // byte backs beyond them (see above).
    static constexpr int64_t kPictureFloor = int64_t{384} << 20;
    static constexpr int64_t kPicturePerByte = 32;
    static constexpr int64_t kPicturePixels = 178956970;
    // What a load may still allocate after its refusal, to unwind.
    static constexpr int64_t kRefusalGrace = int64_t{1} << 20;

    static int64_t LimitFor(int64_t bytes, TWorkPurpose purpose = TWorkPurpose::Given);
    static int64_t PicturesFor(int64_t bytes);

    // name: the file (or what stands for it) a refusal names; bytes: what
    // the load was given (negative: unknown, the floor alone).
    TWorkBudget(std::string name, int64_t bytes, TWorkPurpose purpose = TWorkPurpose::Given);
    // A load's own budget within one it shares with loads running beside it:
    // what is charged, held and judged here is the shared one's too, and a
    // load refused by its own limit (RefusedItself) would have been refused
    // alone, while one refused by the shared limit may have been refused
    // for what the others took.
    TWorkBudget(std::string name, int64_t bytes, TWorkPurpose purpose, std::shared_ptr<TWorkBudget> within);
    TWorkBudget(const TWorkBudget&) = delete;
    TWorkBudget& operator=(const TWorkBudget&) = delete;

    // Counts units of work; raises EWorkBudget once the count passes the
    // limit (and on every charge after).
    void Charge(int64_t units);
    // Whether units more would stay within the limit (nothing is counted).
    bool Affords(int64_t units) const;
    // A picture of bytes of storage, judged by that size before any of its
    // rows is made: refused past what a picture of the load's bytes may be
    // (PicturesFor), else the work of holding it and of filling it once is
    // added to the limit, while the load's pictures together stay within
    // kPictureFloor; beyond, its budget pays for them. JudgePicture for storage the C++ heap will hold (the hook
    // counts it as it is made); ChargePicture for storage made elsewhere,
    // which it charges.
    // pixels: the picture's pixels where known (negative: judged by its
    // bytes alone).
    void JudgePicture(int64_t bytes, int64_t pixels = -1);
    void ChargePicture(int64_t bytes, int64_t pixels = -1);
    // Pictures of bytes of storage together that a load will make one after
    // another (the pages, layers or frames a file declares), and the work
    // of decoding them that is no picture, judged before the first is made:
    // refused when making each of them once would pass the budget with the
    // pictures' grant, so that a file is not refused only after most of its
    // work is done.
    void JudgeDeclaredPictures(int64_t bytes, int64_t work = 0);
    // What such pictures and work take of a budget's room beyond the grant
    // they bring, grantLeft being what of the pictures' floor is still
    // untaken: JudgeDeclaredPictures refuses them past what is left.
    static int64_t DeclaredNeed(int64_t bytes, int64_t work, int64_t grantLeft = kPictureFloor);
    // Whether JudgeDeclaredPictures would take them now (nothing is
    // counted): what loads sharing this budget have yet to make, judged
    // before another starts beside them.
    bool AffordsDeclared(int64_t bytes, int64_t work) const;

    // Memory the load holds, as the allocation hook counts it: Hold raises
    // EWorkBudget when bytes more would pass the limit (nothing is then
    // counted); Release never goes below zero.
    // Counted unjudged: what a block taken turned out to hold beyond what
    // was asked for.
    void Hold(int64_t bytes, bool judged = true);
    void Release(int64_t bytes) noexcept;

    // Work charged (memory held not included).
    int64_t Spent() const { return spent_.load(std::memory_order_relaxed); }
    int64_t Held() const { return held_.load(std::memory_order_relaxed); }
    // The most the load held at once.
    int64_t PeakHeld() const { return peakHeld_.load(std::memory_order_relaxed); }
    int64_t Limit() const { return limit_.load(std::memory_order_relaxed); }
    // What of the pictures' floor the load's pictures have not yet taken.
    int64_t PictureGrantLeft() const { return pictureGrantLeft_.load(std::memory_order_relaxed); }
    // What is left of this budget, and of the one it is within.
    int64_t Left() const;
    int64_t Bytes() const { return bytes_; }
    // Refused by its own limit (a budget within another: not by that one's).
    bool RefusedItself() const { return refused_.load(std::memory_order_relaxed); }
    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

    // Refuses the load from here on, raising its refusal.
    [[noreturn]] void Refuse();
    // The refusal's message for a charge of units more than is left.
    std::string RefusalText() const;
    // The refusal's message for a picture of bytes of storage past what a
    // picture of the load's bytes may take: too large, not damaged.
    std::string PictureRefusalText(int64_t bytes) const;

private:
    void MarkRefused();
    // Refuses with the picture's message (bytes >= 0) or the load's.
    [[noreturn]] void RefuseSaying(int64_t picture);

    std::string name_;
    int64_t bytes_;
    std::atomic<int64_t> limit_;
    std::atomic<int64_t> spent_{0};
    std::atomic<int64_t> held_{0};
    std::atomic<int64_t> peakHeld_{0};
    std::atomic<int64_t> pictureGrantLeft_;
    // Refused once: what it may still hold while it unwinds.
    std::atomic<bool> refused_{false};
    std::atomic<int64_t> graceHeld_{0};
    std::shared_ptr<TWorkBudget> within_;
};

// The budget of a load, current on this thread while the scope lives.
class TWorkBudgetScope {
public:
    // A load of bytes: a budget of its own, or, inside another load, the
    // outer one's.
    TWorkBudgetScope(const std::string& name, int64_t bytes, TWorkPurpose purpose = TWorkPurpose::Given);
    // A budget the caller holds made current (work handed to a thread, a
    // harness measuring what a load costs). Inside another load it is still
    // this one that is charged.
    explicit TWorkBudgetScope(TWorkBudget& budget);
    ~TWorkBudgetScope();
    TWorkBudgetScope(const TWorkBudgetScope&) = delete;
    TWorkBudgetScope& operator=(const TWorkBudgetScope&) = delete;

    TWorkBudget& Budget() { return *budget_; }
    const TWorkBudget& Budget() const { return *budget_; }
    // Whether this scope shares an outer load's budget.
    bool Shared() const { return shared_; }

private:
    std::unique_ptr<TWorkBudget> own_;
    TWorkBudget* budget_;
    TWorkBudget* previous_;
    bool shared_ = false;
};

// Work done on this thread while it lives is no load's: putting back what a
// refused load had replaced is not charged to it (its budget may be spent).
class TWorkBudgetPause {
public:
    TWorkBudgetPause();
    ~TWorkBudgetPause();
    TWorkBudgetPause(const TWorkBudgetPause&) = delete;
    TWorkBudgetPause& operator=(const TWorkBudgetPause&) = delete;

private:
    TWorkBudget* previous_;
};

// Allocations on this thread are not held against its load while it lives:
// what the allocation hook costs is measured against the same work without
// its count.
class TWorkBudgetHeapUncounted {
public:
    TWorkBudgetHeapUncounted();
    ~TWorkBudgetHeapUncounted();
    TWorkBudgetHeapUncounted(const TWorkBudgetHeapUncounted&) = delete;
    TWorkBudgetHeapUncounted& operator=(const TWorkBudgetHeapUncounted&) = delete;

private:
    bool previous_;
};

// The budget of the load this thread runs; nullptr outside any.
TWorkBudget* CurrentWorkBudget();
// Charges the current budget, if there is one.
void ChargeWork(int64_t units);
// Judges a picture's storage by the current budget, if there is one, and
// charges it when it is made outside the C++ heap (TWorkBudget::
// JudgePicture, ChargePicture).
void ChargePictureWork(int64_t bytes, int64_t pixels = -1);
void JudgePictureWork(int64_t bytes, int64_t pixels = -1);
void JudgeDeclaredPicturesWork(int64_t bytes, int64_t work = 0);
// Whether the current budget (if any) affords units more.
bool WorkAffordable(int64_t units);
// Whether a message (a load's last error, an exception's text) is a
// budget's refusal, for callers that word it in the user's language.
bool IsWorkBudgetRefusal(const std::string& message);
// Whether that refusal is of a picture whose declared size passes what a
// picture of its file may take (a refusal of the budget all the same): a
// picture too large, to be said so rather than called damaged.
bool IsPictureSizeRefusal(const std::string& message);

// ---------------------------------------------- memory of the C libraries
//
// What a library takes from the C heap (malloc, av_malloc, libjpeg's pools)
// passes the hook by. It is counted where the library lets the program see
// it: a decoder's buffer callback hands each block to HoldLibraryBlock as it
// is taken and to ReleaseLibraryBlock as it is freed, like the hook's count
// of the C++ heap; a library with a bound of its own on what it takes
// (libjpeg's memory manager, FFmpeg's largest block) is given what the
// budget has left (LibraryBlockMost); what neither shows is charged from
// what its header declares (the charges at the decoders). The list of every
// library that decodes outside bytes, and how each is counted, is in
// platform/README.md ("Libraries and the work budget").
//
// Called from inside a library, where no exception may pass: false when
// the block would pass the budget, which is then refused (nothing counted);
// the caller raises its refusal (TWorkBudget::Refuse) once the library has
// returned. A null budget holds anything.
bool HoldLibraryBlock(TWorkBudget* budget, int64_t bytes) noexcept;
void ReleaseLibraryBlock(TWorkBudget* budget, int64_t bytes) noexcept;
// The most a library may take in one block for the load on this thread:
// what its budget has left (-1 outside any load: no bound).
int64_t LibraryBlockMost();

// A plug-in links a copy of this file of its own, and with it a budget of
// its own current on each thread: its hook and its charges see no load of
// the program's. The program's side of a plug-in makes the load's budget
// current on the plug-in's side for each call into it (TPluginWorkBudget),
// through the plug-in's ExchangeCurrentWorkBudget, which makes budget this
// thread's current one and gives back the one it replaces.
TWorkBudget* ExchangeCurrentWorkBudget(TWorkBudget* budget) noexcept;

class TPluginWorkBudget {
public:
    using TExchange = TWorkBudget* (*)(TWorkBudget*) noexcept;
    explicit TPluginWorkBudget(TExchange exchange) : exchange_(exchange), previous_(exchange(CurrentWorkBudget())) {}
    ~TPluginWorkBudget() { exchange_(previous_); }
    TPluginWorkBudget(const TPluginWorkBudget&) = delete;
    TPluginWorkBudget& operator=(const TPluginWorkBudget&) = delete;

private:
    TExchange exchange_;
    TWorkBudget* previous_;
};
