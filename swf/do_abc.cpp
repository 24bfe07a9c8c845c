/*
 * Moves a block of ABC code, with its flags, name and version, between a tag body, memory and XML.
 * The content is held in one of two forms: the parsed model inherited from TSWFAS3Block, or plain
 * bytes in RawData with HasRawData set. Reading a body tries the model if ParseActions is on and
 * falls back to the bytes when the parse is not exact. Writing and saving branch on HasRawData, so
 * code that changes the form must keep flag, bytes and model in step.
 */
#include "swf/do_abc.h"

#include <algorithm>
#include <vector>

#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/split_text.h"
#include "swf/xml_form.h"

namespace {

constexpr uint16_t kDefaultMajor = 46;
constexpr uint16_t kDefaultMinor = 16;

// Lets hexadecimal text be broken over lines or indented in the XML.
std::string WithoutSpaces(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') out += c;
    return out;
}

}  // namespace

std::string TSWFDoABC::GetVersionText() const {
    return FormatStr("%d.%d.%d.0", MajorVersion & 0xFF, MinorVersion >> 8, MinorVersion & 0xFF);
}

// All three numbers are converted before a field is assigned, so a failure in the third cannot
// leave a half-set version. Each is cut to its low byte, and a fourth number is ignored.
void TSWFDoABC::SetVersionText(const std::string& text) {
    std::vector<std::string> parts = SplitText(text, '.');
    try {
        if (parts.size() < 3) throw EConvertError("too few numbers");
        uint16_t a = static_cast<uint16_t>(StrToInt64(parts[0]) & 0xFF);
        uint16_t b = static_cast<uint16_t>(StrToInt64(parts[1]) & 0xFF);
        uint16_t c = static_cast<uint16_t>(StrToInt64(parts[2]) & 0xFF);
        MajorVersion = a;
        MinorVersion = static_cast<uint16_t>(b << 8 | c);
    } catch (const EConvertError&) {
        MajorVersion = kDefaultMajor;
        MinorVersion = kDefaultMinor;
    }
}

std::vector<uint8_t> TSWFDoABC::GetAbcData() const { return HasRawData ? RawData : AbcBytes(); }

void TSWFDoABC::SetRawData(std::vector<uint8_t> bytes) {
    ClearAbc();
    RawData = std::move(bytes);
    HasRawData = true;
}

void TSWFDoABC::CopyFieldsFrom(const TBasedSWFObject& source) {
    const auto& other = SourceAs<TSWFDoABC>(source, *this);
    TSWFObject::CopyFieldsFrom(source);
    LazyInitialize = other.LazyInitialize;
    OtherFlags = other.OtherFlags;
    Name = other.Name;
    MinorVersion = other.MinorVersion;
    MajorVersion = other.MajorVersion;
    ParseActions = other.ParseActions;
    HasRawData = other.HasRawData;
    RawData = other.RawData;
    RawReason = other.RawReason;
    // The cast selects the base class assignment, which copies the model alone. OnLoadActions is
    // not carried over by this method.
    static_cast<TSWFAS3Block&>(*this) = other;
}

void TSWFDoABC::ReadBody(TBitsEngine& be) {
    const int64_t start = be.Stream.GetPosition();
    uint32_t flags = be.ReadDWord();
    LazyInitialize = flags & 1;
    // The remaining bits are kept so that WriteBody can put them back.
    OtherFlags = flags & ~1u;
    Name = be.ReadString();
    MinorVersion = be.ReadWord();
    MajorVersion = be.ReadWord();
    // Limited by both the body and the stream, and never negative. With BodySize 100 and the name
    // "main", 4 + 5 + 2 + 2 bytes are used and 87 are left; if the stream holds only 50 more, it
    // is 50.
    const int64_t left =
        std::max<int64_t>(0, std::min<int64_t>(int64_t(BodySize) - (be.Stream.GetPosition() - start), be.Stream.Remaining()));
    RawReason.clear();
    // Parsed where the body lies when it is in memory; copied only to be
    // kept as bytes.
    const uint8_t* inPlace = ParseActions ? be.Stream.ContiguousBytes(left) : nullptr;
    if (inPlace && ReadAbcExactly(inPlace, static_cast<size_t>(left), *this, &RawReason)) {
        // The parse worked on memory and did not move the stream, so the block is stepped over
        // here. After a failed parse the position is still at its start, ready for the copy below.
        be.Stream.Seek(left, TSeekOrigin::Current);
        HasRawData = false;
        RawData.clear();
        return;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(left));
    if (!bytes.empty()) be.ReadBytes(bytes.data(), static_cast<int64_t>(bytes.size()));
    // Testing inPlace avoids a second parse of bytes that have just failed.
    if (ParseActions && !inPlace && ReadAbcExactly(bytes.data(), bytes.size(), *this, &RawReason)) {
        HasRawData = false;
        RawData.clear();
        return;
    }
    SetRawData(std::move(bytes));
}

void TSWFDoABC::WriteBody(TBitsEngine& be) {
    // The name ends at its first NUL on reading.
    if (Name.find('\0') != std::string::npos) throw EWriteError("The name of a DoABC tag cannot hold a NUL byte");
    be.WriteDWord((LazyInitialize ? 1u : 0u) | (OtherFlags & ~1u));
    be.WriteString(Name, true);
    be.WriteWord(MinorVersion);
    be.WriteWord(MajorVersion);
    if (HasRawData) be.WriteBuffer(RawData.data(), static_cast<int64_t>(RawData.size()));
    else WriteAbc(be);
}

void TSWFDoABC::SaveToXml(TXmlNode node, TXMLReadWriteSettings& settings) {
    // The name's bytes as they stand (UTF-8 in the movies that carry ABC).
    node.Raw().append_attribute("Name").set_value(AbcStringToXmlText(Name).c_str());
    node.SetAttrBool("LazyInitializeFlag", LazyInitialize);
    node.SetAttr("Version", GetVersionText());
    // What the version text cannot say.
    if (OtherFlags & ~1u) node.SetAttr("Flags", static_cast<int64_t>(OtherFlags & ~1u));
    // Major 302 appears as 46 in the version text, so the full number is stored beside it.
    if (MajorVersion > 0xFF) node.SetAttr("MajorVersion", static_cast<int>(MajorVersion));

    const bool external = (settings.Options & kXmlExternalActions) != 0;
    const bool asXml = settings.ActionFormat == 0;
    // The form follows the settings, except that a block the model cannot
    // hold exactly is always saved as its bytes.
    const TSWFAS3Block* model = nullptr;
    // Declared out here because model may point to it until the end. Parsing into a local also
    // leaves the tag's own form unchanged by a save.
    TSWFAS3Block parsed;
    std::vector<uint8_t> bytes;
    if (HasRawData) {
        bool exact = false;
        if (asXml && !RawData.empty()) {
            try {
                exact = ReadAbcExactly(RawData.data(), RawData.size(), parsed);
            } catch (const EReadError&) {
                exact = false;
            }
        }
        if (exact) model = &parsed;
        else bytes = RawData;
    } else if (asXml) {
        model = this;
    } else {
        bytes = AbcBytes();
    }

    if (model) {
        model->SaveAbcToXml(node);
        if (!external) return;
        // The text is taken while the children are still under the node; they are then removed,
        // leaving the attributes and the file reference.
        std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" + node.XmlText();
        std::string file = settings.SaveDataFile(kDataKindActions, text.data(), text.size());
        node.Raw().remove_children();
        node.SetAttr("File", file);
        node.SetAttr("FileType", "AC");
        return;
    }
    if (external) {
        node.SetAttr("File", settings.SaveDataFile(kDataKindActions, bytes.data(), bytes.size()));
        node.SetAttr("FileType", "bytecode");
    } else if (bytes.empty()) {
        // Marks a block of zero bytes, which loading would otherwise take for a model without
        // children.
        node.SetAttrBool("Empty", true);
    } else {
        SetAbcElementText(node, BinToHexStr(bytes.data(), bytes.size()));
    }
}

void TSWFDoABC::LoadFromXml(const TXmlNode& node, TXMLReadWriteSettings& settings) {
    Name = AbcStringFromXmlText(node.Raw().attribute("Name").value());
    LazyInitialize = node.AttrBool("LazyInitializeFlag");
    SetVersionText(node.AttrStrDef("Version", ""));
    OtherFlags = static_cast<uint32_t>(node.AttrIntDef("Flags", 0)) & ~1u;
    // Must follow SetVersionText, which overwrites the whole field.
    if (node.HasAttribute("MajorVersion")) MajorVersion = static_cast<uint16_t>(node.AttrInt("MajorVersion"));
    ClearAbc();
    HasRawData = false;
    RawData.clear();
    RawReason.clear();
    // The handler gets a tag with its attributes set and its content cleared, and replaces all
    // loading below.
    if (OnLoadActions) {
        OnLoadActions(*this, node);
        return;
    }

    TXmlNode source = node;
    TXmlDocument external;
    if (node.HasAttribute("File")) {
        // A missing file fails the element: loading on would leave an
        // empty block in place of the code.
        const std::string fileName = settings.GetFullFileName(kDataKindActions, node.AttrStr("File"));
        if (!FileExists(fileName))
            throw EFOpenError(FormatStr("The ABC data file \"%s\" does not exist", fileName.c_str()));
        std::vector<uint8_t> bytes = ReadFileBytes(fileName);
        if (AnsiSameText(node.AttrStrDef("FileType", ""), "bytecode")) {
            SetRawData(std::move(bytes));
            return;
        }
        external.LoadFromString(std::string(bytes.begin(), bytes.end()));
        // Only the content comes from the file; name, flags and version stay those of the outer
        // element.
        source = external.Root().ChildNode("DoABC");
        if (source.IsNull()) return;
    } else if (node.AttrBoolDef("Empty", false)) {
        SetRawData({});
        return;
    } else {
        std::vector<TXmlNode> children = node.ChildNodes();
        // A single child means hexadecimal text; none or several go to the model loader.
        if (children.size() == 1) {
            TXmlNodeType type = children[0].NodeType();
            if (type != TXmlNodeType::Text && type != TXmlNodeType::CData)
                throw EConvertError("A DoABC element with one child must hold its ABC data as hexadecimal text");
            SetRawData(HexStrToBin(WithoutSpaces(children[0].TextUtf8())));
            return;
        }
    }
    LoadAbcFromXml(source);
}
