/*
 * Moves the ABC constant pool between three forms: the byte stream, the typed lists in memory and
 * XML. Reading clears the pool, then fills seven lists in a fixed order, and each count is checked
 * against the bytes left before memory is set aside for its items; writing follows the same order.
 * Multinames are the polymorphic part: the kind byte picks a class, and that class reads, writes
 * and clones its own fields. Other structures refer to entries by position, so the order of items
 * has to survive each conversion. The count and text helpers also serve the structures built on
 * the pool.
 */
#include "swf/avm2/abc_pool.h"

#include <cmath>
#include <cstring>

#include "platform/codepage.h"
#include "platform/work_budget.h"
#include "swf/xml_form.h"

// ---------------------------------------------------------------- helpers

uint32_t ReadAbcCount(TBitsEngine& be, uint32_t minItemBytes, const char* what) {
    uint32_t count = be.ReadEncodedU32();
    int64_t left = be.Stream.Remaining();
    // The product is taken in 64 bits, so a huge count cannot wrap round to a small one. With 19
    // bytes left, 5 items of at least 4 bytes need 20 and are refused; 4 items pass.
    if (minItemBytes > 0 && int64_t(count) * minItemBytes > left)
        throw EReadError(FormatStr("The ABC %s count %u runs past the end of the block (%lld bytes left)", what, count,
                                   static_cast<long long>(left)));
    return count;
}

namespace {

// Pool lists store count + 1 (0 and 1 both mean empty).
// The count of a pool whose items take minItemBytes each at least and
// itemMemory each once read: a string of one byte is an object of tens,
// so the pool is charged to the load before it is made.
uint32_t ReadPoolCount(TBitsEngine& be, uint32_t minItemBytes, const char* what, size_t itemMemory) {
    uint32_t count = be.ReadEncodedU32();
    // A stored 4 means 3 items. Testing for 0 first keeps the subtraction from wrapping to
    // 4294967295.
    uint32_t items = count == 0 ? 0 : count - 1;
    int64_t left = be.Stream.Remaining();
    if (int64_t(items) * minItemBytes > left)
        throw EReadError(FormatStr("The ABC %s pool count %u runs past the end of the block (%lld bytes left)", what,
                                   count, static_cast<long long>(left)));
    // Charged only after the count is known to fit, and before the caller resizes its list.
    ChargeWork(int64_t(items) * static_cast<int64_t>(itemMemory));
    return items;
}

// The bytes as they stand, NULs included.
std::string ReadAbcString(TBitsEngine& be) {
    uint32_t length = be.ReadEncodedU32();
    // Checked before the string is made, so a false length costs no memory.
    if (int64_t(length) > be.Stream.Remaining())
        throw EReadError(FormatStr("An ABC string of %u bytes runs past the end of the block", length));
    std::string bytes(length, '\0');
    be.ReadBytes(bytes.data(), length);
    return bytes;
}

// The reverse of ReadPoolCount. An empty pool goes out as 0, so a block that stored 1 for it does
// not come back byte for byte, and ReadAbcExactly refuses that block.
void WritePoolCount(TBitsEngine& be, size_t items) {
    if (items == 0) be.WriteByte(0);
    else be.WriteEncodedU32(static_cast<uint32_t>(items + 1));
}

// The index is the position in the list, one less than the ABC index. A negative index other than
// -1 turns into a huge size_t, so at() throws std::out_of_range for it as it does for one past the
// end.
template <class T>
void SetPoolItem(std::vector<T>& list, int64_t index, T value) {
    if (index == -1) list.push_back(std::move(value));
    else list.at(static_cast<size_t>(index)) = std::move(value);
}

// Length of the valid UTF-8 sequence at text[i] that XML may carry, or 0.
size_t XmlUtf8Length(const std::string& text, size_t i) {
    auto byte = [&](size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u; };
    unsigned c = byte(i);
    // Control characters count as valid here; AbcStringToXmlText tests for them itself.
    if (c < 0x80) return 1;
    // A byte from 0x80 to 0xBF can only continue a sequence, so as a first byte it gives 0.
    size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    if (length == 0 || c > 0xF4 || i + length > text.size()) return 0;
    // The shift leaves the payload bits of the first byte: 0x1F for two bytes, 0x0F for three,
    // 0x07 for four. E2 82 AC starts with 2, becomes 0x82 after the second byte and 0x20AC after
    // the third.
    uint32_t code = c & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        unsigned next = byte(i + k);
        if ((next & 0xC0) != 0x80) return 0;
        code = code << 6 | (next & 0x3F);
    }
    // The smallest code that needs each length. C0 80 decodes to 0, below 0x80, and is refused;
    // accepting it would let a parser reject the document or change the bytes.
    static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10FFFF) return 0;
    // Surrogates and the codes FFFE and FFFF are not characters in XML, even when their bytes are
    // well formed.
    if ((code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE || code == 0xFFFF) return 0;
    return length;
}

}  // namespace

std::string AbcStringToXmlText(const std::string& bytes) {
    // pugixml by default drops a text node of white space alone, so two spaces are written as
    // %20%20, while the space in "a b" stays as it is.
    const bool spacesOnly = !bytes.empty() && bytes.find_first_not_of(' ') == std::string::npos;
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        size_t length = XmlUtf8Length(bytes, i);
        // One byte is escaped at a time and the scan resumes at the next, so a broken sequence
        // costs only its bad bytes: E2 41 gives "%E2A". A literal "%" becomes %25, or text such as
        // "%41" would load as "A".
        if (length == 0 || c < 32 || c == '%' || (spacesOnly && c == ' ')) {
            out += FormatStr("%%%02X", c);
            ++i;
        } else {
            out.append(bytes, i, length);
            i += length;
        }
    }
    return out;
}

std::string AbcStringFromXmlText(const std::string& text) { return UnescapeStr(text); }

void SetAbcElementText(TXmlNode node, const std::string& utf8) {
    // An empty text adds no node, so the element stays without children. The value is passed as a
    // C string and would end at a NUL, which AbcStringToXmlText has already turned into %00.
    if (!utf8.empty()) node.Raw().append_child(pugi::node_pcdata).set_value(utf8.c_str());
}

// Going through 64 bits accepts both signed and unsigned notation: "-1" and "4294967295" both give
// 0xFFFFFFFF.
uint32_t AbcTextToU32(const TXmlNode& node) { return static_cast<uint32_t>(StrToInt64(node.TextUtf8())); }

uint32_t AbcAttrU32(const TXmlNode& node, const std::string& name) {
    return static_cast<uint32_t>(node.AttrInt(name));
}

// ---------------------------------------------------------------- integer list

void TSWFIntegerList::ReadFromStream(TBitsEngine& be) {
    // Each index takes at least one byte, so the list never grows past the number of bytes left.
    uint32_t count = ReadAbcCount(be, 1, "index list");
    Items.resize(count);
    for (uint32_t& value : Items) value = be.ReadEncodedU32();
}

void TSWFIntegerList::WriteToStream(TBitsEngine& be) const {
    be.WriteEncodedU32(static_cast<uint32_t>(Items.size()));
    for (uint32_t value : Items) be.WriteEncodedU32(value);
}

// ---------------------------------------------------------------- multinames

bool IsKnownMultinameKind(uint8_t kind) {
    // A kind added here needs its class in CreateMultinameByKind as well. Otherwise it falls to
    // the default there and reads a single index, which puts the rest of the stream out of step if
    // its fields differ.
    switch (kind) {
        case kMnQName: case kMnQNameA: case kMnRTQName: case kMnRTQNameA: case kMnRTQNameL: case kMnRTQNameLA:
        case kMnMultiname: case kMnMultinameA: case kMnMultinameL: case kMnMultinameLA: case kMnTypeName:
            return true;
        default:
            return false;
    }
}

std::unique_ptr<TSWFBasedMultiNameObject> CreateMultinameByKind(uint8_t kind) {
    switch (kind) {
        case kMnQName: case kMnQNameA: return std::make_unique<TSWFmnQName>(kind);
        case kMnRTQName: case kMnRTQNameA: return std::make_unique<TSWFmnRTQName>(kind);
        case kMnRTQNameL: case kMnRTQNameLA: return std::make_unique<TSWFBasedMultiNameObject>(kind);
        case kMnMultiname: case kMnMultinameA: return std::make_unique<TSWFmnMultiname>(kind);
        case kMnTypeName: return std::make_unique<TSWFmnTypeName>(kind);
        // Both MultinameL kinds arrive here too, as they have no case of their own.
        default: return std::make_unique<TSWFmnMultinameL>(kind);
    }
}

// The kind is an attribute in XML but is left out of the stream methods, since the pool handles
// that byte. Overrides call this first and then add their own fields.
void TSWFBasedMultiNameObject::LoadFromXml(const TXmlNode& node) { Kind = static_cast<uint8_t>(node.AttrInt("Kind")); }
void TSWFBasedMultiNameObject::SaveToXml(TXmlNode node) const { node.SetAttr("Kind", static_cast<int>(Kind)); }

void TSWFmnQName::ReadFromStream(TBitsEngine& be) {
    NameSpace = be.ReadEncodedU32();
    Name = be.ReadEncodedU32();
}
void TSWFmnQName::WriteToStream(TBitsEngine& be) const {
    be.WriteEncodedU32(NameSpace);
    be.WriteEncodedU32(Name);
}
void TSWFmnQName::LoadFromXml(const TXmlNode& node) {
    TSWFBasedMultiNameObject::LoadFromXml(node);
    NameSpace = AbcAttrU32(node, "NameSpace");
    Name = AbcAttrU32(node, "Name");
}
void TSWFmnQName::SaveToXml(TXmlNode node) const {
    TSWFBasedMultiNameObject::SaveToXml(node);
    node.SetAttr("NameSpace", NameSpace);
    node.SetAttr("Name", Name);
}

void TSWFmnRTQName::ReadFromStream(TBitsEngine& be) { Name = be.ReadEncodedU32(); }
void TSWFmnRTQName::WriteToStream(TBitsEngine& be) const { be.WriteEncodedU32(Name); }
void TSWFmnRTQName::LoadFromXml(const TXmlNode& node) {
    TSWFBasedMultiNameObject::LoadFromXml(node);
    Name = AbcAttrU32(node, "Name");
}
void TSWFmnRTQName::SaveToXml(TXmlNode node) const {
    TSWFBasedMultiNameObject::SaveToXml(node);
    node.SetAttr("Name", Name);
}

void TSWFmnMultiname::ReadFromStream(TBitsEngine& be) {
    // The name comes before the set, whereas a QName puts its namespace before its name. Both
    // fields are plain indices, so a swap would raise no error and only mix up the references.
    Name = be.ReadEncodedU32();
    NameSpaceSet = be.ReadEncodedU32();
}
void TSWFmnMultiname::WriteToStream(TBitsEngine& be) const {
    be.WriteEncodedU32(Name);
    be.WriteEncodedU32(NameSpaceSet);
}
void TSWFmnMultiname::LoadFromXml(const TXmlNode& node) {
    TSWFBasedMultiNameObject::LoadFromXml(node);
    NameSpaceSet = AbcAttrU32(node, "NameSpaceSET");
    Name = AbcAttrU32(node, "Name");
}
void TSWFmnMultiname::SaveToXml(TXmlNode node) const {
    TSWFBasedMultiNameObject::SaveToXml(node);
    node.SetAttr("NameSpaceSET", NameSpaceSet);
    node.SetAttr("Name", Name);
}

void TSWFmnMultinameL::ReadFromStream(TBitsEngine& be) { NameSpaceSet = be.ReadEncodedU32(); }
void TSWFmnMultinameL::WriteToStream(TBitsEngine& be) const { be.WriteEncodedU32(NameSpaceSet); }
void TSWFmnMultinameL::LoadFromXml(const TXmlNode& node) {
    TSWFBasedMultiNameObject::LoadFromXml(node);
    NameSpaceSet = AbcAttrU32(node, "NameSpaceSET");
}
void TSWFmnMultinameL::SaveToXml(TXmlNode node) const {
    TSWFBasedMultiNameObject::SaveToXml(node);
    node.SetAttr("NameSpaceSET", NameSpaceSet);
}

void TSWFmnTypeName::ReadFromStream(TBitsEngine& be) {
    QName = be.ReadEncodedU32();
    Params.ReadFromStream(be);
}
void TSWFmnTypeName::WriteToStream(TBitsEngine& be) const {
    be.WriteEncodedU32(QName);
    Params.WriteToStream(be);
}
void TSWFmnTypeName::LoadFromXml(const TXmlNode& node) {
    TSWFBasedMultiNameObject::LoadFromXml(node);
    QName = AbcAttrU32(node, "QName");
    // Parameters are appended below, so old ones have to go first.
    Params.Items.clear();
    for (const TXmlNode& param : node.ChildElements()) Params.Add(AbcTextToU32(param));
}
void TSWFmnTypeName::SaveToXml(TXmlNode node) const {
    TSWFBasedMultiNameObject::SaveToXml(node);
    node.SetAttr("QName", QName);
    for (uint32_t param : Params.Items) SetAbcElementText(node.AddChild("Param"), std::to_string(param));
}

// ---------------------------------------------------------------- pool

void TSWFAS3ConstantPool::CopyFrom(const TSWFAS3ConstantPool& source) {
    Integers = source.Integers;
    UIntegers = source.UIntegers;
    Doubles = source.Doubles;
    Strings = source.Strings;
    NameSpaces = source.NameSpaces;
    NameSpaceSets = source.NameSpaceSets;
    // The entries are owned through unique_ptr and have to be cloned; Clone is virtual, so each
    // copy keeps its class and fields. The source must not be this same pool, because the clear
    // would empty it, and operator= tests for that.
    Multinames.clear();
    Multinames.reserve(source.Multinames.size());
    for (const auto& name : source.Multinames) Multinames.push_back(name->Clone());
}

void TSWFAS3ConstantPool::Clear() { CopyFrom(TSWFAS3ConstantPool()); }

void TSWFAS3ConstantPool::SetInt(int64_t index, int32_t value) {
    // Kept as a bit pattern: -1 is stored as 0xFFFFFFFF, and GetInt casts it back.
    SetPoolItem(Integers.Items, index, static_cast<uint32_t>(value));
}
void TSWFAS3ConstantPool::SetUInt(int64_t index, uint32_t value) { SetPoolItem(UIntegers.Items, index, value); }
void TSWFAS3ConstantPool::SetDouble(int64_t index, double value) {
    SetPoolItem(Doubles, index, TSWFDoubleObject(value));
}
void TSWFAS3ConstantPool::SetString(int64_t index, const std::string& value) { SetPoolItem(Strings, index, value); }
void TSWFAS3ConstantPool::SetNameSpace(int64_t index, uint8_t kind, uint32_t name) {
    SetPoolItem(NameSpaces, index, TSWFNameSpaceObject(kind, name));
}
void TSWFAS3ConstantPool::SetNameSpaceSet(int64_t index, const TSWFIntegerList& set) {
    SetPoolItem(NameSpaceSets, index, set);
}

void TSWFAS3ConstantPool::ReadFromStream(TBitsEngine& be) {
    // Items read before an exception stay in the pool; ReadAbcExactly clears the block in that
    // case.
    Clear();
    Integers.Items.resize(ReadPoolCount(be, 1, "integer", sizeof(uint32_t)));
    for (uint32_t& value : Integers.Items) value = be.ReadEncodedU32();
    UIntegers.Items.resize(ReadPoolCount(be, 1, "unsigned integer", sizeof(uint32_t)));
    for (uint32_t& value : UIntegers.Items) value = be.ReadEncodedU32();
    Doubles.resize(ReadPoolCount(be, 8, "double", sizeof(TSWFDoubleObject)));
    for (TSWFDoubleObject& value : Doubles) value.Value = be.ReadDouble();
    Strings.resize(ReadPoolCount(be, 1, "string", sizeof(std::string)));
    for (std::string& text : Strings) text = ReadAbcString(be);
    // A namespace takes at least two bytes, its kind and a one-byte name index.
    NameSpaces.resize(ReadPoolCount(be, 2, "namespace", sizeof(TSWFNameSpaceObject)));
    for (TSWFNameSpaceObject& space : NameSpaces) {
        space.Kind = be.ReadByte();
        space.Name = be.ReadEncodedU32();
    }
    // The charge covers the list objects alone; the indices inside each set are held to the bytes
    // left by ReadAbcCount.
    NameSpaceSets.resize(ReadPoolCount(be, 1, "namespace set", sizeof(TSWFIntegerList)));
    for (TSWFIntegerList& set : NameSpaceSets) set.ReadFromStream(be);
    // Not resized in advance, since the class of an entry is known only from its kind byte. One
    // byte is the least an entry takes: the RTQNameL kinds have nothing after the kind.
    uint32_t names = ReadPoolCount(be, 1, "multiname", sizeof(void*));
    for (uint32_t i = 0; i < names; ++i) {
        uint8_t kind = be.ReadByte();
        // Without a known kind the length of the fields is unknown, so reading cannot skip the
        // entry and go on. The message gives the ABC index, hence i + 1.
        if (!IsKnownMultinameKind(kind))
            throw EAbcNotModelled(FormatStr("multiname %u has the kind 0x%02X, which the model does not know", i + 1,
                                            kind));
        auto name = CreateMultinameByKind(kind);
        name->ReadFromStream(be);
        Multinames.push_back(std::move(name));
    }
}

void TSWFAS3ConstantPool::WriteToStream(TBitsEngine& be) const {
    WritePoolCount(be, Integers.Count());
    for (uint32_t value : Integers.Items) be.WriteEncodedU32(value);
    WritePoolCount(be, UIntegers.Count());
    for (uint32_t value : UIntegers.Items) be.WriteEncodedU32(value);
    WritePoolCount(be, Doubles.size());
    for (const TSWFDoubleObject& value : Doubles) be.WriteDouble(value.Value);
    WritePoolCount(be, Strings.size());
    for (const std::string& text : Strings) be.WriteU30String(text);
    WritePoolCount(be, NameSpaces.size());
    for (const TSWFNameSpaceObject& space : NameSpaces) {
        be.WriteByte(space.Kind);
        be.WriteEncodedU32(space.Name);
    }
    WritePoolCount(be, NameSpaceSets.size());
    for (const TSWFIntegerList& set : NameSpaceSets) set.WriteToStream(be);
    WritePoolCount(be, Multinames.size());
    for (const auto& name : Multinames) {
        be.WriteByte(name->Kind);
        name->WriteToStream(be);
    }
}

namespace {

// A quiet NaN with the sign bit set; this is the pattern that a bare "NAN" stands for.
constexpr uint64_t kDefaultNaNBits = 0xFFF8000000000000ull;

uint64_t DoubleBits(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    return bits;
}

double DoubleFromBits(uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, 8);
    return value;
}

// "NAN" loads as one NaN; any other NaN says its bits as well.
void SaveDouble(TXmlNode node, double value) {
    if (std::isnan(value)) {
        SetAbcElementText(node, "NAN");
        uint64_t bits = DoubleBits(value);
        // NaNs never compare equal as doubles, so the patterns are compared. The hex is made from
        // the eight bytes as they lie in memory, and LoadDouble copies them back in the same
        // order.
        if (bits != kDefaultNaNBits) node.SetAttr("Bits", BinToHexStr(&bits, 8));
        return;
    }
    SetAbcElementText(node, FloatToStr(value));
}

double LoadDouble(const TXmlNode& node) {
    std::string text = node.TextUtf8();
    if (!AnsiSameText(text, "NAN")) return StrToFloat(text);
    if (!node.HasAttribute("Bits")) return DoubleFromBits(kDefaultNaNBits);
    std::vector<uint8_t> bytes = HexStrToBin(node.AttrStr("Bits"));
    // The copy below reads exactly eight bytes.
    if (bytes.size() != 8) throw EConvertError("The Bits of a Double must be 16 hexadecimal digits");
    uint64_t bits;
    std::memcpy(&bits, bytes.data(), 8);
    return DoubleFromBits(bits);
}

}  // namespace

void TSWFAS3ConstantPool::SaveToXml(TXmlNode node) const {
    for (uint32_t value : Integers.Items)
        SetAbcElementText(node.AddChild("Int"), std::to_string(static_cast<int32_t>(value)));
    for (uint32_t value : UIntegers.Items)
        SetAbcElementText(node.AddChild("UInt"), std::to_string(static_cast<int32_t>(value)));
    for (const TSWFDoubleObject& value : Doubles) SaveDouble(node.AddChild("Double"), value.Value);
    for (const std::string& text : Strings) SetAbcElementText(node.AddChild("Strings"), AbcStringToXmlText(text));
    for (const TSWFNameSpaceObject& space : NameSpaces) {
        TXmlNode child = node.AddChild("NameSpace");
        child.SetAttr("Kind", static_cast<int>(space.Kind));
        SetAbcElementText(child, std::to_string(space.Name));
    }
    for (const TSWFIntegerList& set : NameSpaceSets) {
        TXmlNode child = node.AddChild("NameSpaceSET");
        for (uint32_t index : set.Items) SetAbcElementText(child.AddChild("Item"), std::to_string(index));
    }
    for (const auto& name : Multinames) name->SaveToXml(node.AddChild("Multiname"));
}

void TSWFAS3ConstantPool::LoadFromXml(const TXmlNode& node) {
    // Items are appended to what the pool already holds. Elements of different kinds may be mixed,
    // but the order within one kind sets the indices that other structures use.
    for (const TXmlNode& child : node.ChildElements()) {
        const std::string name = child.NodeName();
        if (AnsiSameText(name, "Int")) {
            Integers.Add(AbcTextToU32(child));
        } else if (AnsiSameText(name, "UInt")) {
            UIntegers.Add(AbcTextToU32(child));
        } else if (AnsiSameText(name, "Double")) {
            Doubles.emplace_back(LoadDouble(child));
        } else if (AnsiSameText(name, "Strings")) {
            // An empty element still adds an empty string; skipping it would shift the index of
            // each string after it.
            Strings.push_back(AbcStringFromXmlText(child.TextUtf8()));
        } else if (AnsiSameText(name, "NameSpace")) {
            NameSpaces.emplace_back(static_cast<uint8_t>(child.AttrInt("Kind")), AbcTextToU32(child));
        } else if (AnsiSameText(name, "NameSpaceSET")) {
            TSWFIntegerList& set = NameSpaceSets.emplace_back();
            for (const TXmlNode& item : child.ChildElements()) set.Add(AbcTextToU32(item));
        } else if (AnsiSameText(name, "Multiname")) {
            // The kind is needed before the object exists, to choose its class; LoadFromXml then
            // sets it again from the same attribute.
            auto multiname = CreateMultinameByKind(static_cast<uint8_t>(child.AttrInt("Kind")));
            multiname->LoadFromXml(child);
            Multinames.push_back(std::move(multiname));
        }
    }
}
