// The work budget of a load, and the one inflater that charges it.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include <zlib.h>

#include "platform/bitmap.h"
#include "platform/stream.h"
#include "platform/work_budget.h"
#include "platform/zinflate.h"
#include "platform/zstream.h"

namespace {

std::vector<uint8_t> Deflated(const std::vector<uint8_t>& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::vector<uint8_t> out(size);
    EXPECT_EQ(compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 9), Z_OK);
    out.resize(size);
    return out;
}

}  // namespace

TEST(WorkBudget, ALoadIsRefusedNamingItsFileOnceItsChargePassesWhatItsBytesBack) {
    const int64_t limit = TWorkBudget::LimitFor(1000);
    EXPECT_EQ(limit, TWorkBudget::kFloor + 1000 * TWorkBudget::kPerByte);
    EXPECT_GT(TWorkBudget::LimitFor(1000, TWorkPurpose::Chosen), limit);
    EXPECT_EQ(TWorkBudget::LimitFor(-1), TWorkBudget::kFloor);
    EXPECT_EQ(TWorkBudget::LimitFor(INT64_MAX / 2), INT64_MAX);

    TWorkBudget budget("/tmp/a.tif", 1000);
    budget.Charge(limit - 1);
    budget.Charge(1);
    EXPECT_EQ(budget.Left(), 0);
    try {
        budget.Charge(1);
        FAIL() << "a charge past the limit was taken";
    } catch (const EWorkBudget& error) {
        EXPECT_NE(std::string(error.what()).find("\"/tmp/a.tif\""), std::string::npos) << error.what();
    }
    // Refused from then on, and kept from wrapping.
    EXPECT_THROW(budget.Charge(INT64_MAX), EWorkBudget);
    EXPECT_THROW(budget.Charge(1), EWorkBudget);
}

TEST(WorkBudget, ALoadInsideAnotherSharesItsBudgetAndWorkOutsideChargesNothing) {
    EXPECT_EQ(CurrentWorkBudget(), nullptr);
    ChargeWork(INT64_MAX);  // outside any load
    {
        TWorkBudgetScope outer("outer.lyr", 10);
        TWorkBudget* budget = CurrentWorkBudget();
        ASSERT_EQ(budget, &outer.Budget());
        {
            TWorkBudgetScope inner("inner.png", 1 << 30);
            EXPECT_TRUE(inner.Shared());
            EXPECT_EQ(CurrentWorkBudget(), budget);
            ChargeWork(1000);
        }
        EXPECT_EQ(CurrentWorkBudget(), budget);
        EXPECT_EQ(budget->Spent(), 1000);
        EXPECT_THROW(ChargeWork(budget->Limit()), EWorkBudget);
        {
            // Putting back what a refused load replaced is no load's work.
            const TWorkBudgetPause restoring;
            EXPECT_EQ(CurrentWorkBudget(), nullptr);
            ChargeWork(INT64_MAX);
        }
        EXPECT_EQ(CurrentWorkBudget(), budget);
        // Another thread runs no load until the budget is handed to it.
        std::thread([&] {
            EXPECT_EQ(CurrentWorkBudget(), nullptr);
            TWorkBudgetScope handed(*budget);
            EXPECT_THROW(ChargeWork(1), EWorkBudget);
        }).join();
    }
    EXPECT_EQ(CurrentWorkBudget(), nullptr);
}

TEST(WorkBudget, TheInflaterChargesWhatItMakesAndStopsABombAtTheBudget) {
    // 120 MB of zeros: more than the floor and a thousand bytes back (a
    // file of that size that names the body many times over).
    const std::vector<uint8_t> bomb = Deflated(std::vector<uint8_t>(120u << 20));
    const std::vector<uint8_t> small = Deflated(std::vector<uint8_t>(1u << 20, 7));
    {
        TWorkBudgetScope scope("small.bin", static_cast<int64_t>(small.size()));
        EXPECT_EQ(InflateWhole(small.data(), small.size(), 2u << 20).size(), 1u << 20);
        EXPECT_EQ(scope.Budget().Spent(), 1 << 20);
    }
    {
        TWorkBudgetScope scope("bomb.bin", 1000);
        EXPECT_THROW(InflateWhole(bomb.data(), bomb.size(), 300u << 20), EWorkBudget);
        EXPECT_LE(scope.Budget().Spent(), scope.Budget().Limit() + 1);
    }
    // Outside a load the caller's bound holds.
    EXPECT_EQ(InflateWhole(bomb.data(), bomb.size(), 120u << 20).size(), 120u << 20);
    EXPECT_THROW(InflateWhole(bomb.data(), bomb.size(), 1u << 20), EZDecompressionError);
    EXPECT_THROW(InflateWhole(small.data(), small.size() - 9, 2u << 20), EZDecompressionError);
}

TEST(WorkBudget, ThePlatformsStreamsAndPicturesChargeWhatTheyMake) {
    const std::vector<uint8_t> small = Deflated(std::vector<uint8_t>(1u << 20, 7));
    const std::vector<uint8_t> bomb = Deflated(std::vector<uint8_t>(120u << 20));
    {
        TWorkBudgetScope scope("small.bin", static_cast<int64_t>(small.size()));
        EXPECT_EQ(ZDecompress(small.data(), small.size()).size(), 1u << 20);
        EXPECT_EQ(scope.Budget().Spent(), 1 << 20);
    }
    {
        // Read a piece at a time, as the SWF reader reads a body.
        TWorkBudgetScope scope("bomb.swf", 1000);
        TMemoryStream source(bomb);
        TDecompressionStream inflater(source);
        std::vector<uint8_t> piece(1 << 16);
        const auto readAll = [&] {
            while (inflater.Read(piece.data(), static_cast<int64_t>(piece.size())) > 0) {
            }
        };
        EXPECT_THROW(readAll(), EWorkBudget);
        EXPECT_LE(scope.Budget().Spent(), scope.Budget().Limit() + (1 << 16));
    }
    {
        TWorkBudgetScope scope("picture.emf", 0);
        TBitmap bitmap;
        bitmap.SetPixelFormat(TPixelFormat::pf32bit);
        bitmap.SetSize(1000, 1000);
        EXPECT_GE(scope.Budget().Spent(), 4'000'000);
        EXPECT_THROW(bitmap.SetSize(100'000, 100'000), EWorkBudget);
        EXPECT_EQ(bitmap.Width(), 1000);
    }
}
