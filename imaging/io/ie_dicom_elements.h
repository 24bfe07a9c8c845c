// The data elements of a DICOM file (PS3.10 files with their 128-byte
// preamble and "DICM", or bare data sets): every element up to the Pixel
// Data goes into a TIEDICOMTags list, and the Image Pixel attributes that
// decide how the pixels are decoded are kept aside. Explicit and implicit
// value representations, little and big endian data sets; the contents of
// sequences and items of undefined length are read as further elements.
// Values are bounded by the stream: a value that runs past the end ends the
// reading with what came before it. Values larger than
// kDICOMMostKeptValue, and all values once kDICOMMostKeptValues bytes are
// kept, are passed over: their tags are listed without them. Elements
// after the first kDICOMMostListedElements are read, not listed (a few
// kilobytes of a deflated data set may hold millions).
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <unordered_map>
#include <vector>

#include "imaging/core/ie_meta_tags.h"
#include "platform/stream.h"

struct TIEDICOMImageInfo {
    std::string TransferSyntax;
    bool LittleEndian = true;
    int32_t SamplesPerPixel = 1;
    std::string PhotometricInterpretation;
    int32_t PlanarConfiguration = 0;
    int32_t NumberOfFrames = 1;
    int32_t PixelRepresentation = 0;  // 0 unsigned, 1 signed
    int32_t Columns = 0, Rows = 0;
    int32_t BitsAllocated = 0, BitsStored = 0;
    double WindowCenter = -1, WindowWidth = -1;  // -1: none
    double RescaleIntercept = 0, RescaleSlope = 1;
    // Where the Pixel Data value starts and its length (0xFFFFFFFF for
    // encapsulated data); -1 when the data set has none.
    int64_t PixelDataPosition = -1;
    uint32_t PixelDataLength = 0;
    std::string PixelDataVR;  // as the file or the dictionary gives it
    // The deflated transfer syntax: where the deflated data set after the
    // file meta information starts. The reading stops there; the inflated
    // bytes are read as a data set of their own.
    int64_t DeflatedPosition = -1;
};

// A data dictionary in the DICOM toolkit's text form, as the files
// DCMDICTPATH names hold it: "(gggg,eeee)<tab>VR<tab>name..." lines, ranges
// of groups or elements written gggg-gggg, even numbers unless "-o-" (odd)
// or "-u-" (all) joins them; other lines are skipped. Later entries extend
// or override earlier ones; an exact tag goes before the smallest range
// that holds it.
class TIEDICOMDictionary {
public:
    void Load(std::istream& text);
    // An entry as the registry writes it (parity 'e', 'o' or 'u'; the VR in
    // the registry's terms, lower-case shorthands included).
    void Add(uint16_t groupFirst, uint16_t groupLast, char groupParity, uint16_t elementFirst, uint16_t elementLast,
             char elementParity, const std::string& registryVR);
    // The representation of a tag, empty when the dictionary lacks it.
    std::string Find(uint16_t group, uint16_t element) const;

private:
    struct TSpan {
        uint16_t first = 0, last = 0;
        char parity = 'e';
        bool operator==(const TSpan&) const = default;
        bool Holds(uint16_t v) const;
    };
    struct TRange {
        TSpan group, element;
        std::string vr;
        uint64_t Size() const { return uint64_t{group.last - group.first + 1u} * (element.last - element.first + 1u); }
    };
    static bool ParseSpan(const std::string& text, TSpan& span);
    static std::string Representation(const std::string& vr);

    std::unordered_map<uint32_t, std::string> exact_;
    std::vector<TRange> ranges_;
};

// The value representation the data dictionary gives a tag: "xs" for tags
// it does not know (and for those the registry gives as US or SS), "!!"
// for items and delimiters. The dictionary is the standard's complete
// registry, built in (ie_dicom_dictionary.inc, made by
// make_dicom_dictionary.py), extended by the files DCMDICTPATH names.
std::string IEDICOMDictionaryVR(uint16_t group, uint16_t element);

constexpr uint32_t kDICOMMostKeptValue = 1 << 20;
constexpr int64_t kDICOMMostKeptValues = int64_t{16} << 20;
constexpr int32_t kDICOMMostListedElements = 1 << 16;

// Reads the elements from the stream position. True when the Pixel Data
// element was reached (the position is then at its value); false also where
// a deflated data set starts (DeflatedPosition).
bool IEReadDICOMElements(TStream& stream, TIEDICOMTags& tags, TIEDICOMImageInfo& info);
