// A DICOM data dictionary in the toolkit's text form, as a file that
// DCMDICTPATH names: its lines read, and tags looked up, the input's own
// first bytes among them.
#include <cstdlib>
#include <sstream>

#include "fuzz/fuzz_input.h"
#include "imaging/io/ie_dicom_elements.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzUnit unit(size);
    std::istringstream text(std::string(reinterpret_cast<const char*>(data), size));
    TIEDICOMDictionary dictionary;
    dictionary.Load(text);
    const uint16_t own = size >= 2 ? static_cast<uint16_t>(data[0] << 8 | data[1]) : 0;
    for (uint16_t group : {uint16_t{0x0008}, uint16_t{0x0009}, uint16_t{0x6000}, own})
        for (uint16_t element : {uint16_t{0x0000}, uint16_t{0x0010}, uint16_t{0x1001}, own}) {
            const std::string vr = dictionary.Find(group, element);
            if (!vr.empty() && vr.size() != 2) std::abort();  // a representation is two letters
        }
    return 0;
}
