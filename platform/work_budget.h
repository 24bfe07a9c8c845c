// What a load may cost.
//
// A load (a picture, a layers file, a metafile, a movie, a template) is
// given bytes. What it makes of them, inflated bytes, decoded samples,
// pictures, parsed records, drawn pixels, is counted in work units (about a
// byte made, or a byte's worth of work, each) against a budget set from
// those bytes: a floor that any small file may take, and beyond it what
// each byte can back (deflate's best is some 1,032 bytes out of one). A
// load charges as it works and is refused, naming the file, the moment its
// charge passes the budget: bad input is stopped by what it costs, not by a
// bound written into each reader, so a reader written tomorrow is bounded
// by the charges of the pieces it is made of (the one inflater, picture
// storage, the record parsers) without a bound of its own.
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

    static int64_t LimitFor(int64_t bytes, TWorkPurpose purpose = TWorkPurpose::Given);

    // name: the file (or what stands for it) a refusal names; bytes: what
    // the load was given (negative: unknown, the floor alone).
    TWorkBudget(std::string name, int64_t bytes, TWorkPurpose purpose = TWorkPurpose::Given);
    TWorkBudget(const TWorkBudget&) = delete;
    TWorkBudget& operator=(const TWorkBudget&) = delete;

    // Counts units of work; raises EWorkBudget once the count passes the
    // limit (and on every charge after).
    void Charge(int64_t units);
    // Whether units more would stay within the limit (nothing is counted).
    bool Affords(int64_t units) const;

    int64_t Spent() const { return spent_.load(std::memory_order_relaxed); }
    int64_t Limit() const { return limit_; }
    int64_t Left() const;
    int64_t Bytes() const { return bytes_; }
    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

    // The refusal's message for a charge of units more than is left.
    std::string RefusalText() const;

private:
    std::string name_;
    int64_t bytes_;
    int64_t limit_;
    std::atomic<int64_t> spent_{0};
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

// The budget of the load this thread runs; nullptr outside any.
TWorkBudget* CurrentWorkBudget();
// Charges the current budget, if there is one.
void ChargeWork(int64_t units);
// Whether the current budget (if any) affords units more.
bool WorkAffordable(int64_t units);
// Whether a message (a load's last error, an exception's text) is a
// budget's refusal, for callers that word it in the user's language.
bool IsWorkBudgetRefusal(const std::string& message);
