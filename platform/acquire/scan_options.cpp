// What SANE's option descriptors and the pages of the layer mean, without
// calling SANE: linked by the program (pages are checked there too) and by
// the plug-in of the layer.
#include "platform/acquire/scan_option_sane.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// A null descriptor string becomes an empty one, because building a std::string from a null
// pointer is undefined.
std::string Text(const char* text) { return text ? text : ""; }

// Fixed words carry 16 fraction bits, so the word 98304 reads as 1.5, while an integer or switch
// word 3 reads as 3.0.
double WordValue(SANE_Value_Type type, SANE_Word word) {
    return type == SANE_TYPE_FIXED ? SANE_UNFIX(word) : static_cast<double>(word);
}

// A value past what a word holds is held at its end (the option's range
// then refuses it), never converted out of range.
SANE_Word ValueWord(SANE_Value_Type type, double value) {
    if (type == SANE_TYPE_BOOL) return value != 0 ? SANE_TRUE : SANE_FALSE;
    // Rounds to the nearest step a word can hold instead of cutting off: 0.1 as fixed scales to
    // 6553.6 and becomes 6554.
    const double scaled = std::nearbyint(type == SANE_TYPE_FIXED ? value * (1 << SANE_FIXED_SCALE_SHIFT) : value);
    // Casting a double that the word cannot hold is undefined, hence the clamp first: 40000 as
    // fixed scales to 2621440000 and is held at 2147483647.
    return static_cast<SANE_Word>(std::clamp(scaled, -2147483648.0, 2147483647.0));
}

}  // namespace

// The checks build on each other: size and format are settled before the row length is computed,
// and the row length before anything is divided by it.
int32_t CheckScanPage(const TScanPage& page) {
    const bool known = (page.Channels == 1 || page.Channels == 3) &&
                       (page.Depth == 1 || page.Depth == 8 || page.Depth == 16);
    // The width limit keeps the row length small: 1048576 pixels of 3 channels at 16 bits need
    // 6291456 bytes, so the cast on return cannot overflow.
    if (!known || page.Width <= 0 || page.Height <= 0 || page.Width > 1 << 20)
        throw EAcquireError("A page of " + std::to_string(page.Width) + " x " + std::to_string(page.Height) +
                            " pixels, " + std::to_string(page.Channels) + " channels of " +
                            std::to_string(page.Depth) + " bits, cannot be read");
    // Bits are rounded up to whole bytes: 10 pixels of one 1-bit channel need (10 + 7) / 8 = 2
    // bytes.
    const int64_t rowBytes = (int64_t{page.Width} * page.Channels * page.Depth + 7) / 8;
    // The first test also guards the division, as rowBytes is at least 1 and a zero or negative
    // BytesPerLine stops there. Dividing the data size avoids a product that could overflow. The
    // last row must be complete with its padding: 3 rows of 4 bytes with 11 bytes present give 2,
    // and are refused.
    if (page.BytesPerLine < rowBytes ||
        static_cast<uint64_t>(page.Data.size()) / static_cast<uint64_t>(page.BytesPerLine) <
            static_cast<uint64_t>(page.Height))
        throw EAcquireError("A page's rows are shorter than its pixels need");
    return static_cast<int32_t>(rowBytes);
}


// Buttons and groups carry no value, and an inactive option or one without the soft-detect
// capability cannot be asked. ScanOptionOf applies the same test before it looks at the value.
bool ScanOptionReadable(const SANE_Option_Descriptor& d) {
    return SANE_OPTION_IS_ACTIVE(d.cap) && (d.cap & SANE_CAP_SOFT_DETECT) && d.size > 0 &&
           (d.type == SANE_TYPE_BOOL || d.type == SANE_TYPE_INT || d.type == SANE_TYPE_FIXED ||
            d.type == SANE_TYPE_STRING);
}

TScanOption ScanOptionOf(const SANE_Option_Descriptor& d, const SANE_Word* value) {
    TScanOption option;
    option.Name = Text(d.name);
    option.Title = Text(d.title);
    option.Description = Text(d.desc);
    switch (d.type) {
    case SANE_TYPE_BOOL: option.Type = TScanOptionType::Bool; break;
    case SANE_TYPE_INT: option.Type = TScanOptionType::Int; break;
    case SANE_TYPE_FIXED: option.Type = TScanOptionType::Fixed; break;
    case SANE_TYPE_STRING: option.Type = TScanOptionType::String; break;
    case SANE_TYPE_BUTTON: option.Type = TScanOptionType::Button; break;
    // A type outside the known five is listed as a group, so it takes no part in reading or
    // setting values.
    default: option.Type = TScanOptionType::Group; break;
    }
    option.Unit = static_cast<int32_t>(d.unit);
    // A size of 1024 bytes gives 256 values; a size below one word still counts as 1.
    if (d.type == SANE_TYPE_INT || d.type == SANE_TYPE_FIXED)
        option.Count = std::max<int32_t>(1, d.size / static_cast<int32_t>(sizeof(SANE_Word)));
    option.Active = SANE_OPTION_IS_ACTIVE(d.cap);
    option.Settable = SANE_OPTION_IS_SETTABLE(d.cap);
    switch (d.constraint_type) {
    case SANE_CONSTRAINT_RANGE:
        // A null constraint pointer leaves the option at None, here and in the two list cases,
        // instead of being followed.
        if (d.constraint.range) {
            option.Constraint = TScanConstraint::Range;
            option.Min = WordValue(d.type, d.constraint.range->min);
            option.Max = WordValue(d.type, d.constraint.range->max);
            option.Quant = WordValue(d.type, d.constraint.range->quant);
        }
        break;
    case SANE_CONSTRAINT_WORD_LIST:
        if (d.constraint.word_list) {
            option.Constraint = TScanConstraint::WordList;
            // Element 0 holds the number of values and the values start at 1: {3, 75, 150, 300}
            // yields 75, 150 and 300. A count of zero yields an empty list.
            for (SANE_Int k = 1; k <= d.constraint.word_list[0]; ++k)
                option.Numbers.push_back(WordValue(d.type, d.constraint.word_list[k]));
        }
        break;
    case SANE_CONSTRAINT_STRING_LIST:
        if (d.constraint.string_list) {
            option.Constraint = TScanConstraint::StringList;
            // This list has no count; a null pointer ends it.
            for (int k = 0; d.constraint.string_list[k]; ++k) option.Strings.push_back(d.constraint.string_list[k]);
        }
        break;
    default: break;
    }
    if (value && ScanOptionReadable(d)) {
        if (option.Type == TScanOptionType::String) {
            const auto* chars = reinterpret_cast<const char*>(value);
            // The length is bounded by the option's size, so a text that fills its buffer without
            // a terminator is not read past its end.
            option.Text.assign(chars, strnlen(chars, static_cast<size_t>(d.size)));
        } else {
            option.Number = WordValue(d.type, value[0]);
        }
    }
    return option;
}

// The result is empty both for a button and for a refusal, so a caller must tell them apart by
// refusal. Of the constraints only a string list is checked here; ranges and word lists are not
// consulted for numbers.
std::vector<SANE_Word> ScanOptionValue(const SANE_Option_Descriptor& d, const std::string& value, std::string& refusal) {
    refusal.clear();
    if (d.type == SANE_TYPE_STRING) {
        if (d.constraint_type == SANE_CONSTRAINT_STRING_LIST && d.constraint.string_list) {
            std::string choices;
            bool offered = false;
            // The loop runs on after a match so that the refusal can name the whole list. The
            // comparison is exact, including upper and lower case.
            for (int k = 0; d.constraint.string_list[k]; ++k) {
                choices += (k ? ", " : "") + std::string(d.constraint.string_list[k]);
                offered = offered || value == d.constraint.string_list[k];
            }
            if (!offered) {
                refusal = "the choices are " + choices;
                return {};
            }
        }
        // The terminating zero must fit too: an option of size 5 takes "Gray" but refuses "Color".
        if (d.size <= 0 || value.size() + 1 > static_cast<size_t>(d.size)) {
            refusal = "the text is too long";
            return {};
        }
        // The byte size is rounded up to whole words, so size 5 gives 2 words. They start zeroed,
        // which supplies the terminator after the copied text.
        std::vector<SANE_Word> text((static_cast<size_t>(d.size) + sizeof(SANE_Word) - 1) / sizeof(SANE_Word), 0);
        std::memcpy(text.data(), value.data(), value.size());
        return text;
    }
    if (d.type == SANE_TYPE_BUTTON) return {};
    if (d.type == SANE_TYPE_BOOL || d.type == SANE_TYPE_INT || d.type == SANE_TYPE_FIXED) {
        double number = 0;
        std::string lower = value;
        // The unsigned char parameter matters, since tolower is undefined for negative char
        // values. Only the switch words use the lowered copy.
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        if (d.type == SANE_TYPE_BOOL && (lower == "true" || lower == "yes")) number = 1;
        else if (d.type == SANE_TYPE_BOOL && (lower == "false" || lower == "no")) number = 0;
        else {
            char* end = nullptr;
            number = std::strtod(value.c_str(), &end);
            // strtod must consume the whole text, so "300dpi" is refused at the "d". Empty text
            // needs its own test because end then already points at the terminator. Infinity and
            // NaN are stopped here, before ValueWord would clamp and cast them.
            if (value.empty() || *end != '\0' || !std::isfinite(number)) {
                refusal = "a number is expected";
                return {};
            }
        }
        // A table (more than one word) takes the value in each.
        const size_t words = std::max<size_t>(1, static_cast<size_t>(std::max<SANE_Int>(d.size, 0)) / sizeof(SANE_Word));
        // A size of 1024 gives 256 equal words, and a size of zero or less still gives one word.
        return std::vector<SANE_Word>(words, ValueWord(d.type, number));
    }
    refusal = "the option holds no value";
    return {};
}
