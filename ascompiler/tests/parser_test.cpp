// The grammar: accepted and rejected programs, the tree its actions build,
// the exact parse-error messages, scopes, classes and event handlers.
#include <gtest/gtest.h>

#include "ascompiler/compile_context.h"
#include "ascompiler/parser.h"
#include "ascompiler/tokens.h"

namespace {

// The bytes are copied without a terminating zero, so the stream ends right after the last
// character. The case "x = (1" relies on this: it has six characters, and the end of the script is
// reported at pos 7.
TMemoryStream StreamOf(const std::string& text) { return TMemoryStream(std::vector<uint8_t>(text.begin(), text.end())); }

// The stream dies when this returns, but the unit stays tied to the context: node names are ids in
// its string table, and freeing a unit clears what its classes left in the context's class table.
// The context must therefore outlive the unit, which is why the tests declare it first.
std::unique_ptr<TCompileUnit> Parse(TCompileContext& context, const std::string& source) {
    TMemoryStream stream = StreamOf(source);
    return context.ParseUnit(stream);
}

// The message a source fails with ("" when it parses).
std::string ErrorOf(const std::string& source) {
    // A fresh context for each source keeps classes declared by one case from being found by the
    // next; "Class a not found." would otherwise depend on what ran before.
    TCompileContext context;
    try {
        // The returned unit is dropped at once, so each accepted source also exercises the
        // destruction of its whole tree.
        Parse(context, source);
    } catch (const Exception& error) {
        return error.what();
    }
    return "";
}

// Expressions as S-expressions, so precedence and grouping show.
class TDumper {
public:
    // The table must be that of the context the tree was parsed in, since the ids in the nodes
    // mean nothing in another one.
    explicit TDumper(TStringTable& strings) : strings_(strings) {}

    // Finds the node's kind by trying casts in turn and recurses into its children. A missing
    // child prints as "_" and a kind with no branch here as "?", so an unexpected tree shows up as
    // a text mismatch instead of a crash.
    std::string operator()(TParseTreeNode* node) {
        if (!node) return "_";
        if (auto* n = dynamic_cast<TNumberNode*>(node)) {
            char buffer[32];
            // %g keeps six significant digits and drops trailing zeros, so 4 prints as "4". Longer
            // numbers in a case would be rounded, and two different values could then look alike.
            std::snprintf(buffer, sizeof buffer, "%g", n->Value);
            return buffer;
        }
        if (auto* s = dynamic_cast<TStrNode*>(node)) {
            // The four constants are reserved ids of the same node type that holds string
            // literals, so they are picked out before the table is asked. They print bare while
            // strings are quoted: null is the constant, 'null' would be the text.
            switch (s->Id) {
                case TStrNode::Null: return "null";
                case TStrNode::Undefined: return "undefined";
                case TStrNode::True: return "true";
                case TStrNode::False: return "false";
                default: return "'" + strings_.Text(s->Id) + "'";
            }
        }
        if (auto* l = dynamic_cast<TLvalueNode*>(node)) {
            if (l->IsEval) return "(eval " + (*this)(l->Name) + ")";
            auto* name = dynamic_cast<TStrNode*>(l->Name);
            // A plain name prints bare, a named member with a dot and a computed member in
            // brackets. The index of o['f'] is a sequence node rather than a bare string node, so
            // it prints as o[(seq 'f')] and stays distinct from o.f.
            if (!l->Object && name) return strings_.Text(name->Id);
            if (name) return (*this)(l->Object) + "." + strings_.Text(name->Id);
            return (*this)(l->Object) + "[" + (*this)(l->Name) + "]";
        }
        if (auto* b = dynamic_cast<TBinOpNode*>(node)) return "(" + Op(b->Op) + " " + (*this)(b->Left) + " " + (*this)(b->Right) + ")";
        if (auto* u = dynamic_cast<TUnOpNode*>(node)) {
            // Indexed by the operator's enum value without a range check: the names must stand in
            // the order of the enum, and a new unary operator needs its name added at the matching
            // place.
            static const char* const kNames[] = {"neg", "not", "bitnot", "delete", "typeof", "void", "plus"};
            return std::string("(") + kNames[static_cast<int>(u->Op)] + " " + (*this)(u->Operand) + ")";
        }
        if (auto* a = dynamic_cast<TAssignNode*>(node)) {
            // Plain and compound assignments print their kind as a number: the cases below show =
            // as set1, += as set2 and -= as set3. Reordering those kinds changes the expected
            // texts.
            std::string kind = a->Kind == akIncrement ? "++" : a->Kind == akDecrement ? "--" : std::to_string(a->Kind);
            // Prefix and postfix forms share one kind and differ by this flag alone, so i++ gives
            // "(setpost++ i)" and --j gives "(set-- j)".
            if (a->Has(nfPostfix)) kind = "post" + kind;
            return "(set" + kind + " " + (*this)(a->Target) + (a->Value ? " " + (*this)(a->Value) : "") + ")";
        }
        if (auto* i = dynamic_cast<TIfStmtNode*>(node)) {
            return "(? " + (*this)(i->Condition) + " " + (*this)(i->Then) + " " + (*this)(i->Else) + ")";
        }
        if (auto* c = dynamic_cast<TFuncCallNode*>(node)) {
            std::string text = c->Has(nfConstruction) ? "(new " : "(call ";
            if (c->Callee) {
                // A call of a call's result has no member to name and carries undefined as its
                // callee. Leaving that out makes o['f'](1)(2) print as "(call (call o[(seq 'f')]
                // 1) 2)", with the inner call standing as the outer one's object.
                auto* none = dynamic_cast<TStrNode*>(c->Callee);
                text += (*this)(c->Object) + (none && none->Id == TStrNode::Undefined ? "" : "[" + (*this)(c->Callee) + "]");
            } else {
                if (c->Object) text += (*this)(c->Object) + ".";
                text += strings_.Text(c->Name);
            }
            // The argument list is read without a null check, so the parser has to supply an empty
            // one even where no parentheses were written, as in "new Foo;".
            for (TParseTreeNode* arg : c->Args->Items) text += " " + (*this)(arg);
            return text + ")";
        }
        // Parameters and body are left out, so a case shows just where a function stands. A
        // nameless one prints as "(function )", with the space kept.
        if (auto* f = dynamic_cast<TFuncDefNode*>(node)) return "(function " + strings_.Text(f->Name) + ")";
        if (auto* list = dynamic_cast<TExprListNode*>(node)) {
            // One node type serves four purposes. A list without any of the three flags is taken
            // as call arguments, so a literal that lost its flag would show up as "(args".
            std::string text = list->Has(nfSequence)        ? "(seq"
                               : list->Has(nfArrayLiteral)  ? "(array"
                               : list->Has(nfObjectLiteral) ? "(object"
                                                            : "(args";
            for (TParseTreeNode* item : list->Items) text += " " + (*this)(item);
            return text + ")";
        }
        return "?";
    }

private:
    // Operators of one character use that character as their code and fall through to the default;
    // the longer ones have token codes. The words "and" and "or" yield the same codes as && and
    // ||, so both spellings dump alike.
    static std::string Op(int op) {
        switch (op) {
            case tkAnd: return "&&";
            case tkOr: return "||";
            case tkBitAnd: return "&";
            case tkBitOr: return "|";
            case tkBitXor: return "^";
            case tkEquals: return "==";
            case tkNotEquals: return "!=";
            case tkStrictEquals: return "===";
            case tkStrictNotEquals: return "!==";
            case tkLessEq: return "<=";
            case tkGreaterEq: return ">=";
            case tkShiftLeft: return "<<";
            case tkShiftRight: return ">>";
            case tkShiftRightUnsigned: return ">>>";
            case tkInstanceof: return "instanceof";
            case tkStrAdd: return "add";
            case tkStrEq: return "eq";
            case tkStrNe: return "ne";
            case tkStrLt: return "lt";
            case tkStrGt: return "gt";
            case tkStrLe: return "le";
            case tkStrGe: return "ge";
            default: return std::string(1, static_cast<char>(op));
        }
    }
    TStringTable& strings_;
};

// The first statement of a one-statement program, dumped.
std::string Expression(const std::string& source) {
    // Declared before the unit so that it is destroyed after it; the dumper also reads the names
    // from its table.
    TCompileContext context;
    auto unit = Parse(context, source);
    TParseTreeNode* item = unit->Root->Items.at(0);
    return TDumper(context.Strings())(item);
}

// Each row isolates a binding rule. In "a eq b == c lt d" the lt is applied last, while < binds
// tighter than == and would have grouped c and d first. "a = b = c" groups from the right and "a -
// b - c" from the left. The outer "seq" comes from the statement itself, which holds a comma list
// even when it has one member.
TEST(Parser, PrecedenceAndAssociativity) {
    const std::pair<const char*, const char*> cases[] = {
        {"a || b && c | d ^ e & f == g < h << i + j * k;",
         "(seq (|| a (&& b (| c (^ d (& e (== f (< g (<< h (+ i (* j k)))))))))))"},
        {"a - b - c;", "(seq (- (- a b) c))"},
        {"a * b % c / d;", "(seq (/ (% (* a b) c) d))"},
        {"a add b + c;", "(seq (+ (add a b) c))"},
        {"a < b instanceof C;", "(seq (instanceof (< a b) C))"},
        {"a eq b == c lt d;", "(seq (lt (== (eq a b) c) d))"},
        {"a >= b <= c >>> d;", "(seq (<= (>= a b) (>>> c d)))"},
        {"a and b or not c;", "(seq (|| (&& a b) (not c)))"},
        {"a = b = c;", "(seq (set1 a (set1 b c)))"},
        {"a += b -= 2;", "(seq (set2 a (set3 b 2)))"},
        {"x = a ? b : c ? d : e;", "(seq (set1 x (? a b (? c d e))))"},
        {"x = a || b ? c = 1 : d;", "(seq (set1 x (? (|| a b) (set1 c 1) d)))"},
        {"a, b = 1, c;", "(seq a (set1 b 1) c)"},
        {"-a * !b + ~c;", "(seq (+ (* (neg a) (not b)) (bitnot c)))"},
        {"delete a.b; ", "(seq (delete a.b))"},
        {"typeof void x;", "(seq (typeof (void x)))"},
        {"i++ + --j;", "(seq (+ (setpost++ i) (set-- j)))"},
        {"a.b[c].d(1, 2);", "(seq (call a.b[(seq c)].d 1 2))"},
        {"f(g(1), [2, 3], {x: 4, y: 'z'});", "(seq (call f (call g 1) (array 2 3) (object 'x' 4 'y' 'z')))"},
        {"new Foo;", "(seq (new Foo))"},
        {"new a.b.Foo(1);", "(seq (new a.b.Foo 1))"},
        {"eval('x' + i).y = null;", "(seq (set1 (eval (seq (+ 'x' i))).y null))"},
        {"x = true != false === undefined;", "(seq (set1 x (=== (!= true false) undefined)))"},
        {"(a, b) * 2;", "(seq (* (seq a b) 2))"},
        {"function () {}, a;", "(seq (function ) a)"},
        {"f = function (x) { return x; }", "(seq (set1 f (function )))"},
        {"o['f'](1)(2);", "(seq (call (call o[(seq 'f')] 1) 2))"},
        {"'abc'.length + new Array(1, 2).length;", "(seq (+ 'abc'.length (new Array 1 2).length))"},
        {"a.sort(function (x, y) { return x - y; });", "(seq (call a.sort (function )))"},
        {"x = +y;", "(seq (set1 x (plus y)))"},
    };
    // The source is added to the message because the loop has one check for all rows, and the
    // failing line alone would not tell which row it was.
    for (const auto& [source, expected] : cases) EXPECT_EQ(Expression(source), expected) << source;
}

// Error is the complete message, compared for equality, so a change in wording, line or column
// fails the row.
struct TGrammarCase {
    const char* Source;
    const char* Error;  // "" when accepted
};

// Lines and columns count from 1: in "y = ;" on the second line the semicolon is at pos 5. A line
// break or a closing brace can end a statement, but a blank cannot, so "x = 1 y = 2;" stops at the
// y. A malformed token is reported at its own start: "1a" gives "1" at pos 5. 0x100000000 is 2 to
// the 32nd, one more than 32 bits hold.
TEST(Parser, AcceptedAndRejectedPrograms) {
    const TGrammarCase cases[] = {
        // Statements.
        {";", ""},
        {"{} {;} { a(); b(); }", ""},
        {"if (a) if (b) x(); else y();", ""},
        {"switch (x) { default: a(); case 1: b(); break; case 2: }", ""},
        {"switch (x) {}", ""},
        {"while (i < 3) i++;", ""},
        {"do { i++; } while (i < 3);", ""},
        {"for (var i = 0, j; i < 3; i++) {} for (;;) break; for (k in o) continue;", ""},
        {"for (var k in a.b) trace(k); for (k in f()) {}", ""},
        {"try { a(); } catch (e:Error) { b(); } finally { c(); } try x(); finally {} throw e;", ""},
        {"with (_root.clip) play(); tellTarget ('/a') { stop(); }", ""},
        {"ifFrameLoaded (3.7) gotoAndPlay(2);", ""},
        {"var a:Number = 1, b, c = function () {};", ""},
        {"var f = function () {};", ""},
        {"x = function () {}", ""},
        {"function f(a, b:String):Void { var c; return; }", ""},
        {"return function () {};", ""},
        {"//#note\nx = 1;\n", ""},
        {"import a;", "Class a not found."},
        // Widened: optional semicolons, function expressions anywhere,
        // calls of computed members and call results, an empty script.
        {"", ""},
        {"  // only a comment\n", ""},
        {"x = 1", ""},
        {"x = 1\ny = 2\n{ z = 3 }", ""},
        {"a[0](1);", ""},
        {"f(1)(2);", ""},
        {"f(function () {});", ""},
        {"x = [function () {}];", ""},
        {"x = 1 + function () {};", ""},
        {"a = b = function () {};", ""},
        {"do x(); while (c);", ""},
        {"with (a + b) x();", ""},
        {"class A {}", ""},
        {"x = {'a': 1, b: 2, 3: 4};", ""},
        {"function f() { function g() {} { function h() {} } }", ""},
        // Rejected, with the line and column of the token that could not be
        // taken and its text.
        {"x = 1;\ny = ;", "Parse Error in line: 2 pos: 5: \";\" was not expected"},
        {"x = 1 y = 2;", "Parse Error in line: 1 pos: 7: \"y\" was not expected"},
        {"if (a) x = 1 else y = 2;", "Parse Error in line: 1 pos: 14: \"else\" was not expected"},
        {"f() = 1;", "Only a variable, a member or eval(...) can be assigned to in line 1"},
        {"ifFrameLoaded (n) x();", "Parse Error in line: 1 pos: 16: \"n\" was not expected"},
        {"x = 1a;", "Parse Error in line: 1 pos: 5: \"1\" was not expected"},
        {"x = 0x100000000;", "Parse Error in line: 1 pos: 5: \"0x100000000\" was not expected"},
        {"#include \"a.as\";\n", "Parse Error in line: 1 pos: 1: \"#\" was not expected"},
        {"x = 'open;\n", "Parse Error in line: 1 pos: 5: \"'\" was not expected"},
        {"a = 1;\n\n  if (a) {\n    b();\n  else c();", "Parse Error in line: 5 pos: 3: \"else\" was not expected"},
        {"x = (1", "Parse Error in line: 1 pos: 7: the end of the script was not expected"},
    };
    for (const TGrammarCase& c : cases) EXPECT_EQ(ErrorOf(c.Source), c.Error) << c.Source;
}

TEST(Parser, StatementShapes) {
    TCompileContext context;
    auto unit = Parse(context,
                      "if (a) if (b) x(); else y();\n"
                      "{}\n"
                      "var f = function () {};\n"
                      "do { } while (c);\n"
                      "for (;;) {}\n"
                      "ifFrameLoaded (3.7) ;\n"
                      "//#listed\n");
    const std::vector<TParseTreeNode*>& items = unit->Root->Items;
    // Seven statements give exactly seven items, so the semicolons after "var f = ..." and "while
    // (c)" leave no empty statements behind. It is an ASSERT because the indexes up to 6 below
    // depend on it.
    ASSERT_EQ(items.size(), 7u);
    // The else binds to the inner if.
    auto* outer = dynamic_cast<TIfStmtNode*>(items[0]);
    ASSERT_TRUE(outer);
    EXPECT_EQ(outer->Else, nullptr);
    auto* inner = dynamic_cast<TIfStmtNode*>(outer->Then);
    ASSERT_TRUE(inner);
    EXPECT_NE(inner->Else, nullptr);
    // {} at a statement's start is an empty block.
    EXPECT_TRUE(dynamic_cast<TNullStmtNode*>(items[1]));
    // var f = function () {}; takes its semicolon.
    EXPECT_TRUE(dynamic_cast<TVarDeclListNode*>(items[2]));
    auto* loop = dynamic_cast<TLoopStmtNode*>(items[3]);
    ASSERT_TRUE(loop);
    EXPECT_TRUE(loop->Has(nfDoWhile));
    auto* forever = dynamic_cast<TForStmtNode*>(items[4]);
    ASSERT_TRUE(forever);
    // An omitted condition stays null instead of becoming a constant true, so code that walks a
    // for loop has to expect null here.
    EXPECT_EQ(forever->Condition, nullptr);
    auto* wait = dynamic_cast<TWaitForFrameNode*>(items[5]);
    ASSERT_TRUE(wait);
    // The fraction is cut off, not rounded: 3.7 gives 3, where rounding would give 4.
    EXPECT_EQ(wait->Frame, 3);
    auto* listing = dynamic_cast<TListingStmtNode*>(items[6]);
    ASSERT_TRUE(listing);
    // A comment starting with //# is a statement of its own, unlike an ordinary comment. Its text
    // excludes the marker and the line feed.
    EXPECT_EQ(listing->Text, "listed");
    EXPECT_EQ(listing->Line, 7);
}

// The function is built so that each variable meets a different rule for getting a register:
// "kept" is used by its own function alone, "shared" is also read by the inner one, and "inner"
// holds a function. A register of -1 means the name has none.
TEST(Parser, ScopesAndRegisters) {
    TCompileContext context;
    auto unit = Parse(context,
                      "var g = 1;\n"
                      "function outer(p) {\n"
                      "  var kept = 1, shared = 2;\n"
                      "  var inner = function () { return shared + this.x; };\n"
                      "  return kept + arguments.length;\n"
                      "}\n");
    TStringTable& strings = context.Strings();
    // Item 0 is "var g", so the function is item 1.
    auto* outer = dynamic_cast<TFuncDefNode*>(unit->Root->Items.at(1));
    ASSERT_TRUE(outer);
    ASSERT_TRUE(outer->Entry);
    EXPECT_EQ(outer->Entry->Register, -1);
    EXPECT_TRUE(outer->Entry->Flags & ifFunction);
    TIdentTable* scope = outer->Scope;
    EXPECT_EQ(scope->Kind, skFunction);
    // The scopes form a chain that name lookup climbs: the function's scope, the script's, then
    // the context's table of classes.
    EXPECT_EQ(scope->Parent, unit->Root->Scope);
    EXPECT_EQ(unit->Root->Scope->Parent, &context.Classes());
    // Flags of 0 keep the search within this one scope. The two lookups of g at the end show the
    // difference: it is not found with 0 and is found with fsEnclosing, which goes on to the
    // parents.
    auto entry = [&](const char* name) { return scope->Find(strings.Intern(name), 0); };
    ASSERT_TRUE(entry("p") && entry("kept") && entry("shared") && entry("inner"));
    EXPECT_EQ(entry("kept")->Register, 0);
    EXPECT_EQ(entry("shared")->Register, -1);  // read by the inner function
    EXPECT_EQ(entry("inner")->Register, -1);   // holds a function
    EXPECT_TRUE(scope->Uses(imArguments));
    // The "this" in the source belongs to the inner function, so it must not count as a use by the
    // outer one, whose own code mentions "arguments".
    EXPECT_FALSE(scope->Uses(imThis));
    EXPECT_EQ(scope->Find(strings.Intern("g"), 0), nullptr);
    EXPECT_NE(scope->Find(strings.Intern("g"), fsEnclosing), nullptr);
}

TEST(Parser, EventHandlers) {
    TCompileContext context;
    auto unit = Parse(context,
                      "on (press, release) { a(); }\n"
                      "onClipEvent (enterFrame) { b(); }\n"
                      "on (keyPress \"<Left>\") { c(); }\n"
                      "onClipEvent (keyDown, keyUp) { on (release) { d(); } }\n");
    const auto& items = unit->Root->Items;
    ASSERT_EQ(items.size(), 4u);
    // Each handler is a program node of its own with its event list attached; this expects every
    // item asked for to be one.
    auto events = [&](size_t i) { return dynamic_cast<TProgramNode*>(items[i])->Events; };
    EXPECT_EQ(events(0)->Kind, ekButton);
    // The events of one list are joined as bits: press is bit 2 and release bit 3, so the value is
    // 4 + 8 = 12.
    EXPECT_EQ(events(0)->ButtonConditions, (1u << 2) | (1u << 3));
    EXPECT_EQ(events(1)->Kind, ekClip);
    EXPECT_EQ(events(1)->ClipEvents, 1u << 6);
    EXPECT_EQ(events(2)->Kind, ekKey);
    // A key press is stored among the clip events, as bit 17, and its key text is kept separately
    // as a string id.
    EXPECT_EQ(events(2)->ClipEvents, 1u << 17);
    EXPECT_EQ(context.Strings().Text(events(2)->KeyString), "<Left>");
    // keyDown and keyUp are bits 0 and 1, together 3. The "on (release)" nested in the body adds
    // nothing to the outer handler's events and is no item of the script.
    EXPECT_EQ(events(3)->ClipEvents, 3u);
    EXPECT_EQ(events(0)->Pos.Line, 1);
    EXPECT_EQ(events(3)->Pos.Line, 4);

    EXPECT_EQ(ErrorOf("\non (bogus) { a(); }"), "Unknown button event: bogus in line 2");
    // press is accepted here as a clip event too, so the message names the second event in the
    // list.
    EXPECT_EQ(ErrorOf("onClipEvent (press, bogus) { a(); }"), "Unknown clip event: bogus in line 1");
    // keyPress is a keyword: with its key in parentheses it is no event name.
    EXPECT_EQ(ErrorOf("on (keyPress(\"a\")) { a(); }"), "Parse Error in line: 1 pos: 13: \"(\" was not expected");
    // Any other name with a key string makes a key handler and ends the list.
    auto keyed = Parse(context, "on (press(\"k\"), bogus) { a(); }");
    TEventListNode* list = keyed->Root->Items.at(0) == nullptr ? nullptr : dynamic_cast<TProgramNode*>(keyed->Root->Items[0])->Events;
    ASSERT_TRUE(list);
    EXPECT_EQ(list->Kind, ekKey);
    // The key handler keeps the bit of the name it was written with, here press, beside its key
    // string.
    EXPECT_EQ(list->ButtonConditions, 1u << 2);
    EXPECT_EQ(context.Strings().Text(list->KeyString), "k");
    EXPECT_EQ(ErrorOf("on (press) { }"), "");
}

TEST(Parser, ClassesInterfacesAndImports) {
    TCompileContext context;
    // As the class path would register them.
    context.Classes().AddClass(context.Strings().Intern("lib.Thing"));
    context.Classes().AddClass(context.Strings().Intern("lib.deep.Other"));
    auto unit = Parse(context,
                      "interface pkg.IShape { function area():Number; }\n"
                      "class pkg.Base { function Base() {} }\n"
                      "import pkg.Base;\n"
                      "import pkg.IShape;\n"
                      "class Circle extends Base implements IShape {\n"
                      "  private var r:Number = 1;\n"
                      "  static var count = 0; ;\n"
                      "  function get radius() { return r; }\n"
                      "  function set radius(v) { r = v; }\n"
                      "  public static function make() { return new Circle(); }\n"
                      "}\n"
                      "x = Base(y);\n"
                      "import lib.*;\n"
                      "t = new Thing(); o = Other;\n");
    TStringTable& strings = context.Strings();
    // The items in order: the interface, Base, an import and its empty statement (2 and 3),
    // another such pair (4 and 5), Circle (6), "x = ..." (7), the import of lib.* (8), "t = ..."
    // (9) and "o = ..." (10). The import with a star takes its semicolon, so it adds one item and
    // not two.
    const auto& items = unit->Root->Items;
    auto* shape = dynamic_cast<TClassIntfNode*>(items.at(0));
    ASSERT_TRUE(shape);
    // "import a.b;" is an import and an empty statement.
    EXPECT_TRUE(dynamic_cast<TImportNode*>(items.at(2)));
    EXPECT_TRUE(dynamic_cast<TNullStmtNode*>(items.at(3)));
    auto* circle = dynamic_cast<TClassImplNode*>(items.at(6));
    ASSERT_TRUE(circle);
    // Short names resolve to full names.
    EXPECT_EQ(strings.Text(circle->SuperName->FullName(strings)), "pkg.Base");
    ASSERT_TRUE(circle->Interfaces);
    EXPECT_EQ(strings.Text(circle->Interfaces->Names.at(0)->FullName(strings)), "pkg.IShape");
    EXPECT_EQ(circle->Dependencies().size(), 2u);
    // No method named after the class: an empty constructor.
    ASSERT_TRUE(circle->Constructor);
    EXPECT_EQ(circle->Constructor->Body, nullptr);
    EXPECT_TRUE(circle->Constructor->Has(nfMember));
    // The stray semicolon after "count" adds no field. Static is noted on the declaration, whereas
    // private is a flag of the declared name's entry.
    ASSERT_EQ(circle->Body->Fields.size(), 2u);
    EXPECT_TRUE(circle->Body->Fields[1]->Static);
    EXPECT_TRUE(circle->Body->Fields[0]->Decls[0]->Entry->Flags & ifPrivate);
    // The getter and the setter of radius are two separate methods that share a name; with "make"
    // that makes three. The generated constructor is not among them.
    ASSERT_EQ(circle->Body->Methods.size(), 3u);
    EXPECT_TRUE(circle->Body->Methods[0]->Has(nfGetter));
    EXPECT_TRUE(circle->Body->Methods[1]->Has(nfSetter));
    EXPECT_TRUE(circle->Body->Methods[2]->Entry->Flags & ifStatic);
    EXPECT_EQ(circle->Scope->SuperScope, circle->Info->Scope->SuperScope);
    auto* base = dynamic_cast<TClassImplNode*>(items.at(1));
    // The superclass's scope is linked directly, so both the node's scope and the one kept in the
    // class's info must point to the scope of Base's own node.
    EXPECT_EQ(circle->Scope->SuperScope, base->Scope);
    EXPECT_EQ(strings.Text(base->Constructor->Name), "Base");
    // The method named after the class, without its package, becomes the constructor and is taken
    // out of the list of methods.
    EXPECT_TRUE(base->Body->Methods.empty());
    // A call of a class by its imported short name: referenced, reached
    // through its package path.
    EXPECT_TRUE(base->Info->ClassFlags & cfReferenced);
    EXPECT_EQ(TDumper(strings)(items.at(7)), "(seq (set1 x (call pkg.Base y)))");
    // import lib.* takes the class path's classes one level down only.
    EXPECT_EQ(TDumper(strings)(items.at(9)), "(seq (set1 t (new lib.Thing)))");
    EXPECT_EQ(TDumper(strings)(items.at(10)), "(seq (set1 o Other))");
    // The class was registered as lib.Thing and is found here in capitals. The flag was set by
    // "new Thing()", which was written with the short name.
    EXPECT_TRUE(context.Classes().FindClass(strings.Intern("LIB.THING"))->ClassFlags & cfReferenced);

    EXPECT_EQ(ErrorOf("class A extends Missing { var a; }"), "Superclass Missing not found.");
    EXPECT_EQ(ErrorOf("interface I extends a.J {}"), "Superclass a.J not found.");
    EXPECT_EQ(ErrorOf("class A implements I, Missing { var a; }"), "Interface I not found.");
    EXPECT_EQ(ErrorOf("import a.b.C;"), "Class a.b.C not found.");
    EXPECT_EQ(ErrorOf("interface I {} class A implements I { var a; }"), "");
}

TEST(Parser, LongAndDeepSourcesNeedNoDeepRecursion) {
    // About 1 MB of statements: the left-recursive lists keep the stack flat.
    std::string source;
    // A statement takes at most 37 bytes, so the 1,048,576 bytes hold more than 28,000 of them,
    // well above the 20,000 asked for below. The names repeat after 97, so the length comes from
    // statements and not from new variables.
    for (int i = 0; source.size() < (1u << 20); ++i) {
        source += "v" + std::to_string(i % 97) + " = a.b[" + std::to_string(i) + "] + f(x, 'text') * 3;\n";
    }
    TCompileContext context;
    auto unit = Parse(context, source);
    EXPECT_GT(unit->Root->Items.size(), 20000u);

    // One long left-associative expression is flat for the parser too.
    std::string chain = "x = a";
    // Each operand can be joined to the expression on its left as soon as it is read, so 100,001
    // operands need no more stack than three.
    for (int i = 0; i < 100000; ++i) chain += " + a";
    EXPECT_EQ(ErrorOf(chain + ";"), "");

    // Nesting beyond the bounded parse stack is a parse error, not a crash.
    std::string nested = "x = " + std::string(100000, '(') + "1" + std::string(100000, ')') + ";";
    // rfind with position 0 tests for a prefix. The column is left open because it depends on how
    // deep the parser's stack may grow.
    EXPECT_EQ(ErrorOf(nested).rfind("Parse Error in line: 1 pos: ", 0), 0u);
    std::string blocks = std::string(100000, '{') + std::string(100000, '}');
    EXPECT_EQ(ErrorOf(blocks).rfind("Parse Error in line: 1 pos: ", 0), 0u);
    EXPECT_NE(ErrorOf(blocks).find("the script nests too deeply"), std::string::npos);
    // An action that raises while the stack has grown leaves none of it behind
    // (the leak check of the sanitizer build sees a lost stack).
    std::string raising = "x = " + std::string(300, '(') + "1 = 2" + std::string(300, ')') + ";";
    EXPECT_EQ(ErrorOf(raising), "Only a variable, a member or eval(...) can be assigned to in line 1");

    // An else-if chain far longer than any script needs parses.
    std::string choices = "if (n == 0) x = 0;\n";
    // Each else holds the next if, so this chain nests 1000 statements in the tree although the
    // source reads as a flat list.
    for (int i = 1; i < 1000; ++i) choices += "else if (n == " + std::to_string(i) + ") x = " + std::to_string(i) + ";\n";
    EXPECT_EQ(ErrorOf(choices), "");

    // Chains of members, indexes and calls have a length limit of their own.
    std::string members = "x = a";
    // The leading "a" counts as the first link, so the loop adds MaxChainLength - 1 more: 3999
    // here, for 4000 in all. The ".c" added below is link 4001 and goes over the limit.
    for (int i = 1; i < TParser::MaxChainLength; ++i) members += i % 2 ? ".b" : "[1]";
    EXPECT_EQ(ErrorOf(members + ";"), "");
    EXPECT_EQ(ErrorOf(members + ".c;"), "A chain of members, indexes and calls longer than 4000 links in line 1");
}

}  // namespace

namespace {

TEST(Parser, ClassPathEntriesForgetDefinitionsOfFreedUnits) {
    TCompileContext context;
    // The entry belongs to the context's table and not to a unit, so this pointer can still be
    // read after the unit is gone.
    TClassInfo* shared = context.Classes().AddClass(context.Strings().Intern("Shared"));
    {
        // Parsing the class fills in the existing entry instead of adding another. The inner block
        // frees the unit before the checks that follow it.
        auto unit = Parse(context, "class Shared { var a; }");
        EXPECT_TRUE(shared->Scope && shared->Definition);
    }
    EXPECT_EQ(shared->Scope, nullptr);
    EXPECT_EQ(shared->Definition, nullptr);
    // Nor does a definition cut short by a syntax error stay behind.
    TMemoryStream broken = StreamOf("class Shared { var a; function f() { x = ; } }");
    // The error strikes inside a function inside a class, two scopes deep. The class entry has to
    // be cleared and the current scope set back to none, or the context's next parse would start
    // inside a scope that no longer exists.
    EXPECT_THROW(context.ParseUnit(broken), EActionCompileError);
    EXPECT_EQ(shared->Scope, nullptr);
    EXPECT_EQ(context.CurrentIdentTable(), nullptr);
}

}  // namespace
