/*
 * Turns the token stream of a script into a parse tree. The bison automaton as_parse drives it: it
 * pulls tokens through Lex, and the grammar's actions call the remaining methods to build nodes,
 * open and close scopes and resolve names. Scopes nest, so the calls that finish a function, class
 * or event handler read the current scope and then pop it, and the matching push has to come
 * first. SyntaxError only records an error and InsertSemicolon may withdraw it, while ParseProgram
 * throws the message that is left. Along the way the code also settles which variables must be
 * reached by name instead of being kept in a register.
 */
#include "ascompiler/parser.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "ascompiler/grammar.h"
#include "ascompiler/tokens.h"
#include "platform/split_text.h"

namespace {

// Button conditions and clip events by name, in condition and event order.
const char* const kButtonEvents[] = {"rollOver", "rollOut", "press", "release", "dragOver",
                                     "dragOut", "releaseOutside", "menuDragOver", "menuDragOut"};
// The position of a name is the bit AttachEvents sets: keyUp is bit 0, load bit 7 and dragOut bit
// 18. Inserting or reordering names changes the stored masks.
const char* const kClipEvents[] = {"keyUp", "keyDown", "mouseUp", "mouseDown", "mouseMove", "unload", "enterFrame",
                                   "load", "dragOver", "rollOut", "rollOver", "releaseOutside", "release", "press",
                                   "initialize", "data", "construct", "keyPress", "dragOut"};

// A linear, case-sensitive search. An unknown name gives -1, which callers must rule out before
// they shift by the result.
template <size_t N>
int EventIndex(const char* const (&names)[N], const std::string& name) {
    for (size_t i = 0; i < N; ++i) {
        if (name == names[i]) return static_cast<int>(i);
    }
    return -1;
}

std::vector<std::string> SplitDotted(const std::string& text) { return SplitText(text, '.'); }

}  // namespace

// Both arguments are kept by reference, so the context and the lexer must outlive the parser.
TParser::TParser(TCompileContext& context, TLexer& lexer) : context_(context), lexer_(lexer) {}

// A non-zero result means the automaton gave up, and the text noted by SyntaxError explains why.
// Errors found inside the actions are thrown straight through as_parse and do not come this way.
void TParser::ParseProgram() {
    if (as_parse(*this) == 0) return;
    throw EActionCompileError(errorMessage_.empty() ? "Parse Error" : errorMessage_);
}

void TParser::Fail(const std::string& what) {
    throw EActionCompileError(FormatStr("%s in line %d", what.c_str(), lexer_.TokenLine()));
}

// The callback behind bison's stack overflow hook. The pointers passed in may refer to the
// automaton's first blocks or to blocks this method made earlier; on success they and the size are
// replaced together.
void TParser::GrowParseStack(const char* message, void** states, std::ptrdiff_t stateBytes, size_t stateSize,
                             void** values, std::ptrdiff_t valueBytes, size_t valueSize, std::ptrdiff_t* size) {
    // The byte count covers the states in use, so dividing and subtracting one gives the index of
    // the top state: 20000 bytes of two-byte states give 9999. The size stays unchanged here,
    // which is how the caller sees that nothing grew.
    if (*size >= MaxParseDepth) {
        SyntaxError(message, stateBytes / static_cast<std::ptrdiff_t>(stateSize) - 1);
        return;
    }
    // Doubling is cut off at the bound: 3200 entries become 6400, and 6400 become 10000 instead of
    // 12800.
    std::ptrdiff_t grown = std::min<std::ptrdiff_t>(*size * 2, MaxParseDepth);
    auto newStates = std::make_unique<std::byte[]>(grown * stateSize);
    auto newValues = std::make_unique<std::byte[]>(grown * valueSize);
    // Entries move as raw bytes, so semantic values must stay trivially copyable. A listing's text
    // is therefore carried as a pointer, not as a string.
    std::memcpy(newStates.get(), *states, stateBytes);
    std::memcpy(newValues.get(), *values, valueBytes);
    *states = newStates.get();
    *values = newValues.get();
    // The blocks replaced are freed only now, after their entries were copied.
    stateStack_ = std::move(newStates);
    valueStack_ = std::move(newValues);
    *size = grown;
}

// Does not throw. It leaves the depth and a pending flag behind so that InsertSemicolon can still
// mend the error; a later error overwrites the message.
void TParser::SyntaxError(const char* message, long depth) {
    errorDepth_ = depth;
    errorPending_ = true;
    std::string where = lexer_.TokenFileName().empty()
                            ? FormatStr("line: %d pos: %d", lexer_.TokenLine(), lexer_.TokenColumn() + 1)
                            : FormatStr("file: \"%s\" line: %d pos: %d", lexer_.TokenFileName().c_str(),
                                        lexer_.TokenLine(), lexer_.TokenColumn() + 1);
    // This is bison's own fixed wording for an exhausted stack. If the automaton passed another
    // text, a script that nests too deeply would be reported as an unexpected token.
    if (std::strcmp(message, "memory exhausted") == 0) {
        errorMessage_ = "Parse Error in " + where + ": the script nests too deeply (the parser holds " +
                        std::to_string(MaxParseDepth) + " levels)";
        return;
    }
    std::string token = lastToken_ == tkEnd ? "the end of the script" : "\"" + lexer_.TokenText() + "\"";
    errorMessage_ = "Parse Error in " + where + ": " + token + " was not expected";
}

// Called during error recovery, after bison has shifted its error token, which lies one state
// above the place of the error. An error noted at depth 7 is therefore mendable only at depth 8; a
// smaller depth means states were already discarded.
bool TParser::InsertSemicolon(long depth) {
    if (!errorPending_ || depth != errorDepth_ + 1 || insertedAt_ == tokenCount_) return false;
    // At this point lastToken_ is the token that could not be taken and previousToken_ the one
    // before it.
    bool mends = lexer_.TokenAfterLineBreak() || lastToken_ == '}' || lastToken_ == tkEnd || previousToken_ == '}';
    if (!mends) return false;
    // Remembering the token count allows one inserted semicolon per token read. Without it, a
    // token that still does not fit after the semicolon would be mended again and again without
    // any input being consumed.
    insertedAt_ = tokenCount_;
    errorPending_ = false;
    errorMessage_.clear();
    return true;
}

// Supplies the automaton's next token, adapting it to line breaks on the way. The kind is
// returned, and the payload goes into the union member that belongs to that kind.
int TParser::Lex(AS_STYPE& value) {
    TTokenValue token;
    int kind;
    // A held token was counted when the lexer produced it, so tokenCount_ is not raised again.
    if (heldToken_ >= 0) {
        kind = heldToken_;
        token = std::move(heldValue_);
        heldToken_ = -1;
    } else {
        kind = lexer_.NextToken(token);
        ++tokenCount_;
        if (lexer_.TokenAfterLineBreak()) {
            // return, break and continue end at a line break; ++ and -- that
            // start a line belong to what follows them.
            if ((lastToken_ == tkReturn || lastToken_ == tkBreak || lastToken_ == tkContinue) && kind != ';') {
                // For return, a line break and x, this call hands out ';' and the next one x. A
                // real ';' on the new line is excluded above, so no second one is made.
                heldToken_ = kind;
                heldValue_ = std::move(token);
                token = TTokenValue();
                kind = ';';
            } else if (kind == tkIncrement) {
                kind = tkIncrementAfterBreak;
            } else if (kind == tkDecrement) {
                kind = tkDecrementAfterBreak;
            }
        }
    }
    // The history follows what the automaton receives, so a semicolon made here counts as a token
    // as well.
    previousToken_ = lastToken_;
    lastToken_ = kind;
    switch (kind) {
        case tkIdent:
        case tkString:
        case tkPathVar:
            value.id = token.Id;
            break;
        case tkNumber:
            value.number = token.Number;
            break;
        case tkAssignOp:
            value.kind = token.Kind;
            break;
        case tkListing:
            // A deque keeps its elements in place when more are appended, so pointers handed out
            // for earlier listings stay valid while the parser lives. A vector could move them.
            listings_.push_back(std::move(token.Text));
            value.text = &listings_.back();
            break;
        default:
            break;
    }
    return kind;
}

// The node only carries a position through the parse stack; its users copy Pos out of it.
TSourcePosNode* TParser::Position() {
    TSourcePosNode* node = New<TSourcePosNode>();
    node->Pos = {lexer_.Line(), lexer_.Column()};
    return node;
}

// The program is tied to the scope that is current now, so it must be created after that scope was
// pushed. A null item gives an empty program.
TProgramNode* TParser::NewProgram(TParseTreeNode* item) {
    TProgramNode* program = New<TProgramNode>(context_.CurrentIdentTable());
    if (item) program->Items.push_back(item);
    return program;
}

// ---- event handlers

TPairNode* TParser::NewEvent(TStrId name, const TStrId* key) {
    // A null key leaves the pair's value null, which AttachEvents takes as an event without a key
    // string.
    return New<TPairNode>(New<TStrNode>(name), key ? New<TStrNode>(*key) : nullptr);
}

// Turns the event names into a bit mask and closes the handler's scope, which the grammar must
// have opened before the body.
TProgramNode* TParser::AttachEvents(TProgramNode* body, TEventListNode* events, uint8_t kind, TSourcePosNode* pos) {
    events->Kind = kind;
    events->Pos = pos->Pos;
    body->Events = events;
    // Names resolve in order; the first pair with a key string makes the list
    // a key handler and ends the resolution.
    for (TPairNode* pair : events->Pairs) {
        const std::string& name = Text(static_cast<TStrNode*>(pair->Name)->Id);
        if (events->Kind == ekButton) {
            int index = EventIndex(kButtonEvents, name);
            if (index < 0) {
                throw EActionCompileError(
                    FormatStr("Unknown button event: %s in line %d", name.c_str(), events->Pos.Line));
            }
            // For press and release the indexes are 2 and 3, so the mask becomes 4 | 8 = 12. A
            // repeated name changes nothing.
            events->ButtonConditions = static_cast<uint16_t>(events->ButtonConditions | (1u << index));
        } else {
            int index = EventIndex(kClipEvents, name);
            if (index < 0) {
                throw EActionCompileError(
                    FormatStr("Unknown clip event: %s in line %d", name.c_str(), events->Pos.Line));
            }
            events->ClipEvents |= 1u << index;
        }
        if (pair->Value) {
            events->Kind = ekKey;
            events->KeyString = static_cast<TStrNode*>(pair->Value)->Id;
            break;
        }
    }
    PopScope();
    return body;
}

// The kind passed is not ekButton, so the name is looked up among the clip events: keyPress is
// index 17 and sets 131072. The key string is then stored by the same loop.
TProgramNode* TParser::AttachKeyPress(TProgramNode* body, TStrId key, TSourcePosNode* pos) {
    TEventListNode* events = New<TEventListNode>();
    events->Pairs.push_back(NewEvent(Strings().Intern("keyPress"), &key));
    return AttachEvents(body, events, ekKey, pos);
}

// ---- functions and declarations

void TParser::DeclareFunction(TStrId name) {
    // The name goes into the surrounding scope before the function's own scope opens, so the body
    // can refer to the function and EndFunctionDeclaration finds the entry after its pop.
    context_.CurrentScope().Add(name, TStringTable::Empty);
    PushScope(skFunction);
}

// Completes what DeclareFunction began. The table must be fetched before the pop, because the node
// keeps it as the function's scope.
TFuncDefNode* TParser::EndFunctionDeclaration(TStrId name, TArgDeclListNode* params, TStrId type,
                                              TParseTreeNode* body, uint16_t accessor) {
    TIdentTable* scope = context_.CurrentIdentTable();
    PopScope();
    TFuncDefNode* node = New<TFuncDefNode>(name, params, type, body, scope);
    node->Flags = static_cast<uint16_t>(node->Flags | accessor);
    if (TIdentInfo* entry = context_.CurrentScope().Find(name, 0)) {
        // The entry was added with an empty type, because the return type is known only now.
        entry->Type = type;
        entry->Flags |= ifFunction;
        if (accessor) entry->Flags |= ifDeclared;
        // A function defined by name is read by name, never from a register.
        entry->Register = -1;
        node->Entry = entry;
    }
    return node;
}

// Has no name to enter or update, so the grammar pushes the function scope itself instead of going
// through DeclareFunction.
TFuncDefNode* TParser::EndFunctionExpression(TArgDeclListNode* params, TStrId type, TParseTreeNode* body) {
    TIdentTable* scope = context_.CurrentIdentTable();
    PopScope();
    return New<TFuncDefNode>(TStringTable::Empty, params, type, body, scope);
}

// Adds to the current scope, so the function's scope must already be open, or the parameter would
// land in the surrounding one.
TArgDeclNode* TParser::NewParameter(TStrId name, TStrId type) {
    TIdentInfo* entry = context_.CurrentScope().Add(name, type);
    entry->Flags |= ifDeclared;
    return New<TArgDeclNode>(entry);
}

// The value has been built by the time the name is added. In var x = x the right-hand x was
// therefore looked up before this declaration took effect.
TVarDeclNode* TParser::NewVarDecl(TStrId name, TStrId type, TParseTreeNode* value) {
    TIdentInfo* entry = context_.CurrentScope().Add(name, type);
    entry->Flags |= ifDeclared;
    // A variable holding a function is read by name.
    if (dynamic_cast<TFuncDefNode*>(value)) entry->Register = -1;
    return New<TVarDeclNode>(entry, value);
}

// The result is one name, not a member chain: _root and v give the single string _root.v.
TStrId TParser::JoinPath(TStrId target, TStrId name) {
    if (!lexer_.SlashPathsAllowed()) Fail("A variable declared on a path is ActionScript 1 only");
    return Strings().Intern(Text(target) + "." + Text(name));
}

TVarDeclNode* TParser::NewPathVarDecl(TStrId path, TParseTreeNode* value) {
    TVarDeclNode* decl = NewVarDecl(path, TStringTable::Empty, value);
    decl->Entry->Register = -1;
    return decl;
}

// The entry is stored in the node because code generation reads its register later: a positive one
// holds the loop variable, otherwise the variable is defined and set by name.
TForInStmtNode* TParser::NewForIn(TStrId name, TParseTreeNode* object) {
    TIdentInfo* entry = context_.CurrentScope().Add(name, TStringTable::Empty);
    entry->Flags |= ifDeclared;
    return New<TForInStmtNode>(name, entry, object);
}

TListingStmtNode* TParser::NewListing(const std::string& text) { return New<TListingStmtNode>(lexer_.Line(), text); }

// Drops the fraction and clamps before converting, since casting a double outside the range of int
// is undefined: 2.9 gives 2 and 3e9 gives 2147483647. Code generation narrows the number further
// to 0..65535.
TWaitForFrameNode* TParser::NewWaitForFrame(double frame, TParseTreeNode* statement) {
    double whole = std::trunc(frame);
    int number = whole >= 2147483647.0 ? 2147483647 : whole <= -2147483648.0 ? -2147483647 - 1 : static_cast<int>(whole);
    return New<TWaitForFrameNode>(number, statement);
}

// ---- expressions

TParseTreeNode* TParser::PathObject(const std::vector<TStrId>& parts, size_t count) {
    // The null start makes the first part a plain variable. Parts mx, core, Foo with count 2 give
    // mx.core, and count 0 gives null.
    TParseTreeNode* object = nullptr;
    for (size_t i = 0; i < count; ++i) {
        object = New<TLvalueNode>(object, New<TStrNode>(parts[i]), context_.CurrentIdentTable());
    }
    return object;
}

// Marks the class even when the name needs no change. Otherwise object is replaced, while the
// caller's name node keeps the last part.
void TParser::ReferenceClass(TClassInfo* info, TStrId writtenName, TParseTreeNode*& object) {
    info->ClassFlags |= cfReferenced;
    const std::string& full = Text(info->Name);
    if (full == Text(writtenName)) return;
    // An imported short name: reach the class through its package path.
    std::vector<TStrId> parts;
    for (const std::string& part : SplitDotted(full)) parts.push_back(Strings().Intern(part));
    // Foo imported from mx.core.Foo gets mx.core as its object; a full name of one part gets null.
    object = PathObject(parts, parts.size() - 1);
}

// Walks the parent links from the current scope, which is visited first if it is a function.
// Scopes of other kinds are passed over without ending the walk.
template <class Visit>
void TParser::ForEachEnclosingFunction(Visit visit) {
    for (TBaseIdentTable* table = context_.CurrentIdentTable(); table; table = table->Parent) {
        if (table->Kind == skFunction) visit(*static_cast<TIdentTable*>(table));
    }
}

// Lengths add up as the chain is built: in a.b.c, a has 1, b 2 and c 3. Each step looks only at
// the node before it, so checking needs no recursion.
void TParser::CheckChain(TParseTreeNode* node, TParseTreeNode* inner) {
    node->ChainLength = inner ? inner->ChainLength + 1 : 1;
    if (node->ChainLength > MaxChainLength) {
        Fail(FormatStr("A chain of members, indexes and calls longer than %d links", MaxChainLength));
    }
}

// A name that an inner function reads from outside itself: the functions
// around it keep a variable of that name out of their registers, so that
// the inner function finds it by name, even when it is declared later.
void TParser::NoteFreeName(TStrId name) {
    // Each function has its own this, super and arguments, so these never refer to a variable of a
    // function around it.
    if (name == TStringTable::This || name == TStringTable::Super || name == TStringTable::Arguments) return;
    bool innermost = true;
    // The first function visited is the one doing the reading and is skipped. For h inside g
    // inside f, a name read in h is recorded in g and f.
    ForEachEnclosingFunction([&](TIdentTable& function) {
        if (!innermost) function.Captured.insert(name);
        innermost = false;
    });
}

// Builds a variable node and resolves it at once, first in the current scope alone and then
// outwards. A name that is not found is no error; its Entry stays null.
TLvalueNode* TParser::NewVariable(TStrId name) {
    TIdentTable* scope = context_.CurrentIdentTable();
    TLvalueNode* node = New<TLvalueNode>(nullptr, New<TStrNode>(name), scope);
    node->ChainLength = 1;
    if (!scope) return node;
    if (name == TStringTable::This) scope->UseImplicit(imThis);
    if (name == TStringTable::Super) scope->UseImplicit(imSuper);
    if (name == TStringTable::Arguments) scope->UseImplicit(imArguments);
    TIdentInfo* entry = scope->Find(name, 0);
    if (!entry) {
        entry = scope->Find(name, fsSuperclasses | fsEnclosing);
        // An inner function reads its outer function's variables by name.
        if (entry && entry->Table != scope && entry->Table->Kind == skFunction) entry->Register = -1;
        NoteFreeName(name);
    }
    node->Entry = entry;
    // For a class the lookup may have gone through an alias, so the node can gain a package path
    // as its object here. NewCallOf recognises this case by the class entry.
    if (auto* info = dynamic_cast<TClassInfo*>(entry)) ReferenceClass(info, name, node->Object);
    return node;
}

TLvalueNode* TParser::NewMember(TParseTreeNode* object, TStrId name) {
    TLvalueNode* node = New<TLvalueNode>(object, New<TStrNode>(name), context_.CurrentIdentTable());
    CheckChain(node, object);
    return node;
}

// The index expression sits where NewMember puts the name, so NewCallOf can treat a[i](...) and
// a.b(...) alike until it looks at the kind of Name.
TLvalueNode* TParser::NewIndex(TParseTreeNode* object, TParseTreeNode* index) {
    TLvalueNode* node = New<TLvalueNode>(object, index, context_.CurrentIdentTable());
    CheckChain(node, object);
    return node;
}

// Object is null as for a plain variable, so IsEval is the mark that tells the two apart. Code
// that reads Name as an identifier must test it first.
TLvalueNode* TParser::NewEval(TParseTreeNode* expression) {
    TLvalueNode* node = New<TLvalueNode>(nullptr, expression, context_.CurrentIdentTable());
    node->IsEval = true;
    // eval reaches any variable by name: no function around it keeps one in
    // a register.
    ForEachEnclosingFunction([](TIdentTable& function) { function.NoRegisters = true; });
    return node;
}

// Stops at the nearest function, unlike NewEval, which marks the functions further out too.
// Outside a function it does nothing.
void TParser::UseWith() {
    for (TBaseIdentTable* table = context_.CurrentIdentTable(); table; table = table->Parent) {
        if (table->Kind == skFunction) {
            static_cast<TIdentTable*>(table)->NoRegisters = true;
            return;
        }
    }
}

namespace {

// The names of a.b.c when node is such a chain of plain names.
bool DottedChain(TParseTreeNode* node, std::vector<TStrId>& parts) {
    auto* lvalue = dynamic_cast<TLvalueNode*>(node);
    if (!lvalue || lvalue->IsEval) return false;
    auto* name = dynamic_cast<TStrNode*>(lvalue->Name);
    if (!name || name->Id < 0) return false;
    if (lvalue->Object && !DottedChain(lvalue->Object, parts)) return false;
    parts.push_back(name->Id);
    return true;
}

}  // namespace

// Without an object the name is looked up through the scopes; with one the call stays a method
// call unless the whole path names a class.
TFuncCallNode* TParser::NewCall(TParseTreeNode* object, TStrId name, TExprListNode* args, TSourcePosNode* pos) {
    TIdentTable* scope = context_.CurrentIdentTable();
    TFuncCallNode* call = New<TFuncCallNode>(object, name, args, scope);
    call->Pos = pos->Pos;
    if (!scope) return call;
    if (!object) {
        NoteFreeName(name);
        // Only super(...) itself comes here. A call such as super.f() has an object and leaves
        // AutoSuperCall alone.
        if (name == TStringTable::Super) {
            scope->UseImplicit(imSuper);
            scope->AutoSuperCall = false;
        }
        call->Entry = scope->Find(name, fsSuperclasses | fsEnclosing);
        if (auto* info = dynamic_cast<TClassInfo*>(call->Entry)) ReferenceClass(info, name, call->Object);
        return call;
    }
    // mx.core.Foo(x): a dotted path that names a class is a cast.
    std::vector<TStrId> parts;
    if (DottedChain(object, parts)) {
        std::string dotted;
        for (TStrId part : parts) dotted += Text(part) + ".";
        dotted += Text(name);
        // Parts mx and core with the name Foo are looked up as mx.core.Foo. A miss is no error:
        // the call simply remains a method call.
        if (TClassInfo* info = context_.CurrentScope().FindClass(Strings().Intern(dotted))) {
            call->Class = info;
            info->ClassFlags |= cfReferenced;
        }
    }
    return call;
}

// Splits a callee that was parsed as a value into the object and name a call needs. Plain names
// and members go through NewCall for their lookups; computed names are kept as an expression in
// Callee.
TFuncCallNode* TParser::NewCallOf(TParseTreeNode* callee, TExprListNode* args, TSourcePosNode* pos,
                                   bool construction) {
    TFuncCallNode* call = nullptr;
    auto* lvalue = dynamic_cast<TLvalueNode*>(callee);
    auto* name = lvalue && !lvalue->IsEval ? dynamic_cast<TStrNode*>(lvalue->Name) : nullptr;
    // A class's short name may already have been given a package path as its object. Passing null
    // instead lets NewCall look the name up and rebuild that path, so it is not taken for a method
    // of the package.
    if (name && name->Id >= 0 && (!lvalue->Object || dynamic_cast<TClassInfo*>(lvalue->Entry))) {
        // A name (a class's short name reaches it through its path again).
        call = NewCall(nullptr, name->Id, args, pos);
    } else if (name && name->Id >= 0) {
        call = NewCall(lvalue->Object, name->Id, args, pos);
    } else {
        TIdentTable* scope = context_.CurrentIdentTable();
        if (lvalue && lvalue->IsEval) {
            // eval(x)(...): the function named by the value of x.
            call = New<TFuncCallNode>(nullptr, TStringTable::Empty, args, scope);
            call->Callee = lvalue->Name;
        } else if (lvalue && lvalue->Object) {
            call = New<TFuncCallNode>(lvalue->Object, TStringTable::Empty, args, scope);
            call->Callee = lvalue->Name;
        } else {
            // Any other value is called as a function itself.
            call = New<TFuncCallNode>(callee, TStringTable::Empty, args, scope);
            call->Callee = New<TStrNode>(TStrNode::Undefined);
        }
        call->Pos = pos->Pos;
        call->Resolved = true;
    }
    // The call takes over the callee's object, so the length counts from there: f() has 1, a.b()
    // has 2, and f()() has 2 because the inner call is itself the object.
    CheckChain(call, lvalue && !lvalue->Object ? nullptr : lvalue ? lvalue->Object : callee);
    return construction ? MarkConstruction(call) : call;
}

TFuncCallNode* TParser::MarkConstruction(TFuncCallNode* call) {
    call->Set(nfConstruction);
    return call;
}

TAssignNode* TParser::NewAssign(TParseTreeNode* target, TParseTreeNode* value, int kind) {
    auto* lvalue = dynamic_cast<TLvalueNode*>(target);
    // Fail does not return, so lvalue is not null below.
    if (!lvalue) Fail("Only a variable, a member or eval(...) can be assigned to");
    return New<TAssignNode>(lvalue, value, kind, context_.CurrentIdentTable());
}

TBinOpNode* TParser::NewBinOp(int op, TParseTreeNode* left, TParseTreeNode* right) {
    return New<TBinOpNode>(op, left, right);
}

// A sequence that began with a function expression becomes a list here.
TParseTreeNode* TParser::AppendToSequence(TParseTreeNode* sequence, TParseTreeNode* item) {
    auto* list = dynamic_cast<TExprListNode*>(sequence);
    // The flag matters as well as the type: a list that is not a sequence must become one item of
    // a new list, not be extended.
    if (!list || !list->Has(nfSequence)) {
        list = New<TExprListNode>();
        list->Set(nfSequence);
        list->Items.push_back(sequence);
    }
    list->Items.push_back(item);
    return list;
}

// ---- classes, interfaces, imports

TClassInfo* TParser::ResolveClass(TCompoundName* name, const char* message) {
    // The message is a format string and must contain exactly one %s for the written name.
    TStrId written = name->FullName(Strings());
    TClassInfo* info = context_.CurrentScope().FindClass(written);
    if (!info) throw EActionCompileError(FormatStr(message, Text(written).c_str()));
    // Rewrites the caller's name in place. After an import of mx.core.Foo, extends Foo becomes
    // extends mx.core.Foo, and the node built later sees the full path.
    if (Text(info->Name) != Text(written)) name->Assign(Text(info->Name), Strings());
    info->ClassFlags |= cfReferenced;
    return info;
}

void TParser::BeginClass(TCompoundName* name, TCompoundName* superName, TClassImplListNode* interfaces,
                         bool isInterface) {
    (void)interfaces;
    (void)isInterface;
    // The superclass is resolved before AddClass, so the entry added below cannot be found as the
    // class's own superclass.
    TClassInfo* superInfo = superName ? ResolveClass(superName, "Superclass %s not found.") : nullptr;
    TStrId full = name->FullName(Strings());
    TClassInfo* info = context_.CurrentScope().AddClass(full);
    TIdentTable* scope = context_.PushIdentTable(skClass);
    scope->ClassName = full;
    info->Scope = scope;
    // A superclass entry may have no scope, as with one Import creates for a built-in class.
    // SuperScope is then not set.
    if (superInfo && superInfo->Scope) scope->SuperScope = superInfo->Scope;
    // EndClass and EndInterface take the class from the back of this list, so each BeginClass
    // needs exactly one of them.
    classes_.push_back(info);
    context_.CurrentUnit()->DefinedClasses.emplace_back(info, scope);
}

void TParser::AddInterface(TClassImplListNode* list, TCompoundName* name) {
    // Must run before the name is stored: it throws on an unknown interface and may replace a
    // short name by the full one.
    ResolveClass(name, "Interface %s not found.");
    list->Names.push_back(name);
}

// A constructor is filed among the methods like any other function; EndClass picks it out once the
// class name is compared.
void TParser::AddMember(TClassBodyNode* body, TParseTreeNode* member) {
    member->Set(nfMember);
    if (auto* fields = dynamic_cast<TVarDeclListNode*>(member)) body->Fields.push_back(fields);
    if (auto* method = dynamic_cast<TFuncDefNode*>(member)) body->Methods.push_back(method);
}

// Works on the symbol entries, so later lookups of the member see the modifiers too. The flags are
// narrowed to eight bits, and anything above them is lost.
TParseTreeNode* TParser::AddModifiers(TParseTreeNode* member, int modifiers) {
    auto flags = static_cast<uint8_t>(modifiers);
    if (auto* fields = dynamic_cast<TVarDeclListNode*>(member)) {
        for (TVarDeclNode* decl : fields->Decls) decl->Entry->Flags |= flags;
        if (flags & ifStatic) fields->Static = true;
    } else if (auto* method = dynamic_cast<TFuncDefNode*>(member)) {
        if (method->Entry) method->Entry->Flags |= flags;
    }
    return member;
}

TClassImplNode* TParser::EndClass(TCompoundName* name, TCompoundName* superName, TClassImplListNode* interfaces,
                                  TClassBodyNode* body) {
    TIdentTable* scope = context_.CurrentIdentTable();
    TClassImplNode* node = New<TClassImplNode>(name, superName);
    node->Body = body;
    node->Interfaces = interfaces;
    node->Scope = scope;
    node->Info = classes_.back();
    node->Info->Definition = node;
    classes_.pop_back();
    // The method named after the class is its constructor.
    std::vector<TFuncDefNode*>& methods = body->Methods;
    for (auto it = methods.begin(); it != methods.end(); ++it) {
        // Only the last part counts: in class mx.core.Foo the method Foo is the constructor. It
        // leaves the method list, so it is not also treated as an ordinary method, and the loop
        // ends because erase invalidates the iterator.
        if ((*it)->Name == name->LastPart()) {
            node->Constructor = *it;
            methods.erase(it);
            break;
        }
    }
    // A class without a constructor gets one with no parameters and no body. Its scope is pushed
    // and popped while the class scope is still current, which makes the class its surrounding
    // scope.
    if (!node->Constructor) {
        TIdentTable* constructorScope = context_.PushIdentTable(skFunction);
        PopScope();
        node->Constructor =
            New<TFuncDefNode>(name->LastPart(), New<TArgDeclListNode>(), TStringTable::Empty, nullptr, constructorScope);
        node->Constructor->Set(nfMember);
    }
    PopScope();
    return node;
}

// Unlike EndClass it takes no body and makes no constructor; the members remain only in the scope.
TClassIntfNode* TParser::EndInterface(TCompoundName* name, TCompoundName* superName) {
    TClassIntfNode* node = New<TClassIntfNode>(name, superName);
    node->Scope = context_.CurrentIdentTable();
    node->Info = classes_.back();
    node->Info->Definition = node;
    classes_.pop_back();
    PopScope();
    return node;
}

TImportNode* TParser::Import(TCompoundName* name) {
    TStrId shortName = name->LastPart();
    TStrId fullName = name->FullName(Strings());
    TClassInfo* info = context_.CurrentScope().FindClass(fullName);
    // Reached only when the lookup failed, so a built-in class is registered on its first import
    // and found normally afterwards.
    if (!info && IsBuiltInClassName(Text(fullName))) {
        // The player's own classes need no source file.
        info = context_.Classes().AddClass(fullName);
        info->ClassFlags = cfBuiltIn;
    }
    if (!info) throw EActionCompileError(FormatStr("Class %s not found.", Text(fullName).c_str()));
    // The alias leads to an entry that still bears the full name. ReferenceClass and ResolveClass
    // notice the difference and restore the package path.
    context_.CurrentScope().AddAlias(shortName, info);
    return New<TImportNode>(name);
}

// Considers only classes already in the context's table. A package with no match adds no alias and
// raises no error.
TImportNode* TParser::ImportPackage(TCompoundName* package) {
    // Matches are collected first and aliased afterwards, because the current scope could be the
    // very table being walked.
    std::vector<TClassInfo*> matches;
    for (const auto& entry : context_.Classes().Entries) {
        auto* info = dynamic_cast<TClassInfo*>(entry.get());
        if (!info) continue;
        std::vector<std::string> parts = SplitDotted(Text(info->Name));
        // Takes direct members only: for mx.core, the class mx.core.Foo has three parts and fits,
        // while mx.core.ui.Bar has four and does not.
        if (parts.size() != package->Parts.size() + 1) continue;
        bool same = true;
        for (size_t i = 0; i < package->Parts.size() && same; ++i) {
            // Package parts are compared without regard to case, so MX.Core also finds
            // mx.core.Foo.
            same = strcasecmp(parts[i].c_str(), Text(package->Parts[i]).c_str()) == 0;
        }
        if (same) matches.push_back(info);
    }
    for (TClassInfo* info : matches) {
        context_.CurrentScope().AddAlias(Strings().Intern(SplitDotted(Text(info->Name)).back()), info);
    }
    return New<TImportNode>(package);
}
