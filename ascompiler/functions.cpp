// Code of declarations, functions and event handlers, and the register
// layout of a function's scope.
#include "ascompiler/emit_helpers.h"
#include "movie/action_script.h"
#include "movie/sprites.h"
#include "swf/actions_swf5.h"

namespace {

constexpr int kLastRegister = 254;

// The key code of an `on (keyPress ...)` key string.
uint8_t KeyCode(const std::string& key) {
    if (key.size() == 1) return static_cast<uint8_t>(key[0]);
    static const std::pair<const char*, uint8_t> kKeys[] = {
        {"<Enter>", 13},       {"<Up>", 14},         {"<Down>", 15},     {"<Left>", 1},        {"<Right>", 2},
        {"<PageUp>", 16},      {"<PageDown>", 17},   {"Key.BACKSPACE", 8}, {"Key.CAPSLOCK", 20}, {"Key.CONTROL", 17},
        {"Key.DELETEKEY", 46}, {"Key.DOWN", 40},     {"Key.END", 35},    {"Key.ENTER", 13},    {"Key.ESCAPE", 27},
        {"Key.HOME", 36},      {"Key.INSERT", 45},   {"Key.LEFT", 37},   {"Key.PGDN", 34},     {"Key.PGUP", 33},
        {"Key.RIGHT", 39},     {"Key.SHIFT", 16},    {"Key.SPACE", 32},  {"Key.TAB", 9},       {"Key.UP", 38},
    };
    for (const auto& [name, code] : kKeys) {
        if (key == name) return code;
    }
    return 0;
}

}  // namespace

void AllocateRegisters(TIdentTable& scope) {
    // Register 0 stays free as the scratch register of assignments. The player fills registers for
    // DefineFunction2 in the order this, arguments, super, so this order must not change. With
    // this and super in use and two parameters, they get 1, 2, 3 and 4, and NextRegister ends at
    // 5.
    scope.NextRegister = 1;
    for (TImplicit which : {imThis, imArguments, imSuper}) {
        if (scope.Uses(which)) scope.ImplicitEntry(which)->Register = scope.NextRegister++;
    }
    std::unordered_map<TStrId, int> byName;
    bool full = false;
    for (const auto& owned : scope.Entries) {
        TIdentInfo* entry = owned.get();
        if (entry == scope.ThisEntry || entry == scope.SuperEntry || entry == scope.ArgumentsEntry) continue;
        if (dynamic_cast<TClassInfo*>(entry) || dynamic_cast<TAliasInfo*>(entry)) continue;
        // Read by name: by eval, inside with, or from an inner function.
        if (scope.NoRegisters || scope.Captured.count(entry->Name)) {
            // -1 marks a variable that must exist by name; code that uses registers tests for a
            // number above 0.
            entry->Register = -1;
            continue;
        }
        if (entry->Register != 0) {
            if (entry->Register > 0) byName.emplace(entry->Name, entry->Register);
            continue;
        }
        // A name declared twice in the scope is one variable, so the later entry takes the
        // register of the earlier.
        auto shared = byName.find(entry->Name);
        if (shared != byName.end()) {
            entry->Register = shared->second;
            continue;
        }
        // Goes on instead of leaving the loop, because a later entry may still repeat a name that
        // has a register. Entries left at 0 are used by name.
        if (full) continue;
        entry->Register = scope.NextRegister++;
        byName.emplace(entry->Name, entry->Register);
        // Register 254 is still given; NextRegister then stops at 255, which fits the header's
        // one-byte register count.
        if (scope.NextRegister > kLastRegister) full = true;
    }
}

// ---------------------------------------------------------------- declarations

void TVarDeclNode::EmitCode(TCompileContext& context) {
    if (Entry->Register > 0) {
        // Without a value nothing is emitted for a register. StoreRegister leaves the value on the
        // stack, hence the Pop.
        if (Value) {
            Value->EmitCode(context);
            context.EmitRegisterAction('S', Entry->Register, Entry->Name);
            context.EmitAction(acPop);
        }
        return;
    }
    context.PushConstant(Entry->Name);
    if (Value) {
        Value->EmitCode(context);
        context.EmitAction(acDefineLocal);
    } else {
        context.EmitAction(acDefineLocal2);
    }
}

void TVarDeclListNode::EmitCode(TCompileContext& context) {
    for (TVarDeclNode* decl : Decls) decl->EmitCode(context);
}

TSWFActionDefineFunction2* EmitFunctionHeader2(TCompileContext& context, TIdentTable& scope, TStrId name,
                                                const TArgDeclListNode* params) {
    // Must come first: the header takes NextRegister as its register count.
    AllocateRegisters(scope);
    auto* header = static_cast<TSWFActionDefineFunction2*>(
        context.EmitFunctionHeader(acDefineFunction2, name, params, scope.NextRegister));
    // Preload and suppress are opposites: an implicit variable in use goes into its register, an
    // unused one is not created. Both must agree with what AllocateRegisters numbered.
    header->PreloadThis = scope.Uses(imThis);
    header->SuppressThis = !header->PreloadThis;
    header->PreloadArguments = scope.Uses(imArguments);
    header->SuppressArguments = !header->PreloadArguments;
    header->PreloadSuper = scope.Uses(imSuper);
    header->SuppressSuper = !header->PreloadSuper;
    return header;
}

TFunctionHeader EmitFunctionHeader(TCompileContext& context, TIdentTable& scope, TStrId name,
                                   const TArgDeclListNode* params) {
    TFunctionHeader header{nullptr, nullptr, context.RequireBuilder().ActionList().Count(), name};
    if (context.MovieVersion() >= 7) {
        TSWFActionDefineFunction2* action = EmitFunctionHeader2(context, scope, name, params);
        header.Action = action;
        header.End = &action->GetLabel();
    } else {
        auto* action = static_cast<TSWFActionDefineFunction*>(context.EmitFunctionHeader(acDefineFunction, name, params, 0));
        header.Action = action;
        header.End = &action->GetLabel();
    }
    return header;
}

namespace {

// Emits the named functions declared in a body's statements (not inside
// other functions) and marks them, so that they exist before any of the
// body runs.
void HoistFunctions(TCompileContext& context, TParseTreeNode* node) {
    if (!node) return;
    if (auto* function = dynamic_cast<TFuncDefNode*>(node)) {
        // Unnamed functions are values and members belong to their class, so both are emitted in
        // place. The flag is set after EmitCode, which returns at once when it sees it. The
        // function's own body is not searched here; EmitFunctionBody does that.
        if (function->Name != TStringTable::Empty && !function->Has(nfMember) && !function->Has(nfHoisted)) {
            function->EmitCode(context);
            function->Set(nfHoisted);
        }
    } else if (auto* list = dynamic_cast<TStmtListNode*>(node)) {
        for (TParseTreeNode* statement : list->Statements) HoistFunctions(context, statement);
    } else if (auto* branch = dynamic_cast<TIfStmtNode*>(node)) {
        HoistFunctions(context, branch->Then);
        HoistFunctions(context, branch->Else);
    } else if (auto* loop = dynamic_cast<TLoopStmtNode*>(node)) {
        HoistFunctions(context, loop->Body);
    } else if (auto* with = dynamic_cast<TWithStmtNode*>(node)) {
        HoistFunctions(context, with->Body);
    } else if (auto* attempt = dynamic_cast<TTryStmtNode*>(node)) {
        HoistFunctions(context, attempt->Body);
    }
}

}  // namespace

void EmitFunctionBody(TCompileContext& context, TParseTreeNode* body, const TFunctionHeader& header) {
    // A break or continue in the body never leaves the function, and a bare
    // clip property inside it is a variable again.
    std::vector<TParseTreeNode*> outer;
    // Swaps in an empty list and keeps the enclosing one in outer; the same swap puts it back,
    // also when the body throws.
    context.SwapBreakables(outer);
    int clipProperties = context.SwapClipProperties(0);
    try {
        HoistFunctions(context, body);
        if (body) body->EmitCode(context);
    } catch (...) {
        context.SwapBreakables(outer);
        context.SwapClipProperties(clipProperties);
        throw;
    }
    context.SwapBreakables(outer);
    context.SwapClipProperties(clipProperties);
    context.EmitAction(acFunctionEnd);
    context.CheckFunctionSize(header.Index, header.Name);
    context.PlaceMarker(header.End);
}

void TFuncDefNode::EmitCode(TCompileContext& context) {
    // Hoisted to the start of its body already.
    if (Has(nfHoisted)) return;
    TStrId name = Name;
    if (Has(nfMember)) {
        name = TStringTable::Empty;
        // Must precede the header: MemberObject may find a use of `this` only while the body is
        // emitted, when the registers are already given out.
        Scope->UseImplicit(imThis);
    }
    TFunctionHeader header = EmitFunctionHeader(context, *Scope, name, Params);
    EmitFunctionBody(context, Body, header);
    // A named function defines its variable and leaves nothing; an unnamed one, a member included,
    // leaves its value on the stack.
    if (name == TStringTable::Empty) DiscardResult(context);
}

// ---------------------------------------------------------------- handlers

void TProgramNode::EmitCode(TCompileContext& context) {
    if (!Events) {
        // A long script's statements go as their code is emitted.
        TCompileUnit* unit = context.CurrentUnit();
        for (size_t i = 0; i < Items.size(); ++i) {
            Items[i]->EmitCode(context);
            // May destroy the nodes of the statements emitted so far, so Items[0] to Items[i] must
            // not be used after this call.
            if (unit) unit->TopItemsEmitted(this, i + 1);
        }
        return;
    }
    if (context.CurrentBuilder()) {
        // A handler inside a frame script or inside another handler.
        throw EActionCompileError(FormatStr("Invalid event handler type in line %d", Events->Pos.Line));
    }
    TCondActionsHost* button = context.TargetCondActions();
    TFlashPlaceObject* placement = context.TargetPlaceObject();
    uint8_t key = Events->Kind == ekKey ? KeyCode(context.Text(Events->KeyString)) : 0;
    TSWFActionList* record = nullptr;
    if (Events->Kind == ekButton && button) {
        record = &button->AddCondActions(Events->ButtonConditions, 0);
    } else if (Events->Kind == ekClip && placement) {
        record = &placement->AddClipActions(Events->ClipEvents);
    } else if (Events->Kind == ekKey && button) {
        record = &button->AddCondActions(0, key);
    } else if (Events->Kind == ekKey && placement) {
        TSWFClipActionRecord& clip = placement->AddClipActions(0);
        // Set before the flags are read, since the record was made with none. The tag's
        // AllEventFlags has to cover the flags of its records, so they are added here.
        clip.SetKeyCode(key);
        placement->Tag().GetClipActions().AllEventFlags |= clip.EventFlags;
        record = &clip;
    }
    if (!record) throw EActionCompileError(FormatStr("Invalid event handler type in line %d", Events->Pos.Line));
    // The handler's own builder over its record; the record keeps the actions.
    TFlashActionScript builder(&context.Movie, record);
    // Clears the builder on every way out, exceptions included. Declared after builder, it is
    // destroyed first, so the context does not keep a pointer to a builder that is gone.
    struct TClear {
        TCompileContext& context;
        ~TClear() { context.SetCurrentBuilder(nullptr); }
    } clear{context};
    context.SetCurrentBuilder(&builder);
    // Inside a clip's handlers a bare clip property is the clip's own.
    int clipStep = placement ? 1 : 0;
    // Lowered by the same step on both ways out, so the count stays balanced; a function inside
    // the handler sets it to 0 for its own body.
    context.EnterClipProperties(clipStep);
    try {
        for (TParseTreeNode* item : Items) item->EmitCode(context);
    } catch (...) {
        context.EnterClipProperties(-clipStep);
        throw;
    }
    context.EnterClipProperties(-clipStep);
    // Comes last, because the items add strings to the pool as they are emitted; the handler's
    // builder is still the current one here.
    context.EmitConstantPool(acConstantPool, context.UnitConstantPool());
}
