#include "controls/regexpr.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string_view>

#include "platform/codepage.h"

namespace {

// Flags every parsing step returns.
constexpr int kHasWidth = 1;         // matches at least one character
constexpr int kSimple = 2;           // exactly one character: a one-character repeat can count it
constexpr int kStartsWithRepeat = 4;

bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }
bool IsPatternSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsQuantifierChar(char c) { return c == '*' || c == '+' || c == '?' || c == '{'; }
bool IsMetaChar(char c) { return c != '\0' && std::strchr("^$.[()|?+*\\{", c) != nullptr; }

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

template <typename Set>
bool Has(const Set& set, uint8_t c) {
    return (set[c >> 3] >> (c & 7)) & 1;
}

template <typename Set>
void Include(Set& set, uint8_t c) {
    set[c >> 3] = static_cast<uint8_t>(set[c >> 3] | (1 << (c & 7)));
}

}  // namespace

// One entry of the matcher's backtracking stack: either a choice point to
// resume or an undo record of a capture, loop counter or loop depth, so that
// every change made after a choice point is undone when it is resumed.
struct TRegExpr::Frame {
    enum Kind : uint8_t {
        RestoreOpen,     // node = group, a = old start of the open group
        RestoreCapture,  // node = group, a = old start, b = old end
        RestoreCounter,  // node = level, a = old counter
        RestoreLoopStart,  // node = level, a = old start of the pass
        RestorePass,     // node = loop head, a = old start of the pass
        RestoreDepth,    // a = old depth
        Alternative,     // node = next branch to try, a = cursor
        RepeatGreedy,    // node = repeat node, a = start of the run, b = count last tried
        RepeatLazy,      // same
        LoopLeave,       // node = loop node, a = cursor: leave the loop and match the rest
        LoopLazyBody,    // node = loop node, a = cursor: run the body once more
    };
    Kind kind;
    int32_t node;
    int64_t a;
    int64_t b;
};

const std::string TRegExpr::empty_;

TRegExpr::TRegExpr() {
    starts_.fill(-1);
    ends_.fill(-1);
    SetLinePairedSeparator("\r\n");
}

TRegExpr::~TRegExpr() = default;

// The code page's upper case of each character, or its lower case when the
// upper case is the character itself.
static const std::array<uint8_t, 256>& DefaultInversions() {
    static const std::array<uint8_t, 256> table = [] {
        std::array<uint8_t, 256> t{};
        for (int i = 0; i < 256; ++i) {
            std::string one(1, static_cast<char>(i));
            std::string upper = AnsiUpperCase(one);
            t[i] = static_cast<uint8_t>(upper[0] != one[0] ? upper[0] : AnsiLowerCase(one)[0]);
        }
        return t;
    }();
    return table;
}

char TRegExpr::DefaultInvertCase(char c) { return static_cast<char>(DefaultInversions()[static_cast<uint8_t>(c)]); }

std::string TRegExpr::ErrorText(int32_t code) const {
    switch (code) {
    case 0: return "No errors";
    case 100: return "TRegExpr(comp): Null Argument";
    case 101: return "TRegExpr(comp): Regexp Too Big";
    case 102: return "TRegExpr(comp): ParseReg Too Many ()";
    case 103:
    case 104: return "TRegExpr(comp): ParseReg Unmatched ()";
    case 105: return "TRegExpr(comp): ParseReg Junk On End";
    case 106: return "TRegExpr(comp): *+ Operand Could Be Empty";
    case 107: return "TRegExpr(comp): Nested *?+";
    case 108: return "TRegExpr(comp): Bad Hex Digit";
    case 109: return "TRegExpr(comp): Invalid [] Range";
    case 110: return "TRegExpr(comp): Parse Atom Trailing \\";
    case 111: return "TRegExpr(comp): No Hex Code After \\x";
    case 112: return "TRegExpr(comp): Hex Code After \\x Is Too Big";
    case 113: return "TRegExpr(comp): Unmatched []";
    case 114: return "TRegExpr(comp): Internal Urp";
    case 115: return "TRegExpr(comp): ?+*{ Follows Nothing";
    case 116: return "TRegExpr(comp): Trailing \\";
    case 119: return "TRegExpr(comp): RarseAtom Internal Disaster";
    case 122: return "TRegExpr(comp): BRACES Argument Too Big";
    case 124: return "TRegExpr(comp): BRACE Min Param Greater then Max";
    case 125: return "TRegExpr(comp): Unclosed (?#Comment)";
    case 126:
        return "TRegExpr(comp): If you want take part in beta-testing BRACES '{min,max}' and non-greedy ops '*?', "
               "'+?', '?" "?' for complex cases - remove '.' from {.$DEFINE ComplexBraces}";
    case 127: return "TRegExpr(comp): Urecognized Modifier";
    case 128: return "TRegExpr(comp): LinePairedSeparator must countain two different chars or no chars at all";
    case ErrNonCapturingGroup: return "TRegExpr(comp): Non-Capturing Group (?:...) Is Not Supported";
    case ErrLookaround: return "TRegExpr(comp): Lookahead And Lookbehind (?=, (?!, (?<=, (?<! Are Not Supported";
    case ErrControlVerb: return "TRegExpr(comp): Control Verbs Like (*FAIL) Are Not Supported";
    case ErrNoSuchGroup: return "TRegExpr(comp): Backreference To A Group That Does Not Exist";
    case ErrNulInExpression: return "TRegExpr(comp): NUL Character In Expression (write \\x00)";
    case 1000: return "TRegExpr(exec): RegRepeat Called Inappropriately";
    case 1001: return "TRegExpr(exec): MatchPrim Memory Corruption";
    case 1002: return "TRegExpr(exec): MatchPrim Corrupted Pointers";
    case 1003: return "TRegExpr(exec): Not Assigned Expression Property";
    case 1004: return "TRegExpr(exec): Corrupted Program";
    case 1005: return "TRegExpr(exec): No Input String Specified";
    case 1006: return "TRegExpr(exec): Offset Must Be Greater Then 0";
    case 1007: return "TRegExpr(exec): ExecNext Without Exec[Pos]";
    case 1008: return "TRegExpr(exec): GetInputString Without InputString";
    case 1011: return "TRegExpr(dump): Corrupted Opcode";
    case 1014: return "TRegExpr(exec): Loop Stack Exceeded";
    case 1015: return "TRegExpr(exec): Loop Without LoopEntry !";
    case ErrMatchLimit: return "TRegExpr(exec): Match Limit Exceeded";
    case ErrStackLimit: return "TRegExpr(exec): Backtracking Stack Limit Exceeded";
    case 2000: return "TRegExpr(misc): Bad p-code imported";
    default: return "Unknown error";
    }
}

int32_t TRegExpr::ErrorPosition() const { return compiling_ ? static_cast<int32_t>(cursor_) : 0; }

void TRegExpr::SignalError(int32_t code) {
    lastError_ = code;
    std::string message = ErrorText(code);
    int32_t position = ErrorPosition();
    if (code < 1000) message += " (pos " + std::to_string(position) + ")";
    throw ERegExpr(message, code, position);
}

// ---------------------------------------------------------------- properties

void TRegExpr::SetPattern(const std::string& text) {
    if (text == expression_ && compiled_) return;
    compiled_ = false;
    expression_ = text;
    hasExpression_ = !text.empty();
    DiscardProgram();
}

void TRegExpr::SetModifier(int number, bool on) {
    if (number < 1 || number > 6) SignalError(1013);
    uint32_t bit = 1u << (number - 1);
    modifiers_ = on ? modifiers_ | bit : modifiers_ & ~bit;
}

bool TRegExpr::GetModifier(int number) {
    if (number < 1 || number > 6) SignalError(1013);
    return (modifiers_ >> (number - 1)) & 1;
}

bool TRegExpr::ParseModifiers(const std::string& letters, uint32_t& set) {
    bool clear = false;
    for (char c : letters) {
        uint32_t bit;
        switch (c) {
        case '-': clear = true; continue;
        case 'i': case 'I': bit = ModifierI; break;
        case 'r': case 'R': bit = ModifierR; break;
        case 's': case 'S': bit = ModifierS; break;
        case 'g': case 'G': bit = ModifierG; break;
        case 'm': case 'M': bit = ModifierM; break;
        case 'x': case 'X': bit = ModifierX; break;
        default: return false;
        }
        set = clear ? set & ~bit : set | bit;
    }
    return true;
}

std::string TRegExpr::GetLinePairedSeparator() const {
    return pairAssigned_ ? std::string{pairHead_, pairTail_} : std::string();
}

void TRegExpr::SetLinePairedSeparator(const std::string& text) {
    if (text.empty()) {
        if (pairAssigned_) {
            DiscardProgram();
            pairAssigned_ = false;
        }
        return;
    }
    if (text.size() != 2 || text[0] == text[1]) SignalError(128);
    if (!pairAssigned_ || pairHead_ != text[0] || pairTail_ != text[1]) {
        pairAssigned_ = true;
        pairHead_ = text[0];
        pairTail_ = text[1];
        DiscardProgram();
    }
}

void TRegExpr::SetInputString(const std::string& text) {
    starts_.fill(-1);
    ends_.fill(-1);
    subject_ = text;
    size_t nul = text.find('\0');
    subjectEnd_ = static_cast<int64_t>(nul == std::string::npos ? text.size() : nul);
}

int64_t TRegExpr::MatchPos(int n) const {
    if (n < 0 || n >= kGroups || starts_[n] < 0 || ends_[n] < 0) return -1;
    return starts_[n] + 1;
}

int64_t TRegExpr::MatchLen(int n) const {
    if (n < 0 || n >= kGroups || starts_[n] < 0 || ends_[n] < 0) return -1;
    return ends_[n] - starts_[n];
}

// ---------------------------------------------------------------- compiling

void TRegExpr::DiscardProgram() {
    program_.clear();
    program_.shrink_to_fit();
}

void TRegExpr::EnsureCompiled() {
    if (!program_.empty() && modifiers_ != programModifiers_) DiscardProgram();
    if (!setsBuilt_ || LineSeparators != setsLineSeparators_ || WordChars != setsWordChars_) BuildSets();
    if (program_.empty()) {
        if (!hasExpression_) SignalError(1003);
        BuildInversions();
        CompileProgram();
    }
    if (program_[0] != kSignature) SignalError(1004);
}

void TRegExpr::BuildSets() {
    lineSeparatorSet_.fill(0);
    for (char c : LineSeparators) Include(lineSeparatorSet_, static_cast<uint8_t>(c));
    wordSet_.fill(0);
    for (char c : WordChars) Include(wordSet_, static_cast<uint8_t>(c));
    setsLineSeparators_ = LineSeparators;
    setsWordChars_ = WordChars;
    setsBuilt_ = true;
}

void TRegExpr::BuildInversions() {
    auto* hook = InvertCase.target<char (*)(char)>();
    if (hook != nullptr && *hook == &DefaultInvertCase)
        invert_ = DefaultInversions();
    else
        for (int i = 0; i < 256; ++i) invert_[i] = static_cast<uint8_t>(InvertCase(static_cast<char>(i)));
}

// Where the node's operand ends: the next node in the program's layout.
int32_t TRegExpr::NodeEnd(int32_t node) const {
    const int32_t operand = node + 5;
    switch (Op(node)) {
    case OpLiteral: case OpLiteralCI:
        return operand + static_cast<int32_t>(std::strlen(reinterpret_cast<const char*>(&program_[operand]))) + 1;
    case OpOneOf3: case OpNoneOf3: return operand + 3;
    case OpInSet: return operand + 32;
    case OpBackRef: case OpBackRefCI: return operand + 1;
    case OpCount: case OpCountLazy: return operand + 8;
    case OpLoop: case OpLoopLazy: return operand + 12;
    default: return operand;
    }
}

// Marks where each pass of a greedy * or + begins: the node its back link
// returns to.
void TRegExpr::FindLoopHeads() {
    marks_.assign(program_.size(), 0);
    for (int32_t node = 1; node < static_cast<int32_t>(program_.size()); node = NodeEnd(node))
        if (Op(node) == OpBack && Next(node) != 0) marks_[static_cast<size_t>(Next(node))] |= kLoopHeadMark;
    passStart_.assign(program_.size(), -1);
}

int32_t TRegExpr::EmitNode(uint8_t op) {
    if (sizing_) {
        programSize_ += 5;
        return 1;
    }
    int32_t at = static_cast<int32_t>(program_.size());
    program_.insert(program_.end(), {op, 0, 0, 0, 0});
    return at;
}

void TRegExpr::EmitByte(uint8_t b) {
    if (sizing_) {
        programSize_ += 1;
        return;
    }
    program_.push_back(b);
}

void TRegExpr::EmitInt(int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) EmitByte(static_cast<uint8_t>(u >> (8 * i)));
}

// Puts a node of `size` bytes in front of the operand that starts at
// `operand`; links are relative, so the moved nodes keep theirs.
void TRegExpr::InsertOperator(uint8_t op, int32_t operand, int32_t size) {
    if (sizing_) {
        programSize_ += size;
        return;
    }
    program_.insert(program_.begin() + operand, static_cast<size_t>(size), 0);
    program_[operand] = op;
}

// Links the last node of the chain that starts at `node` to `target`.
void TRegExpr::Tail(int32_t node, int32_t target) {
    if (sizing_) return;
    int32_t scan = node;
    for (int32_t next = Next(scan); next != 0; next = Next(scan)) scan = next;
    WriteInt(scan + 1, target - scan);
}

void TRegExpr::WriteInt(int32_t at, int32_t v) {
    if (sizing_) return;
    auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) program_[at + i] = static_cast<uint8_t>(u >> (8 * i));
}

// Tail on the operand of a branch node; nothing for other nodes.
void TRegExpr::OpTail(int32_t node, int32_t target) {
    if (sizing_ || Op(node) != OpBranch) return;
    Tail(node + 5, target);
}

void TRegExpr::CompileProgram() {
    DiscardProgram();
    programModifiers_ = modifiers_;
    compiling_ = true;
    try {
        // A NUL would end the expression early and drop the rest unseen.
        const size_t nul = expression_.find('\0');
        if (nul != std::string::npos) {
            cursor_ = nul;
            SignalError(ErrNulInExpression);
        }
        int flags = 0;
        maxBackRef_ = 0;
        // Sizing pass: only counts bytes.
        sizing_ = true;
        programSize_ = 0;
        cursor_ = 0;
        nextGroup_ = 1;
        compileModifiers_ = modifiers_;
        EmitByte(kSignature);
        ParseReg(false, flags);

        sizing_ = false;
        const int32_t counted = programSize_;
        program_.reserve(static_cast<size_t>(counted));
        cursor_ = 0;
        nextGroup_ = 1;
        compileModifiers_ = modifiers_;
        EmitByte(kSignature);
        ParseReg(false, flags);
        if (program_.size() != static_cast<size_t>(counted)) SignalError(1001);
        if (maxBackRef_ >= nextGroup_) {
            cursor_ = backRefAt_;
            SignalError(ErrNoSuchGroup);
        }

        BuildStartSet();
        FindLoopHeads();
        memoPlanned_ = false;
        firstChar_ = 0;
        anchored_ = false;
        requiredLiteral_ = -1;
        requiredLength_ = 0;
        if (Op(Next(1)) == OpEnd) {  // one alternative at the top
            int32_t first = 1 + 5;
            if (Op(first) == OpLiteral)
                firstChar_ = program_[first + 5];
            else if (Op(first) == OpBeginText)
                anchored_ = true;
            if (flags & kStartsWithRepeat) {
                int32_t steps = programSize_;
                for (int32_t scan = first; scan != 0 && --steps > 0; scan = Next(scan)) {
                    if (Op(scan) != OpLiteral) continue;
                    auto length = static_cast<int32_t>(std::strlen(reinterpret_cast<const char*>(&program_[scan + 5])));
                    if (length > 0 && length >= requiredLength_) {
                        requiredLiteral_ = scan + 5;
                        requiredLength_ = length;
                    }
                }
            }
        }
    } catch (...) {
        DiscardProgram();
        sizing_ = false;
        compiling_ = false;
        compiled_ = false;
        throw;
    }
    compiling_ = false;
    compiled_ = true;
}

int32_t TRegExpr::ParseReg(bool paren, int& flags) {
    flags = kHasWidth;
    uint32_t savedModifiers = compileModifiers_;
    int32_t ret = 0;
    int32_t group = 0;
    if (paren) {
        if (nextGroup_ >= kGroups) SignalError(102);
        group = nextGroup_++;
        ret = EmitNode(static_cast<uint8_t>(OpOpen + group));
    }
    int branchFlags = 0;
    int32_t branch = ParseSequence(branchFlags);
    if (paren)
        Tail(ret, branch);
    else
        ret = branch;
    int32_t lastBranch = branch;
    for (;;) {
        if (!(branchFlags & kHasWidth)) flags &= ~kHasWidth;
        flags |= branchFlags & kStartsWithRepeat;
        if (PatternAt(cursor_) != '|') break;
        ++cursor_;
        branch = ParseSequence(branchFlags);
        Tail(lastBranch, branch);
        lastBranch = branch;
    }
    int32_t ender = EmitNode(paren ? static_cast<uint8_t>(OpClose + group) : OpEnd);
    Tail(ret, ender);
    if (!sizing_)
        for (int32_t node = ret; node != 0; node = Next(node)) OpTail(node, ender);
    if (paren) {
        if (PatternAt(cursor_) != ')') SignalError(103);
        ++cursor_;
    } else if (PatternAt(cursor_) != '\0') {
        SignalError(PatternAt(cursor_) == ')' ? 104 : 105);
    }
    compileModifiers_ = savedModifiers;
    return ret;
}

int32_t TRegExpr::ParseSequence(int& flags) {
    flags = 0;
    int32_t ret = EmitNode(OpBranch);
    int32_t chain = 0;
    bool first = true;
    for (char c = PatternAt(cursor_); c != '\0' && c != '|' && c != ')'; c = PatternAt(cursor_)) {
        int pieceFlags = 0;
        int32_t latest = ParseQuantified(pieceFlags);
        flags |= pieceFlags & kHasWidth;
        if (first)
            flags |= pieceFlags & kStartsWithRepeat;
        else
            Tail(chain, latest);
        chain = latest;
        first = false;
    }
    if (first) EmitNode(OpEmpty);
    return ret;
}

void TRegExpr::EmitLoop(int32_t atom, bool lazy, int32_t min, int32_t max) {
    InsertOperator(OpLoopEntry, atom, 5);
    int32_t loop = EmitNode(lazy ? OpLoopLazy : OpLoop);
    EmitInt(min);
    EmitInt(max);
    EmitInt(loop - (atom + 5));  // back to the body's first node
    Tail(atom, loop);
    Tail(atom + 5, loop);
}

int32_t TRegExpr::ParseQuantified(int& flags) {
    int atomFlags = 0;
    int32_t ret = ParseAtom(atomFlags);
    char op = PatternAt(cursor_);
    if (!IsQuantifierChar(op)) {
        flags = atomFlags;
        return ret;
    }
    if (!(atomFlags & kHasWidth) && op != '?') SignalError(106);
    const bool simple = atomFlags & kSimple;

    int32_t min = 0, max = 0;
    if (op == '{') {
        size_t p = cursor_ + 1;
        const size_t minStart = p;
        while (IsDigitChar(PatternAt(p))) ++p;
        const size_t minEnd = p;
        if (p == minStart || (PatternAt(p) != '}' && PatternAt(p) != ',')) {
            flags = atomFlags;  // no quantifier: the brace is read as a literal
            return ret;
        }
        size_t maxStart = 0, maxEnd = 0;
        if (PatternAt(p) == ',') {
            maxStart = ++p;
            while (IsDigitChar(PatternAt(p))) ++p;
            maxEnd = p;
            if (PatternAt(p) != '}') {
                flags = atomFlags;
                return ret;
            }
        }
        cursor_ = p;  // at "}"
        auto number = [&](size_t from, size_t to) {
            if (to - from > 8) SignalError(122);
            return static_cast<int32_t>(std::stol(expression_.substr(from, to - from)));
        };
        min = number(minStart, minEnd);
        if (maxStart == 0)
            max = min;
        else
            max = maxEnd == maxStart ? kUnbounded : number(maxStart, maxEnd);
        if (max < min) SignalError(124);
    }

    bool lazy = false;
    if (PatternAt(cursor_ + 1) == '?') {
        lazy = true;
        ++cursor_;
    }
    if (!(compileModifiers_ & ModifierG)) lazy = true;

    switch (op) {
    case '*':
        flags = kStartsWithRepeat;
        if (simple) {
            InsertOperator(lazy ? OpStarLazy : OpStar, ret, 5);
        } else if (lazy) {
            EmitLoop(ret, true, 0, kUnbounded);
        } else {  // x* as (x<back>|<empty>)
            InsertOperator(OpBranch, ret, 5);
            OpTail(ret, EmitNode(OpBack));
            OpTail(ret, ret);
            Tail(ret, EmitNode(OpBranch));
            Tail(ret, EmitNode(OpEmpty));
        }
        break;
    case '+':
        flags = kHasWidth | kStartsWithRepeat;
        if (simple) {
            InsertOperator(lazy ? OpPlusLazy : OpPlus, ret, 5);
        } else if (lazy) {
            EmitLoop(ret, true, 1, kUnbounded);
        } else {  // x+ as x(<back to x>|<empty>)
            int32_t next = EmitNode(OpBranch);
            Tail(ret, next);
            Tail(EmitNode(OpBack), ret);
            Tail(next, EmitNode(OpBranch));
            Tail(ret, EmitNode(OpEmpty));
        }
        break;
    case '?':
        flags = 0;
        if (lazy) {
            if (simple) {
                InsertOperator(OpCountLazy, ret, 13);
                WriteInt(ret + 5, 0);
                WriteInt(ret + 9, 1);
            } else {
                EmitLoop(ret, true, 0, 1);
            }
        } else {  // x? as (x|<empty>)
            InsertOperator(OpBranch, ret, 5);
            Tail(ret, EmitNode(OpBranch));
            int32_t next = EmitNode(OpEmpty);
            Tail(ret, next);
            OpTail(ret, next);
        }
        break;
    default:  // '{'
        // A repeat that may run zero times does not give its piece width:
        // with width, (x{0,2})* would loop on an empty body.
        flags = (min > 0 ? kHasWidth : 0) | (max > 0 ? kStartsWithRepeat : 0);
        if (simple) {
            InsertOperator(lazy ? OpCountLazy : OpCount, ret, 13);
            WriteInt(ret + 5, min);
            WriteInt(ret + 9, max);
        } else {
            EmitLoop(ret, lazy, min, max);
        }
        break;
    }
    ++cursor_;
    if (IsQuantifierChar(PatternAt(cursor_))) SignalError(107);
    return ret;
}

// Reads the escaped character whose first letter is at the cursor; leaves
// the cursor on its last character.
uint8_t TRegExpr::ParseEscaped() {
    char c = PatternAt(cursor_);
    switch (c) {
    case 'a': return 7;
    case 'e': return 27;
    case 'f': return 12;
    case 'n': return 10;
    case 'r': return 13;
    case 't': return 9;
    case 'x': {
        ++cursor_;
        unsigned value = 0;
        if (PatternAt(cursor_) == '{') {
            for (++cursor_;; ++cursor_) {
                char h = PatternAt(cursor_);
                if (h == '}') break;
                if (h == '\0') SignalError(111);
                int digit = HexValue(h);
                if (digit < 0) SignalError(108);
                if (value * 16 + static_cast<unsigned>(digit) > 255) SignalError(112);
                value = value * 16 + static_cast<unsigned>(digit);
            }
            return static_cast<uint8_t>(value);
        }
        for (int k = 0; k < 2; ++k) {
            if (k == 1) ++cursor_;
            char h = PatternAt(cursor_);
            if (h == '\0') SignalError(111);
            int digit = HexValue(h);
            if (digit < 0) SignalError(108);
            value = value * 16 + static_cast<unsigned>(digit);
        }
        return static_cast<uint8_t>(value);
    }
    default: return static_cast<uint8_t>(c);
    }
}

int32_t TRegExpr::EmitClass(const CharSet& members, bool negated) {
    uint8_t chars[3] = {0, 0, 0};
    int count = 0;
    for (int c = 0; c < 256 && count <= 3; ++c)
        if (Has(members, static_cast<uint8_t>(c))) {
            if (count < 3) chars[count] = static_cast<uint8_t>(c);
            ++count;
        }
    if (count >= 1 && count <= 3) {
        int32_t ret = EmitNode(negated ? OpNoneOf3 : OpOneOf3);
        for (int i = 0; i < 3; ++i) EmitByte(chars[std::min(i, count - 1)]);
        return ret;
    }
    int32_t ret = EmitNode(OpInSet);
    for (uint8_t b : members) EmitByte(negated ? static_cast<uint8_t>(~b) : b);
    return ret;
}

int32_t TRegExpr::ParseClass(int& flags) {
    CharSet members{};
    bool negated = false;
    if (PatternAt(cursor_) == '^') {
        negated = true;
        ++cursor_;
    }
    const bool caseless = compileModifiers_ & ModifierI;
    const bool cyrillic = compileModifiers_ & ModifierR;
    auto add = [&](uint8_t c) {
        Include(members, c);
        if (caseless) Include(members, invert_[c]);
    };
    auto addString = [&](const std::string& text) {
        for (char c : text) add(static_cast<uint8_t>(c));
    };
    auto addRun = [&](int from, int to) {
        for (int c = from; c <= to; ++c) add(static_cast<uint8_t>(c));
    };
    bool canRange = false;
    uint8_t rangeBegin = 0;
    for (bool first = true;; first = false) {
        char c = PatternAt(cursor_);
        if (c == '\0') SignalError(113);
        if (c == ']' && !first) break;
        char after = PatternAt(cursor_ + 1);
        bool classEscapeAfter = after == '\\' && PatternAt(cursor_ + 2) != '\0' &&
                                std::strchr("dswDSW", PatternAt(cursor_ + 2)) != nullptr;
        if (c == '-' && canRange && after != '\0' && after != ']' && !classEscapeAfter) {
            ++cursor_;
            uint8_t rangeEnd;
            if (PatternAt(cursor_) == '\\') {
                ++cursor_;
                if (PatternAt(cursor_) == '\0') SignalError(110);
                rangeEnd = ParseEscaped();
            } else {
                rangeEnd = static_cast<uint8_t>(PatternAt(cursor_));
            }
            // Code page 1251: the 33 letters of each case, Yo included,
            // whose codes lie outside the run of the others.
            if (cyrillic && rangeBegin == 224 && rangeEnd == 255) {
                addRun(224, 255);
                add(184);
            } else if (cyrillic && rangeBegin == 192 && rangeEnd == 223) {
                addRun(192, 223);
                add(168);
            } else if (cyrillic && rangeBegin == 224 && rangeEnd == 223) {
                addRun(192, 255);
                add(168);
                add(184);
            } else {
                if (rangeEnd < rangeBegin) SignalError(109);
                addRun(rangeBegin, rangeEnd);
            }
            ++cursor_;
            canRange = false;
            continue;
        }
        if (c == '\\') {
            ++cursor_;
            char e = PatternAt(cursor_);
            if (e == '\0') SignalError(110);
            if (e == 'd' || e == 's' || e == 'w') {
                addString(e == 'd' ? std::string("0123456789") : e == 's' ? SpaceChars : WordChars);
                canRange = false;
            } else {
                rangeBegin = ParseEscaped();
                add(rangeBegin);
                canRange = true;
            }
        } else {
            rangeBegin = static_cast<uint8_t>(c);
            add(rangeBegin);
            canRange = true;
        }
        ++cursor_;
    }
    ++cursor_;  // past "]"
    flags = kHasWidth | kSimple;
    return EmitClass(members, negated);
}

int32_t TRegExpr::ParseAtom(int& flags) {
    flags = 0;
    const uint32_t mods = compileModifiers_;
    const bool lineMode = (mods & ModifierM) && (!LineSeparators.empty() || pairAssigned_);
    int32_t ret = 0;
    char c = PatternAt(cursor_);
    switch (c) {
    case '^':
        ++cursor_;
        ret = EmitNode(lineMode ? OpBeginLine : OpBeginText);
        break;
    case '$':
        ++cursor_;
        ret = EmitNode(lineMode ? OpEndLine : OpEndText);
        break;
    case '.':
        ++cursor_;
        if (mods & ModifierS) {
            ret = EmitNode(OpAnyChar);
            flags = kHasWidth | kSimple;
        } else {
            ret = EmitNode(OpAnyInLine);
            flags = kHasWidth;
        }
        break;
    case '(':
        ++cursor_;
        if (PatternAt(cursor_) == '?' && PatternAt(cursor_ + 1) == '#') {
            cursor_ += 2;
            while (PatternAt(cursor_) != '\0' && PatternAt(cursor_) != ')') ++cursor_;
            if (PatternAt(cursor_) != ')') SignalError(125);
            ++cursor_;
            ret = EmitNode(OpNoOp);
        } else if (PatternAt(cursor_) == '*') {
            SignalError(ErrControlVerb);
        } else if (PatternAt(cursor_) == '?' && PatternAt(cursor_ + 1) == ':') {
            SignalError(ErrNonCapturingGroup);
        } else if (PatternAt(cursor_) == '?' &&
                   (PatternAt(cursor_ + 1) == '=' || PatternAt(cursor_ + 1) == '!' ||
                    (PatternAt(cursor_ + 1) == '<' && (PatternAt(cursor_ + 2) == '=' || PatternAt(cursor_ + 2) == '!')))) {
            SignalError(ErrLookaround);
        } else if (PatternAt(cursor_) == '?') {
            size_t begin = ++cursor_;
            while (PatternAt(cursor_) != '\0' && PatternAt(cursor_) != ')') ++cursor_;
            uint32_t changed = compileModifiers_;
            if (PatternAt(cursor_) != ')' || !ParseModifiers(expression_.substr(begin, cursor_ - begin), changed))
                SignalError(127);
            compileModifiers_ = changed;
            ++cursor_;
            ret = EmitNode(OpNoOp);
        } else {
            int groupFlags = 0;
            ret = ParseReg(true, groupFlags);
            flags = groupFlags & (kHasWidth | kStartsWithRepeat);
        }
        break;
    case '\0':
    case '|':
    case ')':
        SignalError(114);
        break;
    case '*':
    case '+':
    case '?':
        SignalError(115);
        break;
    case '[':
        ++cursor_;
        ret = ParseClass(flags);
        break;
    case '\\': {
        ++cursor_;
        char e = PatternAt(cursor_);
        if (e == '\0') SignalError(116);
        const bool caseless = mods & ModifierI;
        switch (e) {
        case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
            if (e - '0' > maxBackRef_) {
                maxBackRef_ = e - '0';
                backRefAt_ = cursor_;
            }
            ret = EmitNode(caseless ? OpBackRefCI : OpBackRef);
            EmitByte(static_cast<uint8_t>(e - '0'));
            flags = kHasWidth | kSimple;
            break;
        case 'A': ret = EmitNode(OpBeginText); break;
        case 'Z': ret = EmitNode(OpEndText); break;
        case 'b': ret = EmitNode(OpWordEdge); break;
        case 'B': ret = EmitNode(OpNotWordEdge); break;
        case 'd':
        case 'D':
            ret = EmitNode(e == 'd' ? OpDigit : OpNonDigit);
            flags = kHasWidth | kSimple;
            break;
        case 's': case 'w': case 'S': case 'W': {
            CharSet members{};
            for (char m : (e == 's' || e == 'S') ? SpaceChars : WordChars) {
                Include(members, static_cast<uint8_t>(m));
                if (caseless) Include(members, invert_[static_cast<uint8_t>(m)]);
            }
            ret = EmitClass(members, e == 'S' || e == 'W');
            flags = kHasWidth | kSimple;
            break;
        }
        default: {
            // A literal's text ends at its NUL, so an escaped NUL cannot be
            // one; as the subject ends at a NUL it matches no character.
            const uint8_t escaped = ParseEscaped();
            if (escaped == 0) {
                ret = EmitClass(CharSet{}, false);
            } else {
                ret = EmitNode(caseless ? OpLiteralCI : OpLiteral);
                EmitByte(escaped);
                EmitByte(0);
            }
            flags = kHasWidth | kSimple;
            break;
        }
        }
        ++cursor_;
        break;
    }
    default: {
        const bool extended = mods & ModifierX;
        if (extended && IsPatternSpace(c)) {
            while (IsPatternSpace(PatternAt(cursor_))) ++cursor_;
            ret = EmitNode(OpNoOp);
            break;
        }
        if (extended && c == '#') {
            while (PatternAt(cursor_) != '\0' && PatternAt(cursor_) != '\r' && PatternAt(cursor_) != '\n') ++cursor_;
            while (PatternAt(cursor_) == '\r' || PatternAt(cursor_) == '\n') ++cursor_;
            ret = EmitNode(OpNoOp);
            break;
        }
        size_t end = cursor_;
        if (PatternAt(end) == '{') ++end;
        while (PatternAt(end) != '\0' && !IsMetaChar(PatternAt(end)) && !(extended && PatternAt(end) == '#')) ++end;
        size_t length = end - cursor_;
        // Leave the last character to a quantifier that follows the run.
        if (length > 1 && IsQuantifierChar(PatternAt(end))) --length;
        if (length == 0) SignalError(119);
        ret = EmitNode((mods & ModifierI) ? OpLiteralCI : OpLiteral);
        for (size_t k = 0; k < length; ++k) {
            char ch = PatternAt(cursor_ + k);
            if (!(extended && IsPatternSpace(ch))) EmitByte(static_cast<uint8_t>(ch));
        }
        EmitByte(0);
        cursor_ += length;
        flags = kHasWidth | (length == 1 ? kSimple : 0);
        break;
    }
    }
    return ret;
}

// ---------------------------------------------------------------- suffix order

// The suffixes of a text in sorted order, as each suffix's rank and the
// characters each shares with the one ranked before it, with the minima of
// those over blocks of ranks: how many characters two suffixes share is the
// least of them between their ranks.
struct TRegExpr::SuffixOrder {
    static constexpr int64_t kBlock = 16;

    // What making the order of n characters takes at most, and what it
    // keeps.
    static int64_t PeakBytes(int64_t n) { return 17 * n + KeptBytes(n) + 4096; }
    static int64_t KeptBytes(int64_t n) {
        const int64_t blocks = (n + kBlock - 1) / kBlock;
        return 8 * n + 4 * blocks * std::max<int64_t>(std::bit_width(static_cast<uint64_t>(blocks)), 1);
    }

    SuffixOrder(const uint8_t* text, int64_t length) : n(length) {
        const auto size = static_cast<size_t>(n);
        std::vector<int32_t> order(size), second(size), count(std::max<size_t>(size, 256) + 1);
        rank.resize(size);
        // By the first character, then by twice as many each round
        // (prefix doubling): a rank stands for the suffix's first k
        // characters, or all of a shorter one, which sorts first.
        for (size_t i = 0; i < size; ++i) ++count[text[i] + 1];
        for (size_t c = 1; c <= 256; ++c) count[c] += count[c - 1];
        for (size_t i = 0; i < size; ++i) order[static_cast<size_t>(count[text[i]]++)] = static_cast<int32_t>(i);
        int64_t classes = 0;
        for (size_t r = 0; r < size; ++r) {
            if (r > 0 && text[order[r]] != text[order[r - 1]]) ++classes;
            rank[static_cast<size_t>(order[r])] = static_cast<int32_t>(classes);
        }
        ++classes;
        for (int64_t k = 1; classes < n; k *= 2) {
            size_t p = 0;
            for (int64_t i = std::max<int64_t>(n - k, 0); i < n; ++i) second[p++] = static_cast<int32_t>(i);
            for (size_t r = 0; r < size; ++r)
                if (order[r] >= k) second[p++] = static_cast<int32_t>(order[r] - k);
            std::fill(count.begin(), count.begin() + classes + 1, 0);
            for (size_t i = 0; i < size; ++i) ++count[static_cast<size_t>(rank[i]) + 1];
            for (int64_t c = 1; c <= classes; ++c) count[static_cast<size_t>(c)] += count[static_cast<size_t>(c - 1)];
            for (size_t r = 0; r < size; ++r) {
                const int32_t at = second[r];
                order[static_cast<size_t>(count[static_cast<size_t>(rank[static_cast<size_t>(at)])]++)] = at;
            }
            auto after = [&](int64_t at) { return at + k < n ? rank[static_cast<size_t>(at + k)] : -1; };
            classes = 0;
            second[static_cast<size_t>(order[0])] = 0;
            for (size_t r = 1; r < size; ++r) {
                const int32_t a = order[r - 1], b = order[r];
                if (rank[static_cast<size_t>(a)] != rank[static_cast<size_t>(b)] || after(a) != after(b)) ++classes;
                second[static_cast<size_t>(b)] = static_cast<int32_t>(classes);
            }
            ++classes;
            rank.swap(second);
        }
        second = {};
        count = {};
        // The characters shared with the suffix ranked before (Kasai's
        // walk: the suffix one further on shares at least one fewer).
        common.assign(size, 0);
        for (int64_t i = 0, h = 0; i < n; ++i) {
            const int32_t r = rank[static_cast<size_t>(i)];
            if (r == 0) {
                h = 0;
                continue;
            }
            const int64_t j = order[static_cast<size_t>(r - 1)];
            while (i + h < n && j + h < n && text[i + h] == text[j + h]) ++h;
            common[static_cast<size_t>(r)] = static_cast<int32_t>(h);
            if (h > 0) --h;
        }
        blocks = (n + kBlock - 1) / kBlock;
        const int levels = std::max(static_cast<int>(std::bit_width(static_cast<uint64_t>(blocks))), 1);
        minima.assign(static_cast<size_t>(blocks * levels), 0);
        for (int64_t b = 0; b < blocks; ++b)
            minima[static_cast<size_t>(b)] =
                *std::min_element(common.begin() + b * kBlock, common.begin() + std::min(n, (b + 1) * kBlock));
        for (int l = 1; l < levels; ++l)
            for (int64_t b = 0; b + (int64_t{1} << l) <= blocks; ++b)
                minima[static_cast<size_t>(l * blocks + b)] =
                    std::min(minima[static_cast<size_t>((l - 1) * blocks + b)],
                             minima[static_cast<size_t>((l - 1) * blocks + b + (int64_t{1} << (l - 1)))]);
    }

    // The least of common[low..high].
    int64_t Least(int64_t low, int64_t high) const {
        const int64_t first = low / kBlock, last = high / kBlock;
        auto scan = [&](int64_t from, int64_t to) {  // to inclusive
            return *std::min_element(common.begin() + from, common.begin() + to + 1);
        };
        if (last - first <= 1) return scan(low, high);
        int64_t least = std::min(scan(low, first * kBlock + kBlock - 1), scan(last * kBlock, high));
        const int64_t span = last - first - 1;
        const int l = static_cast<int>(std::bit_width(static_cast<uint64_t>(span))) - 1;
        least = std::min<int64_t>(least, minima[static_cast<size_t>(l * blocks + first + 1)]);
        return std::min<int64_t>(least, minima[static_cast<size_t>(l * blocks + last - (int64_t{1} << l))]);
    }

    // How many characters the suffixes at i and j share.
    int64_t Common(int64_t i, int64_t j) const {
        if (i == j) return n - i;
        if (i >= n || j >= n) return 0;
        int64_t a = rank[static_cast<size_t>(i)], b = rank[static_cast<size_t>(j)];
        if (a > b) std::swap(a, b);
        return Least(a + 1, b);
    }

    // The least rank of the suffixes that begin with the `length`
    // characters at i: the same for every place of the same text.
    int64_t FirstWith(int64_t i, int64_t length) const {
        if (length == 0) return 0;
        int64_t low = 0, high = rank[static_cast<size_t>(i)];
        while (low < high) {
            const int64_t middle = low + (high - low) / 2;
            if (Least(middle + 1, rank[static_cast<size_t>(i)]) >= length)
                high = middle;
            else
                low = middle + 1;
        }
        return low;
    }

    int64_t n;
    int64_t blocks = 0;
    std::vector<int32_t> rank;    // of each suffix
    std::vector<int32_t> common;  // per rank: characters shared with the suffix ranked before (0 for the first)
    std::vector<int32_t> minima;  // per level l and block b: the least of common over blocks b .. b + 2^l - 1
};

// ---------------------------------------------------------------- failure memo

namespace {
constexpr int64_t kMemoNodeSlots = 1 << 12;  // a node with more loop states is not noted
constexpr int64_t kMemoStride = 1 << 16;     // slots per position, over all nodes
constexpr int64_t kMemoAfter = 4096;         // pushes of a search before it notes states
constexpr int64_t kMemoKeysMax = 1 << 18;  // keys a search notes at most
constexpr int64_t kMemoArrivedBits = 1 << 21;  // the bits of the states' first arrivals
constexpr uint8_t kNotedState = TRegExpr::OpClose + TRegExpr::kGroups;  // no op code: run at a noted state
constexpr int64_t kOrderedTexts = int64_t{1} << 40;  // the numbers of texts the subject's order gives start here
}  // namespace

// Decides, when a search first needs it, which nodes the matcher notes and
// their slots: the nodes no
// backreference can be reached from, where two paths of the program meet
// (two links arrive, or one from a repeat or a loop node, whose states at
// different positions or counters lead to the same one).
void TRegExpr::PlanMemo() {
    memoPlanned_ = true;
    const auto size = static_cast<int32_t>(program_.size());
    memoSlot_.assign(static_cast<size_t>(size), -1);
    memoLoop_.assign(static_cast<size_t>(size), -1);
    memoLoops_.clear();
    memoRepeats_.clear();
    memoStride_ = 0;

    std::vector<int32_t> nodes;
    for (int32_t node = 1; node < size; node = NodeEnd(node)) nodes.push_back(node);

    // The nodes the matcher can go on to from each node.
    auto successors = [&](int32_t node, std::vector<int32_t>& out) {
        out.clear();
        const uint8_t op = Op(node);
        const int32_t next = Next(node);
        switch (op) {
        case OpEnd: return;
        case OpBranch:  // its content, and the later alternatives through the next branch
            out.push_back(node + 5);
            if (next != 0 && Op(next) == OpBranch) out.push_back(next);
            return;
        case OpBack:
            if (next == 0) return;
            out.push_back(next);
            if (const int32_t exit = Next(Op(next) == OpBranch ? next : node - 5); exit != 0) out.push_back(exit + 5);
            return;
        case OpLoop: case OpLoopLazy:
            out.push_back(node - ReadInt(node + 13));
            break;
        default: break;
        }
        if (next != 0) out.push_back(next);
    };
    auto isRepeat = [&](uint8_t op) {
        return op == OpStar || op == OpStarLazy || op == OpPlus || op == OpPlusLazy || op == OpCount ||
               op == OpCountLazy;
    };

    // Edges in reverse, and where paths meet.
    std::vector<int32_t> incoming(static_cast<size_t>(size) + 1, 0), succ;
    std::vector<uint8_t> meets(static_cast<size_t>(size), 0);
    std::vector<std::pair<int32_t, int32_t>> edges;
    for (int32_t node : nodes) {
        successors(node, succ);
        const uint8_t op = Op(node);
        for (int32_t target : succ) {
            if (target <= 0 || target >= size) continue;
            edges.emplace_back(target, node);
            if (++incoming[static_cast<size_t>(target)] > 1 || isRepeat(op) || op == OpLoop || op == OpLoopLazy)
                meets[static_cast<size_t>(target)] = 1;
        }
    }
    // The nodes a backreference can be reached from (a repeat of one is one).
    std::vector<uint8_t> reachesBackRef(static_cast<size_t>(size), 0);
    std::sort(edges.begin(), edges.end());
    std::vector<int32_t> work;
    uint32_t referenced = 0;  // the groups backreferences read
    for (int32_t node : nodes) {
        const uint8_t op = Op(node);
        const int32_t ref = isRepeat(op) ? node + (op == OpCount || op == OpCountLazy ? 13 : 5) : node;
        const bool backRef = Op(ref) == OpBackRef || Op(ref) == OpBackRefCI;
        if (backRef) {
            referenced |= 1u << program_[static_cast<size_t>(ref) + 5];
            reachesBackRef[static_cast<size_t>(node)] = 1;
            work.push_back(node);
        } else if (isRepeat(op)) {
            memoRepeats_.push_back(node);
        }
    }
    while (!work.empty()) {
        const int32_t node = work.back();
        work.pop_back();
        for (auto it = std::lower_bound(edges.begin(), edges.end(), std::make_pair(node, INT32_MIN));
             it != edges.end() && it->first == node; ++it)
            if (!reachesBackRef[static_cast<size_t>(it->second)]) {
                reachesBackRef[static_cast<size_t>(it->second)] = 1;
                work.push_back(it->second);
            }
    }

    // The general loops: a loop's body lies between its entry and its loop
    // node, so the loops around a node are those whose span holds it.
    std::vector<int32_t> loopAt(static_cast<size_t>(size), -1);  // entry offset -> loop node
    for (int32_t node : nodes)
        if (Op(node) == OpLoop || Op(node) == OpLoopLazy) {
            const int32_t entry = node - ReadInt(node + 13) - 5;
            if (entry > 0 && entry < size) loopAt[static_cast<size_t>(entry)] = node;
        }
    std::vector<std::pair<int32_t, int32_t>> open;  // loop node, its memo loop
    for (int32_t node : nodes) {
        while (!open.empty() && open.back().first < node) open.pop_back();
        if (!open.empty()) memoLoop_[static_cast<size_t>(node)] = open.back().second;
        if (Op(node) == OpLoopEntry && loopAt[static_cast<size_t>(node)] > 0) {
            const int32_t loop = loopAt[static_cast<size_t>(node)];
            const int32_t min = ReadInt(loop + 5), max = ReadInt(loop + 9);
            // Past the minimum an unbounded loop's counter only tells that
            // a pass ran; a bounded one's tells how many more may.
            const int32_t cap = max == kUnbounded ? std::max(min, 1) : max;
            memoLoops_.push_back(MemoLoop{open.empty() ? -1 : open.back().second, static_cast<int32_t>(open.size()) + 1,
                                          cap, static_cast<int64_t>(cap) + 1});
            open.emplace_back(loop, static_cast<int32_t>(memoLoops_.size()) - 1);
        }
    }
    for (int32_t node : nodes) {
        if (!meets[static_cast<size_t>(node)] || reachesBackRef[static_cast<size_t>(node)]) continue;
        int64_t slots = 1;
        for (int32_t l = memoLoop_[static_cast<size_t>(node)]; l >= 0 && slots <= kMemoNodeSlots;
             l = memoLoops_[static_cast<size_t>(l)].parent)
            slots *= memoLoops_[static_cast<size_t>(l)].radix;
        if (slots > kMemoNodeSlots || memoStride_ + slots > kMemoStride) continue;
        memoSlot_[static_cast<size_t>(node)] = static_cast<int32_t>(memoStride_);
        memoStride_ += slots;
    }
    // Where a backreference can still be reached, a state is noted with
    // all that the rest may read: the counters of the general loops around
    // it, whether the running passes of the loops around it have consumed
    // anything (a pass that matched nothing ends its loop), the text of the
    // captures backreferences read (not where it lies: the state of a later
    // start position that captured the same text fails alike) and, inside
    // such a group, where its running pass began.
    std::array<int32_t, kGroups> openAt{}, closeAt{};
    for (int32_t node : nodes) {
        const uint8_t op = Op(node);
        if (op > OpOpen && op < OpOpen + kGroups) openAt[op - OpOpen] = node;
        if (op > OpClose && op < OpClose + kGroups) closeAt[op - OpClose] = node;
    }
    std::vector<std::pair<int32_t, int32_t>> greedy;  // head, back node
    for (int32_t node : nodes)
        if (Op(node) == OpBack && Next(node) > 0 && Next(node) < node) greedy.emplace_back(Next(node), node);
    std::sort(greedy.begin(), greedy.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second > b.second;  // outer first
    });
    std::vector<std::pair<int32_t, int32_t>> around;
    auto nextGreedy = greedy.begin();
    memoKeyAt_.assign(static_cast<size_t>(size), -1);
    memoKeyParts_.clear();
    for (int32_t node : nodes) {
        while (!around.empty() && around.back().second < node) around.pop_back();
        if (meets[static_cast<size_t>(node)] && reachesBackRef[static_cast<size_t>(node)]) {
            memoKeyAt_[static_cast<size_t>(node)] = static_cast<int32_t>(memoKeyParts_.size());
            for (int32_t l = memoLoop_[static_cast<size_t>(node)]; l >= 0; l = memoLoops_[static_cast<size_t>(l)].parent) {
                memoKeyParts_.push_back({KeyCounter, l});
                memoKeyParts_.push_back({KeyLoopStart, memoLoops_[static_cast<size_t>(l)].level});
            }
            for (const auto& loop : around) memoKeyParts_.push_back({KeyPassStart, loop.first});
            for (int g = 1; g < kGroups; ++g)
                if (referenced >> g & 1) {
                    memoKeyParts_.push_back({KeyCapture, g});
                    if (openAt[g] == 0 || closeAt[g] == 0 || (node >= openAt[g] && node <= closeAt[g]))
                        memoKeyParts_.push_back({KeyOpenStart, g});
                }
            memoKeyParts_.push_back({KeyEndOfKey, 0});
        }
        for (; nextGreedy != greedy.end() && nextGreedy->first <= node; ++nextGreedy)
            if (nextGreedy->first == node) around.push_back(*nextGreedy);
    }

}

// Starts noting states in the running search, unless the notes of every
// position it can reach would take more than StackLimit bytes.
bool TRegExpr::StartMemo() {
    memoAfter_ = INT64_MAX;
    if (!memoPlanned_) PlanMemo();
    const int64_t rows = end_ - memoFrom_ + 1;
    const int64_t words = (rows * memoStride_ + 63) / 64;
    const int64_t bytes = words * 8 + memoStride_ * 2 * static_cast<int64_t>(sizeof(int32_t)) + orderBytes_;
    if ((memoStride_ == 0 && memoKeyParts_.empty()) || bytes > StackLimit) return false;
    memoWords_ = words;
    memoBytes_ = bytes;
    memo_.clear();
    memoSkipIndex_.assign(static_cast<size_t>(memoStride_) * 2, -1);
    memoSkips_.clear();
    memoRuns_.assign(memoRepeats_.size(), {-1, -1});
    for (auto& agreed : memoAgreed_) agreed.clear();
    ForgetKeys();
    // Notes that prune too little to rescue an attempt from the limit
    // would only make the search run longer before it reaches it: the
    // keys get twice MatchLimit choice points, as much work of their own
    // (look-ups and texts read) and 2^18 keys (beyond, each look-up mostly
    // waits on the memory), then the search goes on without them, as
    // plain backtracking would.
    memoKeyedUntil_ = searchPushes_ + 2 * std::max<int64_t>(MatchLimit, 0);
    memoKeyWork_ = 2 * std::max<int64_t>(MatchLimit, 0);
    memoOn_ = true;
    for (size_t node = 0; node < memoSlot_.size(); ++node) {
        if (memoSlot_[node] >= 0) marks_[node] |= kNotedMark;
        if (memoKeyAt_[node] >= 0) marks_[node] |= kKeyedMark;
    }
    return true;
}

// The slot's skips in one direction, made on first use; none when they
// would take the notes past StackLimit bytes.
std::vector<uint32_t>* TRegExpr::MemoSkips(int64_t slot, bool up) {
    int32_t& index = memoSkipIndex_[static_cast<size_t>(slot * 2 + up)];
    if (index < 0) {
        const int64_t bytes = (end_ - memoFrom_ + 1) * static_cast<int64_t>(sizeof(uint32_t));
        if (memoBytes_ + bytes > StackLimit) return nullptr;
        memoBytes_ += bytes;
        index = static_cast<int32_t>(memoSkips_.size());
        memoSkips_.emplace_back();
    }
    return &memoSkips_[static_cast<size_t>(index)];
}

// The nearest position from `pos` on, down or up, not known to fail; past
// the positions of the search when there is none. Shortens the way there
// for the next time.
int64_t TRegExpr::MemoFind(std::vector<uint32_t>& skips, int64_t pos, bool up) {
    const int64_t rows = end_ - memoFrom_ + 1;
    int64_t k = pos - memoFrom_;
    auto grow = [&](int64_t at) {
        if (at >= static_cast<int64_t>(skips.size()))  // zeroed: nothing known yet
            skips.resize(static_cast<size_t>(
                std::min(rows, std::max<int64_t>({at + 1, static_cast<int64_t>(skips.size()) * 2, 256}))));
    };
    const int64_t dir = up ? 1 : -1;
    int64_t root = k;
    for (;;) {
        if (root < 0 || root >= rows) break;
        grow(root);
        if (skips[static_cast<size_t>(root)] == 0) break;
        root += dir * skips[static_cast<size_t>(root)];
    }
    while (k != root) {
        const int64_t next = k + dir * skips[static_cast<size_t>(k)];
        skips[static_cast<size_t>(k)] = static_cast<uint32_t>((root - k) * dir);
        k = next;
    }
    return memoFrom_ + root;
}

// The length of the run of the one-character repeat's operand at `pos`,
// counted once for all the positions of a run; -1 for a repeat of a
// backreference.
int64_t TRegExpr::MemoRun(int32_t node, int32_t operand, int64_t pos) {
    const auto at = std::lower_bound(memoRepeats_.begin(), memoRepeats_.end(), node);
    if (at == memoRepeats_.end() || *at != node) return -1;
    auto& known = memoRuns_[static_cast<size_t>(at - memoRepeats_.begin())];
    int64_t step;
    if (pos > known.second || known.first < 0) {
        known = {pos, pos + RegRepeat(operand, pos, INT64_MAX, step)};
    } else if (pos < known.first) {  // the run may reach back to here
        const int64_t gap = known.first - pos, counted = RegRepeat(operand, pos, gap, step);
        known = {pos, counted == gap ? known.second : pos + counted};
    }
    return known.second - pos;
}

// The slot of the node's state under the loop counters now, or -1.
int64_t TRegExpr::MemoSlot(int32_t node) const {
    int64_t slot = memoSlot_[static_cast<size_t>(node)];
    if (slot < 0) return -1;
    int64_t scale = 1;
    for (int32_t l = memoLoop_[static_cast<size_t>(node)]; l >= 0;) {
        const MemoLoop& loop = memoLoops_[static_cast<size_t>(l)];
        slot += std::min(loopCounters_[static_cast<size_t>(loop.level)], loop.cap) * scale;
        scale *= loop.radix;
        l = loop.parent;
    }
    return slot;
}

uint64_t* TRegExpr::MemoWord(int64_t slot, int64_t pos) {
    const int64_t bit = (pos - memoFrom_) * memoStride_ + slot;
    const auto word = static_cast<size_t>(bit >> 6);
    if (word >= memo_.size())  // zeroed as the search reaches further
        memo_.resize(static_cast<size_t>(std::min<int64_t>(
            memoWords_, std::max<int64_t>({static_cast<int64_t>(word) + 1, static_cast<int64_t>(memo_.size()) * 2, 512}))));
    return &memo_[word];
}

bool TRegExpr::MemoSeen(int64_t slot, int64_t pos) {
    return (*MemoWord(slot, pos) >> (((pos - memoFrom_) * memoStride_ + slot) & 63)) & 1;
}

// Notes the state; true when it was noted already.
bool TRegExpr::MemoVisit(int64_t slot, int64_t pos) {
    uint64_t* word = MemoWord(slot, pos);
    const uint64_t mask = uint64_t{1} << (((pos - memoFrom_) * memoStride_ + slot) & 63);
    const bool seen = *word & mask;
    *word |= mask;
    return seen;
}

// Whether the state at a node where a backreference can still be reached
// is noted; notes it too unless only asked. The notes of such states are
// kept in a hash table of their keys: node, position and what the plan
// says the rest may read.
bool TRegExpr::MemoKeyed(int32_t node, int64_t pos, bool note) {
    // The look-ups are the notes' own work, not the search's: they only
    // prune, so the search needs no more of the limits than plain
    // backtracking would, and the notes stop when their work is done.
    if (--memoKeyWork_ < 0 || searchPushes_ > memoKeyedUntil_ || std::max(memoKeyCount_, memoFirstArrivals_) >= kMemoKeysMax) {
        StopKeys();
        return false;
    }
    std::vector<int64_t>& key = memoScratch_;
    key.clear();
    key.push_back(node);
    key.push_back(pos);
    for (auto part = memoKeyParts_.begin() + memoKeyAt_[static_cast<size_t>(node)]; part->kind != KeyEndOfKey; ++part) {
        const auto i = static_cast<size_t>(part->index);
        switch (part->kind) {
        case KeyCounter:
            key.push_back(std::min(loopCounters_[static_cast<size_t>(memoLoops_[i].level)], memoLoops_[i].cap));
            break;
        // A pass that began before here has consumed: it cannot end empty.
        case KeyLoopStart: key.push_back(loopStarts_[i] == pos); break;
        case KeyPassStart: key.push_back(passStart_[i] == pos); break;
        case KeyCapture: key.push_back(MemoText(static_cast<int>(i))); break;
        case KeyOpenStart: key.push_back(openStarts_[i]); break;
        case KeyEndOfKey: break;
        }
    }
    auto hashOf = [](const int64_t* v, size_t n) {
        uint64_t h = 0x9e3779b97f4a7c15u;
        for (size_t k = 0; k < n; ++k) {
            h = (h ^ static_cast<uint64_t>(v[k])) * 0xbf58476d1ce4e5b9u;
            h ^= h >> 31;
        }
        h = (h ^ (h >> 30)) * 0x94d049bb133111ebu;
        return h ^ (h >> 31);
    };
    // The arena holds each key after its length; the table, where each
    // key lies in the arena, plus one (0: free), under the top half of its
    // hash, so that most other keys are passed without reading the arena.
    const size_t length = key.size();
    auto find = [&](uint64_t h) -> uint64_t& {
        const size_t mask = memoTable_.size() - 1;
        for (size_t at = h & mask;; at = (at + 1) & mask) {
            uint64_t& entry = memoTable_[at];
            if (entry == 0) return entry;
            if ((entry >> 32) != (h >> 32)) continue;
            const int64_t* stored = &memoKeys_[(entry & 0xffffffffu) - 1];
            if (static_cast<size_t>(stored[0]) == length && std::equal(key.begin(), key.end(), stored + 1)) return entry;
        }
    };
    const uint64_t hash = hashOf(key.data(), length);
    if (!memoTable_.empty() && find(hash) != 0) return true;
    if (!note) return false;
    // A state is kept whole only when it arrives a second time (or its
    // hash's bit was set by another): most states of a search that the
    // notes do not rescue arrive once, and keeping them all would take
    // the search's time in memory. A state is then explored at most
    // twice.
    if (memoArrived_.empty()) {
        const int64_t bytes = kMemoArrivedBits / 8;
        if (memoBytes_ + memoKeyBytes_ + bytes > StackLimit) return false;
        memoKeyBytes_ += bytes;
        memoArrived_.assign(kMemoArrivedBits / 64, 0);
    }
    const uint64_t bit = hash >> (64 - std::countr_zero(static_cast<uint64_t>(kMemoArrivedBits)));
    uint64_t& arrived = memoArrived_[static_cast<size_t>(bit / 64)];
    if (!(arrived >> (bit % 64) & 1)) {
        arrived |= uint64_t{1} << (bit % 64);
        ++memoFirstArrivals_;  // a state noted all the same
        return false;
    }
    const bool grow = memoTable_.size() <= static_cast<size_t>(memoKeyCount_) * 2;
    const size_t tableSize = grow ? std::max<size_t>(memoTable_.size() * 2, 1024) : memoTable_.size();
    const int64_t more = static_cast<int64_t>((length + 1) * sizeof(int64_t) +
                                              (grow ? (tableSize - memoTable_.size()) * sizeof(uint64_t) : 0));
    // Noted only while the notes stay within StackLimit bytes.
    if (memoBytes_ + memoKeyBytes_ + more > StackLimit || memoKeys_.size() + length + 1 >= UINT32_MAX) return false;
    memoKeyBytes_ += more;
    if (grow) {  // the keys placed anew
        memoTable_.assign(tableSize, 0);
        for (size_t at = 0; at < memoKeys_.size(); at += 1 + static_cast<size_t>(memoKeys_[at])) {
            const size_t mask = tableSize - 1;
            const uint64_t h = hashOf(&memoKeys_[at + 1], static_cast<size_t>(memoKeys_[at]));
            size_t slot = h & mask;
            while (memoTable_[slot] != 0) slot = (slot + 1) & mask;
            memoTable_[slot] = (h >> 32 << 32) | (at + 1);
        }
    }
    find(hash) = (hash >> 32 << 32) | (memoKeys_.size() + 1);
    memoKeys_.push_back(static_cast<int64_t>(length));
    memoKeys_.insert(memoKeys_.end(), key.begin(), key.end());
    ++memoKeyCount_;
    return false;
}

// Stops noting keys for the rest of the search.
void TRegExpr::StopKeys() {
    for (uint8_t& mark : marks_) mark &= static_cast<uint8_t>(~kKeyedMark);
    ForgetKeys();
}

void TRegExpr::ForgetKeys() {
    memoKeys_.clear();
    memoTable_.clear();
    memoArrived_.clear();
    memoKeyCount_ = 0;
    memoFirstArrivals_ = 0;
    memoKeyBytes_ = 0;
    memoTexts_.clear();
    memoTextAt_.clear();
    for (auto& known : memoTextOf_) known = {-2, -2, -1};
}

// The group's captured text as a number the same for every capture of
// the same text while the keys are kept: the index of its first capture
// seen; -1 for none.
int64_t TRegExpr::MemoText(int group) {
    const int64_t start = starts_[static_cast<size_t>(group)], end = ends_[static_cast<size_t>(group)];
    if (start < 0 || end < start) return -1;
    auto& known = memoTextOf_[static_cast<size_t>(group)];
    if (known[0] == start && known[1] == end) return known[2];
    const int64_t length = end - start;
    if (orderState_[0] == OrderAwaited && (textRead_ += length) >= orderAfter_) BuildOrder(false);
    if (const SuffixOrder* order = orders_[0].get()) {
        // Apart from the numbers of the texts read: the same text may have
        // one of each.
        known = {start, end, kOrderedTexts + order->FirstWith(start, length) * (end_ + 1) + length};
        return known[2];
    }
    // Reading the text is the notes' work too, one unit per 16 characters.
    memoKeyWork_ -= length / 16;
    uint64_t h = 0x9e3779b97f4a7c15u ^ static_cast<uint64_t>(length);
    for (int64_t k = 0; k < length; ++k) h = (h ^ SubjectAt(start + k)) * 0x100000001b3u;
    h ^= h >> 29;
    int32_t& head = memoTextAt_[h];
    int32_t id = head - 1;
    for (; id >= 0; id = memoTexts_[static_cast<size_t>(id)].next) {
        const MemoTextSpan& seen = memoTexts_[static_cast<size_t>(id)];
        if (seen.length == length && std::memcmp(text_ + seen.start, text_ + start, static_cast<size_t>(length)) == 0)
            break;
    }
    if (id < 0 && memoKeyBytes_ + 64 > StackLimit) {  // told apart by where it lies instead
        known = {start, end, -2 - (start * (end_ + 1) + length)};
        return known[2];
    }
    if (id < 0) {
        id = static_cast<int32_t>(memoTexts_.size());
        memoTexts_.push_back({start, length, head - 1});
        head = id + 1;
        memoKeyBytes_ += 64;
    }
    known = {start, end, id};
    return id;
}

// ---------------------------------------------------------------- start set

void TRegExpr::BuildStartSet() {
    startSet_.fill(0);
    std::vector<bool> visited(program_.size());
    AddStartChars(1, startSet_, visited, 0);
}

// Adds the characters at which a match of the chain from `node` can begin.
// A node reached again adds nothing new: its characters are being or have
// been added. Past a nesting depth the set takes every character, which is
// never wrong, only slower.
void TRegExpr::AddStartChars(int32_t node, CharSet& set, std::vector<bool>& visited, int depth) {
    if (depth > 200) {
        set.fill(0xFF);
        return;
    }
    for (int32_t scan = node;;) {
        if (scan == 0) {
            set.fill(0xFF);
            return;
        }
        if (visited[static_cast<size_t>(scan)]) return;
        visited[static_cast<size_t>(scan)] = true;
        const uint8_t op = Op(scan);
        const uint8_t* operand = &program_[scan + 5];
        switch (op) {
        case OpEnd: case OpAnyChar: case OpBackRef: case OpBackRefCI: case OpAnyInLine:
            set.fill(0xFF);
            return;
        case OpEndText:
            Include(set, 0);
            return;
        case OpEndLine:
            Include(set, 0);
            for (char c : LineSeparators) Include(set, static_cast<uint8_t>(c));
            if (pairAssigned_) Include(set, static_cast<uint8_t>(pairHead_));
            return;
        case OpBranch:
            if (Op(Next(scan)) == OpBranch) {
                for (int32_t alt = scan; alt != 0 && Op(alt) == OpBranch; alt = Next(alt))
                    AddStartChars(alt + 5, set, visited, depth + 1);
                return;
            }
            scan += 5;
            continue;
        case OpBeginText: case OpBack: case OpEmpty: case OpNoOp: case OpBeginLine: case OpWordEdge:
        case OpNotWordEdge: case OpLoopEntry:
            scan = Next(scan);
            continue;
        case OpLiteral:
            Include(set, operand[0]);
            return;
        case OpLiteralCI:
            Include(set, operand[0]);
            Include(set, invert_[operand[0]]);
            return;
        case OpOneOf3:
            for (int i = 0; i < 3; ++i) Include(set, operand[i]);
            return;
        case OpNoneOf3:
            for (int c = 0; c < 256; ++c)
                if (c != operand[0] && c != operand[1] && c != operand[2]) Include(set, static_cast<uint8_t>(c));
            return;
        case OpInSet:
            for (int i = 0; i < 32; ++i) set[i] = static_cast<uint8_t>(set[i] | operand[i]);
            return;
        case OpDigit: case OpNonDigit:
            for (int c = 0; c < 256; ++c)
                if (IsDigitChar(static_cast<char>(c)) == (op == OpDigit)) Include(set, static_cast<uint8_t>(c));
            return;
        case OpStar: case OpStarLazy:
            AddStartChars(scan + 5, set, visited, depth + 1);
            scan = Next(scan);
            continue;
        case OpPlus: case OpPlusLazy:
            AddStartChars(scan + 5, set, visited, depth + 1);
            return;
        case OpCount: case OpCountLazy:
            AddStartChars(scan + 13, set, visited, depth + 1);
            if (ReadInt(scan + 5) != 0) return;
            scan = Next(scan);
            continue;
        case OpLoop: case OpLoopLazy:
            AddStartChars(scan - ReadInt(scan + 13), set, visited, depth + 1);
            if (ReadInt(scan + 5) != 0) return;
            scan = Next(scan);
            continue;
        default:
            if (op > OpOpen && op < OpOpen + kGroups) {
                scan = Next(scan);
                continue;
            }
            if (op > OpClose && op < OpClose + kGroups) {
                scan = Next(scan);
                continue;
            }
            SignalError(1001);
        }
    }
}

// ---------------------------------------------------------------- searching

bool TRegExpr::MatchString(const std::string& subject) {
    SetInputString(subject);
    return RunFrom(1);
}

bool TRegExpr::RunFrom(int32_t offset) {
    starts_.fill(-1);
    ends_.fill(-1);
    searchPushes_ = 0;
    EnsureCompiled();
    if (!subject_) SignalError(1005);
    if (offset <= 0) SignalError(1006);
    const std::string& subject = *subject_;
    if (static_cast<size_t>(offset) > subject.size() + 1) return false;
    text_ = subject.c_str();
    end_ = subjectEnd_;
    const int64_t from = offset - 1;
    if (from > end_) return false;  // the offset lies past the first NUL
    std::string_view rest(text_ + from, static_cast<size_t>(end_ - from));
    if (requiredLiteral_ >= 0 &&
        rest.find(std::string_view(reinterpret_cast<const char*>(&program_[requiredLiteral_]),
                                   static_cast<size_t>(requiredLength_))) == std::string_view::npos)
        return false;
    loopDepth_ = 0;
    loopCounters_.fill(0);
    windowAttempts_ = 0;
    windowCheapest_ = INT64_MAX;
    startsLeft_ = -1;
    trendCheapest_ = -1;
    nextProjection_ = std::clamp<int64_t>(SearchLimit / 128, 1, 1 << 16);
    memoOn_ = false;
    memoAfter_ = memoPlanned_ && memoStride_ == 0 && memoKeyParts_.empty() ? INT64_MAX : kMemoAfter;
    memoFrom_ = from;
    // The order of the subject is made when comparisons have read a few
    // times what making it takes, so that it costs a share of the search.
    textRead_ = 0;
    orderAfter_ = 2 * end_ * std::bit_width(static_cast<uint64_t>(end_)) + 4096;
    const bool fits = SuffixOrder::PeakBytes(end_) <= StackLimit && end_ < INT32_MAX;
    orderState_[0] = fits ? OrderAwaited : OrderOut;
    orderState_[1] = fits && std::ranges::all_of(invert_, [&](uint8_t c) { return invert_[invert_[c]] == c; })
                         ? OrderAwaited
                         : OrderOut;
    // The notes of a long search are not kept for the next one.
    struct EndMemo {
        TRegExpr& re;
        ~EndMemo() {
            for (auto& order : re.orders_) order.reset();
            re.orderBytes_ = 0;
            if (!re.memoOn_) return;
            for (uint8_t& mark : re.marks_) mark &= kLoopHeadMark;
            re.memoOn_ = false;
            re.memo_.clear();
            if (re.memo_.capacity() > (1 << 17)) re.memo_.shrink_to_fit();
            re.memoSkips_.clear();
            for (auto& agreed : re.memoAgreed_) {
                agreed.clear();
                if (agreed.capacity() > (1 << 14)) agreed.shrink_to_fit();
            }
            if (re.memoKeys_.capacity() > (1 << 17)) {
                re.memoKeys_ = {};
                re.memoTable_ = {};
                re.memoArrived_ = {};
            }
        }
    } endMemo{*this};

    auto attempt = [&](int64_t at) {
        if (searchPushes_ >= nextProjection_ && (startsLeft_ < 0 || windowAttempts_ >= 8)) ProjectSearch(at);
        const int64_t before = searchPushes_;
        const bool matched = MatchAt(at);
        ++windowAttempts_;
        windowCheapest_ = std::min(windowCheapest_, searchPushes_ - before);
        if (!matched) return false;
        starts_[0] = at;
        ends_[0] = cursorPos_;
        return true;
    };
    try {
        if (anchored_) return attempt(from);
        if (firstChar_ != 0) {
            for (int64_t at = from; at < end_; ++at) {
                const void* hit = std::memchr(text_ + at, firstChar_, static_cast<size_t>(end_ - at));
                if (hit == nullptr) return false;
                at = static_cast<const char*>(hit) - text_;
                if (attempt(at)) return true;
            }
            return false;
        }
        for (int64_t at = from; at <= end_; ++at)
            if (Has(startSet_, SubjectAt(at)) && attempt(at)) return true;
        return false;
    } catch (...) {
        starts_.fill(-1);
        ends_.fill(-1);
        stack_.clear();
        throw;
    }
}

// The first look only counts the start positions left (each is attempted
// once, in order) and notes the cheapest attempt so far as where the
// attempts stand; the later ones forecast the attempts left from how far
// the cheapest of their window fell since, per attempt: each start left
// costs as much less again, down to nothing. The first attempts of a search
// are often its dearest, before the notes of failing states spare the later
// ones, which only makes the fall look steeper. The cheapest of a window
// and the mean fall err towards less work wherever the attempts fall ever
// slower (those of a run of repeats, each with a shorter rest, fall alike),
// so the search stops early only where the attempts ahead would take it
// past the limit at the pace they showed, and otherwise runs until the
// limit stops it.
void TRegExpr::ProjectSearch(int64_t at) {
    nextProjection_ = searchPushes_ + std::clamp<int64_t>(SearchLimit / 128, 1, 1 << 16);
    if (startsLeft_ < 0) {
        startsLeft_ = 0;
        if (firstChar_ != 0 && !anchored_)
            startsLeft_ = std::count(text_ + at, text_ + end_, static_cast<char>(firstChar_));
        else if (!anchored_)
            for (int64_t i = at; i <= end_; ++i) startsLeft_ += Has(startSet_, SubjectAt(i));
        if (windowAttempts_ > 0) {
            trendCheapest_ = windowCheapest_;
            trendAttempts_ = 0;
        }
    } else {
        startsLeft_ = std::max<int64_t>(startsLeft_ - windowAttempts_, 0);
        if (trendCheapest_ < 0) {
            trendCheapest_ = windowCheapest_;
            trendAttempts_ = 0;
        } else {
            trendAttempts_ += windowAttempts_;
            const double cheapest = static_cast<double>(windowCheapest_);
            const double fall =
                windowCheapest_ < trendCheapest_
                    ? static_cast<double>(trendCheapest_ - windowCheapest_) / static_cast<double>(trendAttempts_)
                    : 0.0;
            double starts = static_cast<double>(startsLeft_);
            if (fall > 0) starts = std::min(starts, std::floor(cheapest / fall));
            const double forecast = starts * cheapest - fall * starts * (starts + 1) / 2;
            if (forecast > static_cast<double>(SearchLimit - searchPushes_)) SignalError(ErrMatchLimit);
        }
    }
    windowAttempts_ = 0;
    windowCheapest_ = INT64_MAX;
}

bool TRegExpr::IsWord(int64_t pos) const { return pos >= 0 && pos < end_ && Has(wordSet_, SubjectAt(pos)); }

bool TRegExpr::AtLineStart(int64_t pos) const {
    if (pos == 0) return true;
    const uint8_t before = SubjectAt(pos - 1);
    if (pairAssigned_) {
        if (before == static_cast<uint8_t>(pairTail_) && pos >= 2 && SubjectAt(pos - 2) == static_cast<uint8_t>(pairHead_))
            return true;
        if (before == static_cast<uint8_t>(pairHead_) && SubjectAt(pos) == static_cast<uint8_t>(pairTail_))
            return false;  // between the halves of a paired break
    }
    return Has(lineSeparatorSet_, before);
}

bool TRegExpr::AtLineEnd(int64_t pos) const {
    if (pos == end_) return true;
    const uint8_t here = SubjectAt(pos);
    if (pairAssigned_) {
        if (here == static_cast<uint8_t>(pairHead_) && SubjectAt(pos + 1) == static_cast<uint8_t>(pairTail_))
            return true;
        if (here == static_cast<uint8_t>(pairTail_) && pos > 0 && SubjectAt(pos - 1) == static_cast<uint8_t>(pairHead_))
            return false;
    }
    return Has(lineSeparatorSet_, here);
}

// Whether the one-character node matches the character at pos.
bool TRegExpr::MatchOne(int32_t node, int64_t pos) const {
    const uint8_t c = SubjectAt(pos);
    if (c == 0) return false;  // the subject's end
    const uint8_t* operand = &program_[node + 5];
    switch (Op(node)) {
    case OpAnyChar: return true;
    case OpAnyInLine:
        if (pairAssigned_ && c == static_cast<uint8_t>(pairHead_) && SubjectAt(pos + 1) == static_cast<uint8_t>(pairTail_))
            return false;
        return !Has(lineSeparatorSet_, c);
    case OpLiteral: return c == operand[0];
    case OpLiteralCI: return c == operand[0] || c == invert_[operand[0]];
    case OpDigit: return c >= '0' && c <= '9';
    case OpNonDigit: return c < '0' || c > '9';
    case OpOneOf3: return c == operand[0] || c == operand[1] || c == operand[2];
    case OpNoneOf3: return c != operand[0] && c != operand[1] && c != operand[2];
    case OpInSet: return Has(operand, c);
    default: return false;
    }
}

// Counts how many times the one-character operand (or the text captured by
// a backreference) repeats at pos, at most max times; step is the length of
// one repetition (0 for an empty capture, which repeats without end).
int64_t TRegExpr::RegRepeat(int32_t operand, int64_t pos, int64_t max, int64_t& step) {
    step = 1;
    const uint8_t op = Op(operand);
    switch (op) {
    case OpAnyChar: return std::min(max, end_ - pos);
    case OpBackRef:
    case OpBackRefCI: {
        const int group = program_[operand + 5];
        const int64_t start = starts_[group], finish = ends_[group];
        if (start < 0 || finish < start) return 0;
        step = finish - start;
        return step == 0 ? max : RepeatCapture(op == OpBackRefCI, start, step, pos, max);
    }
    case OpInSet: {
        const uint8_t* set = &program_[operand + 5];
        int64_t count = 0;
        while (count < max && SubjectAt(pos + count) != 0 && Has(set, SubjectAt(pos + count))) ++count;
        return count;
    }
    case OpLiteral: case OpLiteralCI: case OpDigit: case OpNonDigit: case OpOneOf3: case OpNoneOf3: {
        int64_t count = 0;
        while (count < max && MatchOne(operand, pos + count)) ++count;
        return count;
    }
    default:
        SignalError(1000);
        return 0;
    }
}

// Makes the order the comparisons of a relation read, where it fits within
// StackLimit beside the notes; the caseless one needs case inversions that
// pair the characters, so that folding each to the lesser of its pair keeps
// exactly the caseless comparison.
void TRegExpr::BuildOrder(bool caseless) {
    orderState_[caseless] = OrderOut;
    const int64_t notes = memoOn_ ? memoBytes_ + memoKeyBytes_ : orderBytes_;
    if (end_ >= INT32_MAX || notes + SuffixOrder::PeakBytes(end_) > StackLimit) return;
    std::vector<uint8_t> folded;
    const auto* text = reinterpret_cast<const uint8_t*>(text_);
    if (caseless) {
        for (int c = 0; c < 256; ++c)
            if (invert_[invert_[c]] != c) return;
        folded.resize(static_cast<size_t>(end_));
        for (int64_t i = 0; i < end_; ++i) folded[static_cast<size_t>(i)] = std::min(text[i], invert_[text[i]]);
        text = folded.data();
    }
    orders_[caseless] = std::make_unique<SuffixOrder>(text, end_);
    orderState_[caseless] = OrderMade;
    const int64_t kept = SuffixOrder::KeptBytes(end_);
    orderBytes_ += kept;
    if (memoOn_) memoBytes_ += kept;
}

// How many of the `max` characters from `from` on agree with those from
// `to` on (caseless: or are their case inversions), counted toward the
// limits with the one that disagrees; the exact comparison goes a word at
// a time.
int64_t TRegExpr::Agreement(bool caseless, int64_t from, int64_t to, int64_t max) {
    int64_t k = 0;
    if constexpr (std::endian::native == std::endian::little)
        for (; !caseless && k + 8 <= max; k += 8) {
            uint64_t a, b;
            std::memcpy(&a, text_ + from + k, 8);
            std::memcpy(&b, text_ + to + k, 8);
            if (a != b) {
                k += std::countr_zero(a ^ b) / 8;  // the first that disagrees
                break;
            }
        }
    for (; k < max; ++k) {
        const uint8_t want = SubjectAt(from + k), got = SubjectAt(to + k);
        if (got != want && !(caseless && got == invert_[want])) break;
    }
    comparedChars_ += k < max ? k + 1 : k;
    if (comparedChars_ >= 16) CountCompared(caseless);
    return k;
}

// Until the subject's order is made, what the comparisons read counts
// toward making it, not toward the limits: it is bounded by orderAfter_,
// and the order answers the rest without reading. Once made, the short
// comparisons left are bounded by the choice points. Without an order,
// one choice point per 16 characters.
void TRegExpr::CountCompared(bool caseless) {
    if (orderState_[caseless] != OrderOut) {
        textRead_ += comparedChars_;
        comparedChars_ = 0;
        if (orderState_[caseless] == OrderAwaited && textRead_ >= orderAfter_) BuildOrder(caseless);
        return;
    }
    const int64_t counted = comparedChars_ / 16;
    comparedChars_ %= 16;
    if ((attemptPushes_ += counted) > MatchLimit || (searchPushes_ += counted) > SearchLimit)
        SignalError(ErrMatchLimit);
}

// Whether the `length` characters at `pos` repeat those at `begin`, as a
// backreference reads them. Once states are noted, what longer comparisons
// found is noted per distance, so that a later start position, whose
// captures and backreferences lie further on by as much, does not compare
// the same characters again; it compares no more than plain backtracking.
bool TRegExpr::SameText(bool caseless, int64_t begin, int64_t length, int64_t pos) {
    if (length >= 16) {
        if (const SuffixOrder* order = orders_[caseless].get()) return order->Common(begin, pos) >= length;
        if (memoOn_) return SameTextNoted(caseless, begin, length, pos);
    }
    return Agreement(caseless, begin, pos, length) == length;
}

bool TRegExpr::SameTextNoted(bool caseless, int64_t begin, int64_t length, int64_t pos) {
    const int64_t distance = pos - begin;
    std::vector<MemoAgreed>* notes = distance > 0 ? MemoAgreement(caseless, distance) : nullptr;
    if (notes == nullptr) return Agreement(caseless, begin, pos, length) == length;
    MemoAgreed& known = (*notes)[static_cast<size_t>(distance - 1)];
    const int64_t end = begin + length;
    if (known.from >= 0 && begin >= known.from && begin <= known.to) {
        if (end <= known.to) return true;
        if (known.differs) return false;
        known.to += Agreement(caseless, known.to, known.to + distance, end - known.to);
        known.differs = known.to < end;
        return !known.differs;
    }
    const int64_t agreed = Agreement(caseless, begin, pos, length);
    known = {begin, begin + agreed, agreed < length};
    return agreed == length;
}

// The notes of agreeing stretches up to the distance, grown to it; none
// when they would take the notes past StackLimit bytes.
std::vector<TRegExpr::MemoAgreed>* TRegExpr::MemoAgreement(bool caseless, int64_t distance) {
    std::vector<MemoAgreed>& notes = memoAgreed_[caseless];
    const auto have = static_cast<int64_t>(notes.size());
    if (distance > have) {
        const int64_t size = std::min(end_ - memoFrom_ + 1, std::max<int64_t>({distance, have * 2, 256}));
        const int64_t bytes = (size - have) * static_cast<int64_t>(sizeof(MemoAgreed));
        if (size < distance || memoBytes_ + memoKeyBytes_ + bytes > StackLimit) return nullptr;
        memoBytes_ += bytes;
        notes.resize(static_cast<size_t>(size), MemoAgreed{-1, -1, false});
    }
    return &notes;
}

// How many times, at most max, the capture [start, start + length)
// repeats from pos on. Apart from RegRepeat, which then calls nothing on
// its other, frequent paths.
int64_t TRegExpr::RepeatCapture(bool caseless, int64_t start, int64_t length, int64_t pos, int64_t max) {
    if (const SuffixOrder* order = orders_[caseless].get()) {
        // The text from pos on repeats the capture c times when it starts
        // with it and agrees with itself one capture further on for c - 1
        // captures' length.
        if (max <= 0 || pos + length > end_ || order->Common(start, pos) < length) return 0;
        return std::min(max, 1 + order->Common(pos, pos + length) / length);
    }
    int64_t count = 0;
    for (int64_t at = pos; count < max && at + length <= end_ && SameText(caseless, start, length, at); at += length)
        ++count;
    return count;
}

// The count a repeat at `from` takes next, from `i` (which the operand
// allows) down to the minimum, or up to the maximum as far as the operand
// allows; -1 when the rest can match after none of them: its first literal
// is not there, or its state is noted. With one character a repetition,
// the counts whose rest is known to fail are passed at once.
int64_t TRegExpr::NextCount(const Repeat& r, int32_t node, int64_t from, int64_t i, int64_t step, bool up) {
    const int64_t slot = memoOn_ ? MemoSlot(r.next) : -1;
    const bool keyed = memoOn_ && (marks_[static_cast<size_t>(r.next)] & kKeyedMark);
    auto restFails = [&](int64_t at) {
        return (r.lookahead >= 0 && SubjectAt(at) != r.lookahead) || (slot >= 0 && MemoSeen(slot, at)) ||
               (keyed && MemoKeyed(r.next, at, false));
    };
    std::vector<uint32_t>* skips = slot >= 0 && step == 1 ? MemoSkips(slot, up) : nullptr;
    const int64_t run = skips != nullptr ? MemoRun(node, r.operand, from) : -1;
    if (run < 0) {
        for (;; up ? ++i : --i) {
            if (i < r.min) return -1;
            if (!restFails(from + i * step)) return i;
            int64_t one;
            if (up && (step == 0 || i >= r.max || RegRepeat(r.operand, from + i * step, 1, one) != 1)) return -1;
        }
    }
    const int64_t low = from + r.min, high = from + std::min(run, r.max);
    for (int64_t at = from + i; at >= low && at <= high; up ? ++at : --at) {
        at = MemoFind(*skips, at, up);
        if (at < low || at > high) break;
        const bool fails = restFails(at);
        // The count taken is noted on arrival: it is passed next time too.
        (*skips)[static_cast<size_t>(at - memoFrom_)] = 1;
        if (!fails) return at - from;
    }
    return -1;
}

// The most a greedy repeat of one character can take where it makes up a
// group by itself and references to the group follow it at once, as in
// (a*)\1b: each reference needs as many more of the character, and the run
// of them ends where the repeat stopped short of its maximum, so a count
// that leaves too few for the references fails whatever follows. Those
// counts are passed at once instead of taking a choice point each (half a
// search's choice points for one reference, two thirds for two).
int64_t TRegExpr::CountTheReferencesLeaveRoomFor(const Repeat& r, int64_t from, int64_t count) const {
    if (count >= r.max || Op(r.operand) != OpLiteral || r.next == 0) return count;
    const int group = Op(r.next) - OpClose;
    if (group < 1 || group >= kGroups || openStarts_[group] != from) return count;
    int64_t references = 0;
    for (int32_t node = Next(r.next); node != 0 && Op(node) == OpBackRef && program_[node + 5] == group;
         node = Next(node))
        ++references;
    return count / (references + 1);
}

bool TRegExpr::MatchAt(int64_t start) {
    stack_.clear();
    attemptPushes_ = 0;
    comparedChars_ = 0;
    const size_t maxFrames = static_cast<size_t>(std::max<int64_t>(StackLimit, 0)) / sizeof(Frame);
    auto push = [&](Frame::Kind kind, int32_t node, int64_t a, int64_t b) {
        if (++attemptPushes_ > MatchLimit || ++searchPushes_ > SearchLimit) SignalError(ErrMatchLimit);
        if (searchPushes_ >= memoAfter_) StartMemo();
        // Grown by hand, so that the stack never holds more than its limit.
        if (stack_.size() == stack_.capacity()) {
            if (stack_.size() >= maxFrames) SignalError(ErrStackLimit);
            stack_.reserve(std::min(maxFrames, std::max<size_t>(stack_.capacity() * 2, 64)));
        }
        stack_.push_back(Frame{kind, node, a, b});
    };
    auto setCounter = [&](int32_t value) {
        push(Frame::RestoreCounter, loopDepth_, loopCounters_[loopDepth_], 0);
        loopCounters_[loopDepth_] = value;
    };
    auto setDepth = [&](int32_t depth) {
        push(Frame::RestoreDepth, 0, loopDepth_, 0);
        loopDepth_ = depth;
    };
    auto describe = [&](int32_t node) {
        Repeat r{};
        const uint8_t op = Op(node);
        const bool counted = op == OpCount || op == OpCountLazy;
        r.operand = node + (counted ? 13 : 5);
        r.min = counted ? ReadInt(node + 5) : (op == OpPlus || op == OpPlusLazy) ? 1 : 0;
        r.max = counted ? ReadInt(node + 9) : 2147483647;
        r.next = Next(node);
        r.lookahead = r.next != 0 && Op(r.next) == OpLiteral ? program_[r.next + 5] : -1;
        return r;
    };
    auto lookaheadOk = [&](const Repeat& r, int64_t at) { return r.lookahead < 0 || SubjectAt(at) == r.lookahead; };
    auto unitStep = [&](const Repeat& r) {
        int64_t step;
        RegRepeat(r.operand, 0, 0, step);
        return step;
    };
    auto unitAt = [&](const Repeat& r, int64_t at) {
        int64_t step;
        return RegRepeat(r.operand, at, 1, step) == 1;
    };

    int64_t pos = start;
    int32_t scan = 1;

    // The alternative after `branch`, skipping those that begin with a
    // literal whose first character is not the one at the cursor.
    auto nextAlternative = [&](int32_t branch) {
        for (;;) {
            branch = Next(branch);
            if (branch == 0 || Op(branch) != OpBranch) return 0;
            if (Op(branch + 5) != OpLiteral || program_[branch + 10] == SubjectAt(pos)) return branch;
        }
    };

    // Pops the stack to the latest choice point and resumes it; false when
    // none is left.
    auto backtrack = [&]() {
        while (!stack_.empty()) {
            const Frame f = stack_.back();
            stack_.pop_back();
            switch (f.kind) {
            case Frame::RestoreOpen: openStarts_[f.node] = f.a; break;
            case Frame::RestoreCapture:
                starts_[f.node] = f.a;
                ends_[f.node] = f.b;
                break;
            case Frame::RestoreCounter: loopCounters_[f.node] = static_cast<int32_t>(f.a); break;
            case Frame::RestoreLoopStart: loopStarts_[f.node] = f.a; break;
            case Frame::RestorePass: passStart_[f.node] = f.a; break;
            case Frame::RestoreDepth: loopDepth_ = static_cast<int32_t>(f.a); break;
            case Frame::Alternative: {
                pos = f.a;
                int32_t next = nextAlternative(f.node);
                if (next != 0) push(Frame::Alternative, next, pos, 0);
                scan = f.node + 5;
                return true;
            }
            case Frame::RepeatGreedy: {
                const Repeat r = describe(f.node);
                const int64_t step = unitStep(r);
                int64_t i = f.b - 1;
                if (memoOn_)
                    i = NextCount(r, f.node, f.a, i, step, false);
                else  // the common case, kept inline
                    while (i >= r.min && !lookaheadOk(r, f.a + i * step)) --i;
                if (i < r.min) break;
                if (i > r.min) push(Frame::RepeatGreedy, f.node, f.a, i);
                pos = f.a + i * step;
                scan = r.next;
                return true;
            }
            case Frame::RepeatLazy: {
                const Repeat r = describe(f.node);
                const int64_t step = unitStep(r);
                if (f.b >= r.max || !unitAt(r, f.a + f.b * step)) break;
                const int64_t i = NextCount(r, f.node, f.a, f.b + 1, step, true);
                if (i < 0) break;
                if (i < r.max) push(Frame::RepeatLazy, f.node, f.a, i);
                pos = f.a + i * step;
                scan = r.next;
                return true;
            }
            case Frame::LoopLeave:
                pos = f.a;
                setDepth(loopDepth_ - 1);
                scan = Next(f.node);
                if (scan == 0) SignalError(1002);
                return true;
            case Frame::LoopLazyBody:
                pos = f.a;
                setCounter(loopCounters_[loopDepth_] + 1);
                push(Frame::RestoreLoopStart, loopDepth_, loopStarts_[loopDepth_], 0);
                loopStarts_[loopDepth_] = pos;
                scan = f.node - ReadInt(f.node + 13);
                return true;
            }
        }
        return false;
    };

    for (;;) {
        uint8_t op = Op(scan);
        if (const uint8_t mark = marks_[static_cast<size_t>(scan)]; mark != 0) {
            if ((mark & kLoopHeadMark) && passStart_[static_cast<size_t>(scan)] != pos) {
                push(Frame::RestorePass, scan, passStart_[static_cast<size_t>(scan)], 0);
                passStart_[static_cast<size_t>(scan)] = pos;
            }
            // A state noted before failed, or is being explored: it fails.
            if ((mark & kNotedMark) ? MemoVisit(MemoSlot(scan), pos) : (mark & kKeyedMark) && MemoKeyed(scan, pos, true))
                op = kNotedState;
        }
        bool ok = true;
        switch (op) {
        case kNotedState: ok = false; break;
        case OpEnd:
            cursorPos_ = pos;
            stack_.clear();
            return true;
        case OpBeginText: ok = pos == 0; break;
        case OpEndText: ok = pos == end_; break;
        case OpBeginLine: ok = AtLineStart(pos); break;
        case OpEndLine: ok = AtLineEnd(pos); break;
        case OpWordEdge: ok = IsWord(pos - 1) != IsWord(pos); break;
        case OpNotWordEdge: ok = IsWord(pos - 1) == IsWord(pos); break;
        case OpAnyChar: case OpAnyInLine: case OpDigit: case OpNonDigit: case OpOneOf3: case OpNoneOf3:
        case OpInSet:
            ok = MatchOne(scan, pos);
            if (ok) ++pos;
            break;
        case OpLiteral:
        case OpLiteralCI: {
            // A NUL in the operand would end it at once: the subject's end
            // is no character, so such a literal never matches.
            const uint8_t* literal = &program_[scan + 5];
            ok = literal[0] != 0;
            int64_t k = 0;
            for (; ok && literal[k] != 0; ++k) {
                const uint8_t c = SubjectAt(pos + k);
                ok = c != 0 && (c == literal[k] || (op == OpLiteralCI && c == invert_[literal[k]]));
            }
            if (ok) pos += k;
            break;
        }
        case OpBackRef:
        case OpBackRefCI: {
            const int group = program_[scan + 5];
            const int64_t begin = starts_[group], finish = ends_[group];
            ok = begin >= 0 && finish >= begin && pos + (finish - begin) <= end_ &&
                 SameText(op == OpBackRefCI, begin, finish - begin, pos);
            if (ok) pos += finish - begin;
            break;
        }
        case OpBranch: {
            const int32_t next = Next(scan);
            if (next == 0 || Op(next) != OpBranch) {  // a lone branch: its content
                scan += 5;
                continue;
            }
            int32_t branch = scan;
            if (Op(branch + 5) == OpLiteral && program_[branch + 10] != SubjectAt(pos)) branch = nextAlternative(branch);
            if (branch == 0) {
                ok = false;
                break;
            }
            const int32_t later = nextAlternative(branch);
            if (later != 0) push(Frame::Alternative, later, pos, 0);
            scan = branch + 5;
            continue;
        }
        case OpBack: {
            // A pass that matched nothing ends the loop (as Perl does): the
            // match goes on after the loop instead of running the pass again.
            // The exit is the empty alternative after the loop's branch: for
            // x* the head's second branch, for x+ the one after this node's.
            const int32_t head = Next(scan);
            if (head == 0 || passStart_[static_cast<size_t>(head)] != pos) break;
            scan = Next(Op(head) == OpBranch ? head : scan - 5) + 5;
            continue;
        }
        case OpEmpty: case OpNoOp: break;
        case OpStar: case OpStarLazy: case OpPlus: case OpPlusLazy: case OpCount: case OpCountLazy: {
            const Repeat r = describe(scan);
            const bool lazy = op == OpStarLazy || op == OpPlusLazy || op == OpCountLazy;
            int64_t step = 1;
            // Once states are noted, the whole run, counted once for every
            // position in it.
            const int64_t run = memoOn_ ? MemoRun(scan, r.operand, pos) : -1;
            int64_t count = run >= 0 ? std::min(run, lazy ? r.min : r.max)
                                     : RegRepeat(r.operand, pos, lazy ? r.min : r.max, step);
            if (step == 0) count = std::min(r.min, r.max);  // an empty capture repeats in place
            if (!lazy && step == 1) count = CountTheReferencesLeaveRoomFor(r, pos, count);
            ok = false;
            int64_t i = -1;
            if (count < r.min) {
            } else if (lazy || memoOn_) {
                i = NextCount(r, scan, pos, lazy ? r.min : count, step, lazy);
            } else {  // the common case, kept inline
                for (i = count; i >= r.min && !lookaheadOk(r, pos + i * step); --i) {}
                if (i < r.min) i = -1;
            }
            if (i >= 0) {
                if (step > 0 && (lazy ? i < r.max : i > r.min))
                    push(lazy ? Frame::RepeatLazy : Frame::RepeatGreedy, scan, pos, i);
                pos += i * step;
                ok = true;
            }
            if (ok) {
                scan = r.next;
                if (scan == 0) SignalError(1002);
                continue;
            }
            break;
        }
        case OpLoopEntry:
            setDepth(loopDepth_ + 1);
            if (loopDepth_ > kLoopLevels) SignalError(1014);
            setCounter(0);
            break;
        case OpLoop:
        case OpLoopLazy: {
            if (loopDepth_ <= 0) SignalError(1015);
            const int32_t count = loopCounters_[loopDepth_];
            const int32_t min = ReadInt(scan + 5), max = ReadInt(scan + 9);
            const int32_t body = scan - ReadInt(scan + 13);
            // A pass that matched nothing ends the loop once its minimum is met.
            const bool emptyPass = count > 0 && count >= min && loopStarts_[loopDepth_] == pos;
            if (!emptyPass && (count < min || (op == OpLoop && count < max))) {
                if (count >= min) push(Frame::LoopLeave, scan, pos, 0);
                setCounter(count + 1);
                push(Frame::RestoreLoopStart, loopDepth_, loopStarts_[loopDepth_], 0);
                loopStarts_[loopDepth_] = pos;
                scan = body;
                continue;
            }
            if (emptyPass) {
                setDepth(loopDepth_ - 1);
                break;
            }
            if (op == OpLoopLazy && count < max) push(Frame::LoopLazyBody, scan, pos, 0);
            setDepth(loopDepth_ - 1);
            break;
        }
        default:
            // A group's capture changes when the group closes: until then a
            // backreference to it inside it sees its last completed pass.
            if (op > OpOpen && op < OpOpen + kGroups) {
                const int group = op - OpOpen;
                push(Frame::RestoreOpen, group, openStarts_[group], 0);
                openStarts_[group] = pos;
            } else if (op > OpClose && op < OpClose + kGroups) {
                const int group = op - OpClose;
                push(Frame::RestoreCapture, group, starts_[group], ends_[group]);
                starts_[group] = openStarts_[group];
                ends_[group] = pos;
            } else {
                SignalError(1001);
            }
            break;
        }
        if (ok) {
            const int32_t next = Next(scan);
            if (next == 0) SignalError(1002);
            scan = next;
            continue;
        }
        if (!backtrack()) return false;
    }
}
