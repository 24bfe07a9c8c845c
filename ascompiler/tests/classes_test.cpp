// Classes and interfaces: the class path and its version folders, the code
// that builds a class at run time, classes emitted once per movie, and the
// records that button and clip event handlers compile into.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ascompiler/tests/compile_fixture.h"
#include "movie/sprites.h"
#include "swf/display_tags.h"

namespace fs = std::filesystem;
using compile_fixture::Dump;
using compile_fixture::NewMovie;

namespace {

// Gives a test a folder tree of class files that it then hands to a compile context as a class
// path. The class table is filled as soon as AddClassPath returns, so a test writes its files
// first and adds the path afterwards.
class ClassesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder is named by the test alone, without its fixture class, so two tests of the
        // same name under TW_FIXTURE_DIR would share it. Clearing it before the test keeps files
        // of an earlier run out of the class table and leaves the last run's files on disk.
        root_ = fs::path(TW_FIXTURE_DIR) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    // Writing to the same path again replaces the file. Binary mode keeps each line break one byte
    // on any platform, and the temporary stream is closed at the end of its statement, so the text
    // is on disk before a compile reads it.
    void Write(const std::string& relative, const std::string& text) {
        fs::path path = root_ / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    // The init actions of every sprite the movie holds, in order.
    static std::vector<std::string> InitActions(TFlashMovie& movie) {
        std::vector<std::string> result;
        for (const auto& object : movie.GetObjectList()) {
            // Other objects of the movie are skipped, so indexes into the result count sprites,
            // not entries of the object list.
            if (auto* sprite = dynamic_cast<TFlashSprite*>(object.get()))
                result.push_back(Dump(sprite->GetInitActions().ActionList()));
        }
        return result;
    }
    fs::path root_;
};

}  // namespace

// The files are empty, so the names must come from the paths. A version folder drops out of the
// package name, also inside a package: mx/FP8/Inner.as becomes mx.Inner. The table below expects
// FP8 for versions 8 and 9 but FP7 for version 7 alone, and fp9 in lower case counts as well.
TEST_F(ClassesTest, VersionFoldersAndPackagesOfTheClassPath) {
    Write("Top.as", "");
    Write("mx/core/Foo.as", "");
    Write("FP7/Seven.as", "");
    Write("FP8/Eight.as", "");
    Write("fp9/Nine.as", "");
    Write("mx/FP8/Inner.as", "");
    Write("MovieClip.as", "");
    struct TVersion {
        uint8_t version;
        std::vector<std::string> classes;
    };
    const TVersion versions[] = {
        {6, {"MovieClip", "Top", "mx.core.Foo"}},
        {7, {"MovieClip", "Top", "Seven", "mx.core.Foo"}},
        {8, {"MovieClip", "Top", "Eight", "mx.Inner", "mx.core.Foo"}},
        {9, {"MovieClip", "Top", "Eight", "Nine", "mx.Inner", "mx.core.Foo"}},
    };
    for (const TVersion& v : versions) {
        auto movie = NewMovie(v.version);
        TCompileContext context(*movie);
        context.AddClassPath(root_.string());
        std::vector<std::string> names;
        for (const auto& entry : context.Classes().Entries) {
            names.push_back(context.Text(entry->Name));
            auto* info = dynamic_cast<TClassInfo*>(entry.get());
            ASSERT_NE(info, nullptr);
            // A MovieClip.as on the class path still gives a class marked as built in; the others
            // found here carry no flags.
            EXPECT_EQ(info->ClassFlags, names.back() == "MovieClip" ? cfBuiltIn : 0);
        }
        std::vector<std::string> expected = v.classes;
        // Both lists are sorted, so the test fixes which classes are found and leaves the order of
        // the class table open.
        std::sort(names.begin(), names.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected) << int(v.version);
    }
    auto movie = NewMovie();
    TCompileContext context(*movie);
    // The context is called directly here, so the error arrives as an exception instead of a text
    // on the movie's message stream.
    EXPECT_THROW(context.AddClassPath((root_ / "absent").string()), EActionCompileError);
}

TEST_F(ClassesTest, ClassCodeAndOneEmissionPerMovie) {
    Write("MovieClip.as", "");
    Write("a/Base.as", "class a.Base extends MovieClip { }\n");
    // Replaces the file written just before, so the compiled a.Base has the setter. Without it the
    // expected code below would have no __set__only and no addProperty call.
    Write("a/Base.as", "class a.Base extends MovieClip { function set only(v) { } }\n");
    Write("IThing.as", "interface IThing { function f(); }\n");
    Write("Thing.as", "import a.Base;\nclass Thing extends Base implements IThing { static var n = 1; function f() { return n; } }\n");
    auto movie = NewMovie();
    // The path goes to the movie's own context, which serves both scripts. That is how the second
    // compilation can know that Thing has already been emitted.
    movie->GetCompileContext().AddClassPath(root_.string());
    TFlashActionScript first(movie.get());
    ASSERT_TRUE(first.CompileFromString("var t = new Thing();")) << movie->GetMessages();
    TFlashActionScript second(movie.get());
    ASSERT_TRUE(second.CompileFromString("var u = new Thing(); var c = Thing(u);")) << movie->GetMessages();
    // No class code shows up here, and the sprite count below stays at three. Calling a class like
    // a function is a cast: the class object and the value are pushed, then CastOp.
    EXPECT_EQ(Dump(second.ActionList()),
              "Push 'u' 0 'Thing'; NewObject; DefineLocal; Push 'c' '_global'; GetVariable; Push 'Thing'; GetMember; "
              "Push 'u'; GetVariable; CastOp; DefineLocal");
    std::vector<std::string> sprites = InitActions(*movie);
    // Superclass and interface first (in the order of the class table);
    // MovieClip is the player's.
    ASSERT_EQ(sprites.size(), 3u);
    // The two Nots and the If skip the definition when _global already has the name. An interface
    // is just a function that returns undefined.
    EXPECT_EQ(sprites[0],
              "Push '_global'; GetVariable; StoreRegister 1; Push 'IThing'; GetMember; Not; Not; If L2; Push r1 "
              "'IThing'; DefineFunction  to L1; Push undefined; Return; L1:; StoreRegister 1; SetMember; L2:");
    // Register 1 moves along as the code proceeds: _global, then package a (created if absent),
    // then the constructor, then its prototype. The class declares no constructor, so the
    // generated one calls super in register 2. Arguments are pushed last first, so the final call
    // reads addProperty('only', setter function in last place, null as getter).
    EXPECT_EQ(sprites[1],
              "Push '_global'; GetVariable; StoreRegister 1; Push 'a'; GetMember; Not; Not; If L1; Push r1 'a' 0 "
              "'Object'; NewObject; SetMember; L1:; Push r1 'a'; GetMember; StoreRegister 1; Push 'Base'; GetMember; "
              "Not; Not; If L4; Push r1 'Base'; DefineFunction2 () regs 3 to L2; Push 0 r2 undefined; CallMethod; Pop; "
              "L2:; StoreRegister 1; SetMember; Push r1 '_global'; GetVariable; Push 'MovieClip'; GetMember; Extends; "
              "Push r1 'prototype'; GetMember; StoreRegister 1; Pop; Push r1 '__set__only'; DefineFunction2 (v:r2) "
              "regs 3 to L3; L3:; SetMember; Push r1 '__set__only'; GetMember; Push null 'only' 3 r1 'addProperty'; "
              "CallMethod; Pop; L4:");
    // The static n is set while register 1 still holds the constructor; f is set after the
    // register has changed to the prototype. Swapping these steps would put n on the instances'
    // side. Inside f the bare name n is read as Thing.n.
    EXPECT_EQ(sprites[2],
              "Push '_global'; GetVariable; StoreRegister 1; Push 'Thing'; GetMember; Not; Not; If L3; Push r1 "
              "'Thing'; DefineFunction2 () regs 3 to L1; Push 0 r2 undefined; CallMethod; Pop; L1:; StoreRegister 1; "
              "SetMember; Push r1 '_global'; GetVariable; Push 'a'; GetMember; Push 'Base'; GetMember; Extends; Push "
              "'_global'; GetVariable; Push 'IThing'; GetMember; Push 1 r1; ImplementsOp; Push r1 'n' 1; SetMember; "
              "Push r1 'prototype'; GetMember; StoreRegister 1; Pop; Push r1 'f'; DefineFunction2 () regs 2 to L2; "
              "Push 'Thing'; GetVariable; Push 'n'; GetMember; Return; L2:; SetMember; L3:");
}

TEST_F(ClassesTest, ClassErrors) {
    Write("Broken.as", "class Broken { var ; }\n");
    Write("Orphan.as", "class Orphan extends Missing { var x; }\n");
    // Class files are ActionScript 2: no slash paths, no variables on paths.
    Write("Slash.as", "class Slash { function f() { return /:x; } }\n");
    Write("Dotted.as", "class Dotted { function f() { var _root.y = 1; } }\n");
    struct TError {
        const char* source;
        const char* message;
    };
    // Positions refer to the class file, not to the script that uses it: in Broken.as the
    // semicolon after "var " is character 20, while the script's own semicolon is character 21.
    const TError errors[] = {
        {"var b = new Broken();", "Parse Error in line: 1 pos: 20: \";\" was not expected"},
        {"var o = new Orphan();", "Superclass Missing not found."},
        {"var s = new Slash();", "Parse Error in line: 1 pos: 37: \"/\" was not expected"},
        {"var d = new Dotted();", "A variable declared on a path is ActionScript 1 only in line 1"},
        {"import a.Missing;", "Class a.Missing not found."},
        {"class C implements INone { var x; }", "Interface INone not found."},
        {"class Point { var x; }\nvar p = Point(1, 2);", "Invalid cast operation in line 2\nRequires 1 parameter."},
    };
    // The broken class files lie on the path in all cases, yet a case reports just its own error,
    // because a class that the script does not reach is not compiled. A new movie per case keeps
    // the messages apart.
    for (const TError& error : errors) {
        auto movie = NewMovie();
        movie->GetCompileContext().AddClassPath(root_.string());
        TFlashActionScript script(movie.get());
        EXPECT_FALSE(script.CompileFromString(error.source)) << error.source;
        EXPECT_EQ(movie->GetMessages(), error.message) << error.source;
    }
}

namespace {

// A button's condition records as plain lists.
class TTestButton : public TCondActionsHost {
public:
    // The default initializer gives a record its own empty action list when it is built from the
    // two numbers alone.
    struct TRecord {
        uint16_t conditions;
        uint8_t key;
        std::unique_ptr<TSWFActionList> actions = std::make_unique<TSWFActionList>();
    };
    // The list is held by pointer, so the returned reference stays valid when a later handler
    // makes the vector grow and move its records.
    TSWFActionList& AddCondActions(uint16_t conditions, uint8_t keyCode) override {
        records.push_back({conditions, keyCode});
        return *records.back().actions;
    }
    // Takes a bit number, not a mask: 3 looks for the value 8. The first matching record wins, and
    // a record made for a key press alone has no bits set and is not found.
    TSWFActionList* FindCondActions(int condition) override {
        for (TRecord& record : records) {
            if (record.conditions & (1u << condition)) return record.actions.get();
        }
        return nullptr;
    }
    std::vector<TRecord> records;
};

}  // namespace

TEST_F(ClassesTest, ButtonAndClipHandlersFillTheirRecords) {
    auto movie = NewMovie();
    TCompileContext context(*movie);
    TTestButton button;
    std::string text = "on (press, release) { play(); }\non (keyPress \"<Left>\") { x = 1; }";
    TMemoryStream source(std::vector<uint8_t>(text.begin(), text.end()));
    context.CompileCondActions(source, button);
    ASSERT_EQ(button.records.size(), 2u);
    // Two events of one handler share a record: press is bit 2 and release bit 3, together 12.
    EXPECT_EQ(button.records[0].conditions, (1 << 2) | (1 << 3));
    EXPECT_EQ(Dump(*button.records[0].actions), "Play");
    EXPECT_EQ(button.records[1].conditions, 0);
    EXPECT_EQ(button.records[1].key, 1);
    // Every handler's pool holds the strings of the unit so far.
    EXPECT_EQ(Dump(*button.records[1].actions), "Push 'x' 1; SetVariable");

    TFlashSprite* sprite = movie->AddSprite();
    TFlashPlaceObject* place = movie->PlaceObject(sprite, 1);
    ASSERT_TRUE(place->CompileClipActionsFromString(
        "onClipEvent (enterFrame) { f(); }\non (keyPress \"Key.SPACE\") { g(); }"))
        << movie->GetMessages();
    TSWFClipActions& clips = place->Tag().GetClipActions();
    ASSERT_EQ(clips.GetCount(), 2u);
    EXPECT_EQ(clips.GetActionRecord(0).EventFlags, ClipEventFlag(6));
    EXPECT_EQ(Dump(clips.GetActionRecord(0)), "Push 0 'f'; CallFunction; Pop");
    // The record begins with a constant pool of its own, which the dumped text leaves out.
    EXPECT_EQ(clips.GetActionRecord(0).GetAction(0)->ActionCode, kActionConstantPool);
    EXPECT_EQ(clips.GetActionRecord(1).EventFlags, ClipEventFlag(17));
    EXPECT_EQ(clips.GetActionRecord(1).KeyCode, 32);

    struct TError {
        const char* source;
        const char* message;
    };
    const TError errors[] = {
        {"\n\non (press) { play(); }", "Invalid event handler type in line 3"},
        {"play();", "Button and clip actions hold only event handlers at their top level."},
        {"onClipEvent (load) { onClipEvent (load) { play(); } }", "Invalid event handler type in line 1"},
    };
    for (const TError& error : errors) {
        auto other = NewMovie();
        TFlashPlaceObject* placement = other->PlaceObject(other->AddSprite(), 1);
        EXPECT_FALSE(placement->CompileClipActionsFromString(error.source));
        EXPECT_EQ(other->GetMessages(), error.message) << error.source;
    }
}
