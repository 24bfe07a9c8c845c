// The action sequences that statements, expressions, functions and built-in
// functions compile to, read back through the action classes; the tidy-up
// of finished lists; and the messages of failed compilations.
#include <gtest/gtest.h>

#include "ascompiler/tests/compile_fixture.h"
#include "movie/sprites.h"

using compile_fixture::Dump;
using compile_fixture::NewMovie;

namespace {

// The frame script source compiles to, or "error: <message>".
std::string Compiled(const std::string& source, uint8_t version = 8) {
    // Each call has its own movie, so no messages, classes or constants carry over between cases.
    // The movie is declared before the script that points to it and is therefore destroyed after
    // it.
    auto movie = NewMovie(version);
    TFlashActionScript script(movie.get());
    // Failures come back as text too, so one table can mix expected code and expected messages.
    if (!script.CompileFromString(source)) return "error: " + movie->GetMessages();
    return Dump(script.ActionList());
}

// In the expected text 'x' is a string taken from the constant pool and "x" one stored in the Push
// itself; r1 is a register, a trailing d marks a double, and L1 is a jump target numbered within
// the listing. The constant pool action is not listed.
struct TCase {
    const char* source;
    const char* actions;
};

// All cases of a call share one movie version. A mismatch does not end the loop, so a run shows
// all differing cases, each with its source.
void ExpectAll(const std::vector<TCase>& cases, uint8_t version = 8) {
    for (const TCase& c : cases) EXPECT_EQ(Compiled(c.source, version), c.actions) << c.source;
}

}  // namespace

// The value of an assignment used inside an expression is kept in register 0, because SetVariable
// consumes it. For x = i++ the copy is taken before Increment, for x = --i after Decrement.
// Negation is written as zero minus the operand. && and || duplicate the left value and pop it
// only when the right side has to be evaluated.
TEST(Codegen, Expressions) {
    // Arguments are pushed last first, followed by their count: o.f(1, 2) gives 2 1 2. Array
    // elements follow the same order. new Array(5) stays a constructor call because a single
    // number is a length, while new Array(5, 6) lists elements and becomes InitArray.
    ExpectAll({
        {"a = 3; b = 3.0; c = 3.5; d = -0;",
         "Push 'a' 3; SetVariable; Push 'b' 3; SetVariable; Push 'c' 3.5d; SetVariable; Push 'd' 0 0; Subtract; "
         "SetVariable"},
        // An integral literal beyond 32 bits keeps its value as a double.
        {"a = 5000000000;", "Push 'a' 5e+09d; SetVariable"},
        {"x = y = 1;", "Push 'x' 'y' 1; StoreRegister 0; SetVariable; Push r0; SetVariable"},
        {"a.b += 1;", "Push 'a'; GetVariable; Push 'b' 'a'; GetVariable; Push 'b'; GetMember; Push 1; Add2; SetMember"},
        {"i++;", "Push 'i' 'i'; GetVariable; Increment; SetVariable"},
        {"x = i++;", "Push 'x' 'i' 'i'; GetVariable; StoreRegister 0; Increment; SetVariable; Push r0; SetVariable"},
        {"x = --i;", "Push 'x' 'i' 'i'; GetVariable; Decrement; StoreRegister 0; SetVariable; Push r0; SetVariable"},
        {"new Array(5);", "Push 5 1 'Array'; NewObject; Pop"},
        {"new Array(5, 6);", "Push 6 5 2; InitArray; Pop"},
        {"x = a ? 1 : 2;", "Push 'x' 'a'; GetVariable; If L1; Push 2; Jump L2; L1:; Push 1; L2:; SetVariable"},
        {"x = a && b;",
         "Push 'x' 'a'; GetVariable; PushDuplicate; Not; If L1; Pop; Push 'b'; GetVariable; L1:; SetVariable"},
        {"x = a || b;", "Push 'x' 'a'; GetVariable; PushDuplicate; If L1; Pop; Push 'b'; GetVariable; L1:; SetVariable"},
        {"x = a > b;", "Push 'x' 'a'; GetVariable; Push 'b'; GetVariable; Greater; SetVariable"},
        {"x = a <= b;", "Push 'x' 'a'; GetVariable; Push 'b'; GetVariable; Greater; Not; SetVariable"},
        {"x = a != b;", "Push 'x' 'a'; GetVariable; Push 'b'; GetVariable; Equals2; Not; SetVariable"},
        {"x = a !== b;", "Push 'x' 'a'; GetVariable; Push 'b'; GetVariable; StrictEquals; Not; SetVariable"},
        {"x = a instanceof b;", "Push 'x' 'a'; GetVariable; Push 'b'; GetVariable; InstanceOf; SetVariable"},
        {"x = a add b;", "Push 'x' 'a'; GetVariable; Push 'b'; GetVariable; StringAdd; SetVariable"},
        {"x = a gt b;", "Push 'x' 'a'; GetVariable; Push 'b'; GetVariable; StringGreater; SetVariable"},
        {"x = a le b;", "Push 'x' 'a'; GetVariable; Push 'b'; GetVariable; StringGreater; Not; SetVariable"},
        {"x = a ne b;", "Push 'x' 'a'; GetVariable; Push 'b'; GetVariable; StringEquals; Not; SetVariable"},
        {"x = ~a; y = !a; z = typeof a; w = void a;",
         "Push 'x' 'a'; GetVariable; Push -1; BitXor; SetVariable; Push 'y' 'a'; GetVariable; Not; SetVariable; "
         "Push 'z' 'a'; GetVariable; TypeOf; SetVariable; Push 'w' 'a'; GetVariable; Pop; Push undefined; SetVariable"},
        {"delete a.b; delete c;", "Push 'a'; GetVariable; Push 'b'; Delete; Pop; Push 'c'; Delete2; Pop"},
        {"x = {a: 1, b: 2}; y = [1, 2];",
         "Push 'x' 'a' 1 'b' 2 2; InitObject; SetVariable; Push 'y' 2 1 2; InitArray; SetVariable"},
        {"x = a, b;", "Push 'x' 'a'; GetVariable; SetVariable"},
        {"o.f(1, 2); f(3); new Foo(1); new a.B();",
         "Push 2 1 2 'o'; GetVariable; Push 'f'; CallMethod; Pop; Push 3 1 'f'; CallFunction; Pop; Push 1 1 'Foo'; "
         "NewObject; Pop; Push 0 'a'; GetVariable; Push 'B'; NewMethod; Pop"},
        {"x = eval(\"a\"); eval(\"b\") = 2;",
         "Push 'x' 'a'; GetVariable; SetVariable; Push 'b' 2; SetVariable"},
        {"x = true; y = null; z = undefined; w = \"s\";",
         "Push 'x' true; SetVariable; Push 'y' null; SetVariable; Push 'z' undefined; SetVariable; Push 'w' 's'; "
         "SetVariable"},
    });
}

// If jumps when the value is true, so an if statement places its else part first and jumps over
// the body. A for loop places its step ahead of the test and enters by jumping past it; continue
// goes to the step. With i = 0 the first pass therefore reaches the test at L2 without running
// i++.
TEST(Codegen, Statements) {
    // A switch places its bodies first and its comparisons after them. In the first switch below,
    // x = 1 jumps to L2 and runs b(); x = 5 matches nothing, goes to L1 and runs a(), then falls
    // into b(). The Pop at the end removes the switch value. The skip count of WaitForFrame counts
    // actions: the body "if (a) b();" has 7, labels not included.
    ExpectAll({
        {"if (a) b(); else c();",
         "Push 'a'; GetVariable; If L1; Push 0 'c'; CallFunction; Pop; Jump L2; L1:; Push 0 'b'; CallFunction; Pop; L2:"},
        {"if (a) b();", "Push 'a'; GetVariable; If L1; Jump L2; L1:; Push 0 'b'; CallFunction; Pop; L2:"},
        // Bodies in source order, the default reached last by the dispatch.
        {"switch (x) { default: a(); case 1: b(); }",
         "Jump L3; L1:; Push 0 'a'; CallFunction; Pop; L2:; Push 0 'b'; CallFunction; Pop; Jump L4; L3:; Push 'x'; "
         "GetVariable; PushDuplicate; Push 1; StrictEquals; If L2; Jump L1; L4:; Pop"},
        {"switch (x) {}", "Push 'x'; GetVariable"},
        {"while (c) { f(); }", "L1:; Push 'c'; GetVariable; Not; If L2; Push 0 'f'; CallFunction; Pop; Jump L1; L2:"},
        {"do { } while (c);", "Jump L2; L1:; Push 'c'; GetVariable; Not; If L3; L2:; Jump L1; L3:"},
        {"for (;;) {}", "Jump L2; L1:; L2:; Jump L1"},
        {"for (i = 0; i < 3; i++) { if (i) continue; break; }",
         "Push 'i' 0; SetVariable; Jump L2; L1:; Push 'i' 'i'; GetVariable; Increment; SetVariable; L2:; Push 'i'; "
         "GetVariable; Push 3; Less2; Not; If L5; Push 'i'; GetVariable; If L3; Jump L4; L3:; Jump L1; L4:; Jump L6; "
         "Jump L1; L5:; L6:"},
        {"while (a) { switch (b) { case 1: break; } }",
         "L1:; Push 'a'; GetVariable; Not; If L6; Jump L3; L2:; Jump L4; Jump L5; L3:; Push 'b'; GetVariable; "
         "PushDuplicate; Push 1; StrictEquals; If L2; L4:; L5:; Pop; Jump L1; L6:"},
        {"break; continue;", ""},
        {"for (k in o) f(k);",
         "Push 'k'; DefineLocal2; Push 'o'; GetVariable; Enumerate2; L1:; PushDuplicate; Push null; Equals2; If L2; "
         "Push 'k'; StackSwap; SetVariable; Push 'k'; GetVariable; Push 1 'f'; CallFunction; Pop; Jump L1; L2:; L3:; "
         "Push null; Equals2; Not; If L3"},
        {"function g(o) { for (var k in o) f(k); }",
         "DefineFunction2 g(o:r1) regs 3 to L4; Push r1; Enumerate2; L1:; PushDuplicate; Push null; Equals2; If L2; "
         "StoreRegister 2; Pop; Push r2 1 'f'; CallFunction; Pop; Jump L1; L2:; L3:; Push null; Equals2; Not; If L3; "
         "L4:"},
        {"with (o) { f(); }", "Push 'o'; GetVariable; With to L1; Push 0 'f'; CallFunction; Pop; L1:"},
        {"tellTarget (\"/mc\") { play(); }", "Push '/mc'; SetTarget2; Play; Push ''; SetTarget2"},
        {"try { f(); } catch (e) { g(e); } finally { h(); }",
         "Try; Push 0 'f'; CallFunction; Pop; L1:; Push 'e'; GetVariable; Push 1 'g'; CallFunction; Pop; L2:; "
         "Push 0 'h'; CallFunction; Pop; L3:"},
        {"throw \"x\";", "Push 'x'; Throw"},
        {"ifFrameLoaded (3.7) { play(); }", "WaitForFrame 3 skip 1; Play"},
        {"ifFrameLoaded (2) { if (a) b(); }",
         "WaitForFrame 2 skip 7; Push 'a'; GetVariable; If L1; Jump L2; L1:; Push 0 'b'; CallFunction; Pop; L2:"},
        {"var v; var w = 1;", "Push 'v'; DefineLocal2; Push 'w' 1; DefineLocal"},
        {";", ""},
    });
}

// The register count includes register 0, which serves as scratch space, so a function without
// parameters, locals or this has regs 1. Parameters and locals follow from register 1: f(a, b)
// with local c uses 1, 2 and 3, hence regs 4. A this or arguments that the body uses takes its
// register ahead of them.
TEST(Codegen, FunctionsAndTheirRegisters) {
    // Moving the named functions to the front is what lets b() be called above its definition. A
    // function expression has to stay in place, since it leaves its value on the stack for the
    // assignment around it. At the top level var uses DefineLocal, as there are no registers to
    // assign.
    ExpectAll({
        {"function f() { return; }", "DefineFunction2 f() regs 1 to L1; Push undefined; Return; L1:"},
        {"function f(a, b) { var c = a + b; var c; return c; }",
         "DefineFunction2 f(a:r1,b:r2) regs 4 to L1; Push r1 r2; Add2; StoreRegister 3; Pop; Push r3; Return; L1:"},
        {"function f() { this.x = arguments.length; }",
         "DefineFunction2 f() regs 3 to L1; Push r1 'x' r2 'length'; GetMember; SetMember; L1:"},
        // A variable an inner function reads stays a variable by name.
        {"function f() { var c = 1; return function () { return c; }; }",
         "DefineFunction2 f() regs 1 to L2; Push 'c' 1; DefineLocal; DefineFunction2 () regs 1 to L1; Push 'c'; "
         "GetVariable; Return; L1:; Return; L2:"},
        // Named functions move to the front in order; anonymous ones stay.
        {"b(); function a() {} function b() {}",
         "DefineFunction2 a() regs 1 to L1; L1:; DefineFunction2 b() regs 1 to L2; L2:; Push 0 'b'; CallFunction; Pop"},
        {"x(); function a() {} y(); var g = function () {}; function b() {} z();",
         "DefineFunction2 a() regs 1 to L1; L1:; DefineFunction2 b() regs 1 to L2; L2:; Push 0 'x'; CallFunction; "
         "Pop; Push 0 'y'; CallFunction; Pop; Push 'g'; DefineFunction2 () regs 1 to L3; L3:; DefineLocal; Push 0 "
         "'z'; CallFunction; Pop"},
        {"o.onPress = function () { f(); };",
         "Push 'o'; GetVariable; Push 'onPress'; DefineFunction2 () regs 1 to L1; Push 0 'f'; CallFunction; Pop; L1:; "
         "SetMember"},
        {"var g = function () {};", "Push 'g'; DefineFunction2 () regs 1 to L1; L1:; DefineLocal"},
        {"void 0; f();", "Push 0 'f'; CallFunction; Pop"},
    });
}

// ActionScript 1 slash paths and variables declared on a target are names
// as written, resolved by the player; a slash after an operand divides.
TEST(Codegen, SlashPathsAreNamesAsWritten) {
    // Whether a slash starts a path depends on what stands before it. After "x = " nothing has
    // been read to divide, after a name or a closing parenthesis something has. In "q ? a/b:c" the
    // colon therefore belongs to the conditional and a/b is a division. A variable declared on a
    // path gets no register even inside a function.
    ExpectAll({
        {"var _root.v123 = \"123\";", "Push '_root.v123' '123'; DefineLocal"},
        {"var _root.a.b = 1, c = 2;", "Push '_root.a.b' 1; DefineLocal; Push 'c' 2; DefineLocal"},
        {"var _root.mno;", "Push '_root.mno'; DefineLocal2"},
        {"var /:p, _root.q.r", "Push '/:p'; DefineLocal2; Push '_root.q.r'; DefineLocal2"},
        {"trace(/:ghi);", "Push '/:ghi'; GetVariable; Trace"},
        {"/a/b:c = ../d:e;", "Push '/a/b:c' '../d:e'; GetVariable; SetVariable"},
        {"function /:f1() { return 1; }", "DefineFunction2 /:f1() regs 1 to L1; Push 1; Return; L1:"},
        {"function f() { var /:g = 1; }", "DefineFunction2 f() regs 1 to L1; Push '/:g' 1; DefineLocal; L1:"},
        {"x = a /b; y = (a) / c;",
         "Push 'x' 'a'; GetVariable; Push 'b'; GetVariable; Divide; SetVariable; Push 'y' 'a'; GetVariable; Push 'c'; "
         "GetVariable; Divide; SetVariable"},
        {"x = q ? a/b:c;",
         "Push 'x' 'q'; GetVariable; If L1; Push 'c'; GetVariable; Jump L2; L1:; Push 'a'; GetVariable; Push 'b'; "
         "GetVariable; Divide; L2:; SetVariable"},
    });
}

TEST(Codegen, FunctionFlagsAndRegisterLimit) {
    auto movie = NewMovie();
    TFlashActionScript script(movie.get());
    std::string source = "function f(p) { return super.m(this, arguments); }\nfunction many() {\n";
    // Produces more locals than there are registers, so that the compiler has to change over to
    // named variables within one function.
    for (int i = 0; i < 300; ++i) source += "  var v" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
    source += "  return v299;\n}\nfunction plain() {}\n";
    ASSERT_TRUE(script.CompileFromString(source)) << movie->GetMessages();
    // The action list is flat and holds function bodies in line, so this scan finds function
    // headers at any depth. None is nested here, and the three come in source order.
    std::vector<TSWFActionDefineFunction2*> functions;
    for (const auto& action : script.ActionList()) {
        if (auto* f = dynamic_cast<TSWFActionDefineFunction2*>(action.get())) functions.push_back(f);
    }
    ASSERT_EQ(functions.size(), 3u);
    TSWFActionDefineFunction2& f = *functions[0];
    // What the body uses is preloaded into a register; what it does not use is suppressed, as
    // plain shows below. In both functions a value has one of the two flags, not both.
    EXPECT_TRUE(f.PreloadThis && f.PreloadArguments && f.PreloadSuper);
    EXPECT_FALSE(f.SuppressThis || f.SuppressArguments || f.SuppressSuper || f.PreloadRoot || f.PreloadGlobal);
    EXPECT_EQ(f.RegisterCount, 5);  // this 1, arguments 2, super 3, p 4
    EXPECT_EQ(f.GetParamRegister(0), 4);
    TSWFActionDefineFunction2& many = *functions[1];
    // Registers 1 to 254 hold v0 to v253, and register 0 makes 255, the largest count the one-byte
    // field of the header can hold.
    EXPECT_EQ(many.RegisterCount, 255);
    TSWFActionDefineFunction2& plain = *functions[2];
    EXPECT_TRUE(plain.SuppressThis && plain.SuppressArguments && plain.SuppressSuper);
    EXPECT_FALSE(plain.PreloadThis || plain.PreloadArguments || plain.PreloadSuper);
    // Past register 254 the variables are defined and read by name.
    std::string text = Dump(script.ActionList());
    // The value of v253 goes to register 254, the last one; v254 is the first variable defined by
    // name.
    EXPECT_NE(text.find("StoreRegister 254; Pop; Push 'v254' 254; DefineLocal"), std::string::npos);
    EXPECT_NE(text.find("Push 'v299'; GetVariable; Return"), std::string::npos);
}

// Built-in names match in any case. The last digit after GetURL2 is the method: 0 none, 1 GET, 2
// POST. The first is set when the target is a clip or level, the middle one when variables are
// loaded, so loadVariables with POST gives 112. Unloading is a load of an empty address.
TEST(Codegen, BuiltInFunctions) {
    // For startDrag with bounds the rectangle is pushed in written order, then the flag that it
    // exists, the lock flag and the target: 2 3 4 5 1 1 'mc'. Property names turn into their
    // numbers, such as _alpha into 6. Actions without a result are not followed by Pop. In the
    // version 4 case frame 3 is stored as 2, because GotoFrame counts from zero.
    ExpectAll({
        {"x = length(s); y = int(n); z = random(5);",
         "Push 'x' 's'; GetVariable; StringLength; SetVariable; Push 'y' 'n'; GetVariable; ToInteger; SetVariable; "
         "Push 'z' 5; RandomNumber; SetVariable"},
        {"GetURL(\"u\"); geturl(\"u\", \"_blank\", \"GET\"); getURL(\"u\", \"t\", \"post\");",
         "Push 'u' \"\"; GetURL2 000; Push 'u' '_blank'; GetURL2 001; Push 'u' 't'; GetURL2 002"},
        {"fscommand(\"quit\", \"\");", "GetUrl FSCommand:quit "},
        {"stopDrag(); play(); stop(); nextFrame(); prevFrame(); stopAllSounds();",
         "EndDrag; Play; Stop; NextFrame; PreviousFrame; StopSounds"},
        {"startDrag(mc); startDrag(mc, true); startDrag(mc, 1, 2, 3, 4, 5);",
         "Push 0 0 'mc'; GetVariable; StartDrag; Push 0 true 'mc'; GetVariable; StartDrag; Push 2 3 4 5 1 1 'mc'; "
         "GetVariable; StartDrag"},
        {"x = getProperty(mc, _alpha); setProperty(mc, _X, 5);",
         "Push 'x' 'mc'; GetVariable; Push 6; GetProperty; SetVariable; Push 'mc'; GetVariable; Push 0 5; SetProperty"},
        {"loadMovieNum(\"a.swf\", 2); loadVariables(\"v\", mc, \"POST\"); unloadMovie(mc); unloadMovieNum(3);",
         "Push 'a.swf' \"_level2\"; GetURL2 100; Push 'v' 'mc'; GetVariable; GetURL2 112; Push \"\" 'mc'; "
         "GetVariable; GetURL2 100; Push \"\" \"_level3\"; GetURL2 100"},
        {"gotoAndPlay(3); gotoAndStop(\"x\");", "Push 3; GotoFrame2 play; Push 'x'; GotoFrame2 stop"},
        {"set(\"a\", 1); x = substring(s, 1, 2); duplicateMovieClip(a, \"b\", 3); removeMovieClip(a);",
         "Push 'a' 1; SetVariable; Push 'x' 's'; GetVariable; Push 1 2; StringExtract; SetVariable; Push 'a'; "
         "GetVariable; Push 'b' 3; CloneSprite; Push 'a'; GetVariable; RemoveSprite"},
        {"x = chr(65) add ord(\"A\") add mbchr(1) add mbord(\"b\") add mblength(\"c\") add number(\"1\") add string(2);",
         "Push 'x' 65; AsciiToChar; Push 'A'; CharToAscii; StringAdd; Push 1; MBAsciiToChar; StringAdd; Push 'b'; "
         "MBCharToAscii; StringAdd; Push 'c'; MBStringLength; StringAdd; Push '1'; ToNumber; StringAdd; Push 2; "
         "ToString; StringAdd; SetVariable"},
        {"x = getTimer(); call(\"f\"); fscommand2(\"a\", 1);",
         "Push 'x'; GetTime; SetVariable; Push 'f'; Call; Push 1 'a' 2; FSCommand2; Pop"},
        // The player's output action, not a call of a function named trace.
        {"trace(\"hi\"); TRACE(x);", "Push 'hi'; Trace; Push 'x'; GetVariable; Trace"},
    });
    // Below SWF 5 frames are numbered in the action.
    ExpectAll({{"gotoAndPlay(3); gotoAndStop(s, 2); gotoAndStop(s);", "GotoFrame 2; Play; GotoFrame 1"}}, 4);
}

// Code that computed something else than the language says before: each
// side effect once, continue and return out of switches and enumerations,
// clip properties inside tellTarget, calls of any value.
TEST(Codegen, StackAndEvaluationOrder) {
    // For a[i++] += 5 the key is computed once and kept in register 0. The stack then goes from
    // object, object to object, key, object, key; GetMember turns the last two into the old value,
    // and SetMember uses the first two. A plain a.b += 1 can push its names twice, as reading them
    // changes nothing. Leaving a switch by continue pops its value first. A return out of for-in
    // saves the result in register 0, then pops the remaining names up to the null.
    ExpectAll({
        {"a[i++] += 5;", "Push 'a'; GetVariable; Push 'i' 'i'; GetVariable; StoreRegister 0; Increment; SetVariable; Push r0; StoreRegister 0; Pop; PushDuplicate; Push r0; StackSwap; Push r0; GetMember; Push 5; Add2; SetMember"},
        {"f().x++;", "Push 0 'f'; CallFunction; Push 'x'; StoreRegister 0; Pop; PushDuplicate; Push r0; StackSwap; Push r0; GetMember; Increment; SetMember"},
        {"while (a) { switch (b) { case 1: continue; } }", "L1:; Push 'a'; GetVariable; Not; If L5; Jump L3; L2:; Pop; Jump L1; Jump L4; L3:; Push 'b'; GetVariable; PushDuplicate; Push 1; StrictEquals; If L2; L4:; Pop; Jump L1; L5:"},
        {"function g(o) { for (var k in o) { switch (k) { case 'x': return k; } } }", "DefineFunction2 g(o:r1) regs 3 to L8; Push r1; Enumerate2; L1:; PushDuplicate; Push null; Equals2; If L6; StoreRegister 2; Pop; Jump L4; L2:; Push r2; StoreRegister 0; Pop; Pop; L3:; Push null; Equals2; Not; If L3; Push r0; Return; Jump L5; L4:; Push r2; PushDuplicate; Push 'x'; StrictEquals; If L2; L5:; Pop; Jump L1; L6:; L7:; Push null; Equals2; Not; If L7; L8:"},
        {"tellTarget (\"/mc\") { _x = _x + 1; trace(_name); }", "Push '/mc'; SetTarget2; Push \"\" 0 \"\" 0; GetProperty; Push 1; Add2; SetProperty; Push \"\" 13; GetProperty; Trace; Push ''; SetTarget2"},
        {"o['f'](1); f(1)(2); (function () {})();", "Push 1 1 'o'; GetVariable; Push 'f'; CallMethod; Pop; Push 2 1 1 1 'f'; CallFunction; Push undefined; CallMethod; Pop; Push 0; DefineFunction2 () regs 1 to L1; L1:; Push undefined; CallMethod; Pop"},
        {"new o['C'](); new String(); new Number(1);", "Push 0 'o'; GetVariable; Push 'C'; NewMethod; Pop; Push 0 'String'; NewObject; Pop; Push 1 1 'Number'; NewObject; Pop"},
        {"fscommand('quit');", "GetUrl FSCommand:quit "},
        {"function f() { return g(); function g() { return 1; } }", "DefineFunction2 f() regs 1 to L2; DefineFunction2 g() regs 1 to L1; Push 1; Return; L1:; Push 0 'g'; CallFunction; Return; L2:"},
    });
}

// A movie keeps its version: functions and for-in take the actions it
// has, and what it lacks is refused by name.
TEST(Codegen, ActionsOfTheMovieVersion) {
    // Version 5 lacks register functions, so parameters and locals are reached by name. a > b
    // becomes StackSwap and Less2, that is b < a. A switch falls back to Equals2, but a written
    // === is refused, since Equals2 converts types and could give another answer. Enumerate takes
    // a name rather than a value, so o.p is passed as text and a call result cannot be enumerated.
    ExpectAll({
        {"function f(a) { var b = a; return b; }", "DefineFunction f to L1; Push 'b' 'a'; GetVariable; DefineLocal; Push 'b'; GetVariable; Return; L1:"},
        {"for (k in o.p) f(k);", "Push 'k'; DefineLocal2; Push \"o.p\"; Enumerate; L1:; PushDuplicate; Push null; Equals2; If L2; Push 'k'; StackSwap; SetVariable; Push 'k'; GetVariable; Push 1 'f'; CallFunction; Pop; Jump L1; L2:; L3:; Push null; Equals2; Not; If L3"},
        {"x = a > b; switch (x) { case 1: }", "Push 'x' 'a'; GetVariable; Push 'b'; GetVariable; StackSwap; Less2; SetVariable; Jump L2; L1:; Jump L3; L2:; Push 'x'; GetVariable; PushDuplicate; Push 1; Equals2; If L1; L3:; Pop"},
        {"x = a === b;", "error: The action StrictEquals needs a movie of SWF version 6 or later; this movie is version 5."},
        {"try { } finally { }", "error: The action Try needs a movie of SWF version 7 or later; this movie is version 5."},
        {"for (k in f()) {}", "error: for-in over anything but a variable or a.b.c path needs a movie of SWF version 6 or later; this movie is version 5."},
    }, 5);
    // Version 6 has Enumerate2 and so accepts any value in for-in, but functions still use
    // DefineFunction, and classes are refused before version 7.
    ExpectAll({
        {"function f(a) { var b = a; return b; }", "DefineFunction f to L1; Push 'b' 'a'; GetVariable; DefineLocal; Push 'b'; GetVariable; Return; L1:"},
        {"for (k in o) {}", "Push 'k'; DefineLocal2; Push 'o'; GetVariable; Enumerate2; L1:; PushDuplicate; Push null; Equals2; If L2; Push 'k'; StackSwap; SetVariable; Jump L1; L2:; L3:; Push null; Equals2; Not; If L3"},
        {"class C { }", "error: Class C needs a movie of SWF version 7 or later; this movie is version 6."},
    }, 6);
}

// What the file format cannot hold is found at compile time: a constant
// pool past its 16-bit length leaves the rest of the strings pushed as they
// are; a function body past its 16-bit size is refused by name. The
// longest chains and deepest nesting the parser takes emit without running
// out of stack.
TEST(Codegen, LimitsOfTheFileFormat) {
    auto movie = NewMovie();
    TFlashActionScript script(movie.get());
    std::string many;
    // 3000 different strings of 24 letters, a number and a closing zero come to nearly 86,000
    // bytes, well past the 65,535 a pool can hold.
    for (int i = 0; i < 3000; ++i) many += "s = \"" + std::string(24, 'a' + i % 26) + std::to_string(i) + "\";\n";
    ASSERT_TRUE(script.CompileFromString(many)) << movie->GetMessages();
    auto* pool = dynamic_cast<TSWFActionConstantPool*>(script.ActionList().GetAction(0));
    ASSERT_TRUE(pool);
    // Counts the pool as it is stored: two bytes for the number of strings, then each string with
    // its terminating zero.
    size_t bytes = 2;
    for (const std::string& text : pool->Constants) bytes += text.size() + 1;
    EXPECT_LE(bytes, 0xFFFFu);
    // The lower bound makes sure that a full pool is kept and used, not dropped as a whole.
    EXPECT_GT(pool->Constants.size(), 2000u);
    // The last string is 24 times 'j' (2999 % 26 is 9) and 2999. Its double quotes show that it is
    // stored in the Push, while 's', met early, still comes from the pool.
    EXPECT_NE(Dump(script.ActionList()).find("Push 's' \"" + std::string(24, 'a' + 2999 % 26) + "2999\""),
              std::string::npos);

    std::string big = "function big() {\n";
    // The .5 forces doubles of eight bytes. One assignment takes about 15 bytes, so 6000 of them
    // make about 90,000, past the 16-bit body size.
    for (int i = 0; i < 6000; ++i) big += "  v = " + std::to_string(i) + ".5;\n";
    big += "}\n";
    // rfind with position 0 tests for a prefix. The size that follows in the message is left open,
    // and a failure prints 200 characters at most.
    EXPECT_EQ(Compiled(big).rfind("error: The function big is too long: its body takes ", 0), 0u) << Compiled(big).substr(0, 200);

    std::string chain = "x = a";
    // Even steps add "[i]" and odd ones ".b", so the chain begins a[i].b and the first key pushed
    // is the variable i.
    for (int i = 0; i < 3999; ++i) chain += i % 2 ? ".b" : "[i]";
    EXPECT_EQ(Compiled(chain + ";").rfind("Push 'x' 'a'; GetVariable; Push 'i'", 0), 0u);
    // Parentheses emit nothing, so 3000 pairs leave just the code of -a.
    std::string nested = "x = " + std::string(3000, '(') + "-a" + std::string(3000, ')') + ";";
    EXPECT_EQ(Compiled(nested).rfind("Push 'x' 0 'a'; GetVariable; Subtract; SetVariable", 0), 0u);
    std::string unary = "x = " + std::string(4000, '!') + "a;";
    EXPECT_EQ(Compiled(unary).rfind("Push 'x' 'a'; GetVariable; Not; Not", 0), 0u);
    // The definition of g still moves to the front of f from 9000 blocks down, ahead of the call.
    std::string blocks = "function f() {" + std::string(9000, '{') + "function g() {} g();" + std::string(9000, '}') + "}";
    EXPECT_EQ(Compiled(blocks).rfind("DefineFunction2 f() regs 1 to L2; DefineFunction2 g() regs 1 to L1; L1:;", 0), 0u);
}

TEST(Codegen, CompileErrorsReachTheMessageStreamAndKeepEarlierActions) {
    struct TError {
        const char* source;
        const char* message;
    };
    // Lines and positions count from 1; an unexpected end is reported one past the last character,
    // so "a = (" gives 6. Messages about a built-in use its table spelling, getUrl, however the
    // script wrote it. fscommand needs literal strings here, and loadMovieNum a literal level.
    const TError errors[] = {
        {"a = (", "Parse Error in line: 1 pos: 6: the end of the script was not expected"},
        {"a = ;\n", "Parse Error in line: 1 pos: 5: \";\" was not expected"},
        {"x = 1;\nrandom(1, 2);", "Invalid parameters count in \"random\" in line 2\nRequires 1 parameters, actual - 2."},
        {"startDrag(a, b, c);",
         "Invalid parameters list in \"startDrag\" in line 1\n\"startDrag\" requires 1 (target), 2 (target+lock) or "
         "6 (target+lock+constraint) parameters"},
        {"getURL();", "Invalid parameters list in \"getUrl\" in line 1\n\"getUrl\" requires 1, 2 or 3 parameters"},
        {"getURL(a, b, c);", "Invalid parameters 3 in \"getUrl\" in line 1"},
        {"loadMovie(a);", "Invalid parameters list in \"loadMovie\" in line 1\n\"loadMovie\" requires 2 or 3 parameters"},
        {"loadMovieNum(a, n);", "Invalid parameters 2 in \"loadMovieNum\" in line 1"},
        {"fscommand(a, \"b\");", "Invalid parameters 1 in \"fscommand\" in line 1"},
        {"fscommand(\"a\", b);", "Invalid parameters 2 in \"fscommand\" in line 1"},
        {"fscommand2();", "Invalid parameters list in \"fscommand2\" in line 1\n"},
        {"trace(a, b);", "Invalid parameters count in \"trace\" in line 1\nRequires 1 parameters, actual - 2."},
        {"x = getProperty(mc, alpha);", "Invalid property name in \"getProperty\" in line 1"},
        {"x = getProperty(mc, 3);", "Invalid parameters list in \"getProperty\" in line 1"},
        {"\non (press) { play(); }", "Invalid event handler type in line 2"},
        {"on (explode) { play(); }", "Unknown button event: explode in line 1"},
        {"onClipEvent (explode) { play(); }", "Unknown clip event: explode in line 1"},
        {"#include \"missing.as\"\n", "Include file \"missing.as\" not found."},
    };
    for (const TError& error : errors) {
        EXPECT_EQ(Compiled(error.source), std::string("error: ") + error.message) << error.source;
    }
    // The actions of an earlier compilation stay when a later one fails.
    auto movie = NewMovie();
    TFlashActionScript script(movie.get());
    ASSERT_TRUE(script.CompileFromString("a = 1;"));
    ASSERT_TRUE(script.CompileFromString("b = 2;"));
    // The statement c = 3 is emitted before random() is found to be wrong, so this compilation
    // fails with part of its code already in the list.
    EXPECT_FALSE(script.CompileFromString("c = 3; random();"));
    // Each compilation's code starts with its own constant pool.
    TSWFActionList& list = script.ActionList();
    // Two complete compilations give three actions each: pool, Push, SetVariable. The failed one
    // adds two more, and the action at index 6 is a Push instead of a pool, because the pool is
    // put in front only once the unit's code is complete.
    ASSERT_EQ(list.Count(), 8u);
    EXPECT_EQ(static_cast<TSWFActionConstantPool*>(list.GetAction(0))->Constants, std::vector<std::string>{"a"});
    EXPECT_EQ(static_cast<TSWFActionConstantPool*>(list.GetAction(3))->Constants, std::vector<std::string>{"b"});
    EXPECT_EQ(list.GetAction(6)->ActionCode, 0x96);
    EXPECT_EQ(movie->GetMessages(), "Invalid parameters count in \"random\" in line 1\nRequires 1 parameters, actual - 0.");
}

TEST(Codegen, EmitterCommands) {
    auto movie = NewMovie();
    TCompileContext context(*movie);
    TFlashActionScript script(movie.get());
    TCompileUnit unit;
    // Emitting needs both settings: the unit collects the constants, and the builder receives the
    // actions.
    context.SetCurrentUnit(&unit);
    context.SetCurrentBuilder(&script);
    // Consecutive pushes make one Push action.
    context.PushInteger(1);
    context.PushConstant(context.Strings().Intern("s"));
    // Kind 'E' pushes a register as a value, here r2, and it joins the Push that already holds 1
    // and 's'.
    context.EmitRegisterAction('E', 2, 0);
    EXPECT_EQ(script.ActionList().Count(), 1u);
    // These commands carry operands and have emit methods of their own, so the plain EmitAction
    // refuses them; acCommandCount is merely the end of the range.
    for (int command : std::initializer_list<int>{acConstantPool, acDefineFunction, acDefineFunction2, acPushRegister, acStoreRegister, acCommandCount}) {
        EXPECT_THROW(context.EmitAction(command), EActionCompileError) << command;
    }
    // An unknown register kind, or a command number that does not fit the method, throws without
    // adding an action: the dump below still shows the single Push.
    EXPECT_THROW(context.EmitRegisterAction('X', 1, 0), EActionCompileError);
    EXPECT_THROW(context.EmitFunctionHeader(17, 0, nullptr, 0), EActionCompileError);
    EXPECT_THROW(context.EmitConstantPool(17, unit.ConstantPool), EActionCompileError);
    // The pool is emitted last, when its strings are known, and yet lands at index 0, since the
    // player must read it before a Push that refers to it.
    context.EmitConstantPool(acConstantPool, unit.ConstantPool);
    EXPECT_EQ(Dump(script.ActionList()), "Push 1 's' r2");
    EXPECT_EQ(script.ActionList().GetAction(0)->ActionCode, kActionConstantPool);
    // The unit and the script are destroyed before the context, so its pointers to them are
    // cleared first.
    context.SetCurrentUnit(nullptr);
    context.SetCurrentBuilder(nullptr);
}

// Long operator chains are as deep as they are long: their code is emitted
// without recursion.
TEST(Codegen, LongOperatorChains) {
    std::string source = "x = 1";
    // Repeats + 1, * 2 and < y, so products sit inside sums and sums inside comparisons. The
    // comparisons group to the left, which makes a tree over 33,000 levels deep from 100,000
    // operators.
    for (int i = 0; i < 100000; ++i) source += i % 3 == 0 ? " + 1" : i % 3 == 1 ? " * 2" : " < y";
    source += ";";
    auto movie = NewMovie();
    TFlashActionScript script(movie.get());
    ASSERT_TRUE(script.CompileFromString(source)) << movie->GetMessages();
    std::string text = Dump(script.ActionList());
    const std::string start =
        "Push 'x' 1 1 2; Multiply; Add2; Push 'y'; GetVariable; Push 1 2; Multiply; Add2; Less2; Push 'y'; ";
    // Comparing the two ends is enough to show precedence and completion: 'x' is pushed first and
    // waits on the stack until the final SetVariable, whose text with its separator is 13
    // characters long.
    EXPECT_EQ(text.substr(0, start.size()), start);
    EXPECT_EQ(text.substr(text.size() - 13), "; SetVariable");
}
