// The image library's table of file formats (ids, names, extensions, what
// can be read and written) and the detection of a file's format by its
// content, reconciled with its extension.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "imaging/io/ie_format_filter.h"

class TIEBitmap;

struct TIEFileFormatInfo {
    int32_t FileType = 0;
    std::string FullName;
    std::string Extensions;  // upper case, without dots, separated by ";"
    bool InternalFormat = false;
    uint16_t DialogPage = 0;
    TIEFormatReadProc ReadFunction = nullptr;
    TIEFormatWriteProc WriteFunction = nullptr;
    TIEFormatTestProc TryFunction = nullptr;
    // What the writer's fields hold; nullptr for no bound of the format's.
    TIEWriteSizeLimitProc WriteSizeLimit = nullptr;
    // The most dots per inch the writer's resolution field holds (see
    // kIEDpiIn16Bits; INT32_MAX for one that holds any); 0 for none.
    int32_t WriteDpiMost = 0;
};

// Placeholders marking what a built-in format can do; the component serves
// built-in formats with its own wrappers.
void IEDummyRead(TStream&, TIEBitmap&, TIOParamsVals&, TIEProgressRec&, bool);
void IEDummyWrite(TStream&, TIEBitmap&, TIOParamsVals&, TIEProgressRec&);
bool IEDummyTest(TStream&, int32_t);

// Records in insertion order; every search walks them in that order.
extern std::vector<std::unique_ptr<TIEFileFormatInfo>> IEFileFormats;

void IEInitFileFormats();
void IEFreeFileFormats();
TIEFileFormatInfo* IEFileFormatGetInfo(int32_t fileType);
std::string IEFileFormatGetExt(int32_t fileType, int32_t index);
int32_t IEFileFormatGetExtCount(int32_t fileType);
TIEFileFormatInfo* IEFileFormatFindByExt(const std::string& extension);
void IEFileFormatAdd(const TIEFileFormatInfo& record);
void IEFileFormatRemove(int32_t fileType);
void IEUpdateGIFRegistration();

// Why the file type cannot take the picture, before anything is written:
// an empty picture, or one larger than its record's WriteSizeLimit; empty
// when it can.
std::string IEWriteRefusal(int32_t fileType, TIEBitmap& bitmap, const TIOParamsVals& params);
// What a save of the file type says of a resolution its field cannot hold
// (the writer puts the most the field holds there); empty when it holds it.
std::string IEWriteResolutionNote(int32_t fileType, const TIOParamsVals& params);

// Content tests; each restores the stream position.
bool IEIsAVIStream(TStream& stream);
bool IEIsEMFStream(TStream& stream);
bool IEIsWMFStream(TStream& stream);
bool IEIsICOStream(TStream& stream);
bool IEIsCURStream(TStream& stream);
bool IEIsPXMStream(TStream& stream);
// A TIFF header whose first directory reads and holds the image size.
bool IEIsTIFFStream(TStream& stream);
// A TIFF-structured camera RAW file (DNG, a colour-filter or linear raw
// image, or a TIFF/EP file whose first directory is a small preview).
bool IEIsTIFFRawStream(TStream& stream);
// "DICM" after the 128-byte preamble, or a data set without the preamble.
bool IEIsDICOMStream(TStream& stream);
// "IEV" and a version character from '1' to 'P'.
bool IEIsIEVStream(TStream& stream);
// A layers stream after the stored position of an IEV stream that is there.
bool IEIsAllStream(TStream& stream);

// The description of the parameters' format: the registry's name, its first
// extension in parentheses and a suffix with the format's main setting, as
// "TIFF Bitmap (TIF) LZW"; empty without a registry record.
std::string IEParamsToFormatText(const TIOParamsVals& params);

// File type found in the content at the stream's position, or 0; never raises.
int32_t IEDetectFormatFromStream(TStream& stream);
// File type of a file by its content and its extension, or 0; never raises.
int32_t IEFindFileFormat(const std::string& fileName, bool strict);
