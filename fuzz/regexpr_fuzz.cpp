// TRegExpr on arbitrary expressions and subjects: the first byte picks the
// modifiers, the rest is the expression, a NUL, then the subject. Any
// ERegExpr is a fine outcome; a crash, a sanitizer report, a hang or a
// match span outside the subject is not. With the top bit of the first
// byte, the search runs again with too little room for the subject's
// order, comparing as it goes, and where neither run raises an error
// both must give the same spans.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "controls/regexpr.h"
#include "fuzz/fuzz_input.h"
#include "platform/work_budget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzUnit unit(size);
    if (size == 0) return 0;
    const uint8_t modifiers = data[0];
    std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    size_t split = rest.find('\0');
    std::string pattern = rest.substr(0, split);
    std::string subject = split == std::string::npos ? std::string() : rest.substr(split + 1);

    // The spans of a search, or nothing when it raised an error.
    auto search = [&](TRegExpr& re) -> std::optional<std::vector<int64_t>> {
        try {
            for (int n = 1; n <= 6; ++n) re.SetModifier(n, (modifiers >> (n - 1)) & 1);
            if (modifiers & 0x40) re.SetLinePairedSeparator("");
            re.SetPattern(pattern);
            std::vector<int64_t> spans;
            if (!re.MatchString(subject)) return spans;
            for (int g = 0; g < TRegExpr::kGroups; ++g) {
                int64_t pos = re.MatchPos(g), len = re.MatchLen(g);
                spans.insert(spans.end(), {pos, len});
                if (pos < 0) continue;
                if (pos < 1 || len < 0 || pos - 1 + len > static_cast<int64_t>(subject.size())) std::abort();
            }
            if (re.MatchPos(0) < 0) std::abort();
            return spans;
        } catch (const EWorkBudget&) {
            // Refused for what it costs: any allocation of the load may say so.
            return std::nullopt;
        } catch (const ERegExpr&) {
            return std::nullopt;
        }
    };
    TRegExpr re;  // with its own limits
    const auto spans = search(re);
    if (!(modifiers & 0x80) || !spans) return 0;
    // The order takes over 25 bytes a character of the subject (up to its
    // first NUL) and 4 KB: a search within less compares the texts
    // themselves, and their characters count.
    TRegExpr compared;
    compared.StackLimit = 24 * static_cast<int64_t>(std::min(subject.size(), subject.find('\0'))) + 4000;
    const auto again = search(compared);
    if (again && *again != *spans) std::abort();
    return 0;
}
