// Regular expressions over 8-bit (code-page) text.
//
// TRegExpr compiles an expression into a compact byte program and runs it
// with a backtracking matcher. The subject ends at its first NUL. The only
// search is MatchString (or RunFrom on the subject already set); the capture
// spans of the last search can be read back with MatchPos and MatchLen.
//
// The program is one block: byte 0 holds the signature 216, then nodes of
// op code (1 byte), link (signed 32-bit little-endian distance from this
// node to the next, 0 = none) and operand. The matcher keeps its choice
// points on a heap stack of its own, so neither deep nesting nor long
// subjects grow the native stack; a run that needs more choice points than
// MatchLimit in one attempt, or more than SearchLimit over all the start
// positions of one search, stops with error 1016 instead of running on (at
// once where its attempts show that it would run into SearchLimit), and
// one whose stack would outgrow StackLimit stops with error 1017. A pass of
// a loop that matched nothing ends the loop, and a backreference inside its
// own group refers to the group's last completed pass, as in Perl.
//
// The matcher never explores the same failing state twice where that is
// sound. Whether the rest of the program can match from a node at a subject
// position depends on nothing else there, except on the counters of the
// general loops around the node and, where a backreference can still be
// reached, on the captures (and on where loop passes began, since a body
// can match nothing only through a backreference). So once a search has
// pushed a few thousand choice points, it notes each (node, position, loop
// counters) it arrives at, for the nodes no backreference can be reached
// from and where paths of the program meet (a counter is told apart only
// up to where it stops making a difference); arriving at a noted state
// again fails at once, since the first arrival either failed in full or is
// still being explored (which would take a loop that consumes nothing, and
// there is none without backreferences). Only failures are pruned, so the
// match found first and its captures are those of plain backtracking; the
// notes hold over all the start positions of one search, since none of
// them depends on the start. A one-character repeat then counts a run of
// its character once for all the positions in it, and passes the counts
// whose continuation is noted at once (with, per continuation, how far the
// next count not known to fail lies), without a choice point each. The
// notes take a bit per state and four bytes per position for such a
// continuation, allocated as the search reaches further into the subject;
// a search whose notes would take more than StackLimit bytes backtracks
// plainly, within the limits above.
//
// Where a backreference can still be reached, a state is noted with all
// that the rest may read, in a hash table: besides node, position and
// counters, whether each loop's running pass has consumed anything yet,
// where the running pass of a referenced group around the node began, and
// the text each referenced group captured, as a number that is the same
// for every capture of the same text (not its place: the states of two
// start positions that captured the same texts fail alike, so these notes
// too hold over the start positions, until they are many). The notes
// only prune, so they charge nothing to MatchLimit and SearchLimit: a
// search that plain backtracking finishes within the limits finishes
// within them with the notes. Their own work is bounded instead: where
// they do not rescue a search from the limits, they would only delay its
// error 1016, so a search notes at most 2^18 states, over at most twice
// MatchLimit choice points and as many units of their work (a look-up, or
// 16 characters of a captured text read to number it), and then goes on
// without them as plain backtracking does. A state's key is kept from its
// second arrival on (the first sets a bit of its hash), so that the many
// states of a search that arrive once each take no memory; a state is
// then explored at most twice. The table and the texts keep within
// StackLimit bytes.
//
// A greedy repeat of one character that makes up a group by itself, with
// references to the group right after it ((a*)\1b), takes no count that
// leaves the references too few of its character.
//
// A backreference compares characters directly while that is cheap. Once
// the comparisons of a search have read a few times the subject's length
// times its logarithm, the search orders the subject's suffixes (for the
// caseless comparisons: of the subject with each character folded to one
// of its case pair), and each comparison, a run of repeats of a captured
// text and the number of a captured text for the notes above are then
// answered from the common prefixes of neighbouring suffixes, without
// reading the text again: the same work is done once, and what the order
// answers counts toward nothing. The order keeps about 8 bytes a
// character and takes some 25 while it is made, within StackLimit with
// the notes. Where it does not fit (or the case inversions do not pair the
// characters), the characters a backreference compares count toward the
// limits, one choice point per 16, so that every search still ends or
// stops in bounded time; and once states are noted, the comparisons of 16
// characters or more are noted per distance: the last stretch where the
// subject agrees with itself that far on, so that a later start position
// compares only what no earlier comparison covered.
// Stands on the platform's code-page case mapping and exceptions only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <string>
#include <utility>
#include <vector>

#include "platform/errors.h"

class ERegExpr : public Exception {
public:
    ERegExpr(const std::string& message, int32_t code, int32_t position)
        : Exception(message), ErrorCode(code), CompilerErrorPos(position) {}
    int32_t ErrorCode;
    // Distance from the start of the expression to the parse cursor when a
    // compile error was raised; 0 for every other error.
    int32_t CompilerErrorPos;
};

class TRegExpr {
public:
    // Op codes of the program.
    static constexpr uint8_t OpEnd = 0, OpBeginText = 1, OpEndText = 2, OpAnyChar = 3, OpBranch = 6, OpBack = 7,
                             OpLiteral = 8, OpEmpty = 9, OpStar = 10, OpPlus = 11, OpDigit = 12, OpNonDigit = 13,
                             OpCount = 18, OpNoOp = 19, OpLiteralCI = 20, OpLoopEntry = 23, OpLoop = 24,
                             OpOneOf3 = 25, OpNoneOf3 = 26, OpInSet = 27, OpBackRef = 28, OpBackRefCI = 29,
                             OpStarLazy = 30, OpPlusLazy = 31, OpCountLazy = 32, OpLoopLazy = 33,
                             OpBeginLine = 34, OpEndLine = 35, OpAnyInLine = 36, OpWordEdge = 37,
                             OpNotWordEdge = 38, OpOpen = 39, OpClose = 54;  // group n: OpOpen + n, OpClose + n
    static constexpr uint8_t kSignature = 216;
    static constexpr int32_t kUnbounded = 2147483646;
    static constexpr int kGroups = 15;      // capture 0 = the whole match, 1..14 the groups
    static constexpr int kLoopLevels = 10;  // nesting levels of general loops

    // Modifier bits (SetModifier takes their numbers 1..6 in this order).
    static constexpr uint32_t ModifierI = 1, ModifierR = 2, ModifierS = 4, ModifierG = 8, ModifierM = 16,
                              ModifierX = 32;

    // Error codes raised here beyond the compile table.
    static constexpr int32_t ErrMatchLimit = 1016;
    static constexpr int32_t ErrStackLimit = 1017;
    // Constructs of other regular-expression dialects that this one lacks,
    // and references that cannot be resolved: each error names its construct.
    static constexpr int32_t ErrNonCapturingGroup = 129, ErrLookaround = 130, ErrControlVerb = 131,
                             ErrNoSuchGroup = 132, ErrNulInExpression = 133;

    TRegExpr();
    virtual ~TRegExpr();
    TRegExpr(const TRegExpr&) = delete;
    TRegExpr& operator=(const TRegExpr&) = delete;

    virtual void SignalError(int32_t code);
    virtual std::string ErrorText(int32_t code) const;

    const std::string& GetExpression() const { return expression_; }
    void SetPattern(const std::string& text);

    void SetModifier(int number, bool on);
    bool GetModifier(int number);
    uint32_t GetModifiers() const { return modifiers_; }

    std::string GetLinePairedSeparator() const;
    void SetLinePairedSeparator(const std::string& text);

    const std::string& GetInputString() const { return subject_ ? *subject_ : empty_; }
    void SetInputString(const std::string& text);

    // Whether the expression matches anywhere in the subject.
    bool MatchString(const std::string& subject);
    // Searches the subject set last from the 1-based offset on.
    bool RunFrom(int32_t offset);

    // 1-based start and length of capture n after a match; -1 when unset.
    int64_t MatchPos(int n) const;
    int64_t MatchLen(int n) const;

    // Applies modifier letters to a set; "-" makes the later letters clear.
    // False at the first character that is no modifier letter.
    static bool ParseModifiers(const std::string& letters, uint32_t& set);
    static char DefaultInvertCase(char c);

    int32_t LastError() const { return lastError_; }
    // The choice points the last search pushed (with the compared
    // characters that counted as such): the work the limits bound.
    int64_t SearchPushes() const { return searchPushes_; }
    int32_t ErrorPosition() const;
    // The compiled program (empty until a search compiled it).
    const std::vector<uint8_t>& Program() const { return program_; }

    std::string SpaceChars = " \t\n\r\f";
    std::string WordChars = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_";
    std::string LineSeparators = "\r\n";
    std::function<char(char)> InvertCase = DefaultInvertCase;
    // Choice points (backtracking entries) one attempt may push before the
    // search stops with ErrMatchLimit; it also bounds the matcher's memory.
    // Where the subject's order does not fit (see the top), the characters
    // backreferences compare count too, one choice point per 16.
    int64_t MatchLimit = 10000000;
    // Choice points a whole search may push over all its start positions:
    // a pattern that is cheap per attempt but retried at every position of
    // a long subject is quadratic, and this stops it too. Each time the
    // search has pushed another 128th of it (at most 65,536 choice points)
    // over eight attempts at least, these attempts are looked at: where the
    // start positions left, each costing what the cheapest of them cost
    // less what the cheapest attempts have fallen by per attempt since an
    // earlier look, would take the search past the limit, it stops there
    // instead of running into the limit.
    int64_t SearchLimit = 1000000000;
    // Bytes the backtracking stack may take: a search that would need more
    // stops with ErrStackLimit instead of taking the memory. The notes of
    // failed states (see the top) keep within as many bytes again.
    int64_t StackLimit = 256 << 20;

private:
    using CharSet = std::array<uint8_t, 32>;
    struct Frame;
    // A one-character repeat's operand, bounds and what follows it.
    struct Repeat {
        int32_t operand;
        int64_t min, max;
        int lookahead;  // first character of a literal that follows, or -1
        int32_t next;
    };

    void DiscardProgram();
    void EnsureCompiled();
    // The character tables the program and the matcher read: the case
    // inversions when the expression compiles, the line-separator and word
    // sets whenever their texts change.
    void BuildInversions();
    void BuildSets();
    void FindLoopHeads();
    int32_t NodeEnd(int32_t node) const;
    void CompileProgram();
    void BuildStartSet();
    void AddStartChars(int32_t node, CharSet& set, std::vector<bool>& visited, int depth);

    // Parsing (returns the node offset of what was emitted).
    int32_t ParseReg(bool paren, int& flags);
    int32_t ParseSequence(int& flags);
    int32_t ParseQuantified(int& flags);
    int32_t ParseAtom(int& flags);
    int32_t ParseClass(int& flags);
    int32_t EmitClass(const CharSet& members, bool negated);
    uint8_t ParseEscaped();
    void EmitLoop(int32_t atom, bool lazy, int32_t min, int32_t max);

    // Emitting (counts only during the sizing pass).
    int32_t EmitNode(uint8_t op);
    void EmitByte(uint8_t b);
    void EmitInt(int32_t v);
    void WriteInt(int32_t at, int32_t v);  // patches a value already emitted
    void InsertOperator(uint8_t op, int32_t operand, int32_t size);
    void Tail(int32_t node, int32_t target);
    void OpTail(int32_t node, int32_t target);
    char PatternAt(size_t i) const { return i < expression_.size() ? expression_[i] : '\0'; }

    // Program access.
    uint8_t Op(int32_t node) const { return program_[node]; }
    // The operands of the program, little-endian; read at every step of a
    // match, so in line.
    int32_t ReadInt(int32_t at) const {
        const uint8_t* p = program_.data() + at;
        return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
    }
    int32_t Next(int32_t node) const {
        const int32_t link = ReadInt(node + 1);
        return link == 0 ? 0 : node + link;
    }

    // Matching.
    bool MatchAt(int64_t start);
    int64_t NextCount(const Repeat& r, int32_t node, int64_t from, int64_t i, int64_t step, bool up);
    int64_t CountTheReferencesLeaveRoomFor(const Repeat& r, int64_t from, int64_t count) const;
    int64_t RegRepeat(int32_t operand, int64_t pos, int64_t max, int64_t& step);
    bool MatchOne(int32_t node, int64_t pos) const;
    [[gnu::noinline]] int64_t RepeatCapture(bool caseless, int64_t start, int64_t length, int64_t pos, int64_t max);
    bool SameText(bool caseless, int64_t begin, int64_t length, int64_t pos);
    bool SameTextNoted(bool caseless, int64_t begin, int64_t length, int64_t pos);
    int64_t Agreement(bool caseless, int64_t from, int64_t to, int64_t max);
    void CountCompared(bool caseless);
    void BuildOrder(bool caseless);
    bool IsWord(int64_t pos) const;
    bool AtLineStart(int64_t pos) const;
    bool AtLineEnd(int64_t pos) const;
    uint8_t SubjectAt(int64_t i) const { return static_cast<uint8_t>(text_[i]); }

    // Captures, as offsets into the subject (-1 = unset).
    std::array<int64_t, kGroups> starts_{};
    std::array<int64_t, kGroups> ends_{};
    std::array<int64_t, kGroups> openStarts_{};  // where each open group began
    std::array<int32_t, kLoopLevels + 1> loopCounters_{};
    std::array<int64_t, kLoopLevels + 1> loopStarts_{};  // where each loop's last pass began
    int32_t loopDepth_ = 0;
    int64_t searchPushes_ = 0;
    // The look at a search's attempts (see SearchLimit): the attempts and
    // the cheapest of them since the last look, the start positions left
    // (-1: not counted yet), the cheapest attempt of the look the forecast
    // measures the fall from (-1: none yet) and the attempts since it, and
    // the push count of the next look.
    void ProjectSearch(int64_t at);
    int64_t windowAttempts_ = 0;
    int64_t windowCheapest_ = INT64_MAX;
    int64_t startsLeft_ = -1;
    int64_t trendCheapest_ = -1;
    int64_t trendAttempts_ = 0;
    int64_t nextProjection_ = 0;
    int64_t attemptPushes_ = 0;  // choice points of the running attempt (and compared characters)
    int64_t comparedChars_ = 0;  // characters the attempt compared and did not count yet (under 16)

    // The subject's suffix order per relation (exact, caseless), made in
    // the running search once its comparisons have read orderAfter_
    // characters (textRead_), or never where it does not fit.
    struct SuffixOrder;
    enum OrderState : uint8_t { OrderAwaited, OrderMade, OrderOut };
    std::array<std::unique_ptr<SuffixOrder>, 2> orders_;
    std::array<OrderState, 2> orderState_{};
    int64_t textRead_ = 0;
    int64_t orderAfter_ = 0;
    int64_t orderBytes_ = 0;  // what the orders made take

    uint8_t firstChar_ = 0;
    bool anchored_ = false;
    int32_t requiredLiteral_ = -1;  // offset of the literal's characters
    int32_t requiredLength_ = 0;
    CharSet startSet_{};

    // Compiler state.
    size_t cursor_ = 0;
    int32_t nextGroup_ = 1;
    bool sizing_ = false;
    int32_t programSize_ = 0;
    bool compiling_ = false;
    bool compiled_ = false;
    uint32_t modifiers_ = ModifierR | ModifierS | ModifierG;
    uint32_t compileModifiers_ = 0;
    uint32_t programModifiers_ = 0;

    std::vector<uint8_t> program_;
    std::string expression_;
    bool hasExpression_ = false;
    std::optional<std::string> subject_;
    int64_t subjectEnd_ = 0;  // index of the subject's first NUL
    static const std::string empty_;

    int32_t lastError_ = 0;

    bool pairAssigned_ = false;
    char pairHead_ = '\r', pairTail_ = '\n';
    CharSet lineSeparatorSet_{};
    CharSet wordSet_{};
    std::string setsLineSeparators_, setsWordChars_;
    bool setsBuilt_ = false;
    // Per program offset: whether a pass of a greedy * or + begins there,
    // and whether the running search notes the states there (see below);
    // and where the pass that is running began (-1: none yet).
    static constexpr uint8_t kLoopHeadMark = 1, kNotedMark = 2, kKeyedMark = 4;
    std::vector<uint8_t> marks_;
    std::vector<int64_t> passStart_;
    int32_t maxBackRef_ = 0;
    size_t backRefAt_ = 0;
    std::array<uint8_t, 256> invert_{};

    // Run state.
    const char* text_ = nullptr;
    int64_t end_ = 0;  // index of the subject's first NUL
    int64_t cursorPos_ = 0;
    std::vector<Frame> stack_;

    // The failure memo (see the top of this file). Per program offset: the
    // node's first slot (-1: not noted) and the innermost general loop
    // around it (-1: none); each loop gives the node as many slots as its
    // counter has values that behave differently.
    struct MemoLoop {
        int32_t parent;  // the loop around this one, or -1
        int32_t level;   // its index into loopCounters_
        int32_t cap;     // counters from here on behave alike
        int64_t radix;   // cap + 1
    };
    void PlanMemo();
    bool StartMemo();
    int64_t MemoSlot(int32_t node) const;
    bool MemoSeen(int64_t slot, int64_t pos);
    bool MemoVisit(int64_t slot, int64_t pos);
    uint64_t* MemoWord(int64_t slot, int64_t pos);
    std::vector<uint32_t>* MemoSkips(int64_t slot, bool up);
    int64_t MemoFind(std::vector<uint32_t>& skips, int64_t pos, bool up);
    int64_t MemoRun(int32_t node, int32_t operand, int64_t pos);
    std::vector<int32_t> memoSlot_;
    std::vector<int32_t> memoLoop_;
    std::vector<MemoLoop> memoLoops_;
    bool memoPlanned_ = false;     // the slots above are those of the program
    int64_t memoStride_ = 0;       // slots per subject position
    bool memoOn_ = false;          // noting in the running search
    int64_t memoAfter_ = INT64_MAX;  // the search's push count that starts it
    int64_t memoFrom_ = 0;         // the first position the search can reach
    int64_t memoWords_ = 0;        // words the whole search may need
    std::vector<uint64_t> memo_;   // grows as positions are reached
    // Per slot after a one-character repeat and direction (down for a
    // greedy repeat, up for a lazy one): from each position, how far the
    // next position lies whose state may still match (0: this one), so
    // that the repeat passes the counts known to fail at once.
    std::vector<int32_t> memoSkipIndex_;  // 2 per slot, -1: none yet
    std::vector<std::vector<uint32_t>> memoSkips_;
    int64_t memoBytes_ = 0;  // what the notes of the search take
    // The one-character repeats, in program order, and for each the last
    // run of its character it counted (start, end), so that the repeat
    // reached again inside the run does not count it again.
    std::vector<int32_t> memoRepeats_;
    std::vector<std::pair<int64_t, int64_t>> memoRuns_;
    // Per relation (exact, caseless) and distance d: a stretch [from, to)
    // where each character agrees with the one d further on, and whether
    // the one at `to` is known to disagree (from < 0: none yet); grows as
    // backreferences compare at further distances.
    struct MemoAgreed {
        int64_t from, to;
        bool differs;
    };
    std::vector<MemoAgreed>* MemoAgreement(bool caseless, int64_t distance);
    std::array<std::vector<MemoAgreed>, 2> memoAgreed_;
    // Where a backreference can still be reached: per program offset the
    // first part of the node's key (-1: not noted), the parts (each node's
    // ending with KeyEndOfKey), and the keys noted in the search.
    enum KeyKind : uint8_t { KeyCounter, KeyLoopStart, KeyPassStart, KeyCapture, KeyOpenStart, KeyEndOfKey };
    struct KeyPart {
        KeyKind kind;
        int32_t index;  // memo loop, loop level, loop head or group
    };
    bool MemoKeyed(int32_t node, int64_t pos, bool note);
    void ForgetKeys();
    std::vector<int32_t> memoKeyAt_;
    std::vector<KeyPart> memoKeyParts_;
    std::vector<int64_t> memoKeys_;
    std::vector<uint64_t> memoTable_;
    std::vector<uint64_t> memoArrived_;  // per hash's top bits: a state of that hash arrived
    int64_t memoKeyCount_ = 0;
    int64_t memoFirstArrivals_ = 0;  // states noted by their bit alone
    int64_t memoKeyBytes_ = 0;
    int64_t memoKeyedUntil_ = 0;  // the search's count at which the keys stop being noted
    int64_t memoKeyWork_ = 0;     // look-ups and texts read the keys may still take
    void StopKeys();
    std::vector<int64_t> memoScratch_;
    // The texts captures noted in keys held: where each was first seen, its
    // length and the previous one of the same hash (-1: none); per hash the
    // last of them, plus one; and per group the capture last numbered
    // (start, end, number).
    struct MemoTextSpan {
        int64_t start, length;
        int32_t next;
    };
    int64_t MemoText(int group);
    std::vector<MemoTextSpan> memoTexts_;
    std::unordered_map<uint64_t, int32_t> memoTextAt_;
    std::array<std::array<int64_t, 3>, kGroups> memoTextOf_{};
};
