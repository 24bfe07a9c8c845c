/*
 * Converts one tagged push value to integer, floating-point, text or boolean form and compares two
 * such values. Each conversion switches on kind_: strings are parsed from text_, Single and Double
 * go through their accessors, and the remaining kinds use int_ or a fixed result. AsSingle builds
 * on AsDouble, and the text forms of both float types share one formatter.
 */
#include "swf/push_value.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/errors.h"
#include "platform/mathutil.h"
#include "platform/xml.h"

namespace {

// Without a precision, std::to_chars writes the shortest text that reads back as the same T.
// Keeping T matters: 0.1f gives "0.1", but widened to double first it would give
// "0.10000000149011612".
template <class T>
std::string FloatText(T value) {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc()) return "0";
    return std::string(buffer, end);
}

// The limit of 9.2e18 lies just under the int64_t maximum of about 9.223e18, so NaN, infinities
// and oversized values throw before the conversion.
int64_t RoundToInteger(double value) {
    if (std::isnan(value) || value >= 9.2e18 || value <= -9.2e18)
        throw EConvertError(FormatStr("%s cannot be converted to an integer", FloatText(value).c_str()));
    return RoundHalfEven(value);
}

}  // namespace

std::string SingleToText(float value) { return FloatText(value); }
std::string DoubleToText(double value) { return FloatText(value); }

bool TPushValue::IsIntegral() const {
    switch (kind_) {
        case TPushValueKind::Integer:
        case TPushValueKind::Boolean:
        case TPushValueKind::Constant8:
        case TPushValueKind::Constant16:
        case TPushValueKind::Register:
            return true;
        default:
            return false;
    }
}

int64_t TPushValue::AsInteger() const {
    switch (kind_) {
        case TPushValueKind::Single:
            return RoundToInteger(Single());
        case TPushValueKind::Double:
            return RoundToInteger(Double());
        case TPushValueKind::String:
            return StrToInt64(text_);
        case TPushValueKind::Empty:
        case TPushValueKind::Null:
        case TPushValueKind::Undefined:
            return 0;
        // Constant8, Constant16 and Register give their stored number; no constant or register is
        // looked up.
        default:
            return int_;
    }
}

double TPushValue::AsDouble() const {
    switch (kind_) {
        case TPushValueKind::Single:
            return Single();
        case TPushValueKind::Double:
            return Double();
        case TPushValueKind::String:
            return StrToFloat(text_);
        case TPushValueKind::Empty:
        case TPushValueKind::Null:
        case TPushValueKind::Undefined:
            return 0;
        default:
            return static_cast<double>(int_);
    }
}

// A Single is returned directly; other kinds pass through double and may lose precision, so
// Integer 16777217 becomes 16777216.
float TPushValue::AsSingle() const {
    if (kind_ == TPushValueKind::Single) return Single();
    return static_cast<float>(AsDouble());
}

std::string TPushValue::AsString() const {
    switch (kind_) {
        case TPushValueKind::Empty: return {};
        case TPushValueKind::Null: return "null";
        case TPushValueKind::Undefined: return "undefined";
        case TPushValueKind::Single: return SingleToText(Single());
        case TPushValueKind::Double: return DoubleToText(Double());
        case TPushValueKind::Boolean: return BoolToStr(int_ != 0);
        case TPushValueKind::String: return text_;
        default: return std::to_string(int_);
    }
}

bool TPushValue::AsBoolean() const {
    switch (kind_) {
        case TPushValueKind::String: return StrToBool(text_);
        // Compared as a number rather than through int_, which holds the bits: -0.0 has a nonzero
        // bit pattern but must be false.
        case TPushValueKind::Single: return Single() != 0;
        case TPushValueKind::Double: return Double() != 0;
        default: return int_ != 0;
    }
}

// Kinds must match first, so Integer 1 and Double 1.0 differ. Comparing bits also makes 0.0 and
// -0.0 unequal.
bool TPushValue::operator==(const TPushValue& other) const {
    if (kind_ != other.kind_) return false;
    switch (kind_) {
        // Numbers by their bits, so that a NaN read from a file equals itself.
        case TPushValueKind::String: return text_ == other.text_;
        default: return int_ == other.int_;
    }
}
