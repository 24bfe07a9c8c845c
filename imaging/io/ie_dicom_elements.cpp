#include "imaging/io/ie_dicom_elements.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unordered_map>
#include <vector>

#include "platform/work_budget.h"

namespace {

struct TBuiltInEntry {
    uint16_t groupFirst, groupLast, elementFirst, elementLast;
    char groupParity, elementParity;
    char vr[3];
};

// The complete registry of the standard's data elements, built in: implicit
// data sets need it to know a value's representation (explicit ones name
// their own).
#include "imaging/io/ie_dicom_dictionary.inc"

// The data element registry: the built-in one, then the dictionaries
// DCMDICTPATH names, whose entries extend or override it; read once.
const TIEDICOMDictionary& Registry() {
    static const TIEDICOMDictionary registry = [] {
        // Built once, inside whichever load first reads a DICOM element: the
        // program's own table is no load's work, and each dictionary file is
        // a load of its own bytes (one that asks for more is read no further).
        const TWorkBudgetPause noLoad;
        TIEDICOMDictionary built;
        for (const TBuiltInEntry& e : kBuiltInDictionary)
            built.Add(e.groupFirst, e.groupLast, e.groupParity, e.elementFirst, e.elementLast, e.elementParity, e.vr);
        if (const char* path = std::getenv("DCMDICTPATH"); path && *path) {
            const std::string list = path;
            for (size_t at = 0; at <= list.size();) {
                const size_t end = std::min(list.find(':', at), list.size());
                if (end > at) {
                    const std::string name = list.substr(at, end - at);
                    std::error_code unknown;
                    const std::uintmax_t bytes = std::filesystem::file_size(name, unknown);
                    try {
                        const TWorkBudgetScope budget(name, unknown ? -1 : static_cast<int64_t>(bytes));
                        std::ifstream in(name);
                        built.Load(in);
                    } catch (const EWorkBudget&) {
                    }
                }
                at = end + 1;
            }
        }
        return built;
    }();
    return registry;
}

// Explicit representations whose length takes 32 bits after two reserved
// bytes: the standard's list, which reaches beyond OB, OW, SQ and UN.
bool HasLongLength(const char* vr) {
    static const char* const kLong[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"};
    return std::any_of(std::begin(kLong), std::end(kLong), [vr](const char* v) { return std::strncmp(v, vr, 2) == 0; });
}

int32_t UnitSize(const std::string& vr) {
    if (vr == "SS" || vr == "US") return 2;
    if (vr == "UL" || vr == "SL" || vr == "FL") return 4;
    if (vr == "FD") return 8;
    return 1;
}

// The text of a value without its padding (spaces, NULs).
std::string ValueText(const std::vector<uint8_t>& data, uint32_t length) {
    std::string text(data.begin(), data.begin() + length);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    while (!text.empty() && text.front() == ' ') text.erase(text.begin());
    return text;
}

// A decimal string up to its first backslash; -1 when it is not a number.
double DecimalValue(const std::string& text) {
    const std::string first = text.substr(0, text.find('\\'));
    char* end = nullptr;
    const double v = std::strtod(first.c_str(), &end);
    return end == first.c_str() ? -1 : v;
}

// What reading one element costs, in work units, beside the bytes it holds.
constexpr int64_t kElementWork = 256;

class TReader {
public:
    explicit TReader(TStream& stream) : stream_(stream), size_(stream.GetSize()) {}
    bool Bytes(void* buffer, int64_t count) { return stream_.Read(buffer, count) == count; }
    bool U16(uint16_t& v, bool little) {
        uint8_t b[2];
        if (!Bytes(b, 2)) return false;
        v = little ? static_cast<uint16_t>(b[0] | b[1] << 8) : static_cast<uint16_t>(b[0] << 8 | b[1]);
        return true;
    }
    bool U32(uint32_t& v, bool little) {
        uint8_t b[4];
        if (!Bytes(b, 4)) return false;
        v = little ? uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24
                   : uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | uint32_t{b[3]};
        return true;
    }
    int64_t Position() { return stream_.GetPosition(); }
    void Seek(int64_t position) { stream_.SetPosition(position); }
    int64_t Size() const { return size_; }

private:
    TStream& stream_;
    int64_t size_;
};

}  // namespace

// ---------------------------------------------------------------- dictionary

bool TIEDICOMDictionary::TSpan::Holds(uint16_t v) const {
    if (v < first || v > last) return false;
    if (first == last) return true;
    return parity == 'u' || (parity == 'o') == ((v & 1) != 0);
}

std::string TIEDICOMDictionary::Find(uint16_t group, uint16_t element) const {
    const auto found = exact_.find(uint32_t{group} << 16 | element);
    if (found != exact_.end()) return found->second;
    const TRange* best = nullptr;
    for (const TRange& range : ranges_)
        if (range.group.Holds(group) && range.element.Holds(element) && (!best || range.Size() < best->Size()))
            best = &range;
    return best ? best->vr : std::string();
}

void TIEDICOMDictionary::Add(uint16_t groupFirst, uint16_t groupLast, char groupParity, uint16_t elementFirst,
                             uint16_t elementLast, char elementParity, const std::string& registryVR) {
    const std::string vr = Representation(registryVR);
    if (vr.empty()) return;
    const TSpan group{groupFirst, groupLast, groupParity}, element{elementFirst, elementLast, elementParity};
    if (group.first == group.last && element.first == element.last) {
        exact_[uint32_t{group.first} << 16 | element.first] = vr;
        return;
    }
    for (TRange& range : ranges_)
        if (range.group == group && range.element == element) {
            range.vr = vr;
            return;
        }
    ranges_.push_back({group, element, vr});
}

void TIEDICOMDictionary::Load(std::istream& in) {
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] != '(') continue;
        const size_t close = line.find(')'), comma = line.find(',');
        if (close == std::string::npos || comma == std::string::npos || comma > close) continue;
        TSpan group, element;
        if (!ParseSpan(line.substr(1, comma - 1), group) || !ParseSpan(line.substr(comma + 1, close - comma - 1), element))
            continue;
        size_t at = close + 1;
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        if (at + 2 > line.size()) continue;
        Add(group.first, group.last, group.parity, element.first, element.last, element.parity, line.substr(at, 2));
    }
}

// "gggg", "gggg-gggg", "gggg-o-gggg" or "gggg-u-gggg".
bool TIEDICOMDictionary::ParseSpan(const std::string& text, TSpan& span) {
    auto hex = [](const std::string& digits, uint16_t& value) {
        if (digits.size() != 4) return false;
        char* end = nullptr;
        const unsigned long v = std::strtoul(digits.c_str(), &end, 16);
        value = static_cast<uint16_t>(v);
        return end == digits.c_str() + 4;
    };
    if (text.size() == 4) return hex(text, span.first) && hex(text, span.last);
    if (text.size() == 9 && text[4] == '-') return hex(text.substr(0, 4), span.first) && hex(text.substr(5), span.last);
    if (text.size() == 11 && text[4] == '-' && text[6] == '-' && (text[5] == 'o' || text[5] == 'u' || text[5] == 'e')) {
        span.parity = text[5];
        return hex(text.substr(0, 4), span.first) && hex(text.substr(7), span.last);
    }
    return false;
}

// The registry's own shorthands in the reader's terms: "xs" stays (US or SS
// by the data set), words and bytes of pixel-like data are read as words,
// "up" is an offset (UL), "na" an item.
std::string TIEDICOMDictionary::Representation(const std::string& vr) {
    if (vr == "xs") return vr;
    if (vr == "ox" || vr == "px" || vr == "lt") return "OW";
    if (vr == "up") return "UL";
    if (vr == "na") return "!!";
    if (vr.size() == 2 && std::isupper(static_cast<unsigned char>(vr[0])) && std::isupper(static_cast<unsigned char>(vr[1])))
        return vr;
    return {};
}

std::string IEDICOMDictionaryVR(uint16_t group, uint16_t element) {
    if (group == 0xFFFE && (element == 0xE000 || element == 0xE00D || element == 0xE0DD)) return "!!";
    if (element == 0x0000) return "UL";
    const std::string vr = Registry().Find(group, element);
    return vr.empty() ? "xs" : vr;
}

bool IEReadDICOMElements(TStream& stream, TIEDICOMTags& tags, TIEDICOMImageInfo& info) {
    TReader reader(stream);
    const int64_t start = reader.Position();
    char magic[4] = {};
    reader.Seek(start + 128);
    if (!(reader.Bytes(magic, 4) && std::memcmp(magic, "DICM", 4) == 0)) reader.Seek(start);
    bool bitsStoredSet = false, bitsAllocatedSet = false;
    int64_t kept = 0;
    while (reader.Position() < reader.Size()) {
        // Each element is work beyond its bytes (its reads, its name looked
        // up, its entry): a deflated data set of millions of empty elements
        // is refused by what it costs, as any load.
        ChargeWork(kElementWork);
        const int64_t elementStart = reader.Position();
        uint16_t group, element;
        if (!reader.U16(group, true) || !reader.U16(element, true)) break;
        if (group != 0x0002 && info.TransferSyntax == "1.2.840.10008.1.2.1.99" && info.DeflatedPosition < 0) {
            info.DeflatedPosition = elementStart;
            return false;
        }
        if (group != 0x0002 && !info.LittleEndian) {
            group = static_cast<uint16_t>(group >> 8 | group << 8);
            element = static_cast<uint16_t>(element >> 8 | element << 8);
        }
        const bool little = group == 0x0002 || info.LittleEndian;
        std::string vr = IEDICOMDictionaryVR(group, element);
        char two[2];
        if (!reader.Bytes(two, 2)) break;
        uint32_t length = 0;
        const bool upper = two[0] >= 'A' && two[0] <= 'Z' && two[1] >= 'A' && two[1] <= 'Z';
        if (vr == "!!") {
            reader.Seek(reader.Position() - 2);
            if (!reader.U32(length, little)) break;
        } else if (group == 0x0002 || upper) {
            // The file names its representation, and that decides how the
            // length is stored.
            vr.assign(two, 2);
            uint16_t short16;
            if (HasLongLength(two)) {
                if (!reader.Bytes(two, 2) || !reader.U32(length, little)) break;
            } else {
                if (!reader.U16(short16, little)) break;
                length = short16;
            }
        } else {
            reader.Seek(reader.Position() - 2);
            if (!reader.U32(length, little)) break;
        }
        if (group == 0x7FE0 && element == 0x0010) {
            info.PixelDataPosition = reader.Position();
            info.PixelDataLength = length;
            info.PixelDataVR = vr;
            return true;
        }
        if (length == 0xFFFFFFFF) {
            // The contents follow as elements.
            if (tags.Count() < kDICOMMostListedElements) tags.AddTag(group, element, vr, {}, -1);
            continue;
        }
        if (int64_t{length} > reader.Size() - reader.Position()) break;
        if (length > kDICOMMostKeptValue || kept + length > kDICOMMostKeptValues) {
            // Passed over, not read into memory (a stream of unknown size
            // ends the reading where it holds less).
            const int64_t after = reader.Position() + length;
            reader.Seek(after);
            if (reader.Position() != after) break;
            if (tags.Count() < kDICOMMostListedElements)
                tags.AddTagWithoutValue(group, element, vr, static_cast<int32_t>(std::min<uint32_t>(length, INT32_MAX)));
            continue;
        }
        kept += length;
        std::vector<uint8_t> data(size_t{length} + 1, 0);
        if (length > 0 && !reader.Bytes(data.data(), length)) break;
        // A single value of 1, 2 or 4 bytes is also a number.
        uint32_t number = 0;
        const int32_t unit = UnitSize(vr);
        if (length > 0 && static_cast<int32_t>(length) == unit && (unit == 1 || unit == 2 || unit == 4)) {
            for (int32_t i = 0; i < unit; ++i)
                number |= uint32_t{data[static_cast<size_t>(little ? i : unit - 1 - i)]} << (8 * i);
        }
        const std::string text = group == 0x0002 || group == 0x0028 ? ValueText(data, length) : std::string();
        if (tags.Count() < kDICOMMostListedElements)
            tags.AddTag(group, element, vr, std::move(data), static_cast<int32_t>(length));
        if (group == 0x0002 && element == 0x0010) {
            info.TransferSyntax = text;
            if (text == "1.2.840.10008.1.2.2") info.LittleEndian = false;
        }
        if (group != 0x0028) continue;
        const auto value = static_cast<int32_t>(number);
        switch (element) {
            case 0x0002: info.SamplesPerPixel = value; break;
            case 0x0004: info.PhotometricInterpretation = text; break;
            case 0x0006: info.PlanarConfiguration = value; break;
            case 0x0008: info.NumberOfFrames = std::atoi(text.c_str()); break;
            case 0x0010: info.Rows = value; break;
            case 0x0011: info.Columns = value; break;
            case 0x0100:
                info.BitsAllocated = value, bitsAllocatedSet = true;
                if (!bitsStoredSet) info.BitsStored = value;
                break;
            case 0x0101:
                info.BitsStored = value, bitsStoredSet = true;
                if (!bitsAllocatedSet) info.BitsAllocated = value;
                break;
            case 0x0103: info.PixelRepresentation = value; break;
            case 0x1050:
                info.WindowCenter = DecimalValue(text);
                if (info.WindowCenter == 0) info.WindowCenter = -1;
                break;
            case 0x1051: info.WindowWidth = DecimalValue(text); break;
            case 0x1052: info.RescaleIntercept = DecimalValue(text); break;
            case 0x1053: info.RescaleSlope = DecimalValue(text); break;
            default: break;
        }
    }
    return false;
}
