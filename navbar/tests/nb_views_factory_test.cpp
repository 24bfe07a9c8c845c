// The registry of navigation-bar views: order by number, refused
// duplicates, unknown numbers, and no registry after shutdown.
#include <gtest/gtest.h>

#include "navbar/nb_painter.h"
#include "navbar/nb_views_factory.h"
#include "platform/errors.h"

namespace {

// The two painters add nothing to their base. They differ only in type and name, which is enough
// for the registry's lookups, and the inherited constructor lets the class reference create them.
class TTestPainterA : public TkrNavBarPainter {
public:
    using TkrNavBarPainter::TkrNavBarPainter;
};
class TTestPainterB : public TkrNavBarPainter {
public:
    using TkrNavBarPainter::TkrNavBarPainter;
};

TkrNavBarPainterClass ClassA() { return NavBarPainterClassOf<TTestPainterA>("TTestPainterA"); }
TkrNavBarPainterClass ClassB() { return NavBarPainterClassOf<TTestPainterB>("TTestPainterB"); }

}  // namespace

TEST(ViewsFactory, KeepsViewsInOrderOfTheirNumbers) {
    TkrNavBarViewsFactory factory;
    // The registry sorts by number, so views registered as 13, 0, 5 are read back as 0, 5, 13. An
    // index outside the list gives -1 instead of an exception.
    factory.RegisterView(13, "Office11NavigationPaneView", ClassA());
    factory.RegisterView(0, "BaseView", ClassB());
    factory.RegisterView(5, "VSToolBoxView", ClassA());
    ASSERT_EQ(factory.Count(), 3);
    EXPECT_EQ(factory.IDs(0), 0);
    EXPECT_EQ(factory.IDs(1), 5);
    EXPECT_EQ(factory.IDs(2), 13);
    EXPECT_EQ(factory.Names(2), "Office11NavigationPaneView");
    EXPECT_EQ(factory.IDs(-1), -1);
    EXPECT_EQ(factory.IDs(factory.Count()), -1);
    EXPECT_EQ(factory.IndexOfID(5), 1);
    EXPECT_EQ(factory.IndexOfID(6), -1);
    EXPECT_EQ(factory.GetPainterClass(0), ClassB());
    EXPECT_EQ(factory.FindPainterClass("TTestPainterB"), ClassB());
    EXPECT_EQ(factory.FindPainterClass("TNothing"), nullptr);
    EXPECT_EQ(factory.GetPainterClass(13)->ClassName, "TTestPainterA");
}

TEST(ViewsFactory, RefusesDuplicatesAndUnknownNumbers) {
    TkrNavBarViewsFactory factory;
    factory.RegisterView(3, "Office2View", ClassA());
    // A refused registration must leave the first one in place, so the count and the class are
    // checked after the exception.
    try {
        factory.RegisterView(3, "Again", ClassB());
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "ID of view = 3 is already exists.");
    }
    EXPECT_EQ(factory.Count(), 1);
    EXPECT_EQ(factory.GetPainterClass(3), ClassA());
    // Removing an unknown number is silently ignored, while asking for its painter class throws.
    factory.UnregisterView(42);
    EXPECT_EQ(factory.Count(), 1);
    try {
        factory.GetPainterClass(14);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Cannot find view with ID = 14.");
    }
    factory.UnregisterView(3);
    EXPECT_EQ(factory.Count(), 0);
}

TEST(ViewsFactory, ProgramRegistryAndItsShutdown) {
    TkrNavBarViewsFactory* factory = GetNavBarViewsFactory();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(GetNavBarViewsFactory(), factory);
    RegisterNavBarView(900, "TestView", ClassA());
    EXPECT_EQ(factory->GetPainterClass(900), ClassA());
    // The registry belongs to the whole program, so a number left in it would show up wherever the
    // views are listed.
    UnregisterNavBarView(900);
    EXPECT_EQ(factory->IndexOfID(900), -1);
    // After shutdown no registry comes back and calls do nothing (in a
    // process of its own: the registry is the program's).
    EXPECT_EXIT(
        {
            RegisterNavBarView(901, "TestView", ClassA());
            FinalizeNavBarViewsFactory();
            RegisterNavBarView(902, "TestView", ClassB());
            UnregisterNavBarView(901);
            std::exit(GetNavBarViewsFactory() == nullptr ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ViewsFactory, UnitStartsOnceAndStopsWithItsLastUser) {
    // The count goes 1, 2, 1, 0: the start runs on reaching 1, the stop on reaching 0, and the
    // extra Finalize runs neither.
    int starts = 0, stops = 0;
    TkrNavBarViewsUnit unit([&] { ++starts; }, [&] { ++stops; });
    unit.Initialize();
    unit.Initialize();
    EXPECT_EQ(starts, 1);
    unit.Finalize();
    EXPECT_EQ(stops, 0);
    unit.Finalize();
    unit.Finalize();
    EXPECT_EQ(stops, 1);
}
