/*
 * Maps a numeric tag code to a static descriptor row and answers the questions the rest of the
 * program asks about that code. The rows live in one constant array; the first look-up builds an
 * array of 1024 pointers into it, and later look-ups index that array instead of searching the
 * rows. The size and trait queries both go through the descriptor look-up, so a code without a row
 * gets the same null treatment everywhere. Rows and index stay in place for the life of the
 * program, so the pointers and the span handed out need no owner.
 */
#include "swf/tag_table.h"

#include <array>

#include "swf/bitmap_tags.h"
#include "swf/button_tags.h"
#include "swf/control_tags.h"
#include "swf/display_tags.h"
#include "swf/do_abc.h"
#include "swf/do_action.h"
#include "swf/font_tags.h"
#include "swf/free_character_tag.h"
#include "swf/morph_tags.h"
#include "swf/shape_tags.h"
#include "swf/sound_tags.h"
#include "swf/sprite_tags.h"
#include "swf/text_tags.h"
#include "swf/video_tags.h"

namespace {

using namespace TagCodes;

// Short names for the trait bits, combined with | in the rows. The OR of two uint8_t values is an
// int, and the braces of a row accept it for the uint8_t Traits field because these are constants
// whose value fits. DefineSprite, for example, carries 0x01 | 0x04 | 0x08 = 0x0D. A new trait
// needs a bit of its own within those eight.
constexpr uint8_t kChar = kDefinesCharacter;
constexpr uint8_t kLong = kAlwaysLongHeader;
constexpr uint8_t kActions = kNeedsParseActions;
constexpr uint8_t kVersion = kNeedsVersion;

// One row per code, in code order. A code whose class is not built yet has
// a null factory and is kept as a raw tag; giving it a class is a matter of
// naming the factory here.
const TTagDescriptor kTags[] = {
    {End, "End", MakeTag<TSWFEnd>, kTagPlain, sizeof(TSWFEnd)},
    {ShowFrame, "ShowFrame", MakeTag<TSWFShowFrame>, kTagPlain, sizeof(TSWFShowFrame)},
    {DefineShape, "DefineShape", MakeTag<TSWFDefineShape>, kChar, sizeof(TSWFDefineShape)},
    {FreeCharacter, "FreeCharacter", MakeTag<TSWFFreeCharacter>, kTagPlain, sizeof(TSWFFreeCharacter)},
    {PlaceObject, "PlaceObject", MakeTag<TSWFPlaceObject>, kTagPlain, sizeof(TSWFPlaceObject)},
    {RemoveObject, "RemoveObject", MakeTag<TSWFRemoveObject>, kTagPlain, sizeof(TSWFRemoveObject)},
    {DefineBits, "DefineBits", MakeTag<TSWFDefineBits>, kChar, sizeof(TSWFDefineBits)},
    {DefineButton, "DefineButton", MakeTag<TSWFDefineButton>, kChar | kActions, sizeof(TSWFDefineButton)},
    {JPEGTables, "JPEGTables", MakeTag<TSWFJPEGTables>, kTagPlain, sizeof(TSWFJPEGTables)},
    {SetBackgroundColor, "SetBackgroundColor", MakeTag<TSWFSetBackgroundColor>, kTagPlain, sizeof(TSWFSetBackgroundColor)},
    {DefineFont, "DefineFont", MakeTag<TSWFDefineFont>, kChar, sizeof(TSWFDefineFont)},
    {DefineText, "DefineText", MakeTag<TSWFDefineText>, kChar, sizeof(TSWFDefineText)},
    {DoAction, "DoAction", MakeTag<TSWFDoAction>, kActions, sizeof(TSWFDoAction)},
    {DefineFontInfo, "DefineFontInfo", MakeTag<TSWFDefineFontInfo>, kVersion, sizeof(TSWFDefineFontInfo)},
    {DefineSound, "DefineSound", MakeTag<TSWFDefineSound>, kChar, sizeof(TSWFDefineSound)},
    {StartSound, "StartSound", MakeTag<TSWFStartSound>, kTagPlain, sizeof(TSWFStartSound)},
    {DefineButtonSound, "DefineButtonSound", MakeTag<TSWFDefineButtonSound>, kTagPlain, sizeof(TSWFDefineButtonSound)},
    {SoundStreamHead, "SoundStreamHead", MakeTag<TSWFSoundStreamHead>, kTagPlain, sizeof(TSWFSoundStreamHead)},
    {SoundStreamBlock, "SoundStreamBlock", MakeTag<TSWFSoundStreamBlock>, kLong | kNeedsStreamSoundFormat, sizeof(TSWFSoundStreamBlock)},
    {DefineBitsLossless, "DefineBitsLossless", MakeTag<TSWFDefineBitsLossless>, kChar | kLong, sizeof(TSWFDefineBitsLossless)},
    {DefineBitsJPEG2, "DefineBitsJPEG2", MakeTag<TSWFDefineBitsJPEG2>, kChar, sizeof(TSWFDefineBitsJPEG2)},
    {DefineShape2, "DefineShape2", MakeTag<TSWFDefineShape2>, kChar, sizeof(TSWFDefineShape2)},
    {DefineButtonCxform, "DefineButtonCxform", MakeTag<TSWFDefineButtonCxform>, kTagPlain, sizeof(TSWFDefineButtonCxform)},
    {Protect, "Protect", MakeTag<TSWFProtect>, kTagPlain, sizeof(TSWFProtect)},
    {PlaceObject2, "PlaceObject2", MakeTag<TSWFPlaceObject2>, kActions | kVersion, sizeof(TSWFPlaceObject2)},
    {RemoveObject2, "RemoveObject2", MakeTag<TSWFRemoveObject2>, kTagPlain, sizeof(TSWFRemoveObject2)},
    {DefineShape3, "DefineShape3", MakeTag<TSWFDefineShape3>, kChar, sizeof(TSWFDefineShape3)},
    {DefineText2, "DefineText2", MakeTag<TSWFDefineText2>, kChar, sizeof(TSWFDefineText2)},
    {DefineButton2, "DefineButton2", MakeTag<TSWFDefineButton2>, kChar | kActions, sizeof(TSWFDefineButton2)},
    {DefineBitsJPEG3, "DefineBitsJPEG3", MakeTag<TSWFDefineBitsJPEG3>, kChar, sizeof(TSWFDefineBitsJPEG3)},
    {DefineBitsLossless2, "DefineBitsLossless2", MakeTag<TSWFDefineBitsLossless2>, kChar | kLong, sizeof(TSWFDefineBitsLossless2)},
    {DefineEditText, "DefineEditText", MakeTag<TSWFDefineEditText>, kChar, sizeof(TSWFDefineEditText)},
    {DefineSprite, "DefineSprite", MakeTag<TSWFDefineSprite>, kChar | kActions | kVersion, sizeof(TSWFDefineSprite)},
    {NameCharacter, "NameCharacter", nullptr, kTagPlain},
    {ProductInfo, "ProductInfo", MakeTag<TSWFProductInfo>, kTagPlain, sizeof(TSWFProductInfo)},
    {FrameLabel, "FrameLabel", MakeTag<TSWFFrameLabel>, kTagPlain, sizeof(TSWFFrameLabel)},
    {SoundStreamHead2, "SoundStreamHead2", MakeTag<TSWFSoundStreamHead2>, kTagPlain, sizeof(TSWFSoundStreamHead2)},
    {DefineMorphShape, "DefineMorphShape", MakeTag<TSWFDefineMorphShape>, kChar, sizeof(TSWFDefineMorphShape)},
    {DefineFont2, "DefineFont2", MakeTag<TSWFDefineFont2>, kChar | kVersion, sizeof(TSWFDefineFont2)},
    {ExportAssets, "ExportAssets", MakeTag<TSWFExportAssets>, kTagPlain, sizeof(TSWFExportAssets)},
    {ImportAssets, "ImportAssets", MakeTag<TSWFImportAssets>, kTagPlain, sizeof(TSWFImportAssets)},
    {EnableDebugger, "EnableDebugger", MakeTag<TSWFEnableDebugger>, kTagPlain, sizeof(TSWFEnableDebugger)},
    {DoInitAction, "DoInitAction", MakeTag<TSWFDoInitAction>, kActions, sizeof(TSWFDoInitAction)},
    {DefineVideoStream, "DefineVideoStream", MakeTag<TSWFDefineVideoStream>, kChar | kLong, sizeof(TSWFDefineVideoStream)},
    {VideoFrame, "VideoFrame", MakeTag<TSWFVideoFrame>, kTagPlain, sizeof(TSWFVideoFrame)},
    {DefineFontInfo2, "DefineFontInfo2", MakeTag<TSWFDefineFontInfo2>, kChar, sizeof(TSWFDefineFontInfo2)},
    {EnableDebugger2, "EnableDebugger2", MakeTag<TSWFEnableDebugger2>, kTagPlain, sizeof(TSWFEnableDebugger2)},
    {ScriptLimits, "ScriptLimits", MakeTag<TSWFScriptLimits>, kTagPlain, sizeof(TSWFScriptLimits)},
    {SetTabIndex, "SetTabIndex", MakeTag<TSWFSetTabIndex>, kTagPlain, sizeof(TSWFSetTabIndex)},
    {FileAttributes, "FileAttributes", MakeTag<TSWFFileAttributes>, kTagPlain, sizeof(TSWFFileAttributes)},
    {PlaceObject3, "PlaceObject3", MakeTag<TSWFPlaceObject3>, kActions | kVersion, sizeof(TSWFPlaceObject3)},
    {ImportAssets2, "ImportAssets2", MakeTag<TSWFImportAssets2>, kTagPlain, sizeof(TSWFImportAssets2)},
    {DefineFontAlignZones, "DefineFontAlignZones", MakeTag<TSWFDefineFontAlignZones>, kTagPlain, sizeof(TSWFDefineFontAlignZones)},
    {CSMTextSettings, "CSMTextSettings", MakeTag<TSWFCSMTextSettings>, kTagPlain, sizeof(TSWFCSMTextSettings)},
    {DefineFont3, "DefineFont3", MakeTag<TSWFDefineFont3>, kChar | kVersion, sizeof(TSWFDefineFont3)},
    {SymbolClass, "SymbolClass", MakeTag<TSWFSymbolClass>, kTagPlain, sizeof(TSWFSymbolClass)},
    {Metadata, "Metadata", MakeTag<TSWFMetadata>, kTagPlain, sizeof(TSWFMetadata)},
    {DefineScalingGrid, "DefineScalingGrid", MakeTag<TSWFDefineScalingGrid>, kTagPlain, sizeof(TSWFDefineScalingGrid)},
    {DoABC, "DoABC", MakeTag<TSWFDoABC>, kActions, sizeof(TSWFDoABC)},
    {DefineShape4, "DefineShape4", MakeTag<TSWFDefineShape4>, kChar, sizeof(TSWFDefineShape4)},
    {DefineMorphShape2, "DefineMorphShape2", MakeTag<TSWFDefineMorphShape2>, kChar, sizeof(TSWFDefineMorphShape2)},
    {DefineSceneAndFrameLabelData, "DefineSceneAndFrameLabelData", MakeTag<TSWFDefineSceneAndFrameLabelData>,
     kTagPlain, sizeof(TSWFDefineSceneAndFrameLabelData)},
    {DefineBinaryData, "DefineBinaryData", MakeTag<TSWFDefineBinaryData>, kTagPlain, sizeof(TSWFDefineBinaryData)},
    {DefineFontName, "DefineFontName", MakeTag<TSWFDefineFontName>, kTagPlain, sizeof(TSWFDefineFontName)},
    {StartSound2, "StartSound2", MakeTag<TSWFStartSound2>, kTagPlain, sizeof(TSWFStartSound2)},
    {ErrorTag, "Error Tag", nullptr, kTagPlain},
};

// Record headers hold 10-bit codes.
constexpr size_t kCodeCount = 1024;

// Turns the rows into a direct look-up by code. The array is a function-local static, so the first
// call fills it exactly once, even when several threads arrive together, and every call returns a
// reference to that same array.
const std::array<const TTagDescriptor*, kCodeCount>& IndexByCode() {
    static const auto index = [] {
        // The braces set every slot to null. Codes without a row keep that null, and it is how
        // callers learn that a code is unknown.
        std::array<const TTagDescriptor*, kCodeCount> byCode{};
        // The loop variable has to be a reference: the address stored is that of the row in kTags,
        // while the address of a copy would dangle after each turn. The subscript has no bounds
        // check, so each row's code must be below 1024. If two rows had the same code, the later
        // one would take the slot.
        for (const TTagDescriptor& row : kTags) byCode[row.Code] = &row;
        // Returning the array by value copies pointers alone; the rows they point at stay in
        // kTags.
        return byCode;
    }();
    return index;
}

}  // namespace

// The span views the static array itself, so it stays valid and costs no copy. It includes the
// rows whose Create is null, so a caller that builds objects from it must test that field first.
std::span<const TTagDescriptor> TagDescriptors() { return kTags; }

const TTagDescriptor* FindTagDescriptor(uint16_t code) {
    // A uint16_t can hold up to 65535 but the index has 1024 slots, so the range is tested before
    // the subscript: 1023 reaches the array, 1024 gives null. Inside the range, null means that no
    // row has the code.
    return code < kCodeCount ? IndexByCode()[code] : nullptr;
}

size_t TagObjectSize(uint16_t code) {
    const TTagDescriptor* row = FindTagDescriptor(code);
    // Both an unknown code and a row without a factory end up with the raw tag's size.
    // NameCharacter shows why Create is tested too: its row exists, but its ObjectSize is the
    // default 0, which would count the tag as costing nothing.
    return row && row->Create ? row->ObjectSize : sizeof(TSWFByteCodeTag);
}

// Tests one bit of the row's mask. DefineFont2 has 0x01 | 0x08 = 0x09, so asking for kNeedsVersion
// (0x08) gives true and kNeedsParseActions (0x04) gives false. Asking for kTagPlain gives false
// for every code, since its value is 0 and no bit can match.
bool TagHasTrait(uint16_t code, TTagTraits trait) {
    const TTagDescriptor* row = FindTagDescriptor(code);
    return row && row->Has(trait);
}
