/*
 * Turns script bytes into tokens, one per NextToken call, with include files spliced in as they
 * are met. Sources form a stack: the main script lies at the bottom, PushInclude adds to the top,
 * and ScanToken drops a finished include to resume its includer. ScanToken skips blanks and
 * ordinary comments, then picks a scanner by the first byte; the scanner measures the token with
 * At or Peek and only then advances through Consume, which counts lines and columns. NextToken
 * also records the token's position and text, and the previous token decides whether a slash may
 * start a path.
 */
#include "ascompiler/lexer.h"

#include <charconv>
#include <cstring>
#include <unordered_map>

#include "ascompiler/tokens.h"
#include "movie/compile_context.h"

namespace {

// These tests take an int so that the -1 At gives at the end of a source can be passed in; it
// belongs to none of the classes, which is what stops the scanning loops.
bool IsDigit(int c) { return c >= '0' && c <= '9'; }
bool IsLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsIdentStart(int c) { return IsLetter(c) || c == '_' || c == '$'; }
bool IsIdentChar(int c) { return IsIdentStart(c) || IsDigit(c); }
bool IsHexDigit(int c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsBlank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// What may follow a number: anything but a letter, an underscore or a zero
// byte (the end of the input too: a script may end with a number).
bool IsNumberTrail(int c) { return c != 0 && !IsIdentStart(c); }

[[noreturn]] void MatchStackOverflow() { throw Exception("Lex scanner error: match stack overflow"); }

// Matching is by exact case. The words and, or and not give the same tokens as &&, || and !. The
// word eval is missing because ScanIdentifier makes it a keyword only before a parenthesis.
const std::unordered_map<std::string, int>& Keywords() {
    static const std::unordered_map<std::string, int> table = {
        {"add", tkStrAdd},       {"and", tkAnd},
        {"break", tkBreak},      {"case", tkCase},
        {"catch", tkCatch},      {"class", tkClass},
        {"continue", tkContinue}, {"default", tkDefault},
        {"delete", tkDelete},    {"do", tkDo},
        {"else", tkElse},        {"eq", tkStrEq},
        {"extends", tkExtends},  {"false", tkFalse},
        {"finally", tkFinally},  {"for", tkFor},
        {"function", tkFunction}, {"gt", tkStrGt},
        {"ge", tkStrGe},         {"if", tkIf},
        {"ifFrameLoaded", tkIfFrameLoaded}, {"implements", tkImplements},
        {"import", tkImport},    {"in", tkIn},
        {"interface", tkInterface}, {"instanceof", tkInstanceof},
        {"keyPress", tkKeyPress}, {"lt", tkStrLt},
        {"le", tkStrLe},         {"ne", tkStrNe},
        {"new", tkNew},          {"not", tkNot},
        {"null", tkNull},        {"on", tkOn},
        {"onClipEvent", tkOnClipEvent}, {"or", tkOr},
        {"private", tkPrivate},  {"public", tkPublic},
        {"return", tkReturn},    {"static", tkStatic},
        {"switch", tkSwitch},    {"throw", tkThrow},
        {"tellTarget", tkTellTarget}, {"true", tkTrue},
        {"try", tkTry},          {"typeof", tkTypeof},
        {"undefined", tkUndefined}, {"var", tkVar},
        {"void", tkVoid},        {"while", tkWhile},
        {"with", tkWith},
    };
    return table;
}

struct TOperator {
    const char* Text;
    int Token;
    // Zero for operators that assign nothing; ScanOperator copies it to the token value.
    int Kind;  // compound assignments
};

// Longest first, so the first that matches is the longest match.
const TOperator kOperators[] = {
    {">>>=", tkAssignOp, akShiftRightUnsigned},
    {"===", tkStrictEquals, 0}, {"!==", tkStrictNotEquals, 0},
    {"<<=", tkAssignOp, akShiftLeft}, {">>=", tkAssignOp, akShiftRight},
    {">>>", tkShiftRightUnsigned, 0},
    {"==", tkEquals, 0}, {"!=", tkNotEquals, 0}, {"<>", tkNotEquals, 0},
    {"<=", tkLessEq, 0}, {">=", tkGreaterEq, 0},
    {"&&", tkAnd, 0}, {"||", tkOr, 0},
    {"++", tkIncrement, 0}, {"--", tkDecrement, 0},
    {"<<", tkShiftLeft, 0}, {">>", tkShiftRight, 0},
    {"+=", tkAssignOp, akAdd}, {"-=", tkAssignOp, akSubtract},
    {"*=", tkAssignOp, akMultiply}, {"/=", tkAssignOp, akDivide},
    {"%=", tkAssignOp, akModulo}, {"&=", tkAssignOp, akBitAnd},
    {"^=", tkAssignOp, akBitXor}, {"|=", tkAssignOp, akBitOr},
    {"&", tkBitAnd, 0}, {"^", tkBitXor, 0}, {"|", tkBitOr, 0},
    {"!", tkNot, 0},
};

// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& text, uint32_t code) {
    if (code < 0x80) {
        text.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        text.push_back(static_cast<char>(0xC0 | (code >> 6)));
        text.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        // Three bytes are enough because escapes carry at most four hex digits, so no code passes
        // 0xFFFF. For the two-byte form above, 0xE9 gives 0xC3 0xA9.
        text.push_back(static_cast<char>(0xE0 | (code >> 12)));
        text.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// Tokens after which a slash divides: they end an operand.
bool EndsOperand(int token) {
    switch (token) {
        case tkIdent: case tkNumber: case tkString: case tkPathVar: case tkTrue: case tkFalse: case tkNull:
        case tkUndefined: case tkIncrement: case tkDecrement: case ')': case ']':
            return true;
        default:
            return false;
    }
}

// The caller must have checked IsHexDigit. Setting bit 0x20 folds capitals to small letters: F
// (0x46) becomes f (0x66) and gives 15.
int HexValue(int c) { return IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

}  // namespace

// A UTF-8 byte-order mark at the start of a source is no part of its text.
void TLexer::SkipByteOrderMark(TSource& source) {
    const std::vector<uint8_t>& b = source.Bytes;
    // Pos is moved directly and not through Consume, so the mark adds nothing to the column.
    if (b.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) source.Pos = 3;
}

TLexer::TLexer(TStringTable& strings, TStream& source, TIncludeOpener opener, TStream* echo)
    : strings_(strings), opener_(std::move(opener)), echo_(echo) {
    TSource main;
    // The whole script is read up front; a source with nothing left gives an empty main source,
    // and the first token is then tkEnd.
    int64_t size = source.Remaining();
    if (size > 0) {
        main.Bytes.resize(static_cast<size_t>(size));
        source.ReadBuffer(main.Bytes.data(), size);
    }
    SkipByteOrderMark(main);
    sources_.push_back(std::move(main));
}

int TLexer::At(size_t k) const {
    const TSource& s = sources_.back();
    // Looks only at the top source, so tokens measured with it cannot run from an include into its
    // includer. The end gives -1 and a zero byte gives 0; scanners that stop at both test for c <=
    // 0.
    return s.Pos + k < s.Bytes.size() ? s.Bytes[s.Pos + k] : -1;
}

int TLexer::Peek(size_t k) const {
    for (auto it = sources_.rbegin(); it != sources_.rend(); ++it) {
        // Goes on into the includers as if the texts were joined. With 2 bytes left in the
        // include, k = 3 gives the byte at offset 1 of what the includer has left.
        size_t left = it->Bytes.size() - it->Pos;
        if (k < left) return it->Bytes[it->Pos + k];
        k -= left;
    }
    return -1;
}

void TLexer::Consume(size_t n) {
    // Acts on the top source alone and does not check the length: n must not exceed the bytes left
    // there.
    TSource& s = Current();
    for (size_t i = 0; i < n; ++i) {
        if (s.Bytes[s.Pos++] == '\n') {
            ++s.Line;
            s.Column = 0;
        } else {
            ++s.Column;
        }
    }
    // Consuming nothing leaves lineStart_ as it was, so the state set by PushInclude survives.
    if (n > 0) lineStart_ = s.Bytes[s.Pos - 1] == '\n';
}

void TLexer::Echo(uint8_t c) {
    if (!echo_) return;
    if (c == '\n') {
        echo_->WriteBuffer("\r\n", 2);
    } else {
        echo_->WriteBuffer(&c, 1);
    }
}

void TLexer::PushInclude(const std::string& name) {
    // An include that is already open would include itself for ever.
    for (const TSource& open : sources_) {
        // The main source is passed over because it was pushed without a file name. Names are
        // compared as written, by exact text.
        if (&open != &sources_.front() && open.FileName == name) {
            throw EActionCompileError(FormatStr("Include file \"%s\" includes itself.", name.c_str()));
        }
    }
    // The main source is counted in size(), so this throws once MaxIncludeDepth includes are
    // already open above it. Both checks come before the opener is called, so a refused include
    // opens nothing.
    if (sources_.size() > MaxIncludeDepth) {
        throw EActionCompileError(FormatStr("Include file \"%s\": includes nest more than %d deep.", name.c_str(),
                                            static_cast<int>(MaxIncludeDepth)));
    }
    std::unique_ptr<TStream> stream = opener_(name);
    TSource include;
    include.FileName = name;
    int64_t size = stream->GetSize() - stream->GetPosition();
    if (size > 0) {
        include.Bytes.resize(static_cast<size_t>(size));
        stream->ReadBuffer(include.Bytes.data(), size);
    }
    SkipByteOrderMark(include);
    sources_.push_back(std::move(include));
    // Lets a directive on the very first line of the include be recognised.
    lineStart_ = true;
}

size_t TLexer::RestOfLineBeforeLineFeed(size_t k) const {
    size_t end = k;
    // Stops at a zero byte as well as at the line feed. A zero byte leads to the result 0, meaning
    // no such line; callers start at k = 2, so 0 cannot be a real end. For //ab and a line feed
    // the result is 4.
    for (int c; (c = At(end)) > 0 && c != '\n';) ++end;
    // The last line of an input needs no line feed.
    return Peek(end) == '\n' || At(end) < 0 ? end : 0;
}

// At a line start: optional blanks, #include, blanks, a quoted name, optional
// blanks and CRs, and a line feed that stays in the input.
bool TLexer::TryInclude(size_t& length, std::string& name) const {
    // Only looks ahead: nothing is consumed, and length and name are set only on success, so on
    // failure the same bytes can be scanned as ordinary tokens.
    size_t k = 0;
    while (At(k) == ' ' || At(k) == '\t') ++k;
    static const char kDirective[] = "#include";
    for (size_t i = 0; kDirective[i]; ++i, ++k) {
        if (At(k) != kDirective[i]) return false;
    }
    size_t blanks = k;
    while (At(k) == ' ' || At(k) == '\t') ++k;
    if (k == blanks) return false;
    int quote = At(k);
    if (quote != '"' && quote != '\'') return false;
    size_t start = ++k;
    for (int c; (c = At(k)) != quote; ++k) {
        // The name has to close with the same quote on the same line.
        if (c <= 0 || c == '\n') return false;
    }
    size_t end = k++;
    while (At(k) == ' ' || At(k) == '\t' || At(k) == '\r') ++k;
    // Peek and not At, because when the directive ends an include, the line feed may be the next
    // byte of the includer.
    if (Peek(k) != '\n') return false;
    const TSource& s = sources_.back();
    const char* text = reinterpret_cast<const char*>(s.Bytes.data() + s.Pos);
    // A longer name is cut to MaxIncludeNameLength bytes.
    name.assign(text + start, std::min(end - start, MaxIncludeNameLength));
    length = k;
    return true;
}

int TLexer::ScanString(TTokenValue& value) {
    int quote = At(0);
    // The first pass looks for the closing quote, stepping over a backslash together with the byte
    // after it. Decoding starts only once the quote is found, so an unterminated string interns
    // nothing. A plain line feed is allowed inside the quotes.
    size_t k = 1;
    for (;;) {
        int c = At(k);
        if (c <= 0) break;
        if (c == quote) {
            std::string text;
            text.reserve(k);
            for (size_t i = 1; i < k; ++i) {
                int b = At(i);
                if (b == '\\') {
                    // There is a byte here before the closing quote, since the outer loop stepped
                    // over escapes in pairs.
                    b = At(++i);
                    switch (b) {
                        case 'b': b = 8; break;
                        case 'f': b = 12; break;
                        case 'n': b = 10; break;
                        case 'r': b = 13; break;
                        case 't': b = 9; break;
                        case 'v': b = 11; break;
                        case 'u':
                        case 'x': {
                            // \uXXXX and \xXX: a character by its code, in UTF-8.
                            size_t digits = b == 'u' ? 4 : 2;
                            uint32_t code = 0;
                            size_t n = 0;
                            // The bound on k keeps the digits inside the string.
                            while (n < digits && i + 1 + n < k && IsHexDigit(At(i + 1 + n))) {
                                code = code * 16 + static_cast<uint32_t>(HexValue(At(i + 1 + n)));
                                ++n;
                            }
                            if (n == digits) {
                                AppendUtf8(text, code);
                                // i stands on the x or u and moves to the last digit; the loop's
                                // own step then passes it. For \x41 the text gets the single byte
                                // A. The continue skips the append below, as the character is
                                // already written.
                                i += digits;
                                continue;
                            }
                            break;
                        }
                        default: break;
                    }
                }
                text.push_back(static_cast<char>(b));
            }
            Consume(k + 1);
            value.Id = strings_.Intern(text);
            return tkString;
        }
        if (c == '\\') {
            int next = At(k + 1);
            // A backslash before a line feed, a zero byte or the end of the source leaves the
            // string unterminated.
            if (next <= 0 || next == '\n') break;
            k += 2;
        } else {
            ++k;
        }
    }
    // Unterminated: the quote alone.
    Consume(1);
    // The quote's own code is the token, and the text after it is scanned afresh by the next call.
    return quote;
}

// Numbers follow the scanner's longest-match rule with trailing context: a
// decimal literal counts only when the character after it (or, for a longer
// literal, a digit or period inside it) is no letter, underscore or end of
// input; of the readings that get that far, the one that read furthest wins,
// an earlier rule on a tie, and it takes the longest text it matched.
int TLexer::ScanNumber(TTokenValue& value) {
    int token = ScanNumberText(value);
    DropZeroAfterToken();
    return token;
}

// A 0 byte stops a token that could go on, and goes with it.
void TLexer::DropZeroAfterToken() {
    // Left in place, the zero byte would make ScanToken drop the byte after it as well. Taking it
    // here keeps that byte as the start of the next token.
    if (At(0) == 0) Consume(1);
}

int TLexer::ScanNumberText(TTokenValue& value) {
    auto digits = [this](size_t k) {
        size_t n = 0;
        while (IsDigit(At(k + n))) ++n;
        return n;
    };
    // The caller has seen a digit, or a period followed by a digit.
    const int first = At(0);
    // The order is the priority on a tie. reach is how far a rule read, trailing character
    // included, while length is the text it would take. kChar starts at 1 in both, as the fallback
    // of one single character.
    enum { kOctal, kDecimal, kHex, kChar };
    size_t reach[4] = {0, 0, 0, 1};
    size_t length[4] = {0, 0, 0, 1};

    // Every prefix length that is a decimal literal of the form
    // digits[.digits][(e|E)[+-]digits], or .digits[(e|E)[+-]digits].
    auto decimalPrefix = [&](size_t mantissaEnd, size_t begin) {
        auto take = [&](size_t len) {
            // length grows even when the trail check fails, while reach does not. For 12ab, prefix
            // 1 is followed by a digit, so reach is 2; prefix 2 is followed by a letter and only
            // raises length to 2. The result is the number 12 and then the name ab. For 1a no
            // prefix passes, so the 1 comes out as a plain character.
            length[kDecimal] = len;
            if (IsNumberTrail(Peek(len))) reach[kDecimal] = len + 1;
        };
        for (size_t len = begin; len <= mantissaEnd; ++len) take(len);
        size_t k = mantissaEnd;
        if (At(k) == 'e' || At(k) == 'E') {
            ++k;
            if (At(k) == '+' || At(k) == '-') ++k;
            size_t n = digits(k);
            // Without digits after the e and its sign, the loop does not run and the exponent adds
            // no reading.
            for (size_t len = k + 1; len <= k + n; ++len) take(len);
        }
    };

    if (first == '.') {
        size_t n = digits(1);
        if (n > MaxTokenLength) MatchStackOverflow();
        // Starts at 2, since a period needs at least one digit to be a number.
        if (n > 0) decimalPrefix(1 + n, 2);
    } else {
        size_t n1 = digits(0);
        if (n1 > MaxTokenLength) MatchStackOverflow();
        size_t end = n1;
        // A period with no digit after it is left for the next token.
        if (At(n1) == '.' && IsDigit(At(n1 + 1))) {
            size_t n2 = digits(n1 + 1);
            end = n1 + 1 + n2;
        }
        if (end > MaxTokenLength) MatchStackOverflow();
        // The integer part's prefixes, then the fraction's.
        decimalPrefix(n1, 1);
        // Starts at n1 + 2 to leave out the prefix that ends in the period. For 3.14, n1 is 1 and
        // end is 4, so the lengths tried are 1, then 3 and 4.
        if (end > n1) decimalPrefix(end, n1 + 2);
        if (first == '0') {
            // The octal rule has no trailing context, so it wins only when the decimal one gets no
            // further. In 010; the decimal rule reaches 4 against 3 and the value is 10. In 010a
            // both reach 3, the earlier rule wins the tie, and the value is 8.
            reach[kOctal] = length[kOctal] = n1;
            if ((At(1) == 'x' || At(1) == 'X') && IsHexDigit(At(2))) {
                size_t n = 0;
                while (IsHexDigit(At(2 + n))) ++n;
                if (n + 2 > MaxTokenLength) MatchStackOverflow();
                // In 0x1F the decimal rule fails on the x, so the hex reach of 4 wins over the
                // octal reach of 1.
                reach[kHex] = length[kHex] = 2 + n;
            }
        }
    }
    int winner = kChar;
    for (int rule = kChar - 1; rule >= 0; --rule) {
        // Going from the last rule to the first with >= is what gives ties to the earlier rule.
        if (reach[rule] > 0 && reach[rule] >= reach[winner]) winner = rule;
    }
    if (winner == kChar) {
        Consume(1);
        // The character's own code is the token; value is left untouched.
        return first;
    }
    size_t len = length[winner];
    const TSource& s = sources_.back();
    std::string text(reinterpret_cast<const char*>(s.Bytes.data() + s.Pos), len);
    Consume(len);
    bool malformed = false;
    switch (winner) {
        case kOctal: {
            // Read from the last digit backwards into an unsigned 32-bit sum.
            uint64_t sum = 0;
            uint64_t weight = 1;
            // Stops before index 0, since the leading 0 adds nothing.
            for (size_t i = text.size(); i-- > 1;) {
                int digit = text[i] - '0';
                if (digit > 7 || sum > 0x0FFFFFFF) {
                    malformed = true;
                    break;
                }
                if (digit != 0) {
                    // Once the weight passes 32 bits, only zero digits are accepted. The weight
                    // also stops growing there, so a long run of leading zeros cannot overflow it.
                    if (weight > 0xFFFFFFFFull) {
                        malformed = true;
                        break;
                    }
                    sum += static_cast<uint64_t>(digit) * weight;
                }
                if (weight <= 0xFFFFFFFFull) weight *= 8;
            }
            // Needed after the loop, because the last digit added may itself cross the limit:
            // 040000000000 is 4 times 8 to the 10th, which is one more than 32 bits can hold.
            if (sum > 0xFFFFFFFFull) malformed = true;
            value.Number = static_cast<double>(sum);
            break;
        }
        case kDecimal: {
            std::string literal = first == '.' ? "0" + text : text;
            double number = 0;
            auto [end, error] = std::from_chars(literal.data(), literal.data() + literal.size(), number);
            // Too small to tell from 0 is 0; too large is no number.
            if (error == std::errc::result_out_of_range) {
                // from_chars reports both extremes with the same error, so the sign of the
                // exponent tells them apart: 1e-400 becomes 0, while 1e400 is malformed.
                malformed = literal.find("e-") == std::string::npos && literal.find("E-") == std::string::npos;
                number = 0;
            } else {
                // The whole literal must have been read, not just a front part of it.
                malformed = error != std::errc() || end != literal.data() + literal.size();
            }
            value.Number = number;
            break;
        }
        case kHex: {
            // At most 32 digits are looked at; the value must fit in 32 bits.
            uint64_t number = 0;
            size_t count = std::min<size_t>(text.size() - 2, 32);
            for (size_t i = 0; i < count && !malformed; ++i) {
                int c = text[2 + i];
                int digit = IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
                number = number * 16 + static_cast<uint64_t>(digit);
                // Checked after each digit, so the 64-bit sum stops long before it could wrap.
                if (number > 0xFFFFFFFFull) malformed = true;
            }
            // The 32 bits are read as a signed number: 0xFFFFFFFF gives -1 and 0x7FFFFFFF gives
            // 2147483647.
            value.Number = static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(number)));
            break;
        }
    }
    // The text has been consumed either way, and Number is set even for a malformed literal, so
    // callers must go by the token.
    return malformed ? tkMalformedNumber : tkNumber;
}

int TLexer::ScanIdentifier(TTokenValue& value) {
    // The first character was checked by the caller, so counting starts at 1.
    size_t n = 1;
    while (IsIdentChar(At(n))) {
        if (++n > MaxTokenLength) MatchStackOverflow();
    }
    const TSource& s = sources_.back();
    std::string text(reinterpret_cast<const char*>(s.Bytes.data() + s.Pos), n);
    const auto& keywords = Keywords();
    auto keyword = keywords.find(text);
    if (keyword != keywords.end()) {
        int token = keyword->second;
        if (token == tkFunction) {
            // "function get " and "function set " are tokens of their own,
            // white space on both sides of get/set included.
            size_t k = n;
            while (IsBlank(At(k))) ++k;
            // A blank must follow get or set, so in "function get(" the word get remains an
            // ordinary name.
            if (k > n && (At(k) == 'g' || At(k) == 's') && At(k + 1) == 'e' && At(k + 2) == 't' && IsBlank(At(k + 3))) {
                int accessor = At(k) == 'g' ? tkFunctionGet : tkFunctionSet;
                k += 3;
                while (IsBlank(At(k))) ++k;
                // Takes the blanks after the word too; line feeds among them still count as lines.
                Consume(k);
                return accessor;
            }
        }
        Consume(n);
        DropZeroAfterToken();
        return token;
    }
    if (text == "eval") {
        // The keyword only when a parenthesis follows (looked at, not taken).
        size_t k = n;
        while (IsBlank(Peek(k))) ++k;
        // Peek lets the parenthesis stand in the includer after an include has ended. Without one,
        // eval is interned below as an ordinary name.
        if (Peek(k) == '(') {
            Consume(n);
            DropZeroAfterToken();
            return tkEval;
        }
    }
    Consume(n);
    DropZeroAfterToken();
    value.Id = strings_.Intern(text);
    return tkIdent;
}

int TLexer::ScanOperator(TTokenValue& value) {
    for (const TOperator& op : kOperators) {
        size_t len = std::strlen(op.Text);
        size_t i = 0;
        while (i < len && At(i) == static_cast<uint8_t>(op.Text[i])) ++i;
        // The first full match is taken, which is right only while longer operators stand before
        // their own prefixes in the table.
        if (i == len) {
            Consume(len);
            value.Kind = op.Kind;
            return op.Token;
        }
    }
    // Characters not in the table, such as + or a parenthesis, are tokens by their own byte value.
    // Kind is not set on this path.
    int c = At(0);
    Consume(1);
    return c;
}

int TLexer::ScanSlashPath(TTokenValue& value) {
    // A result of 0 means no path and nothing consumed, so the caller can go on to try an
    // operator. lastToken_ still holds the previous token here, because NextToken updates it only
    // after the scan.
    if (!slashPaths_ || EndsOperand(lastToken_)) return 0;
    size_t n = At(0) == '/' ? 1 : At(0) == '.' && At(1) == '.' && At(2) == '/' ? 3 : 0;
    if (n == 0) return 0;
    // The target: clip names, slashes and dots; then the colon and the
    // variable's name.
    while (IsIdentChar(At(n)) || At(n) == '/' || At(n) == '.') {
        if (++n > MaxTokenLength) return 0;
    }
    // Without a colon and a name the slash is not a path: /a/b:x is one token, while /a/b starts
    // with a plain slash.
    if (At(n) != ':' || !IsIdentStart(At(n + 1))) return 0;
    n += 2;
    while (IsIdentChar(At(n))) {
        if (++n > MaxTokenLength) MatchStackOverflow();
    }
    const TSource& s = sources_.back();
    value.Id = strings_.Intern(std::string(reinterpret_cast<const char*>(s.Bytes.data() + s.Pos), n));
    Consume(n);
    return tkPathVar;
}

void TLexer::NoteTokenStart() {
    tokenLine_ = Line();
    tokenColumn_ = Column();
    tokenStart_ = Current().Pos;
    // This is the depth of the stack and not an index; NextToken compares it with the depth before
    // and after the scan.
    tokenSource_ = sources_.size();
}

int TLexer::NextToken(TTokenValue& value) {
    // Taken before the scan, when the position is still the end of the previous token. A token on
    // the last line of a multi-line string is therefore not counted as following a break.
    const size_t sourceBefore = sources_.size();
    const int lineBefore = Line();
    int token = ScanToken(value);
    lastToken_ = token;
    tokenFile_ = FileName();
    // The first token counts as following a break, and so does one that starts at another include
    // depth.
    tokenAfterBreak_ = !started_ || sourceBefore != tokenSource_ || lineBefore != tokenLine_;
    started_ = true;
    if (token == tkEnd) {
        tokenText_.clear();
    } else if (tokenSource_ == sources_.size()) {
        const TSource& s = sources_.back();
        constexpr size_t kShown = 40;
        size_t length = std::min(s.Pos - tokenStart_, kShown);
        tokenText_.assign(reinterpret_cast<const char*>(s.Bytes.data() + tokenStart_), length);
        // Marks a cut text: a token of 41 bytes is shown as its first 40 and three dots.
        if (s.Pos - tokenStart_ > kShown) tokenText_ += "...";
    }
    return token;
}

int TLexer::ScanToken(TTokenValue& value) {
    for (;;) {
        // The end of an include file resumes its includer.
        while (Avail() == 0 && sources_.size() > 1) {
            sources_.pop_back();
            // The includer resumes at the line feed that ended its directive, which is not the
            // start of a line; consuming that line feed sets the flag again.
            lineStart_ = false;
        }
        // Noted after finished includes are dropped and again in each round, so skipped blanks and
        // comments do not count as part of the token.
        NoteTokenStart();
        // Only the main source is left here. Nothing is consumed, so further calls give tkEnd
        // again.
        if (Avail() == 0) return tkEnd;
        const int c = At(0);
        if (c == 0) {
            // A 0 byte never starts a token: it is dropped with the byte after
            // it, which goes to the echo output; two in a row end the input.
            Consume(1);
            while (Avail() == 0 && sources_.size() > 1) sources_.pop_back();
            int next = At(0);
            // The end of the input after a single zero byte gives tkEnd as well.
            if (next <= 0) return tkEnd;
            Consume(1);
            Echo(static_cast<uint8_t>(next));
            continue;
        }
        // A cheap test first, so the full directive match is tried only where a line could begin
        // with one.
        if (lineStart_ && (c == '#' || c == ' ' || c == '\t')) {
            size_t length = 0;
            std::string name;
            if (TryInclude(length, name)) {
                // Must come before PushInclude, after which Consume would act on the new include
                // instead of its includer.
                Consume(length);
                PushInclude(name);
                continue;
            }
        }
        switch (c) {
            case ' ':
            case '\t':
            case '\r':
            case '\n':
                Consume(1);
                continue;
            case '/':
                if (At(1) == '/') {
                    size_t end = RestOfLineBeforeLineFeed(2);
                    // Zero means a zero byte lies within the line; then it is no comment and the
                    // slash is scanned by itself.
                    if (end > 0) {
                        if (At(2) == '#') {
                            const TSource& s = sources_.back();
                            const char* text = reinterpret_cast<const char*>(s.Bytes.data() + s.Pos);
                            // The # at offset 2 makes end at least 3, so the subtraction cannot
                            // wrap. The listing text starts after the # and is cut to
                            // MaxListingLength.
                            value.Text.assign(text + 3, std::min(end - 3, MaxListingLength));
                            Consume(end);
                            return tkListing;
                        }
                        Consume(end);
                        continue;
                    }
                } else if (At(1) == '*') {
                    // To the next */ or the end of the input.
                    size_t k = 2;
                    while (At(k) >= 0 && !(At(k) == '*' && At(k + 1) == '/')) ++k;
                    // The search began at offset 2, so the star of the opening cannot also close
                    // it. An unclosed comment runs to the end of its own source, and the includer
                    // goes on after it.
                    Consume(At(k) >= 0 ? k + 2 : k);
                    continue;
                }
                // Tried before the operators, because ScanOperator would take the slash and break
                // up the path.
                if (int path = ScanSlashPath(value)) return path;
                return ScanOperator(value);
            case '"':
            case '\'':
                return ScanString(value);
            default:
                break;
        }
        if (c == '.') {
            if (int path = ScanSlashPath(value)) return path;
        }
        // A period that starts neither a path nor a number goes on to ScanOperator.
        if (IsDigit(c) || (c == '.' && IsDigit(At(1)))) return ScanNumber(value);
        if (IsIdentStart(c)) return ScanIdentifier(value);
        return ScanOperator(value);
    }
}
