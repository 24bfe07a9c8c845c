// Rich text from outside: read it, write what was read, read that again;
// what was written once reads back the same, formats and all.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_input.h"
#include "platform/rtf.h"
#include "platform/work_budget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzUnit unit(size);
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    try {
        // Two documents at a time at most, as a program holding one while it
        // reads the next would.
        std::u16string text;
        std::string written;
        {
            const TRtfDocument doc = ReadRtf(bytes);
            text = doc.PlainText();
            written = WriteRtf(doc);
        }
        const TRtfDocument again = ReadRtf(written);
        std::string().swap(written);
        if (again.PlainText() != text) __builtin_trap();
        // What our writer wrote comes back as it was, formats and all.
        if (ReadRtf(WriteRtf(again)).Paragraphs != again.Paragraphs) __builtin_trap();
    } catch (const EWorkBudget&) {
        // Refused for what it costs: any allocation of the load may say so.
    } catch (const ERtfError&) {
    }
    return 0;
}
