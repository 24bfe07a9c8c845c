#include "platform/work_budget.h"

#include <limits>

namespace {

constexpr const char* kRefusalMark = " asks for more work than its ";

thread_local TWorkBudget* current = nullptr;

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

TWorkBudget::TWorkBudget(std::string name, int64_t bytes, TWorkPurpose purpose)
    : name_(std::move(name)), bytes_(bytes < 0 ? 0 : bytes), limit_(LimitFor(bytes, purpose)) {}

int64_t TWorkBudget::Left() const {
    const int64_t spent = Spent();
    return spent >= limit_ ? 0 : limit_ - spent;
}

bool TWorkBudget::Affords(int64_t units) const {
    return units <= Left();
}

std::string TWorkBudget::RefusalText() const {
    const std::string what = name_.empty() ? std::string("The data") : "The file \"" + name_ + "\"";
    return what + kRefusalMark + std::to_string(bytes_) +
           " bytes can back (more than " + Megabytes(limit_) + "): refused as damaged or hostile";
}

void TWorkBudget::Charge(int64_t units) {
    if (units <= 0) return;
    const int64_t before = spent_.fetch_add(units, std::memory_order_relaxed);
    // Kept from wrapping: a charge of every unit there is stays refused.
    if (before > limit_ || units > limit_ - before) {
        spent_.store(SaturatingAdd(limit_, 1), std::memory_order_relaxed);
        throw EWorkBudget(RefusalText());
    }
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
}

TWorkBudgetPause::TWorkBudgetPause() : previous_(current) {
    current = nullptr;
}

TWorkBudgetPause::~TWorkBudgetPause() {
    current = previous_;
}

TWorkBudget* CurrentWorkBudget() {
    return current;
}

void ChargeWork(int64_t units) {
    if (current) current->Charge(units);
}

bool WorkAffordable(int64_t units) {
    return !current || current->Affords(units);
}

bool IsWorkBudgetRefusal(const std::string& message) {
    return message.find(kRefusalMark) != std::string::npos;
}
