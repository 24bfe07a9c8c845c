// The options a SANE backend hands over, as the scanner layer reads them:
// the input is a list of option descriptors with their current values
// (each: type, unit, capabilities, constraint kind, size, name, the range,
// word list or string list, the value's bytes, and a text to set it to),
// turned into options, the scanner settings' capabilities read from them,
// and each text turned into the value that would set the option.
#include <sane/sane.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "imaging/io/ie_twain_params.h"
#include "platform/acquire/scan_option_sane.h"

namespace {

class TBytes {
public:
    TBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Empty() const { return at_ >= size_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    SANE_Word Word() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t{Byte()} << (8 * i);
        return static_cast<SANE_Word>(v);
    }
    std::string Text() {
        const size_t length = Byte();
        std::string text;
        while (text.size() < length && !Empty()) text += static_cast<char>(Byte());
        return text;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// A descriptor with the storage its pointers name.
struct TDescribed {
    SANE_Option_Descriptor d{};
    std::string name, title;
    SANE_Range range{};
    std::vector<SANE_Word> words;
    std::vector<std::string> strings;
    std::vector<SANE_String_Const> stringPointers;
    std::vector<SANE_Word> value;
    std::string text;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzUnit unit(size);
    TBytes in(data, size);
    std::vector<std::unique_ptr<TDescribed>> described;
    while (!in.Empty() && described.size() < 64) {
        auto o = std::make_unique<TDescribed>();
        SANE_Option_Descriptor& d = o->d;
        d.type = static_cast<SANE_Value_Type>(in.Byte() % 7);
        d.unit = static_cast<SANE_Unit>(in.Byte() % 8);
        d.cap = in.Byte();
        d.constraint_type = static_cast<SANE_Constraint_Type>(in.Byte() % 4);
        // Sizes a backend gives (negative ones too), small enough to hold.
        d.size = static_cast<int16_t>(in.Byte() | in.Byte() << 8) % 4096;
        o->name = in.Text();
        o->title = o->name + " title";
        d.name = o->name.c_str();
        d.title = o->title.c_str();
        d.desc = nullptr;
        if (d.constraint_type == SANE_CONSTRAINT_RANGE) {
            o->range.min = in.Word(), o->range.max = in.Word(), o->range.quant = in.Word();
            d.constraint.range = &o->range;
        } else if (d.constraint_type == SANE_CONSTRAINT_WORD_LIST) {
            const int count = in.Byte() % 32;
            o->words.push_back(count);
            for (int k = 0; k < count; ++k) o->words.push_back(in.Word());
            d.constraint.word_list = o->words.data();
        } else if (d.constraint_type == SANE_CONSTRAINT_STRING_LIST) {
            const int count = in.Byte() % 16;
            for (int k = 0; k < count; ++k) o->strings.push_back(in.Text());
            for (const std::string& s : o->strings) o->stringPointers.push_back(s.c_str());
            o->stringPointers.push_back(nullptr);
            d.constraint.string_list = o->stringPointers.data();
        }
        // The value as the backend wrote it: d.size bytes at least.
        o->value.assign(static_cast<size_t>(std::max<SANE_Int>(d.size, 0)) / sizeof(SANE_Word) + 2, 0);
        for (size_t k = 0; k < o->value.size() - 2 && !in.Empty(); ++k) o->value[k] = in.Word();
        o->text = in.Text();
        described.push_back(std::move(o));
    }
    std::vector<TScanOption> options;
    size_t sink = 0;
    for (const auto& o : described) {
        options.push_back(ScanOptionOf(o->d, in.Empty() && (o->d.cap & 1) ? nullptr : o->value.data()));
        std::string refusal;
        const std::vector<SANE_Word> words = ScanOptionValue(o->d, o->text, refusal);
        sink += words.size() + refusal.size();
    }
    TIETWainParams settings(nullptr, false);
    settings.ReadCapabilities(std::move(options));
    sink += static_cast<size_t>(settings.Capabilities.XResolution.Count() + settings.Capabilities.PixelType.Count());
    volatile size_t kept = sink;
    (void)kept;
    return 0;
}
