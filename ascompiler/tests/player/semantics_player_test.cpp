// Scripts compiled into movies and run in the real player: what they trace
// must equal what the language says, line for line, with trace() reaching
// the player's log through its own output action.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ascompiler/compile_context.h"
#include "movie/action_script.h"
#include "movie/flash_movie.h"
#include "movie/sprites.h"
#include "movie/tests/morph_button_fixture.h"
#include "platform/player/player_test_support.h"

namespace fs = std::filesystem;

namespace {

// The folder is named after the running test and emptied on each call, so a test that has written
// files must keep the returned path: calling this again would delete them. It needs a running
// test, since the name comes from the current test's info.
fs::path Fixtures() {
    fs::path folder = fs::path(TW_FIXTURE_DIR) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// Binary mode keeps line feeds and a byte-order mark exactly as given. The temporary stream closes
// at the end of its statement, so the file is complete before a compilation reads it.
[[maybe_unused]] void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::unique_ptr<TFlashMovie> NewMovie(uint8_t version = 8) {
    // Done for every movie, so registering has to bear being repeated; it comes before anything is
    // compiled.
    RegisterActionScriptCompiler();
    auto movie = std::make_unique<TFlashMovie>(0, 0, 200, 200, 12, true);
    // Set before any script is compiled, because the version decides the code made for functions
    // and enumerations and the class path's version folder.
    movie->SetVersion(version);
    return movie;
}

TPlayedMovie PlayMovie(TFlashMovie& movie, const fs::path& folder, int frames) {
    // Closes the frame being built, so callers leave their last frame open. The order is fixed:
    // the frame is ended, the stream is made from the finished movie, and then it is saved and
    // played.
    movie.ShowFrame();
    movie.MakeStream();
    std::string path = (folder / "movie.swf").string();
    movie.SaveToFile(path);
    return TPlayerHarness::Shared().Play(path, frames);
}

std::vector<std::string> Play(TFlashMovie& movie, const fs::path& folder, int frames) {
    return PlayMovie(movie, folder, frames).trace;
}

// Compiles the script into the first frame and returns what the movie
// traces.
std::vector<std::string> RunScript(const std::string& script, const fs::path& folder, const std::string& classPath = "",
                                   uint8_t version = 8) {
    auto movie = NewMovie(version);
    // The class path has to be known before the compilation, which looks up the script's classes
    // there.
    if (!classPath.empty()) movie->GetCompileContext().AddClassPath(classPath);
    TFlashActionScript& frame = movie->GetFrameActions();
    // An EXPECT, because an ASSERT cannot be used in a function that returns a value. After a
    // failed compilation the movie still plays, and the comparison of its trace fails as well.
    EXPECT_TRUE(frame.CompileFromString(script)) << movie->GetMessages();
    return Play(*movie, folder, 2);
}

// Splits at line feeds. A final line feed adds no empty line, and an empty text gives no lines at
// all.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        // Without this test the last line would loop forever: npos + 1 wraps round to 0 and the
        // search would start over. The substr above needs no such care, since it clips an overlong
        // count to the end of the text.
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

}  // namespace

TEST(CompiledScripts, StatementsExpressionsAndFunctions) {
    TW_REQUIRE_PLAYER();
    // A SWF function numbers its registers with one byte, so 300 locals cannot all have one. v253
    // and v254 lie near the end of that range and v299 beyond it; the sum 0 + 253 + 254 + 299 is
    // the 806 expected below.
    std::string many = "function many() {\n";
    for (int i = 0; i < 300; ++i) many += "  var v" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
    many += "  return v0 + v253 + v254 + v299;\n}\n";
    // Several lines leave a construct early, where leftovers could spoil what follows: the break
    // out of for-in ends the loop with a key still to come, and the next loop must still count 3.
    // In sw the default stands first yet is taken last: sw(5) enters it and falls into case 1,
    // giving "d1". later() is called above its declaration and relies on hoisting.
    std::string script = many + R"(
function sw(x) {
    var out = "";
    switch (x) {
        default: out += "d";
        case 1: out += "1"; break;
        case 2: out += "2";
    }
    return out;
}
trace("switch " + sw(1) + " " + sw(2) + " " + sw(5));
var o = {a: 1, b: 2, c: 3};
var n = 0;
for (var k in o) { n++; if (n == 2) break; }
trace("forin " + n);
var keys = 0;
for (k in o) keys++;
trace("keys " + keys);
function tr(v) {
    var s = "";
    try { s += "t"; if (v) throw "e"; s += "n"; } catch (err) { s += "c" + err; } finally { s += "f"; }
    return s;
}
trace("try " + tr(false) + " " + tr(true));
var p = {x: 5};
p.x += 3;
p.x *= 2;
p["x"] -= 1;
trace("member " + p.x);
function counter() { var c = 0; return function () { c++; return c; }; }
var f = counter();
f();
trace("closure " + f());
trace("locals " + many());
var a = new Array(5);
trace("array " + a.length + " " + a[0]);
var a2 = new Array(5, 6);
trace("array " + a2.length + " " + a2[0]);
var i = 0, total = 0;
while (i < 10) { i++; if (i % 2 == 0) continue; total += i; }
trace("while " + total);
var j = 0;
do { j += 3; } while (j < 10);
trace("do " + j);
var sum = 0;
for (var q = 0; q < 5; q++) { if (q == 4) break; sum += q; }
trace("for " + sum);
var t = 7;
trace("ops " + (t > 5 ? "big" : "small") + " " + (t >= 7) + " " + (t <= 6) + " " + (t != 7) + " " + (t === "7") + " " + (t !== 7));
trace("bits " + (t & 3) + " " + (t | 8) + " " + (t ^ 1) + " " + (~t) + " " + (t << 2) + " " + (-t >> 1) + " " + (-1 >>> 28));
trace("logic " + (0 || "x") + " " + (1 && "y") + " " + !t + " " + typeof t + " " + void 0 + " " + -t);
var m = 10;
m -= 4; m /= 2; m %= 2; m <<= 3; m |= 1; m &= 5; m ^= 12; m >>= 1; m >>>= 0;
trace("compound " + m);
var pre = 5;
var post = pre++;
var both = ++pre;
trace("incdec " + post + " " + both + " " + pre-- + " " + --pre);
var obj = {x: 1, y: 2};
delete obj.x;
trace("delete " + obj.x + " " + obj.y);
with (obj) { trace("with " + y); }
function fact(n) { return n <= 1 ? 1 : n * fact(n - 1); }
trace("recursion " + fact(6));
trace("hoisted " + later());
function later() { return "ok"; }
trace("strings " + ("a" add "b") + " " + ("a" eq "a") + " " + ("b" lt "a") + " " + ("b" ge "a"));
)";
    // Worked values: the member goes 5, 8, 16, 15. The compound line goes 10, 6, 3, 1, 8, 9, 1,
    // 13, 6 and stays 6 after >>>= 0. For incdec, post takes 5 before the increment, both takes 7,
    // pre-- yields 7 and leaves 6, and --pre yields 5. A throw skips the "n" of tr, so true gives
    // "tcef" and false "tnf".
    std::vector<std::string> expected = Lines(R"(switch 1 2 d1
forin 2
keys 3
try tnf tcef
member 15
closure 2
locals 806
array 5 undefined
array 2 5
while 25
do 12
for 6
ops big true false false false false
bits 3 15 6 -8 28 -4 15
logic x y false number undefined -7
compound 6
incdec 5 7 7 5
delete undefined 2
with 2
recursion 720
hoisted ok
strings ab true false true)");
    EXPECT_EQ(RunScript(script, Fixtures()), expected);
}

// Classes from a class path: a package, inheritance with an explicit and an
// implicit super call, an interface, static members, getters and setters,
// casts, and the version folder chosen by the movie's SWF version.
TEST(CompiledScripts, ClassesFromTheClassPath) {
    TW_REQUIRE_PLAYER();
    // Taken once and handed to RunScript, which saves the movie beside the class files; a second
    // call would wipe them.
    fs::path folder = Fixtures();
    fs::path classes = folder / "classes";
    // describe() calls area() on the object it runs for, so a Square must answer with its own area
    // although the method is inherited from Shape.
    WriteFile(classes / "Shape.as", R"(class Shape {
    var name:String;
    var tag = "shape";
    function Shape(n) { name = n; }
    function area() { return 0; }
    function describe() { return name + ":" + area(); }
})");
    WriteFile(classes / "IArea.as", "interface IArea { function area(); }\n");
    // The package is the folder: geom.Square has to be in geom/Square.as. The byte-order mark is
    // in an ordinary literal of its own because a raw string would not turn the escapes into
    // bytes.
    WriteFile(classes / "geom" / "Square.as", "\xEF\xBB\xBF" R"(import IArea;
class geom.Square extends Shape implements IArea {
    static var count = 0;
    var side;
    function Square(s) { super("sq"); side = s; }
    function area() { return side * side; }
    function get doubled() { return side * 2; }
    function set doubled(v) { side = v / 2; }
    static function make(s) { count++; return new geom.Square(s); }
})");
    // With no constructor written, Shape's is called without an argument. Its name is then
    // undefined, which a version 8 movie prints as "undefined", and area() is Shape's 0: hence
    // "undefined:0".
    WriteFile(classes / "geom" / "Blank.as", "class geom.Blank extends Shape { var unused; }\n");
    WriteFile(classes / "FP7" / "Versioned.as", R"(class Versioned { static function which() { return "fp7"; } })");
    // The same class is in both version folders, and the returned text tells which one was taken;
    // RunScript's default of version 8 selects this one.
    WriteFile(classes / "FP8" / "Versioned.as", R"(class Versioned { static function which() { return "fp8"; } })");
    // make(3) raises count to 1 and sets side to 3, so the area is 9 and doubled is 6. Storing 10
    // in doubled goes through the setter and makes side 5, so the area becomes 25. Shape(sq) is a
    // cast: it returns the same object, not a new Shape.
    std::string script = R"(
import geom.*;
var sq = Square.make(3);
trace(sq.describe());
trace(sq.doubled);
sq.doubled = 10;
trace(sq.area());
trace(sq.tag);
trace((sq instanceof Shape) + " " + (sq instanceof IArea) + " " + (sq instanceof geom.Square));
trace(Square.count);
var again = geom.Square.make(1);
trace(Square.count);
trace(Versioned.which());
var b = new Blank();
trace(b.describe() + " " + (b instanceof Shape));
var sh = Shape(sq);
trace(sh == sq);
)";
    std::vector<std::string> expected = {"sq:9", "6", "25", "shape", "true true true", "1", "2", "fp8",
                                         "undefined:0 true", "true"};
    EXPECT_EQ(RunScript(script, folder, classes.string()), expected);
}

// Handlers of a placed sprite run on its events; each record carries its
// own constant pool.
TEST(CompiledScripts, ClipEventHandlersRunOnTheirEvents) {
    TW_REQUIRE_PLAYER();
    auto movie = NewMovie();
    // The clip comes in the second frame.
    movie->ShowFrame();
    TFlashSprite* sprite = movie->AddSprite();
    sprite->ShowFrame();
    TFlashPlaceObject* place = movie->PlaceObject(sprite, 1);
    // The n declared by the load handler is a variable of the clip, so the enterFrame handler,
    // compiled as code of its own, can go on counting it.
    ASSERT_TRUE(place->CompileClipActionsFromString(R"(
onClipEvent (load) { var n = 0; trace("load"); }
onClipEvent (enterFrame) { n++; if (n <= 2) trace("frame " + n); }
)")) << movie->GetMessages();
    // Without the stop the movie would loop back to its first frame within the five frames played,
    // and the clip could be loaded and traced again.
    ASSERT_TRUE(movie->GetFrameActions().CompileFromString("stop();"));
    // Five frames give the clip more than two enterFrame events; the test of n <= 2 in the handler
    // keeps the trace to two lines.
    EXPECT_EQ(Play(*movie, Fixtures(), 5), (std::vector<std::string>{"load", "frame 1", "frame 2"}));
}

// A button's compiled handlers run when the player's pointer presses and
// releases it, each on its own transition.
TEST(CompiledScripts, ButtonHandlersRunWhenClicked) {
    TW_REQUIRE_PLAYER();
    auto movie = NewMovie();
    TFlashButton* button = BuildRedButton(*movie);
    // The handlers run on the timeline the button is placed on, so n is the variable set by the
    // frame script below. Each release prints the number its own press has just reached.
    ASSERT_TRUE(button->CompileActionsFromText(R"(
on (press) { n++; trace("press " + n); }
on (release) { trace("release " + n); }
on (rollOut) { trace("out"); }
)")) << movie->GetMessages();
    // The shift matters for the clicks below: stage points (50, 50) and (79, 69) are (30, 20) and
    // (59, 39) in the button's own coordinates and hit its face.
    movie->PlaceObject(button, 1)->SetTranslate(20, 30);
    ASSERT_TRUE(movie->GetFrameActions().CompileFromString("var n = 0; stop();"));
    movie->ShowFrame();
    movie->MakeStream();
    const std::string path = (Fixtures() / "button.swf").string();
    movie->SaveToFile(path);
    // The harness is driven directly, as clicks have to reach a movie that is still loaded. The
    // single step runs the first frame's script, which sets n to 0 before the first press counts
    // it up.
    TPlayerHarness& player = TPlayerHarness::Shared();
    player.Load(path);
    player.Step(1);
    EXPECT_EQ(player.Click(50, 50), (std::vector<std::string>{"press 1", "release 1"}));
    EXPECT_EQ(player.Click(79, 69), (std::vector<std::string>{"press 2", "release 2"}));
    // Moving off the face to click beside it rolls out first.
    EXPECT_EQ(player.Click(150, 90), (std::vector<std::string>{"out"}));
}

// Source as scripts are really written: no semicolons at line ends,
// function expressions and declarations anywhere, calls of computed members
// and of literals' members, $ in names, unary +, a do body without braces,
// quoted keys, escapes, a built-in class imported without a class path, a
// byte-order mark and a last line without a line feed.
TEST(CompiledScripts, ScriptsAsTheyAreReallyWritten) {
    TW_REQUIRE_PLAYER();
    std::string script = "\xEF\xBB\xBF" R"(trace("a")
trace("b");
var arr = [3, 1, 2]
arr.sort(function (x, y) { return x - y; })
trace(arr.join(","))
var obj = {f: function () { return 1; }, "q": 2}
trace(obj.f() + obj.q)
var fns = [function () { return "in array"; }]
trace(fns[0]())
var o = {f: function () { return "computed"; }}
trace(o["f"]())
trace("abc".length)
trace(new Array(1, 2).length)
function outer() {
    return inner() + 1
    function inner() { return 41; }
}
trace(outer())
if (true) { function inBlock() { return "block" } }
trace(inBlock())
var $d = 5; trace($d)
trace(+"7" + 1)
var x = 0
do x++; while (x < 3)
trace(x)
trace(new String().length + " " + typeof new String("s") + " " + typeof new Number(5))
trace("\u0041\x42")
import flash.geom.Point;
var p = new Point(1, 2)
trace(p.x + p.y)
var t = 1
t
++t
trace(t)
function early() {
    return
    "never"
}
trace(early())
// the last line has no line feed)";
    std::vector<std::string> expected = {"a", "b", "1,2,3", "3", "in array", "computed", "3", "2", "42", "block",
                                         "5", "8", "3", "0 object object", "AB", "3", "2", "undefined"};
    EXPECT_EQ(RunScript(script, Fixtures()), expected);
}

// Code that compiled before but computed something else than the language
// says.
TEST(CompiledScripts, CodeComputesWhatTheLanguageSays) {
    TW_REQUIRE_PLAYER();
    // In loop() the continue stands inside a switch but belongs to the for: for i = 1 it skips the
    // ";" and still counts i up, giving "0;2;3;". sw compares strictly, so true does not match 1.
    // arr[i++] += 5 must evaluate its index once. g sees the x assigned after g was made, and eval
    // must find "secret" by name, which a variable kept just in a register would not allow.
    std::string script = R"(
var a = new Array(3);
trace(a.length + " " + a[0]);
trace(typeof new Number(5) + " " + typeof new String("s"));
function loop() {
    var out = "";
    for (var i = 0; i < 4; i++) {
        switch (i) {
            default: out += i;
            case 1: if (i == 1) continue;
        }
        out += ";";
    }
    return out;
}
trace(loop());
function sw(v) { switch (v) { case 1: return "one"; case "1": return "string one"; default: return "other"; } }
trace(sw("1") + " " + sw(1) + " " + sw(true));
var log = "";
function v(n) { log += n; return n; }
var r1 = v(2) > v(1);
var r2 = v(3) <= v(4);
trace(log + " " + r1 + " " + r2);
function firstKey(o) { for (var k in o) { return k; } return "none"; }
var n = 0;
for (var key in {x: 1, y: 2}) { n++; firstKey({a: 1, b: 2, c: 3}); }
trace(n + " " + typeof firstKey({a: 1}) + " " + firstKey({}));
function later() {
    var g = function () { return x; };
    var x = 5;
    return g();
}
trace(later());
var arr = [10, 20];
var i = 0;
arr[i++] += 5;
trace(arr + " " + i);
function ev() { var secret = "seen"; return eval("secret"); }
trace(ev());
function wi() { var y = "local"; var o = {y: "member"}; with (o) { return y; } }
trace(wi());
)";
    // "2134" shows operands evaluated from left to right, even for > and <=, which a compiler may
    // express by swapping them for <. The "2" after it shows that returning from inside firstKey's
    // enumeration leaves the outer for-in undisturbed, with both of its keys visited.
    std::vector<std::string> expected = {"3 undefined", "object object", "0;2;3;", "string one one other",
                                         "2134 true true", "2 string none", "5", "15,20 1", "seen", "member"};
    EXPECT_EQ(RunScript(script, Fixtures()), expected);
}

// Object literals create their properties in the order written, so that
// they enumerate as the reference compiler's do; ActionScript 1 slash paths
// and variables declared on a target are names the player resolves.
TEST(CompiledScripts, ObjectLiteralOrderAndSlashPaths) {
    TW_REQUIRE_PLAYER();
    // "abc" records the order in which the values are evaluated, apart from the order of
    // enumeration tested above it. Declaring _root.pqr without a value must leave the stored
    // "kept" alone, while the undeclared mno stays undefined. "set" marks a setter inside a class
    // but is an ordinary variable name here.
    const std::string script = R"(
var o = {n: 3, b: 1};
for (var k in o) trace(k);
var order = "";
function v(x) { order += x; return x; }
var p = {a: v("a"), b: v("b"), c: v("c")};
trace(order);
var _root.v123 = "123";
trace(_root.v123);
var _root.mno;
trace(_root.mno);
_root.pqr = "kept";
var _root.pqr;
trace(_root.pqr);
ghi = "g";
trace(/:ghi);
function /:f1() { return "f1"; }
trace(f1());
/:set = 5;
trace(set);
)";
    const std::vector<std::string> expected = {"n", "b", "abc", "123", "undefined", "kept", "g", "f1", "5"};
    EXPECT_EQ(RunScript(script, Fixtures()), expected);
}

// A movie of SWF 5 or 6 stays one: its functions and enumerations are
// those of its version, and it behaves as such a movie does.
TEST(CompiledScripts, MoviesKeepTheirVersion) {
    TW_REQUIRE_PLAYER();
    // Before version 7 undefined joins a string as an empty text, so the first line is "a" and not
    // "aundefined". The comparison runs both calls before log is read, which gives "true 21".
    const std::string script = R"(
trace("a" + undefined);
function f(p) { var q = p + 1; return q; }
trace(f(1));
var o = {a: 1, b: 2};
var n = 0;
for (var k in o) n++;
trace(n);
var log = "";
function v(x) { log += x; return x; }
trace((v(2) > v(1)) + " " + log);
switch (n) { case 2: trace("two"); }
)";
    for (uint8_t version : {5, 6}) {
        auto movie = NewMovie(version);
        ASSERT_TRUE(movie->GetFrameActions().CompileFromString(script)) << movie->GetMessages();
        // The folder is emptied for the second version, which does no harm: the first movie has
        // been played by then.
        TPlayedMovie played = PlayMovie(*movie, Fixtures(), 2);
        EXPECT_EQ(movie->Version, version);
        // The version the player read from the saved file, checked beside the movie's own field:
        // compiling newer constructs must not raise either.
        EXPECT_EQ(played.info.swfVersion, version);
        EXPECT_EQ(played.trace, (std::vector<std::string>{"a", "2", "2", "true 21", "two"})) << int(version);
    }
}

// Inside tellTarget and a clip's handlers a bare clip property is the
// target's property; fscommand takes its arguments as optional.
TEST(CompiledScripts, BareClipPropertiesAndOneArgumentFscommand) {
    TW_REQUIRE_PLAYER();
    auto movie = NewMovie();
    TFlashSprite* sprite = movie->AddSprite();
    sprite->ShowFrame();
    TFlashPlaceObject* place = movie->PlaceObject(sprite, 1);
    // tellTarget and the path mc._x find the clip by this name, and the load handler prints it.
    place->SetName("mc");
    place->SetTranslate(10, 20);
    ASSERT_TRUE(place->CompileClipActionsFromString(R"(
onClipEvent (load) { trace("load " + _name + " " + _y); _y += 5; }
)")) << movie->GetMessages();
    movie->ShowFrame();
    // This goes into the second frame, after the one that places the clip, so the load handler has
    // already run: _y is 20 when it prints and 25 afterwards. tellTarget then reads 10 and 25 and
    // sets _x, so the last line is "25 25".
    ASSERT_TRUE(movie->GetFrameActions().CompileFromString(R"(
tellTarget ("mc") { trace(_x + " " + _y); _x = 25; }
trace(mc._x + " " + mc._y);
fscommand("quit");
stop();
)")) << movie->GetMessages();
    movie->ShowFrame();
    movie->MakeStream();
    const std::string path = (Fixtures() / "movie.swf").string();
    movie->SaveToFile(path);
    TPlayerHarness& player = TPlayerHarness::Shared();
    TPlayerOpenOptions options;
    // Asks the player to report fscommand calls, which the test collects from each frame's result.
    options.fsCommands = true;
    player.Open(path, options);
    std::vector<TPlayerFSCommand> commands;
    // One step for each of the two frames. A frame's result carries the commands of that frame, so
    // they are gathered across steps, while the trace is read once at the end.
    for (int i = 0; i < 2; ++i) {
        TPlayerFrame frame = player.Advance();
        commands.insert(commands.end(), frame.fsCommands.begin(), frame.fsCommands.end());
    }
    EXPECT_EQ(player.Trace(), (std::vector<std::string>{"load mc 20", "10 25", "25 25"}));
    // The argument left out of fscommand("quit") arrives as an empty string.
    EXPECT_EQ(commands, (std::vector<TPlayerFSCommand>{{"quit", ""}}));
}

// Subclass field initial values win over the superclass's; an empty class
// body is a class.
TEST(CompiledScripts, SubclassFieldsWinOverTheSuperclass) {
    TW_REQUIRE_PLAYER();
    fs::path folder = Fixtures();
    fs::path classes = folder / "classes";
    WriteFile(classes / "Base.as", "class Base { var tag = \"base\"; var kept = \"kept\"; function Base() { } }\n");
    // The trace comes after super(), so it shows that running Base's constructor does not put
    // "base" back into tag. The field has no semicolon and ends at its line break.
    WriteFile(classes / "Derived.as",
              "class Derived extends Base {\n  var tag = \"derived\"\n  function Derived() { super(); trace(tag); }\n}\n");
    WriteFile(classes / "Empty.as", "class Empty {}");
    std::string script = R"(
var d = new Derived();
trace(d.tag + " " + d.kept);
trace(new Empty() instanceof Empty);
)";
    // "kept" is set in Base alone and must still be inherited, so the subclass's initial values
    // are added to the superclass's and do not replace them all.
    EXPECT_EQ(RunScript(script, folder, classes.string()), (std::vector<std::string>{"derived", "derived kept", "true"}));
}

// Scripts past the old limits play: strings beyond what one constant pool
// holds, and a long else-if chain.
TEST(CompiledScripts, ScriptsPastTheOldLimits) {
    TW_REQUIRE_PLAYER();
    std::string script;
    // The texts come to 3000 times 24 letters plus 10,890 digits, 82,890 bytes, while the length
    // of a SWF action record has 16 bits and ends at 65,535. They therefore cannot share one pool,
    // and the three strings traced come from the start, the middle and the end.
    for (int i = 0; i < 3000; ++i) {
        script += "var s" + std::to_string(i) + " = \"" + std::string(24, 'a' + i % 26) + std::to_string(i) + "\";\n";
    }
    script += "trace(s0 + \" \" + s2999.length + \" \" + s1500);\n";
    script += "function pick(n) {\n  if (n == 0) return 0;\n";
    // The chain tests 0 to 199: pick(170) has to go through 170 failed tests first, and pick(500)
    // fails them all and reaches the final return of -1.
    for (int i = 1; i < 200; ++i) script += "  else if (n == " + std::to_string(i) + ") return " + std::to_string(i) + ";\n";
    script += "  return -1;\n}\ntrace(pick(170) + \" \" + pick(500));\n";
    // s2999 has 24 letters and four digits, so its length is 28. 1500 % 26 is 18, so s1500 is made
    // of the letter s.
    std::vector<std::string> expected = {std::string(24, 'a') + "0 28 " + std::string(24, 'a' + 1500 % 26) + "1500",
                                         "170 -1"};
    EXPECT_EQ(RunScript(script, Fixtures()), expected);
}
