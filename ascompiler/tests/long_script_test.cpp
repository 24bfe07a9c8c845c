// A long script: its code is the same however many statements it has, and
// what compiling it holds at once grows by little more than its emitted
// actions a statement (the parse tree's nodes are small and go once their
// code is emitted).
#include <gtest/gtest.h>

#include <string>

#include "ascompiler/tests/compile_fixture.h"
#include "platform/work_budget.h"

namespace {

using compile_fixture::Dump;
using compile_fixture::NewMovie;

TEST(LongScript, CompilesToTheSameCodeAndHoldsLittleAStatement) {
    constexpr int kStatements = 100000;
    const std::string function = "function f() { return 2 }\n";
    std::string script = function;
    for (int i = 0; i < kStatements; ++i) script += "a=1;";

    auto shortMovie = NewMovie();
    TFlashActionScript& shortActions = shortMovie->GetFrameActions();
    ASSERT_TRUE(shortActions.CompileFromString(function + "a=1;")) << shortMovie->GetMessages();
    const std::string statement = "; Push 'a' 1; SetVariable";
    std::string expected = Dump(shortActions.ActionList());
    ASSERT_TRUE(expected.ends_with(statement)) << expected;
    for (int i = 1; i < kStatements; ++i) expected += statement;

    auto movie = NewMovie();
    TFlashActionScript& actions = movie->GetFrameActions();
    int64_t peak = 0;
    {
        // An outer load whose budget the compilation shares: it counts every
        // block the compilation holds, and refuses nothing here.
        TWorkBudgetScope load("long script", int64_t{1} << 40);
        ASSERT_TRUE(actions.CompileFromString(script)) << movie->GetMessages();
        peak = load.Budget().PeakHeld();
    }
    EXPECT_EQ(Dump(actions.ActionList()), expected);
    // The parse tree holds some 220 bytes a statement before its code is
    // emitted, the emitted actions some 200 once it is gone, and their list
    // some 25 more while its block doubles (240 at the peak). Push
    // values each in a block of their own, records that each kept an empty
    // vector, every node noted for its destruction and lists of every
    // action's place made to hoist the function held some 295 at the peak;
    // a tree kept whole until the end some 240 more.
    EXPECT_LT(peak / kStatements, 260) << peak << " bytes held at most";
}

// A statement that fails after the nodes of hundreds before it went: the
// error names its line, the code before it stays, and nothing is left over
// or freed twice (the sanitizers watch both).
TEST(LongScript, AnErrorAfterStatementsWentKeepsTheirCode) {
    std::string script;
    constexpr int kBefore = 1000;
    for (int i = 0; i < kBefore; ++i) script += "a=1;\n";
    script += "random(1, 2);\nb=2;";
    auto movie = NewMovie();
    TFlashActionScript& actions = movie->GetFrameActions();
    EXPECT_FALSE(actions.CompileFromString(script));
    EXPECT_NE(movie->GetMessages().find(std::to_string(kBefore + 1)), std::string::npos) << movie->GetMessages();
    // Each statement's push of its name and value, and its store.
    const TSWFActionList& list = actions.ActionList();
    ASSERT_GE(list.Count(), size_t{2} * kBefore);
    int wrong = 0;
    for (size_t i = 0; i < size_t{2} * kBefore; ++i) {
        const auto* push = dynamic_cast<const TSWFActionPush*>(list.GetAction(i));
        bool right = i % 2 == 0 ? push && push->GetValueCount() == 2 : list.GetAction(i)->ActionCode == 0x1D;
        wrong += right ? 0 : 1;
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
