#include "platform/work_budget.h"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <limits>
#include <new>
#include <optional>

namespace {

constexpr const char* kRefusalMark = " asks for more work than its ";
// A picture refused by the size its header declares: a valid picture may be
// too large for its file's bytes, which is no sign of damage.
constexpr const char* kPictureRefusalMark = " declares a picture of ";

// The plug-ins loaded at run time carry these too: in the static TLS block
// (initial-exec), not in blocks allocated on a thread's first use, which
// the leak checker's scan at exit misreads (and then stops the process).
[[gnu::tls_model("initial-exec")]] thread_local TWorkBudget* current = nullptr;
[[gnu::tls_model("initial-exec")]] thread_local bool heapUncounted = false;

// While a refusal is worded its own allocations are no load's.
class TRefusing {
public:
    TRefusing() : saved_(current) { current = nullptr; }
    ~TRefusing() { current = saved_; }
    TRefusing(const TRefusing&) = delete;
    TRefusing& operator=(const TRefusing&) = delete;

private:
    TWorkBudget* saved_;
};

int64_t SaturatingAdd(int64_t a, int64_t b) {
    if (b > 0 && a > std::numeric_limits<int64_t>::max() - b) return std::numeric_limits<int64_t>::max();
    return a + b;
}

std::string Megabytes(int64_t units) {
    return std::to_string((units + (int64_t{1} << 19)) >> 20) + " MB";
}

}  // namespace

int64_t TWorkBudget::LimitFor(int64_t bytes, TWorkPurpose purpose) {
    const int64_t floor = purpose == TWorkPurpose::Chosen ? kChosenFloor : kFloor;
    if (bytes <= 0) return floor;
    if (bytes > std::numeric_limits<int64_t>::max() / kPerByte) return std::numeric_limits<int64_t>::max();
    return SaturatingAdd(floor, bytes * kPerByte);
}

int64_t TWorkBudget::PicturesFor(int64_t bytes) {
    if (bytes <= 0) return kPictureFloor;
    if (bytes > std::numeric_limits<int64_t>::max() / kPicturePerByte) return std::numeric_limits<int64_t>::max();
    return SaturatingAdd(kPictureFloor, bytes * kPicturePerByte);
}

TWorkBudget::TWorkBudget(std::string name, int64_t bytes, TWorkPurpose purpose)
    : name_(std::move(name)), bytes_(bytes < 0 ? 0 : bytes), limit_(LimitFor(bytes, purpose)),
      pictureGrantLeft_(kPictureFloor) {}

TWorkBudget::TWorkBudget(std::string name, int64_t bytes, TWorkPurpose purpose, std::shared_ptr<TWorkBudget> within)
    : TWorkBudget(std::move(name), bytes, purpose) {
    within_ = std::move(within);
}

namespace {

// What a budget's own limit leaves, whatever it is within.
int64_t OwnLeft(const TWorkBudget& budget) {
    const int64_t limit = budget.Limit();
    const int64_t used = SaturatingAdd(budget.Spent(), budget.Held());
    return used >= limit ? 0 : limit - used;
}

}  // namespace

int64_t TWorkBudget::Left() const {
    return within_ ? std::min(OwnLeft(*this), within_->Left()) : OwnLeft(*this);
}

bool TWorkBudget::Affords(int64_t units) const {
    return units <= Left();
}

std::string TWorkBudget::RefusalText() const {
    const std::string what = name_.empty() ? std::string("The data") : "The file \"" + name_ + "\"";
    return what + kRefusalMark + std::to_string(bytes_) +
           " bytes can back (more than " + Megabytes(limit_) + "): refused as damaged or hostile";
}

std::string TWorkBudget::PictureRefusalText(int64_t bytes) const {
    const std::string what = name_.empty() ? std::string("The data") : "The file \"" + name_ + "\"";
    return what + kPictureRefusalMark + Megabytes(bytes) + ", more than the " + Megabytes(PicturesFor(bytes_)) +
           " a picture of its " + std::to_string(bytes_) + " bytes may take: refused as too large";
}

void TWorkBudget::Refuse() {
    // A caller that found too little left (Affords, Left) is refused by the
    // tighter of the two budgets: for want of what the loads beside it took,
    // the shared one refuses.
    if (within_ && !refused_.load(std::memory_order_relaxed) && within_->Left() < OwnLeft(*this)) within_->Refuse();
    RefuseSaying(-1);
}

void TWorkBudget::RefuseSaying(int64_t picture) {
    MarkRefused();
    // Worded with the hook set aside; the exception's text is shared by its
    // copies, so throwing it allocates nothing more.
    std::optional<EWorkBudget> refusal;
    {
        const TRefusing refusing;
        refusal.emplace(picture < 0 ? RefusalText() : PictureRefusalText(picture));
    }
    throw EWorkBudget(*refusal);
}

void TWorkBudget::MarkRefused() {
    if (!refused_.exchange(true, std::memory_order_relaxed))
        graceHeld_.store(SaturatingAdd(Held(), kRefusalGrace), std::memory_order_relaxed);
}

void TWorkBudget::Charge(int64_t units) {
    if (units <= 0) return;
    const int64_t before = spent_.fetch_add(units, std::memory_order_relaxed);
    const int64_t limit = Limit();
    const int64_t room = limit - std::min(Held(), limit);
    // Kept from wrapping: a charge of every unit there is stays refused.
    if (refused_.load(std::memory_order_relaxed) || before > room || units > room - before) {
        spent_.store(SaturatingAdd(limit, 1), std::memory_order_relaxed);
        MarkRefused();
        Refuse();
    }
    if (within_) within_->Charge(units);
}

void TWorkBudget::JudgePicture(int64_t bytes, int64_t pixels) {
    if (bytes <= 0) return;
    const bool ordinary = pixels >= 0 && pixels <= kPicturePixels;
    if (bytes > PicturesFor(bytes_) && !ordinary) RefuseSaying(bytes);
    // The storage and one pass of rows over it are the picture's, not the
    // rest of the load's, up to the floor for all pictures of the load.
    int64_t left = pictureGrantLeft_.load(std::memory_order_relaxed);
    int64_t grant = 0;
    do {
        grant = std::min(left, bytes);
    } while (!pictureGrantLeft_.compare_exchange_weak(left, left - grant, std::memory_order_relaxed));
    limit_.fetch_add(2 * grant, std::memory_order_relaxed);
    if (within_) within_->JudgePicture(bytes, pixels);
}

int64_t TWorkBudget::DeclaredNeed(int64_t bytes, int64_t work, int64_t grantLeft) {
    bytes = std::max<int64_t>(bytes, 0);
    work = std::max<int64_t>(work, 0);
    // Each picture is judged and charged as it is made (ChargePicture): the
    // grant it brings pays twice its share, the rest is the load's work.
    const int64_t granted = std::min(bytes, std::max<int64_t>(grantLeft, 0));
    return SaturatingAdd(bytes, work) - 2 * granted;
}

void TWorkBudget::JudgeDeclaredPictures(int64_t bytes, int64_t work) {
    // This budget's own room: the one it is within judges its own.
    if (DeclaredNeed(bytes, work, PictureGrantLeft()) > OwnLeft(*this)) {
        MarkRefused();
        Refuse();
    }
    if (within_) within_->JudgeDeclaredPictures(bytes, work);
}

bool TWorkBudget::AffordsDeclared(int64_t bytes, int64_t work) const {
    return DeclaredNeed(bytes, work, PictureGrantLeft()) <= Left();
}

void TWorkBudget::ChargePicture(int64_t bytes, int64_t pixels) {
    JudgePicture(bytes, pixels);
    Charge(bytes);
}

void TWorkBudget::Hold(int64_t bytes, bool judged) {
    const int64_t held = SaturatingAdd(held_.fetch_add(bytes, std::memory_order_relaxed), bytes);
    if (!judged) {
        if (within_) within_->Hold(bytes, false);
        return;
    }
    const int64_t limit = Limit();
    // Once refused, the load may still unwind and word its message.
    const bool over = refused_.load(std::memory_order_relaxed)
                          ? held > graceHeld_.load(std::memory_order_relaxed)
                          : held > limit || Spent() > limit - held;
    // While an exception unwinds this thread the load is ending already: what
    // its destructors and handlers allocate is counted, never refused (a
    // refusal there would end the program).
    if (over && std::uncaught_exceptions() == 0) {
        held_.fetch_sub(bytes, std::memory_order_relaxed);
        MarkRefused();
        Refuse();
    }
    if (within_) {
        try {
            within_->Hold(bytes, judged);
        } catch (...) {
            held_.fetch_sub(bytes, std::memory_order_relaxed);
            throw;
        }
    }
    int64_t peak = peakHeld_.load(std::memory_order_relaxed);
    while (held > peak && !peakHeld_.compare_exchange_weak(peak, held, std::memory_order_relaxed)) {
    }
}

void TWorkBudget::Release(int64_t bytes) noexcept {
    int64_t held = held_.load(std::memory_order_relaxed);
    while (!held_.compare_exchange_weak(held, held > bytes ? held - bytes : 0, std::memory_order_relaxed)) {
    }
    if (within_) within_->Release(bytes);
}

TWorkBudgetScope::TWorkBudgetScope(const std::string& name, int64_t bytes, TWorkPurpose purpose)
    : previous_(current) {
    if (previous_) {
        budget_ = previous_;
        shared_ = true;
        return;
    }
    own_ = std::make_unique<TWorkBudget>(name, bytes, purpose);
    budget_ = own_.get();
    current = budget_;
}

TWorkBudgetScope::TWorkBudgetScope(TWorkBudget& budget) : budget_(&budget), previous_(current) {
    current = budget_;
}

TWorkBudgetScope::~TWorkBudgetScope() {
    current = previous_;
    // A load of its own ending in its failure (its refusal, as a rule) has
    // freed what it took as it unwound: the C heap gives it back to the
    // system rather than keep it resident in its arenas.
    if (own_ && std::uncaught_exceptions() > 0) malloc_trim(0);
}

TWorkBudgetPause::TWorkBudgetPause() : previous_(current) {
    current = nullptr;
}

TWorkBudgetPause::~TWorkBudgetPause() {
    current = previous_;
}

TWorkBudgetHeapUncounted::TWorkBudgetHeapUncounted() : previous_(heapUncounted) {
    heapUncounted = true;
}

TWorkBudgetHeapUncounted::~TWorkBudgetHeapUncounted() {
    heapUncounted = previous_;
}

TWorkBudget* CurrentWorkBudget() {
    return current;
}

void ChargeWork(int64_t units) {
    if (current) current->Charge(units);
}

void ChargePictureWork(int64_t bytes, int64_t pixels) {
    if (current) current->ChargePicture(bytes, pixels);
}

void JudgePictureWork(int64_t bytes, int64_t pixels) {
    if (current) current->JudgePicture(bytes, pixels);
}

void JudgeDeclaredPicturesWork(int64_t bytes, int64_t work) {
    if (current) current->JudgeDeclaredPictures(bytes, work);
}

bool WorkAffordable(int64_t units) {
    return !current || current->Affords(units);
}

bool IsWorkBudgetRefusal(const std::string& message) {
    return message.find(kRefusalMark) != std::string::npos || IsPictureSizeRefusal(message);
}

bool IsPictureSizeRefusal(const std::string& message) {
    return message.find(kPictureRefusalMark) != std::string::npos;
}

// ---------------------------------------------------------------- the hook
//
// The C++ heap's allocation functions, replaced for the whole program: the
// blocks are the C heap's (so a plug-in's copy of these and the program's
// free each other's blocks), counted by their usable size on the way in and
// out, so what a load holds is its blocks' true size.

namespace {

void* Raw(size_t size, size_t alignment) noexcept {
    if (size == 0) size = 1;
    if (alignment <= __STDCPP_DEFAULT_NEW_ALIGNMENT__) return std::malloc(size);
    void* block = nullptr;
    return posix_memalign(&block, alignment, size) == 0 ? block : nullptr;
}

void* Take(size_t size, size_t alignment) {
    TWorkBudget* budget = current;
    if (!budget || heapUncounted) {
        if (void* block = Raw(size, alignment)) return block;
        throw std::bad_alloc();
    }
    // No block is that large: kept from wrapping the count.
    const auto asked = static_cast<int64_t>(std::min<size_t>(size, size_t{1} << 62));
    budget->Hold(asked);
    void* block = Raw(size, alignment);
    if (!block) {
        // The machine's memory, not the budget, ran out: still the load's
        // refusal, never a std::bad_alloc out of it.
        budget->Release(asked);
        budget->Refuse();
    }
    budget->Hold(static_cast<int64_t>(malloc_usable_size(block)) - asked, false);
    return block;
}

void* TakeOrNull(size_t size, size_t alignment) noexcept {
    try {
        return Take(size, alignment);
    } catch (...) {
        return nullptr;
    }
}

void Give(void* block) noexcept {
    if (!block) return;
    if (TWorkBudget* budget = current; budget && !heapUncounted) budget->Release(static_cast<int64_t>(malloc_usable_size(block)));
    std::free(block);
}

}  // namespace

void* operator new(size_t size) { return Take(size, 0); }
void* operator new[](size_t size) { return Take(size, 0); }
void* operator new(size_t size, std::align_val_t alignment) { return Take(size, static_cast<size_t>(alignment)); }
void* operator new[](size_t size, std::align_val_t alignment) { return Take(size, static_cast<size_t>(alignment)); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return TakeOrNull(size, 0); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return TakeOrNull(size, 0); }
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return TakeOrNull(size, static_cast<size_t>(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return TakeOrNull(size, static_cast<size_t>(alignment));
}

void operator delete(void* block) noexcept { Give(block); }
void operator delete[](void* block) noexcept { Give(block); }
void operator delete(void* block, size_t) noexcept { Give(block); }
void operator delete[](void* block, size_t) noexcept { Give(block); }
void operator delete(void* block, std::align_val_t) noexcept { Give(block); }
void operator delete[](void* block, std::align_val_t) noexcept { Give(block); }
void operator delete(void* block, size_t, std::align_val_t) noexcept { Give(block); }
void operator delete[](void* block, size_t, std::align_val_t) noexcept { Give(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Give(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Give(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { Give(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { Give(block); }

// ------------------------------------------- memory of the C libraries

bool HoldLibraryBlock(TWorkBudget* budget, int64_t bytes) noexcept {
    if (!budget || bytes <= 0) return true;
    try {
        budget->Hold(bytes);
        return true;
    } catch (...) {
        return false;
    }
}

void ReleaseLibraryBlock(TWorkBudget* budget, int64_t bytes) noexcept {
    if (budget && bytes > 0) budget->Release(bytes);
}

int64_t LibraryBlockMost() {
    return current ? current->Left() : -1;
}

TWorkBudget* ExchangeCurrentWorkBudget(TWorkBudget* budget) noexcept {
    TWorkBudget* previous = current;
    current = budget;
    return previous;
}
