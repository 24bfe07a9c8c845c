// Code of the expression nodes: literals, variables and members, assignments,
// operators, list literals and calls.
#include <cmath>
#include <strings.h>

#include "ascompiler/emit_helpers.h"
#include "ascompiler/tokens.h"
#include "swf/actions_swf4.h"

namespace {

// The object through which a class member written without one is reached:
// `this` for an instance member, the class's path for a static one; none
// for anything else. Found again here because members declared after their
// use were not known while parsing.
TParseTreeNode* MemberObject(TCompileContext& context, TStrId name, TIdentInfo*& entry, TIdentTable* scope) {
    if (!scope || dynamic_cast<TClassInfo*>(entry)) return nullptr;
    // A name that is unknown or declared at program level is searched for in the nearest enclosing
    // class; a function's local keeps its entry and hides a member of the same name. Entry is a
    // reference, so the caller then holds the member's entry.
    if (!entry || entry->Table->Kind == skProgram) {
        TBaseIdentTable* table = scope->Kind == skFunction ? scope->Parent : scope;
        for (; table; table = table->Parent) {
            if (table->Kind != skClass) continue;
            TIdentInfo* found = table->Find(name, fsSuperclasses);
            if (found && found->Table->Kind == skClass && !dynamic_cast<TClassInfo*>(found)) entry = found;
            break;
        }
    }
    if (!entry || entry->Table->Kind != skClass || dynamic_cast<TClassInfo*>(entry)) return nullptr;
    if (entry->Flags & ifStatic) {
        auto* classScope = static_cast<TIdentTable*>(entry->Table);
        TCompoundName path(context.Text(classScope->ClassName), context.Strings());
        TParseTreeNode* object = nullptr;
        for (TStrId part : path.Parts)
            object = context.NewNode<TLvalueNode>(object, context.NewNode<TStrNode>(part), scope);
        return object;
    }
    auto* self = context.NewNode<TLvalueNode>(nullptr, context.NewNode<TStrNode>(TStringTable::This), scope);
    // Records that the function uses `this` and takes its entry, so that it can be read from its
    // register. Resolved keeps `this` from being looked up as a member itself.
    if (scope->Kind == skFunction) self->Entry = scope->UseImplicit(imThis);
    self->Resolved = true;
    return self;
}

}  // namespace

void EmitClassPath(TCompileContext& context, TStrId fullName) {
    // Starting from _global keeps a local variable named like the first part from being picked up
    // instead. For a.B the code is _global, GetVariable, "a", GetMember, "B", GetMember, which
    // leaves the class as the one new value on the stack.
    context.PushConstant(TStringTable::Global);
    context.EmitAction(acGetVariable);
    TCompoundName path(context.Text(fullName), context.Strings());
    for (TStrId part : path.Parts) {
        context.PushConstant(part);
        context.EmitAction(acGetMember);
    }
}


void TNumberNode::EmitCode(TCompileContext& context) {
    if (Has(nfResultDiscarded)) return;
    // An integral value outside 32 bits would not survive an integer push.
    if (Value == std::trunc(Value) && Value >= -2147483648.0 && Value <= 2147483647.0) {
        // NaN fails the first test and infinity the range test, so both go out as doubles and this
        // cast stays defined. 7 is pushed as an integer, 0.5 and 2147483648 as doubles.
        context.PushInteger(static_cast<int64_t>(Value));
    } else {
        TEmitArgument argument;
        argument.Double = Value;
        context.EmitAction(acPushDouble, argument);
    }
}

void TStrNode::EmitCode(TCompileContext& context) {
    if (Has(nfResultDiscarded)) return;
    TEmitArgument argument;
    switch (Id) {
        case Undefined: context.PushUndefined(); break;
        case Null: context.PushNull(); break;
        case False:
        case True:
            argument.Bool = Id == True;
            context.EmitAction(acPushBoolean, argument);
            break;
        default: context.PushConstant(Id); break;
    }
}

// ---------------------------------------------------------------- lvalues

void TLvalueNode::ResolveMember(TCompileContext& context) {
    // Looks the name up at most once per node, so EmitCode, assignment and delete can each call it
    // and see the same Object.
    if (Resolved || Object || IsEval) return;
    Resolved = true;
    auto* name = dynamic_cast<TStrNode*>(Name);
    if (!name || name->Id < 0) return;
    Object = MemberObject(context, name->Id, Entry, Scope);
}

int TLvalueNode::ClipProperty(TCompileContext& context) const {
    // Must follow ResolveMember: a name found to be a class member has an Object by then, so the
    // member wins over a clip property of the same name, as does a name with an Entry.
    if (Object || IsEval || Entry || !context.ClipPropertiesBare()) return -1;
    auto* name = dynamic_cast<TStrNode*>(Name);
    return name && name->Id >= 0 ? ClipPropertyIndex(context.Text(name->Id)) : -1;
}

void TLvalueNode::EmitCode(TCompileContext& context) {
    ResolveMember(context);
    // With nfNameOnly the code stops before the read and leaves on the stack what names the place
    // (target and property number, name, or object and name), as EmitFetch and EmitStore expect
    // it. A register needs no such operands, so nothing is pushed for it.
    bool nameOnly = Has(nfNameOnly);
    if (int property = ClipProperty(context); property >= 0) {
        // The property of the current target: "" names it.
        if (Has(nfResultDiscarded)) return;
        context.PushString("");
        context.PushInteger(property);
        if (!nameOnly) context.EmitAction(acGetProperty);
        return;
    }
    if (IsEval) {
        if (Has(nfResultDiscarded)) return;
        Name->EmitCode(context);
        if (!nameOnly) context.EmitAction(acGetVariable);
        return;
    }
    auto* name = dynamic_cast<TStrNode*>(Name);
    if (!Object) {
        if (Has(nfResultDiscarded)) return;
        if (int reg = RegisterNumber()) {
            if (!nameOnly) context.EmitRegisterAction('E', reg, name ? name->Id : 0);
            return;
        }
        Name->EmitCode(context);
        if (!nameOnly) context.EmitAction(acGetVariable);
        return;
    }
    // Unlike a bare variable, a member is read even when its value is not used, since evaluating
    // its object may have effects.
    Object->EmitCode(context);
    Name->EmitCode(context);
    if (!nameOnly) context.EmitAction(acGetMember);
    DiscardResult(context);
}

void TLvalueNode::EmitFetch(TCompileContext& context) {
    if (int reg = RegisterNumber()) context.EmitRegisterAction('E', reg, 0);
    else if (ClipProperty(context) >= 0) context.EmitAction(acGetProperty);
    else context.EmitAction(Object ? acGetMember : acGetVariable);
}

void TLvalueNode::EmitStore(TCompileContext& context) {
    // Needs the operands left by EmitCode with the value on top: `_x = 5` stores from target, 0,
    // 5. The other stores consume all of it, but StoreRegister only copies the top, so a Pop
    // follows it to leave the stack the same.
    if (ClipProperty(context) >= 0) {
        context.EmitAction(acSetProperty);
    } else if (int reg = RegisterNumber()) {
        context.EmitRegisterAction('S', reg, 0);
        context.EmitAction(acPop);
    } else {
        context.EmitAction(Object ? acSetMember : acSetVariable);
    }
}

// ---------------------------------------------------------------- assignments

namespace {

// Whether evaluating node twice gives the same as once: constants and chains
// of names read by constant names.
bool IsPlainPath(TParseTreeNode* node) {
    // A missing object counts as plain, which ends the recursion. a.b.c is plain; a[i].c and f().c
    // are not, as a computed name or a call might give something else, or act again, the second
    // time.
    if (!node || dynamic_cast<TStrNode*>(node) || dynamic_cast<TNumberNode*>(node)) return true;
    auto* lvalue = dynamic_cast<TLvalueNode*>(node);
    if (!lvalue || lvalue->IsEval) return false;
    auto* name = dynamic_cast<TStrNode*>(lvalue->Name);
    return name && IsPlainPath(lvalue->Object);
}

}  // namespace

void TAssignNode::EmitCode(TCompileContext& context) {
    bool used = !Has(nfResultDiscarded);
    Target->ResolveMember(context);
    Target->EmitCode(context);
    if (Kind == akAssign) {
        Value->EmitCode(context);
    } else {
        // A compound assignment needs the target's operands twice, to read and to store. A plain
        // path is simply emitted again; otherwise they are copied on the stack, so that in f().n
        // += 1 the call happens once.
        if (IsPlainPath(Target->Object) && IsPlainPath(Target->Name)) {
            Target->EmitCode(context);
        } else if (Target->Object) {
            // object, name -> object, name, object, name: each evaluated once.
            context.EmitRegisterAction('S', 0, 0);
            // Register 0 holds the name for a moment: o, n becomes o after this Pop, then o, o,
            // then o, o, n, then o, n, o after the swap, and o, n, o, n at the end. It is free
            // again before Value's code runs, which may use it too.
            context.EmitAction(acPop);
            context.EmitAction(acPushDuplicate);
            context.EmitRegisterAction('E', 0, 0);
            context.EmitAction(acStackSwap);
            context.EmitRegisterAction('E', 0, 0);
        } else {
            context.EmitAction(acPushDuplicate);
        }
        Target->EmitFetch(context);
        if (Kind == akIncrement || Kind == akDecrement) {
            bool postfix = Has(nfPostfix);
            // Postfix saves its result before the step, prefix after it: with i at 5, i++ saves 5
            // and stores 6, while ++i saves and stores 6. The result waits in register 0 because
            // the store consumes the stack; AllocateRegisters numbers variables from 1, so none is
            // overwritten.
            if (used && postfix) context.EmitRegisterAction('S', 0, 0);
            context.EmitAction(Kind == akIncrement ? acIncrement : acDecrement);
            if (used && !postfix) context.EmitRegisterAction('S', 0, 0);
            Target->EmitStore(context);
            if (used) context.EmitRegisterAction('E', 0, 0);
            return;
        }
        Value->EmitCode(context);
        // Indexed by Kind - akAdd, so the order here must follow the enumeration from akAdd to
        // akShiftRightUnsigned.
        static const int kOperators[] = {acAdd2,   acSubtract, acMultiply,  acDivide,    acModulo,    acBitAnd,
                                         acBitXor, acBitOr,    acBitLShift, acBitRShift, acBitURShift};
        if (Kind < akAdd || Kind > akShiftRightUnsigned) throw EActionCompileError("Unknown action command.");
        context.EmitAction(kOperators[Kind - akAdd]);
    }
    if (!used) {
        Target->EmitStore(context);
        return;
    }
    // The copy is taken after Value's code, so an assignment nested in it, as in a = b = 3, has
    // finished with register 0.
    context.EmitRegisterAction('S', 0, 0);
    Target->EmitStore(context);
    context.EmitRegisterAction('E', 0, 0);
}

// ---------------------------------------------------------------- operators

namespace {

bool IsLogical(int op) { return op == tkAnd || op == tkOr; }
// Operators that compare the other way round: > and <= (and gt, le).
bool IsReversed(int op) { return op == '>' || op == tkLessEq || op == tkStrGt || op == tkStrLe; }

// The action of an operator, and whether Not follows it. The operands are
// on the stack left first; a reversed comparison uses Greater (or, before
// SWF 6, swaps them for Less).
int OperatorAction(TCompileContext& context, int op, bool& negate) {
    // a <= b is the negation of a > b. From version 6 on that is Greater, Not; before it the
    // operands are swapped and the code tests b < a, then negates. The swap is emitted here, so
    // the caller must emit the returned action right after.
    if (IsReversed(op)) {
        negate = op == tkLessEq || op == tkStrLe;
        bool strings = op == tkStrGt || op == tkStrLe;
        if (context.MovieVersion() >= 6) return strings ? acStringGreater : acGreater;
        context.EmitAction(acStackSwap);
        return strings ? acStringLess : acLess2;
    }
    negate = op == tkGreaterEq || op == tkLessEq || op == tkNotEquals || op == tkStrictNotEquals || op == tkStrNe ||
             op == tkStrGe || op == tkStrLe;
    switch (op) {
        case '*': return acMultiply;
        case '/': return acDivide;
        case '%': return acModulo;
        case '+': return acAdd2;
        case '-': return acSubtract;
        case '<':
        case '>':
        case tkGreaterEq:
        case tkLessEq: return acLess2;
        case tkEquals:
        case tkNotEquals: return acEquals2;
        case tkStrictEquals:
        case tkStrictNotEquals: return acStrictEquals;
        case tkBitAnd: return acBitAnd;
        case tkBitXor: return acBitXor;
        case tkBitOr: return acBitOr;
        case tkShiftLeft: return acBitLShift;
        case tkShiftRight: return acBitRShift;
        case tkShiftRightUnsigned: return acBitURShift;
        case tkInstanceof: return acInstanceOf;
        case tkStrAdd: return acStringAdd;
        case tkStrEq:
        case tkStrNe: return acStringEquals;
        case tkStrLt:
        case tkStrGt:
        case tkStrGe:
        case tkStrLe: return acStringLess;
        default: throw EActionCompileError("Unknown action command.");
    }
}

}  // namespace

// Operator trees are as deep as their chains are long (a + b + c ... nests
// to the left), so they are walked with a stack of their own: operands in
// their order, then the operator's actions.
void TBinOpNode::EmitCode(TCompileContext& context) {
    enum TStep { sOperand, sBetween, sFinish };
    // Steps are pushed in reverse, as the last pushed runs first: a && b runs a, the test between,
    // b, the finish, and a + b runs a, b, the finish. Only binary operators are unfolded; another
    // kind of operand emits its own code.
    std::vector<std::pair<TParseTreeNode*, TStep>> steps{{this, sOperand}};
    while (!steps.empty()) {
        auto [node, step] = steps.back();
        steps.pop_back();
        auto* op = dynamic_cast<TBinOpNode*>(node);
        if (!op) {
            node->EmitCode(context);
            continue;
        }
        if (step == sOperand) {
            steps.push_back({op, sFinish});
            if (IsLogical(op->Op)) {
                steps.push_back({op->Right, sOperand});
                steps.push_back({op, sBetween});
                steps.push_back({op->Left, sOperand});
            } else {
                steps.push_back({op->Right, sOperand});
                steps.push_back({op->Left, sOperand});
            }
        } else if (step == sBetween) {
            // When the left value decides, it is itself the result, so a copy is tested and the
            // jump keeps the original. With 0 && b, Not makes the copy true and 0 stays; when
            // there is no jump, Pop drops the left value and b takes its place.
            context.EmitAction(acPushDuplicate);
            if (op->Op == tkAnd) context.EmitAction(acNot);
            // The end of the right operand is not known yet, so the node keeps the jump's marker
            // until the finish step places it.
            op->EndMarker = &static_cast<TSWFActionJump*>(context.EmitAction(acIf))->GetLabel();
            context.EmitAction(acPop);
        } else {
            if (IsLogical(op->Op)) {
                context.PlaceMarker(op->EndMarker);
            } else {
                bool negate = false;
                context.EmitAction(OperatorAction(context, op->Op, negate));
                if (negate) context.EmitAction(acNot);
            }
            op->DiscardResult(context);
        }
    }
}

void TUnOpNode::EmitCode(TCompileContext& context) {
    switch (Op) {
        case TUnaryOp::Negate:
            // The zero goes first because Subtract takes the top value from the one below it.
            context.PushInteger(0);
            Operand->EmitCode(context);
            context.EmitAction(acSubtract);
            break;
        case TUnaryOp::BitNot:
            Operand->EmitCode(context);
            context.PushInteger(-1);
            context.EmitAction(acBitXor);
            break;
        case TUnaryOp::Not:
            Operand->EmitCode(context);
            context.EmitAction(acNot);
            break;
        case TUnaryOp::Plus:
            Operand->EmitCode(context);
            context.EmitAction(acToNumber);
            break;
        case TUnaryOp::TypeOf:
            Operand->EmitCode(context);
            context.EmitAction(acTypeOf);
            break;
        case TUnaryOp::Void:
            Operand->EmitCode(context);
            context.EmitAction(acPop);
            context.PushUndefined();
            break;
        case TUnaryOp::Delete:
            if (auto* lvalue = dynamic_cast<TLvalueNode*>(Operand)) {
                // Resolved first, because a bare member name may gain an object here and then
                // needs Delete, which takes object and name, rather than Delete2, which takes the
                // name alone.
                lvalue->ResolveMember(context);
                lvalue->Set(nfNameOnly);
                lvalue->EmitCode(context);
                context.EmitAction(lvalue->Object ? acDelete : acDelete2);
            } else {
                Operand->EmitCode(context);
                context.EmitAction(acDelete2);
            }
            break;
    }
    DiscardResult(context);
}

// ---------------------------------------------------------------- lists

void TExprListNode::EmitCode(TCompileContext& context) {
    if (Has(nfSequence)) {
        for (size_t i = 0; i < Items.size(); ++i) {
            // Items before the last are evaluated for their effects only; the last gives the
            // sequence its value, unless that is not used either.
            if (i + 1 < Items.size() || Has(nfResultDiscarded)) Items[i]->Set(nfResultDiscarded);
            Items[i]->EmitCode(context);
        }
        return;
    }
    if (Has(nfObjectLiteral)) {
        // Name and value pairs in the order written: InitObject creates the
        // last pushed first, and the properties enumerate newest first, so
        // they come back in the order written.
        for (TParseTreeNode* item : Items) item->EmitCode(context);
    } else {
        // Arguments and array elements go last to first, which leaves the first on top: [1, 2]
        // pushes 2, 1, then the count 2.
        for (auto item = Items.rbegin(); item != Items.rend(); ++item) (*item)->EmitCode(context);
    }
    if (Has(nfObjectLiteral)) {
        context.PushInteger(static_cast<int64_t>(Items.size() / 2));
        context.EmitAction(acInitObject);
        DiscardResult(context);
    } else if (Has(nfArrayLiteral)) {
        context.PushInteger(static_cast<int64_t>(Items.size()));
        context.EmitAction(acInitArray);
        DiscardResult(context);
    } else {
        // An argument list ends with its count, 0 when empty. The call takes both, so nothing is
        // discarded here.
        context.PushInteger(static_cast<int64_t>(Items.size()));
    }
}

// ---------------------------------------------------------------- calls

void TFuncCallNode::EmitCode(TCompileContext& context) {
    if (Callee) {
        // A computed name, or a value called itself.
        Args->EmitCode(context);
        if (Object) Object->EmitCode(context);
        Callee->EmitCode(context);
        if (Object) context.EmitAction(Has(nfConstruction) ? acNewMethod : acCallMethod);
        else context.EmitAction(Has(nfConstruction) ? acNewObject : acCallFunction);
        DiscardResult(context);
        return;
    }
    // new String(x) and new Number(x) make objects: no built-in function.
    if (!Object && !Has(nfConstruction) && EmitBuiltIn(context)) {
        DiscardResult(context);
        return;
    }
    // A class name called without new is a cast. CastOp takes the class and one value above it,
    // hence exactly one argument; the count is checked before any code is emitted.
    TClassInfo* cast = Class ? Class : dynamic_cast<TClassInfo*>(Entry);
    if (cast && !Has(nfConstruction)) {
        if (Args->Items.size() != 1) {
            throw EActionCompileError(
                FormatStr("Invalid cast operation in line %d\nRequires 1 parameter.", Pos.Line));
        }
        EmitClassPath(context, cast->Name);
        Args->Items[0]->EmitCode(context);
        context.EmitAction(acCastOp);
        DiscardResult(context);
        return;
    }
    // Comes before the register is read, because MemberObject may replace Entry with the member's.
    // It makes nodes but emits no code, so the arguments still go on the stack first.
    if (!Object && !Resolved) {
        Resolved = true;
        Object = MemberObject(context, Name, Entry, Scope);
    }
    Args->EmitCode(context);
    // Register is 0 when none was given and -1 when the variable must stay readable by name; both
    // lead to a call by name.
    int reg = Entry && Entry->Register > 0 ? Entry->Register : 0;
    if (Object) {
        Object->EmitCode(context);
        context.PushConstant(Name);
        context.EmitAction(Has(nfConstruction) ? acNewMethod : acCallMethod);
    } else if (Has(nfConstruction)) {
        // new Array(n) with one argument makes n empty slots: only the
        // constructor does that.
        if (strcasecmp(context.Text(Name).c_str(), "array") == 0 && Args->Items.size() != 1) {
            context.EmitAction(acInitArray);
        } else if (reg) {
            // The register holds the function itself, not its name. An undefined method name makes
            // NewMethod, and CallMethod below, call the value pushed before it.
            context.EmitRegisterAction('E', reg, Name);
            context.PushUndefined();
            context.EmitAction(acNewMethod);
        } else {
            context.PushConstant(Name);
            context.EmitAction(acNewObject);
        }
    } else if (Name == TStringTable::Super) {
        TIdentInfo* super = Scope ? Scope->SuperEntry : nullptr;
        if (super && super->Register > 0) {
            context.EmitRegisterAction('E', super->Register, Name);
        } else {
            context.PushConstant(Name);
            context.EmitAction(acGetVariable);
        }
        context.PushUndefined();
        context.EmitAction(acCallMethod);
        if (context.AfterSuperCall) {
            DiscardResult(context);
            // Moved out and cleared before it runs, so its code follows one super call only, and a
            // super call emitted from within it does not start it again.
            std::function<void()> after = std::move(context.AfterSuperCall);
            context.AfterSuperCall = nullptr;
            after();
            if (!Has(nfResultDiscarded)) context.PushUndefined();
            return;
        }
    } else if (reg) {
        context.EmitRegisterAction('E', reg, Name);
        context.PushUndefined();
        context.EmitAction(acCallMethod);
    } else {
        context.PushConstant(Name);
        context.EmitAction(acCallFunction);
    }
    DiscardResult(context);
}
