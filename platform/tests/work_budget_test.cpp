// The work budget of a load, and the one inflater that charges it.
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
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

// Loads that share one budget, each within a budget of its own file: what
// each charges and holds counts in both, and a refusal says whose it is.
// Refused by its own limit, a load would be refused alone too; refused by
// the shared one (the others' work counted in it), it may not be.
TEST(WorkBudget, ALoadWithinASharedBudgetIsRefusedByItsOwnLimitOrByTheSharedOne) {
    auto shared = std::make_shared<TWorkBudget>("first.tif", 1000);
    TWorkBudget large("large.tif", 1 << 20, TWorkPurpose::Given, shared);
    TWorkBudget small("small.tif", 10, TWorkPurpose::Given, shared);
    small.Charge(1000);
    large.Charge(2000);
    large.Hold(300);
    EXPECT_EQ(shared->Spent(), 3000);
    EXPECT_EQ(shared->Held(), 300);
    large.Release(300);
    EXPECT_EQ(shared->Held(), 0);
    EXPECT_EQ(large.Left(), shared->Left());

    // Past its own limit: its own refusal, naming its file.
    try {
        small.Charge(small.Limit());
        FAIL() << "a charge past the load's own limit was taken";
    } catch (const EWorkBudget& error) {
        EXPECT_NE(std::string(error.what()).find("\"small.tif\""), std::string::npos) << error.what();
    }
    EXPECT_TRUE(small.RefusedItself());
    // Past the shared limit, within its own: the shared budget's refusal.
    EXPECT_THROW(large.Charge(shared->Left() + 1), EWorkBudget);
    EXPECT_FALSE(large.RefusedItself());
    // Too little left for a caller that asked (Affords): the tighter refuses.
    TWorkBudget other("other.tif", 1 << 20, TWorkPurpose::Given, shared);
    EXPECT_FALSE(other.Affords(1));
    EXPECT_THROW(other.Refuse(), EWorkBudget);
    EXPECT_FALSE(other.RefusedItself());
    // A picture past what its own file's bytes may make is its own refusal.
    TWorkBudget picture("picture.tif", 10, TWorkPurpose::Given, std::make_shared<TWorkBudget>("big.tif", 1 << 30));
    EXPECT_THROW(picture.JudgePicture(int64_t{2} << 30), EWorkBudget);
    EXPECT_TRUE(picture.RefusedItself());
}

// What a pool asks before it starts another load (AffordsDeclared) is what
// the load's own judge of declared pictures takes: the same edge, whatever
// was spent and whatever of the pictures' grant was taken before.
TEST(WorkBudget, DeclaredPicturesAreAffordedExactlyWhereTheirJudgeTakesThem) {
    constexpr int64_t kBytes = 200000;
    constexpr int64_t kMB = int64_t{1} << 20;
    const int64_t floor = TWorkBudget::kPictureFloor;
    const int64_t limit = TWorkBudget::LimitFor(kBytes);
    struct TCase {
        int64_t Spent, Judged, Pictures, Work;
    };
    const TCase cases[] = {
        // Pictures within the grant cost nothing beyond filling them once.
        {0, 0, floor, floor},
        {0, 0, floor, floor + limit},
        {0, 0, floor, floor + limit + 1},
        // Beyond the grant they are the budget's work.
        {0, 0, floor + limit / 2, floor + limit / 2},
        {0, 0, floor + limit / 2 + 1, floor + limit / 2},
        // A grant taken before leaves less for them; work spent too.
        {0, 192 * kMB, 192 * kMB, limit + 3 * 192 * kMB},
        {0, 192 * kMB, 192 * kMB, limit + 3 * 192 * kMB + 1},
        {0, 192 * kMB, 200 * kMB, limit + 3 * 192 * kMB},
        {100 * kMB, 0, 0, limit - 100 * kMB},
        {100 * kMB, 0, 0, limit - 100 * kMB + 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Spent) + " spent, " + std::to_string(c.Judged) + " judged, " +
                     std::to_string(c.Pictures) + " + " + std::to_string(c.Work) + " declared");
        TWorkBudget asked("a.tif", kBytes), judged("a.tif", kBytes);
        for (TWorkBudget* budget : {&asked, &judged}) {
            budget->Charge(c.Spent);
            budget->JudgePicture(c.Judged);
        }
        bool taken = true;
        try {
            judged.JudgeDeclaredPictures(c.Pictures, c.Work);
        } catch (const EWorkBudget&) {
            taken = false;
        }
        EXPECT_EQ(asked.AffordsDeclared(c.Pictures, c.Work), taken);
        EXPECT_EQ(asked.Spent(), c.Spent);
    }
    // Within a shared budget, what the loads beside it spent counts too.
    auto shared = std::make_shared<TWorkBudget>("first.tif", kBytes);
    TWorkBudget other("other.tif", kBytes, TWorkPurpose::Given, shared);
    TWorkBudget next("next.tif", kBytes, TWorkPurpose::Given, shared);
    EXPECT_TRUE(shared->AffordsDeclared(0, limit));
    other.Charge(limit / 2);
    EXPECT_FALSE(shared->AffordsDeclared(0, limit));
    EXPECT_FALSE(next.AffordsDeclared(0, limit));
    EXPECT_TRUE(next.AffordsDeclared(0, limit / 2));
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

TEST(WorkBudgetHook, WhatALoadAllocatesIsHeldAgainstItsBudgetOnEveryThreadItHandsItTo) {
    // Made before the load: freeing it during the load credits nothing.
    auto before = std::make_unique<std::vector<char>>(8u << 20);
    TWorkBudgetScope scope("parsed.xml", 1000);
    TWorkBudget& budget = scope.Budget();
    {
        std::vector<char> records(1u << 20);
        EXPECT_GE(budget.Held(), 1 << 20);
        EXPECT_LT(budget.Held(), (1 << 20) + 4096);
        std::thread([&] {
            std::vector<char> outside(1u << 20);  // no load runs here
            TWorkBudgetScope handed(budget);
            std::vector<char> more(1u << 20);
            EXPECT_GE(budget.Held(), 2 << 20);
        }).join();
    }
    EXPECT_LT(budget.Held(), 4096);
    before.reset();
    EXPECT_EQ(budget.Held(), 0);
    EXPECT_EQ(budget.Spent(), 0);
    EXPECT_GE(budget.PeakHeld(), 2 << 20);

    // What passes the limit is refused before it is taken, naming the file;
    // containers count as they grow, however they are filled.
    try {
        std::vector<char> huge(size_t{4} << 30);
        FAIL() << "a block past the budget was taken";
    } catch (const EWorkBudget& refusal) {
        EXPECT_NE(std::string(refusal.what()).find("\"parsed.xml\""), std::string::npos) << refusal.what();
    }
    EXPECT_LT(budget.Held(), 4096);
    std::vector<std::string> lines;
    EXPECT_THROW(
        for (;;) lines.emplace_back(1000, 'x'), EWorkBudget);
    EXPECT_LE(budget.PeakHeld(), budget.Limit());
    // Unwinding and wording the refusal still allocate; the load then stays
    // refused.
    const std::string message = "after the refusal: " + std::to_string(lines.size());
    EXPECT_THROW(std::vector<char>(2u << 20), EWorkBudget);
    EXPECT_THROW(ChargeWork(1), EWorkBudget);
    lines.clear();
    lines.shrink_to_fit();
    {
        const TWorkBudgetPause putBack;
        std::vector<char> free(2u << 20);  // no load's
    }
}

// A refusal unwinds through destructors that allocate more than the grace:
// they are counted, not refused, which would end the program.
TEST(WorkBudgetHook, WhatUnwindingARefusedLoadAllocatesIsNeverRefused) {
    struct TNotesOnItsWayOut {
        ~TNotesOnItsWayOut() {
            std::vector<char> note(TWorkBudget::kRefusalGrace * 4);
            note.back() = 1;
        }
    };
    TWorkBudgetScope scope("unwound.bin", 0);
    EXPECT_THROW(
        {
            const TNotesOnItsWayOut notes;
            ChargeWork(scope.Budget().Limit() + 1);
        },
        EWorkBudget);
    EXPECT_THROW(std::vector<char>(TWorkBudget::kRefusalGrace * 2), EWorkBudget);
}

TEST(WorkBudgetHook, NothrowAndAlignedAllocationsAreCountedAndARefusedNothrowOneIsNull) {
    TWorkBudgetScope scope("aligned.bin", 0);
    struct alignas(64) TLine {
        char bytes[64];
    };
    auto lines = std::make_unique<TLine[]>(1000);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(lines.get()) % 64, 0u);
    EXPECT_GE(scope.Budget().Held(), 64000);
    EXPECT_EQ(::operator new(size_t{1} << 40, std::nothrow), nullptr);
    lines.reset();
    EXPECT_LT(scope.Budget().Held(), 4096);
}

TEST(WorkBudget, APictureIsJudgedByItsDeclaredSizeBeforeItsRowsAreMade) {
    struct TCase {
        const char* what;
        int64_t fileBytes, storage;
        bool admitted;
    };
    const TCase cases[] = {
        // Flat pictures an ordinary program writes, tiny for their size.
        {"A4 page at 600 dpi in grey, stored as RGB", 57368, int64_t{4960} * 7016 * 3, true},
        {"60 MP flat picture, RGB", 180'000, int64_t{60'000'000} * 3, true},
        {"8192-pixel square texture, RGBA", 300'000, int64_t{8192} * 8192 * 4, true},
        {"60 MP photograph, RGBA", 20'000'000, int64_t{60'000'000} * 4, true},
        // Declared by bytes that back no such thing.
        {"blank 16384-pixel square, RGB, in a megabyte", 1 << 20, int64_t{16384} * 16384 * 3, false},
        {"16000-pixel square PCX page, RGB, in 8 MB", 8 << 20, int64_t{16000} * 16000 * 3, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TWorkBudget budget("picture", c.fileBytes);
        if (c.admitted) {
            EXPECT_NO_THROW(budget.ChargePicture(c.storage));
            // Its rows, made once, fit beside it however flat it is.
            EXPECT_NO_THROW(budget.Charge(c.storage));
        } else {
            // Said as a picture too large for its file, not as damage: a
            // valid picture may be one.
            try {
                budget.ChargePicture(c.storage);
                ADD_FAILURE() << "admitted";
            } catch (const EWorkBudget& e) {
                EXPECT_TRUE(IsPictureSizeRefusal(e.what())) << e.what();
                EXPECT_TRUE(IsWorkBudgetRefusal(e.what())) << e.what();
                EXPECT_EQ(std::string(e.what()).rfind("The file \"picture\" declares a picture of ", 0), 0u) << e.what();
                EXPECT_NE(std::string(e.what()).find(": refused as too large"), std::string::npos) << e.what();
            }
            EXPECT_EQ(budget.Spent(), 0);
        }
    }
    // A load refused by its work is no picture too large.
    TWorkBudget work("work", 0);
    try {
        work.Charge(work.Limit() + 1);
        ADD_FAILURE() << "admitted";
    } catch (const EWorkBudget& e) {
        EXPECT_TRUE(IsWorkBudgetRefusal(e.what()));
        EXPECT_FALSE(IsPictureSizeRefusal(e.what())) << e.what();
    }
    // The pictures of one load bring the work of filling them up to the
    // floor together; beyond, its bytes pay.
    TWorkBudget layers("layers", 1000);
    layers.ChargePicture(TWorkBudget::kPictureFloor / 2);
    layers.ChargePicture(TWorkBudget::kPictureFloor / 3);
    EXPECT_THROW(
        for (int i = 0; i < 100; ++i) layers.ChargePicture(TWorkBudget::kPictureFloor / 3), EWorkBudget);
    EXPECT_EQ(layers.PictureGrantLeft(), 0);
}

// A C library's blocks, held from inside the library where nothing may be
// raised: a block past the budget is refused without being counted and the
// load stays refused, for its caller to say once the library returns; a
// plug-in's own copy of the budget is handed the program's load.
TEST(WorkBudgetLibraryBlocks, BlocksPastTheBudgetAreRefusedQuietlyAndTheLoadSaysSo) {
    EXPECT_EQ(LibraryBlockMost(), -1);
    EXPECT_TRUE(HoldLibraryBlock(nullptr, int64_t{1} << 40));
    TWorkBudget budget("frames.mp4", 0);
    const int64_t limit = budget.Limit();
    {
        const TWorkBudgetScope load(budget);
        EXPECT_EQ(LibraryBlockMost(), limit);
    }
    EXPECT_TRUE(HoldLibraryBlock(&budget, limit / 2));
    EXPECT_EQ(budget.Held(), limit / 2);
    EXPECT_FALSE(HoldLibraryBlock(&budget, limit));
    EXPECT_EQ(budget.Held(), limit / 2);
    ReleaseLibraryBlock(&budget, limit / 2);
    EXPECT_EQ(budget.Held(), 0);
    try {
        budget.Charge(1);
        ADD_FAILURE() << "the load went on after its refusal";
    } catch (const EWorkBudget& refusal) {
        EXPECT_NE(std::string(refusal.what()).find("\"frames.mp4\""), std::string::npos) << refusal.what();
    }

    TWorkBudget program("program", 0);
    const TWorkBudgetScope load(program);
    {
        const TPluginWorkBudget shared(&ExchangeCurrentWorkBudget);
        EXPECT_EQ(CurrentWorkBudget(), &program);
        EXPECT_EQ(ExchangeCurrentWorkBudget(nullptr), &program);
        EXPECT_EQ(CurrentWorkBudget(), nullptr);
    }
    // The exchange gives back what the plug-in's side held before.
    EXPECT_EQ(CurrentWorkBudget(), &program);
}
