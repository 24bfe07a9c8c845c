/*
 * Reads, writes, copies and converts to XML the morph shape tags: fill and line styles that hold a
 * start and an end value side by side, followed by two edge lists. The shape's body methods read
 * or write the styles first, then the start edges, then the end edges, and hand each style its own
 * part of the stream. CreateMorphFillStyle picks the fill class from a type number for the file,
 * XML and copy paths alike. What a file had that could not be worked out again, such as an odd
 * offset or index width, is kept beside the fields and reused on writing while it still fits.
 */
#include "swf/morph_tags.h"

#include <algorithm>

#include "platform/errors.h"
#include "swf/names.h"
#include "swf/xml_form.h"

namespace {

// Gives the source as the fill class T that the target needs. The cast looks at the object's
// class, not at FillStyleType, which only serves for the message, so a mismatch throws before the
// caller has changed a field.
template <class T>
const T& MorphStyleAs(const TSWFMorphFillStyle& source, const TSWFMorphFillStyle& target) {
    auto* typed = dynamic_cast<const T*>(&source);
    if (!typed)
        throw EConvertError(FormatStr("Cannot copy a morph fill of type 0x%X into one of type 0x%X",
                                      source.FillStyleType, target.FillStyleType));
    return *typed;
}

void SetColor(TXmlNode node, const std::string& name, TSWFRGBAValue color) { SetRGBAAttr(node, color, 2, name); }

uint16_t WidthAttr(const TXmlNode& node, const std::string& name, const TXMLReadWriteSettings& settings) {
    // Clamping before the cast keeps a width outside 16 bits from wrapping: -20 becomes 0 and
    // 70000 becomes 65535, where a bare cast of 70000 would give 4464.
    return static_cast<uint16_t>(std::clamp<int64_t>(ReadCoordAttr(settings, node, name), 0, 0xFFFF));
}

// The widths and colours both morph line styles begin with (MORPHLINESTYLE2
// puts its stroke flags between the widths and the colours).
void SaveWidthsXml(TXmlNode node, const TSWFMorphLineStyle& style, const TXMLReadWriteSettings& settings) {
    WriteCoordAttr(settings, node, "StartWidth", style.StartWidth);
    WriteCoordAttr(settings, node, "EndWidth", style.EndWidth);
}

void LoadWidthsXml(const TXmlNode& node, TSWFMorphLineStyle& style, const TXMLReadWriteSettings& settings) {
    style.StartWidth = WidthAttr(node, "StartWidth", settings);
    style.EndWidth = WidthAttr(node, "EndWidth", settings);
}

}  // namespace

// Makes an empty fill of the class that handles the type. Linear and radial gradients share one
// class and so do the four bitmap types, so the number is stored in the object afterwards: it
// alone tells them apart when the fill is written or named in XML.
std::unique_ptr<TSWFMorphFillStyle> CreateMorphFillStyle(uint8_t type) {
    std::unique_ptr<TSWFMorphFillStyle> fill;
    switch (type) {
        case kFillSolid: fill = std::make_unique<TSWFMorphColorFill>(); break;
        case kFillLinearGradient:
        case kFillRadialGradient: fill = std::make_unique<TSWFMorphGradientFill>(); break;
        case kFillFocalGradient: fill = std::make_unique<TSWFMorphFocalGradientFill>(); break;
        case kFillTileBitmap:
        case kFillClipBitmap:
        case kFillNonSmoothTileBitmap:
        case kFillNonSmoothClipBitmap: fill = std::make_unique<TSWFMorphImageFill>(); break;
        // A fill's length in the stream depends on its type, so past an unknown one the reader
        // could not find the next style; it stops here instead.
        default: throw EReadError(FormatStr("Unknown morph fill style type 0x%X", type));
    }
    fill->FillStyleType = type;
    return fill;
}

// Returns a separate object owned by the caller. Creating it from the source's type first gives
// CopyFrom a target of the class it insists on.
std::unique_ptr<TSWFMorphFillStyle> CloneMorphFillStyle(const TSWFMorphFillStyle& source) {
    auto fill = CreateMorphFillStyle(source.FillStyleType);
    fill->CopyFrom(source);
    return fill;
}

// ---------------------------------------------------------------- solid

void TSWFMorphColorFill::CopyFrom(const TSWFMorphFillStyle& source) {
    const auto& other = MorphStyleAs<TSWFMorphColorFill>(source, *this);
    FillStyleType = other.FillStyleType;
    StartColor = other.StartColor;
    EndColor = other.EndColor;
}

// The type byte is not read here, nor in the other fills' ReadFromStream: the caller has taken it
// already to choose the class. WriteToStream does write it, so the two are not mirror images.
void TSWFMorphColorFill::ReadFromStream(TBitsEngine& be) {
    StartColor = be.ReadRGBA();
    EndColor = be.ReadRGBA();
}

void TSWFMorphColorFill::WriteToStream(TBitsEngine& be) {
    be.WriteByte(FillStyleType);
    be.WriteRGBA(StartColor);
    be.WriteRGBA(EndColor);
}

void TSWFMorphColorFill::LoadFromXml(const TXmlNode& node, const TXMLReadWriteSettings& settings) {
    StartColor = ReadRGBAAttr(node, "StartColor");
    EndColor = ReadRGBAAttr(node, "EndColor");
}

void TSWFMorphColorFill::SaveToXml(TXmlNode node, const TXMLReadWriteSettings& settings) {
    SetColor(node, "StartColor", StartColor);
    SetColor(node, "EndColor", EndColor);
}

// ---------------------------------------------------------------- gradients

TSWFMorphGradientRecord& TSWFMorphGradientFill::GetGradientRecord(int index) {
    // Records are numbered from 1 and made on demand: asking for 3 in an empty list also adds 1
    // and 2 with their default values. Growing the list can move the records, so do not hold a
    // returned reference across a call with a higher index.
    if (index < 1 || index > kMaxGradientRecords)
        throw EConvertError(FormatStr("%d is not a valid gradient record index", index));
    if (static_cast<int>(Gradients.size()) < index) Gradients.resize(static_cast<size_t>(index));
    return Gradients[static_cast<size_t>(index - 1)];
}

void TSWFMorphGradientFill::CopyFrom(const TSWFMorphFillStyle& source) {
    const auto& other = MorphStyleAs<TSWFMorphGradientFill>(source, *this);
    FillStyleType = other.FillStyleType;
    StartGradientMatrix.CopyFrom(other.StartGradientMatrix);
    EndGradientMatrix.CopyFrom(other.EndGradientMatrix);
    SpreadMode = other.SpreadMode;
    InterpolationMode = other.InterpolationMode;
    Gradients = other.Gradients;
}

void TSWFMorphGradientFill::ReadFromStream(TBitsEngine& be) {
    StartGradientMatrix.SetRec(be.ReadMatrix());
    EndGradientMatrix.SetRec(be.ReadMatrix());
    uint8_t countByte = be.ReadByte();
    // One byte holds three values: the spread mode in the top two bits, the interpolation mode in
    // the next two and the record count in the low four. 0x53 gives spread 1, interpolation 1 and
    // 3 records.
    SpreadMode = countByte >> 6;
    InterpolationMode = (countByte >> 4) & 3;
    Gradients.resize(countByte & 0x0F);
    for (TSWFMorphGradientRecord& record : Gradients) {
        // Start and end values alternate within a record, so this order has to match the one in
        // WriteToStream.
        record.StartRatio = be.ReadByte();
        record.StartColor = be.ReadRGBA();
        record.EndRatio = be.ReadByte();
        record.EndColor = be.ReadRGBA();
    }
}

void TSWFMorphGradientFill::WriteToStream(TBitsEngine& be) {
    // Checked before the first byte goes out. A count above 15 would also spill into the
    // interpolation bits: 16 is 0x10.
    if (Gradients.size() > static_cast<size_t>(kMaxGradientRecords))
        throw EWriteError(FormatStr("A morph gradient holds at most %d records, this one has %zu",
                                    kMaxGradientRecords, Gradients.size()));
    be.WriteByte(FillStyleType);
    be.WriteMatrix(StartGradientMatrix.GetRec());
    be.WriteMatrix(EndGradientMatrix.GetRec());
    // The spread and interpolation modes share the count byte; they are
    // written back so that nothing read is lost.
    be.WriteByte(static_cast<uint8_t>((SpreadMode & 3) << 6 | (InterpolationMode & 3) << 4 | Gradients.size()));
    for (const TSWFMorphGradientRecord& record : Gradients) {
        be.WriteByte(record.StartRatio);
        be.WriteRGBA(record.StartColor);
        be.WriteByte(record.EndRatio);
        be.WriteRGBA(record.EndColor);
    }
}

void TSWFMorphGradientFill::LoadFromXml(const TXmlNode& node, const TXMLReadWriteSettings& settings) {
    Gradients.clear();
    // The modes are saved only when they are not 0, and only on the Start element, so both must go
    // back to 0 here or a reused object would keep its old ones.
    SpreadMode = InterpolationMode = 0;
    // Each record is put together in two passes: Start fills in the start ratio and colour, End
    // the other half of the record with the same number. If one element lists fewer gradients, the
    // missing halves keep their defaults.
    for (bool start : {true, false}) {
        TXmlNode part = node.ChildNode(start ? "Start" : "End");
        if (!part) continue;
        if (start) {
            SpreadMode = static_cast<uint8_t>(part.AttrIntDef("SpreadMode", 0) & 3);
            InterpolationMode = static_cast<uint8_t>(part.AttrIntDef("InterpolationMode", 0) & 3);
        }
        (start ? StartGradientMatrix : EndGradientMatrix).SetRec(ReadMatrixNode(settings, part, "Matrix"));
        std::vector<TXmlNode> children = part.ChildElements();
        // The first child is the matrix, which SaveToXml writes ahead of the gradients. Child 1 is
        // therefore gradient record 1, and the child index can be passed on unchanged as the
        // record number.
        for (size_t i = 1; i < children.size(); ++i) {
            TSWFMorphGradientRecord& record = GetGradientRecord(static_cast<int>(i));
            // A ratio is one byte in the file, so 300 becomes 255 rather than wrapping to 44.
            uint8_t ratio = static_cast<uint8_t>(std::clamp<int64_t>(children[i].AttrInt("Ratio"), 0, 255));
            TSWFRGBAValue color = ReadRGBAAttr(children[i], "Color");
            (start ? record.StartRatio : record.EndRatio) = ratio;
            (start ? record.StartColor : record.EndColor) = color;
        }
    }
}

void TSWFMorphGradientFill::SaveToXml(TXmlNode node, const TXMLReadWriteSettings& settings) {
    // Splits each record over the two elements. Both lists come out with the same length and
    // order, which is what lets LoadFromXml pair the halves again by position.
    for (bool start : {true, false}) {
        TXmlNode part = node.AddChild(start ? "Start" : "End");
        if (start && SpreadMode != 0) part.SetAttr("SpreadMode", static_cast<int>(SpreadMode));
        if (start && InterpolationMode != 0) part.SetAttr("InterpolationMode", static_cast<int>(InterpolationMode));
        // The matrix must stay the first child, because loading passes over that place when it
        // counts the gradients.
        WriteMatrixNode(settings, part, (start ? StartGradientMatrix : EndGradientMatrix).GetRec(), "Matrix");
        for (const TSWFMorphGradientRecord& record : Gradients) {
            TXmlNode child = part.AddChild("Gradient");
            child.SetAttr("Ratio", static_cast<int>(start ? record.StartRatio : record.EndRatio));
            SetColor(child, "Color", start ? record.StartColor : record.EndColor);
        }
    }
}

void TSWFMorphFocalGradientFill::CopyFrom(const TSWFMorphFillStyle& source) {
    const auto& other = MorphStyleAs<TSWFMorphFocalGradientFill>(source, *this);
    TSWFMorphGradientFill::CopyFrom(source);
    StartFocalPoint = other.StartFocalPoint;
    EndFocalPoint = other.EndFocalPoint;
}

// The focal points follow the last gradient record, so the inherited part has to be read first and
// in full.
void TSWFMorphFocalGradientFill::ReadFromStream(TBitsEngine& be) {
    TSWFMorphGradientFill::ReadFromStream(be);
    // The word is taken as signed: 0xFF00 becomes -256.
    StartFocalPoint = static_cast<int16_t>(be.ReadWord());
    EndFocalPoint = static_cast<int16_t>(be.ReadWord());
}

void TSWFMorphFocalGradientFill::WriteToStream(TBitsEngine& be) {
    TSWFMorphGradientFill::WriteToStream(be);
    be.WriteWord(static_cast<uint16_t>(StartFocalPoint));
    be.WriteWord(static_cast<uint16_t>(EndFocalPoint));
}

void TSWFMorphFocalGradientFill::LoadFromXml(const TXmlNode& node, const TXMLReadWriteSettings& settings) {
    TSWFMorphGradientFill::LoadFromXml(node, settings);
    // A missing Start or End element leaves its focal point as it was, while an element without
    // the attribute sets it to 0.
    if (TXmlNode start = node.ChildNode("Start")) StartFocalPoint = static_cast<int16_t>(start.AttrIntDef("FocalPoint", 0));
    if (TXmlNode end = node.ChildNode("End")) EndFocalPoint = static_cast<int16_t>(end.AttrIntDef("FocalPoint", 0));
}

void TSWFMorphFocalGradientFill::SaveToXml(TXmlNode node, const TXMLReadWriteSettings& settings) {
    TSWFMorphGradientFill::SaveToXml(node, settings);
    // The inherited SaveToXml has just added both elements; the focal points are put on those
    // instead of on new ones.
    node.ChildNode("Start").SetAttr("FocalPoint", static_cast<int>(StartFocalPoint));
    node.ChildNode("End").SetAttr("FocalPoint", static_cast<int>(EndFocalPoint));
}

// ---------------------------------------------------------------- bitmap

void TSWFMorphImageFill::CopyFrom(const TSWFMorphFillStyle& source) {
    const auto& other = MorphStyleAs<TSWFMorphImageFill>(source, *this);
    FillStyleType = other.FillStyleType;
    BitmapId = other.BitmapId;
    StartBitmapMatrix.CopyFrom(other.StartBitmapMatrix);
    EndBitmapMatrix.CopyFrom(other.EndBitmapMatrix);
}

void TSWFMorphImageFill::ReadFromStream(TBitsEngine& be) {
    BitmapId = be.ReadWord();
    StartBitmapMatrix.SetRec(be.ReadMatrix());
    EndBitmapMatrix.SetRec(be.ReadMatrix());
}

void TSWFMorphImageFill::WriteToStream(TBitsEngine& be) {
    be.WriteByte(FillStyleType);
    be.WriteWord(BitmapId);
    be.WriteMatrix(StartBitmapMatrix.GetRec());
    be.WriteMatrix(EndBitmapMatrix.GetRec());
}

// The type is not read here: it came from the element's name and was stored by
// CreateMorphFillStyle before this call.
void TSWFMorphImageFill::LoadFromXml(const TXmlNode& node, const TXMLReadWriteSettings& settings) {
    BitmapId = static_cast<uint16_t>(node.AttrInt("ID"));
    StartBitmapMatrix.SetRec(ReadMatrixNode(settings, node, "StartMatrix"));
    EndBitmapMatrix.SetRec(ReadMatrixNode(settings, node, "EndMatrix"));
}

void TSWFMorphImageFill::SaveToXml(TXmlNode node, const TXMLReadWriteSettings& settings) {
    node.SetAttr("ID", static_cast<int>(BitmapId));
    WriteMatrixNode(settings, node, StartBitmapMatrix.GetRec(), "StartMatrix");
    WriteMatrixNode(settings, node, EndBitmapMatrix.GetRec(), "EndMatrix");
}

// ---------------------------------------------------------------- line styles

void TSWFMorphLineStyle::CopyFrom(const TSWFMorphLineStyle& source) {
    StartWidth = source.StartWidth;
    EndWidth = source.EndWidth;
    StartColor = source.StartColor;
    EndColor = source.EndColor;
}

// A line style of this version has a fixed size of 12 bytes: two widths of 2 bytes and two colours
// of 4.
void TSWFMorphLineStyle::ReadFromStream(TBitsEngine& be) {
    StartWidth = be.ReadWord();
    EndWidth = be.ReadWord();
    StartColor = be.ReadRGBA();
    EndColor = be.ReadRGBA();
}

void TSWFMorphLineStyle::WriteToStream(TBitsEngine& be) {
    be.WriteWord(StartWidth);
    be.WriteWord(EndWidth);
    be.WriteRGBA(StartColor);
    be.WriteRGBA(EndColor);
}

void TSWFMorphLineStyle::LoadFromXml(const TXmlNode& node, const TXMLReadWriteSettings& settings) {
    LoadWidthsXml(node, *this, settings);
    StartColor = ReadRGBAAttr(node, "StartColor");
    EndColor = ReadRGBAAttr(node, "EndColor");
}

void TSWFMorphLineStyle::SaveToXml(TXmlNode node, const TXMLReadWriteSettings& settings) {
    SaveWidthsXml(node, *this, settings);
    SetColor(node, "StartColor", StartColor);
    SetColor(node, "EndColor", EndColor);
}

// A negative type only looks and may return null. Any other type makes sure that a fill of that
// type exists: one that matches is kept with its contents, one of another type is replaced. An
// unknown type throws after the old fill has been dropped. The line keeps ownership of what is
// returned.
TSWFMorphFillStyle* TSWFMorphLineStyle2::GetFillStyle(int type) {
    if (type < 0) return FillStyle.get();
    if (FillStyle && FillStyle->FillStyleType != type) FillStyle.reset();
    if (!FillStyle) FillStyle = CreateMorphFillStyle(static_cast<uint8_t>(type));
    return FillStyle.get();
}

void TSWFMorphLineStyle2::CopyFrom(const TSWFMorphLineStyle& source) {
    TSWFMorphLineStyle::CopyFrom(source);
    auto* other = dynamic_cast<const TSWFMorphLineStyle2*>(&source);
    // A source of the first version has only widths and colours to give, so the stroke settings
    // and fill here stay as they are. DefineMorphShape2 relies on this when it turns old line
    // styles into new ones. Copying from itself stops here too.
    if (other == nullptr || other == this) return;
    CopyStrokeFrom(*other);
    // The fill is cloned, so the two lines never share one. A source that is not marked as filled,
    // or has no fill, clears the fill here.
    FillStyle = other->HasFillFlag && other->FillStyle ? CloneMorphFillStyle(*other->FillStyle) : nullptr;
}

void TSWFMorphLineStyle2::ReadFromStream(TBitsEngine& be) {
    StartWidth = be.ReadWord();
    EndWidth = be.ReadWord();
    // The stroke has to come before the branch, since HasFillFlag decides whether a fill or two
    // colours follow in the stream.
    ReadStroke(be);
    if (HasFillFlag) {
        // The type byte is consumed here to choose the class, and the fill then reads what comes
        // after it.
        GetFillStyle(be.ReadByte())->ReadFromStream(be);
    } else {
        FillStyle.reset();
        StartColor = be.ReadRGBA();
        EndColor = be.ReadRGBA();
    }
}

void TSWFMorphLineStyle2::WriteToStream(TBitsEngine& be) {
    be.WriteWord(StartWidth);
    be.WriteWord(EndWidth);
    WriteStroke(be);
    if (HasFillFlag) {
        // HasFillFlag belongs to the stroke data, which is already out. Going on without a fill
        // would make a reader take the bytes of the next style for one.
        if (!FillStyle) throw EWriteError("A morph line style marked as filled has no fill style");
        FillStyle->WriteToStream(be);
    } else {
        be.WriteRGBA(StartColor);
        be.WriteRGBA(EndColor);
    }
}

void TSWFMorphLineStyle2::LoadFromXml(const TXmlNode& node, const TXMLReadWriteSettings& settings) {
    LoadWidthsXml(node, *this, settings);
    LoadStrokeXml(node);
    if (HasFillFlag) {
        std::vector<TXmlNode> children = node.ChildElements();
        if (children.empty()) throw EConvertError("A filled morph line style has no fill element");
        // Only the first child element counts as the fill, and its name gives the type. A fill of
        // that type already held is loaded over, not replaced.
        GetFillStyle(FillStyleFromName(children.front().NodeName()))->LoadFromXml(children.front(), settings);
    } else {
        FillStyle.reset();
        StartColor = ReadRGBAAttr(node, "StartColor");
        EndColor = ReadRGBAAttr(node, "EndColor");
    }
}

void TSWFMorphLineStyle2::SaveToXml(TXmlNode node, const TXMLReadWriteSettings& settings) {
    SaveWidthsXml(node, *this, settings);
    SaveStrokeXml(node);
    if (HasFillFlag && FillStyle) {
        FillStyle->SaveToXml(node.AddChild(FillStyleToName(FillStyle->FillStyleType, false)), settings);
    } else {
        SetColor(node, "StartColor", StartColor);
        SetColor(node, "EndColor", EndColor);
    }
}

// ---------------------------------------------------------------- XML lists

void LoadMorphFillStylesFromXml(const TXmlNode& node, TSWFMorphFillStyleList& list, const TXMLReadWriteSettings& settings) {
    // Appends to the list without clearing it; TSWFDefineMorphShape::LoadFromXml empties both
    // style lists beforehand.
    for (const TXmlNode& child : node.ChildElements()) {
        uint8_t type = FillStyleFromName(child.NodeName());
        // An element whose name gives no known type is loaded as a solid fill instead of being
        // skipped. Edges select styles by position, so dropping one would shift the styles after
        // it.
        if (!IsKnownFillStyleType(type)) type = kFillSolid;
        auto fill = CreateMorphFillStyle(type);
        fill->LoadFromXml(child, settings);
        list.push_back(std::move(fill));
    }
}

void LoadMorphLineStylesFromXml(const TXmlNode& node, TSWFMorphLineStyleList& list, const TXMLReadWriteSettings& settings) {
    for (const TXmlNode& child : node.ChildElements()) {
        std::unique_ptr<TSWFMorphLineStyle> style;
        // Only the name Style gives the first version; any other element name is loaded as a line
        // style with stroke settings.
        if (child.NodeName() == "Style") style = std::make_unique<TSWFMorphLineStyle>();
        else style = std::make_unique<TSWFMorphLineStyle2>();
        style->LoadFromXml(child, settings);
        list.push_back(std::move(style));
    }
}

void SaveMorphFillStylesToXml(TXmlNode node, TSWFMorphFillStyleList& list, const TXMLReadWriteSettings& settings) {
    for (const auto& fill : list) fill->SaveToXml(node.AddChild(FillStyleToName(fill->FillStyleType, false)), settings);
}

void SaveMorphLineStylesToXml(TXmlNode node, TSWFMorphLineStyleList& list, const TXMLReadWriteSettings& settings) {
    // The element is named after the object's class, not after the tag, so loading makes the same
    // class again.
    for (const auto& style : list)
        style->SaveToXml(node.AddChild(dynamic_cast<TSWFMorphLineStyle2*>(style.get()) ? "Style2" : "Style"), settings);
}

// ---------------------------------------------------------------- DefineMorphShape

void TSWFDefineMorphShape::CopyFieldsFrom(const TBasedSWFObject& source) {
    const auto& other = SourceAs<TSWFDefineMorphShape>(source, *this);
    // Copying from itself must end here, because the lists are cleared before they are filled and
    // the source would be empty by then.
    if (&other == this) return;
    TSWFObject::CopyFieldsFrom(source);
    CharacterID = other.CharacterID;
    StartBounds.CopyFrom(other.StartBounds);
    EndBounds.CopyFrom(other.EndBounds);
    StartEdges.clear();
    CopyShapeRecords(other.StartEdges, StartEdges);
    EndEdges.clear();
    CopyShapeRecords(other.EndEdges, EndEdges);
    EndEdgeWidths = other.EndEdgeWidths;
    StartEdgeWidths = other.StartEdgeWidths;
    OffsetAsRead = other.OffsetAsRead;
    OffsetFound = other.OffsetFound;
    MorphLineStyles.clear();
    for (const auto& line : other.MorphLineStyles) {
        // Create gives a line of the source line's own class, so stroke settings and a fill
        // survive the copy through the base pointer.
        auto copy = line->Create();
        copy->CopyFrom(*line);
        MorphLineStyles.push_back(std::move(copy));
    }
    MorphFillStyles.clear();
    for (const auto& fill : other.MorphFillStyles) MorphFillStyles.push_back(CloneMorphFillStyle(*fill));
}

void TSWFDefineMorphShape::ReadBody(TBitsEngine& be) {
    const int64_t start = be.Stream.GetPosition();
    MorphFillStyles.clear();
    MorphLineStyles.clear();
    StartEdges.clear();
    EndEdges.clear();
    CharacterID = be.ReadWord();
    StartBounds.ReadAsStored(be);
    EndBounds.ReadAsStored(be);
    // The hook where DefineMorphShape2 takes its edge bounds and stroke flags, which lie between
    // the shape bounds and the offset.
    ReadExtraFields(be);
    // The offset of the end edges: they follow the start edges anyway.
    const int64_t offsetAt = be.Stream.GetPosition();
    const uint32_t offset = be.ReadDWord();
    // Every style takes at least 5 bytes: a count beyond the body is damage.
    uint16_t fills = ReadStyleCount(be);
    if (int64_t(fills) * 5 > be.Stream.Remaining())
        throw EReadError(FormatStr("%u morph fill styles cannot fit in the tag", unsigned(fills)));
    for (uint16_t i = 0; i < fills; ++i) {
        auto fill = CreateMorphFillStyle(be.ReadByte());
        fill->ReadFromStream(be);
        MorphFillStyles.push_back(std::move(fill));
    }
    uint16_t lines = ReadStyleCount(be);
    // The same limit serves for lines, though each takes more than 5 bytes. It stops a damaged
    // count before the loop starts to create objects.
    if (int64_t(lines) * 5 > be.Stream.Remaining())
        throw EReadError(FormatStr("%u morph line styles cannot fit in the tag", unsigned(lines)));
    for (uint16_t i = 0; i < lines; ++i) {
        std::unique_ptr<TSWFMorphLineStyle> line;
        // The tag code selects the line class here, not the class of this object.
        if (TagCode == TagCodes::DefineMorphShape2) line = std::make_unique<TSWFMorphLineStyle2>();
        else line = std::make_unique<TSWFMorphLineStyle>();
        line->ReadFromStream(be);
        MorphLineStyles.push_back(std::move(line));
    }
    uint8_t widths = be.ReadByte();
    StartEdgeWidths = widths;
    // The high four bits give the width of a fill index and the low four that of a line index:
    // 0x21 means 2 bits for fills and 1 for lines.
    ReadShapeRecords(be, StartEdges, widths >> 4, widths & 15, nullptr);
    // The distance counts from the end of the 4-byte offset field: with the field at 40 and the
    // end edges at 100 it is 56. It is noted even when the stored offset agrees, and WriteBody
    // compares with it later.
    OffsetFound = static_cast<uint32_t>(be.Stream.GetPosition() - offsetAt - 4);
    OffsetAsRead.reset();
    if (offset != OffsetFound) OffsetAsRead = offset;
    EndEdgeWidths.reset();
    // A body may stop after the start edges. The end edges then stay empty and EndEdgeWidths
    // unset, so writing falls back on the default widths.
    if (be.Stream.Remaining() > 0) {
        widths = be.ReadByte();
        EndEdgeWidths = widths;
        ReadShapeRecords(be, EndEdges, widths >> 4, widths & 15, nullptr);
    }
    // Moves to the end of the body wherever the edges stopped, so that the next tag starts at the
    // right place. With a BodySize of 0 the position is left alone.
    if (BodySize > 0) be.Stream.SetPosition(start + BodySize);
}

void TSWFDefineMorphShape::WriteEdges(TBitsEngine& be, TSWFShapeRecordList& edges, uint8_t fillBits,
                                      uint8_t lineBits) {
    for (size_t i = 0; i < edges.size(); ++i) {
        TSWFShapeRecord* record = edges[i].get();
        // An end record in the middle would cut the list short for every
        // reader: only the last one is written.
        if (record->RecordKind == kShapeRecordEnd && i + 1 < edges.size()) continue;
        if (record->RecordKind == kShapeRecordStyleChange) {
            // The widths written ahead of the list hold for its style changes, so each record
            // takes them over whatever it carried before. This alters the records themselves, and
            // DropUnwritableSelections needs the new widths in place.
            auto& change = static_cast<TSWFStyleChangeRecord&>(*record);
            change.FillBits = fillBits;
            change.LineBits = lineBits;
            DropUnwritableSelections(change);
        }
        record->WriteToStream(be);
    }
    // Six zero bits are the end record. It is added when the list lacks one, so even an empty list
    // is closed; the flush then fills up the last byte so that what follows starts on a whole one.
    if (edges.empty() || edges.back()->RecordKind != kShapeRecordEnd) be.WriteBits(0, 6);
    be.FlushLastByte(true);
}

void TSWFDefineMorphShape::WriteBody(TBitsEngine& be) {
    TStream& stream = be.Stream;
    be.WriteWord(CharacterID);
    StartBounds.Write(be);
    EndBounds.Write(be);
    WriteExtraFields(be);
    const int64_t offsetAt = stream.GetPosition();
    // Holds the place of the offset, which is known only once the styles and start edges have been
    // written.
    be.WriteDWord(0);
    WriteStyleCount(be, MorphFillStyles.size());
    for (const auto& fill : MorphFillStyles) fill->WriteToStream(be);
    WriteStyleCount(be, MorphLineStyles.size());
    for (const auto& line : MorphLineStyles) line->WriteToStream(be);
    uint8_t fillBits = StyleIndexBits(MorphFillStyles.size()), lineBits = StyleIndexBits(MorphLineStyles.size());
    // Without widths from a file the style counts alone decide. Otherwise KeptIndexBits may adjust
    // both values, and this must happen before they are written, since the header and the edge
    // records have to agree.
    if (StartEdgeWidths) KeptIndexBits(StartEdges, 0, *StartEdgeWidths, fillBits, lineBits);
    be.WriteBits(fillBits, 4);
    be.WriteBits(lineBits, 4);
    WriteEdges(be, StartEdges, fillBits, lineBits);
    const int64_t end = stream.GetPosition();
    const uint32_t offset = static_cast<uint32_t>(end - offsetAt - 4);
    stream.SetPosition(offsetAt);
    // The offset a file had is repeated only while the true distance is still the one found on
    // reading. If 0 was read where 56 was found, 0 is written again as long as the distance is 56;
    // once an edit makes it 60, 60 is written.
    be.WriteDWord(OffsetAsRead && offset == OffsetFound ? *OffsetAsRead : offset);
    // Back to the end, or the end edges would overwrite the styles.
    stream.SetPosition(end);
    uint8_t endFillBits = 0, endLineBits = 0;
    EndWidths(endFillBits, endLineBits);
    be.WriteBits(endFillBits, 4);
    be.WriteBits(endLineBits, 4);
    WriteEdges(be, EndEdges, endFillBits, endLineBits);
}

// The end edges of the first version select no styles; those of the second
// take the start edges' widths. Widths read wider are kept.
void TSWFDefineMorphShape::DefaultEndWidths(uint8_t& fillBits, uint8_t& lineBits) const {
    const bool second = TagCode == TagCodes::DefineMorphShape2;
    fillBits = second ? StyleIndexBits(MorphFillStyles.size()) : 0;
    lineBits = second ? StyleIndexBits(MorphLineStyles.size()) : 0;
}

void TSWFDefineMorphShape::EndWidths(uint8_t& fillBits, uint8_t& lineBits) const {
    if (!EndEdgeWidths) return DefaultEndWidths(fillBits, lineBits);
    uint8_t selectedFill, selectedLine;
    SelectedIndexBits(EndEdges, selectedFill, selectedLine);
    // The width read is raised only when the edges need more, fills and lines apart. If 0x10 was
    // read and the end edges now select fill 3, which takes 2 bits, the result is 2 fill bits and
    // 0 line bits. The defaults play no part once a width was read.
    fillBits = std::max<uint8_t>(*EndEdgeWidths >> 4, selectedFill);
    lineBits = std::max<uint8_t>(*EndEdgeWidths & 15, selectedLine);
}

void TSWFDefineMorphShape::LoadFromXml(const TXmlNode& node, TXMLReadWriteSettings& settings) {
    CharacterID = static_cast<uint16_t>(node.AttrInt("ID"));
    MorphFillStyles.clear();
    MorphLineStyles.clear();
    StartEdges.clear();
    EndEdges.clear();
    if (TXmlNode fills = node.ChildNode("FillStyles")) LoadMorphFillStylesFromXml(fills, MorphFillStyles, settings);
    if (TXmlNode lines = node.ChildNode("LineStyles")) LoadMorphLineStylesFromXml(lines, MorphLineStyles, settings);
    for (bool start : {true, false}) {
        TXmlNode shape = node.ChildNode(start ? "StartShape" : "EndShape");
        // A missing shape element leaves its edge list empty but does not touch its bounds.
        if (!shape) continue;
        ReadRectAttrs(settings, shape, start ? StartBounds : EndBounds);
        LoadExtraFromXml(shape, start, settings);
        if (shape.ChildCount() > 0) LoadShapeRecordsFromXml(shape, start ? StartEdges : EndEdges, true, settings);
    }
    // Widths count as read only when the XML names them; otherwise both stay unset and writing
    // works them out.
    EndEdgeWidths.reset();
    StartEdgeWidths.reset();
    if (TXmlNode endShape = node.ChildNode("EndShape"))
        EndEdgeWidths = OptionalIndexBitsFromAttrs(endShape, "FillBits", "LineBits");
    if (TXmlNode startShape = node.ChildNode("StartShape"))
        StartEdgeWidths = OptionalIndexBitsFromAttrs(startShape, "FillBits", "LineBits");
    OffsetAsRead.reset();
    OffsetFound = 0;
    if (node.HasAttribute("Offset")) {
        OffsetAsRead = static_cast<uint32_t>(node.AttrInt("Offset"));
        // Without OffsetFound the value is 0, a distance WriteBody cannot arrive at because the
        // style counts already follow the offset. The Offset attribute then has no effect on the
        // file.
        OffsetFound = static_cast<uint32_t>(node.AttrIntDef("OffsetFound", 0));
    }
}

void TSWFDefineMorphShape::SaveToXml(TXmlNode node, TXMLReadWriteSettings& settings) {
    node.SetAttr("ID", static_cast<int>(CharacterID));
    if (OffsetAsRead) {
        // The wider type keeps an offset of 2^31 or more from appearing as a negative number.
        node.SetAttr("Offset", static_cast<int64_t>(*OffsetAsRead));
        node.SetAttr("OffsetFound", static_cast<int64_t>(OffsetFound));
    }
    if (!MorphFillStyles.empty()) SaveMorphFillStylesToXml(node.AddChild("FillStyles"), MorphFillStyles, settings);
    if (!MorphLineStyles.empty()) SaveMorphLineStylesToXml(node.AddChild("LineStyles"), MorphLineStyles, settings);
    // Both elements are added even when there are no edges, because they carry the bounds as well.
    for (bool start : {true, false}) {
        TXmlNode shape = node.AddChild(start ? "StartShape" : "EndShape");
        WriteRectAttrs(settings, shape, start ? StartBounds : EndBounds);
        SaveExtraToXml(shape, start, settings);
        if (!start) {
            uint8_t fillBits = 0, lineBits = 0, defaultFill = 0, defaultLine = 0;
            EndWidths(fillBits, lineBits);
            DefaultEndWidths(defaultFill, defaultLine);
            // The widths appear in the XML only when they differ from what DefaultEndWidths gives,
            // so loading without the attributes leads to the same widths.
            if (fillBits != defaultFill || lineBits != defaultLine)
                IndexBitsToAttrs(shape, "FillBits", "LineBits", static_cast<uint8_t>(fillBits << 4 | lineBits));
        } else if (StartEdgeWidths &&
                   *StartEdgeWidths != CountIndexBits(MorphFillStyles.size(), MorphLineStyles.size())) {
            IndexBitsToAttrs(shape, "FillBits", "LineBits", *StartEdgeWidths);
        }
        TSWFShapeRecordList& edges = start ? StartEdges : EndEdges;
        if (!edges.empty()) SaveShapeRecordsToXml(shape, edges, true, settings);
    }
}

// ---------------------------------------------------------------- DefineMorphShape2

void TSWFDefineMorphShape2::CopyFieldsFrom(const TBasedSWFObject& source) {
    // The inherited copy has to run first: the conversion below works on the bounds and line
    // styles it has just filled in.
    TSWFDefineMorphShape::CopyFieldsFrom(source);
    if (auto* other = dynamic_cast<const TSWFDefineMorphShape2*>(&source)) {
        StartEdgeBounds.CopyFrom(other->StartEdgeBounds);
        EndEdgeBounds.CopyFrom(other->EndEdgeBounds);
        UsesNonScalingStrokes = other->UsesNonScalingStrokes;
        UsesScalingStrokes = other->UsesScalingStrokes;
        return;
    }
    // From the first version: its bounds serve as edge bounds, and its line
    // styles become MORPHLINESTYLE2 with the default stroke.
    StartEdgeBounds.CopyFrom(StartBounds);
    EndEdgeBounds.CopyFrom(EndBounds);
    for (auto& line : MorphLineStyles) {
        if (dynamic_cast<TSWFMorphLineStyle2*>(line.get())) continue;
        auto second = std::make_unique<TSWFMorphLineStyle2>();
        second->CopyFrom(*line);
        // Replaces the line in its own place, so the line numbers the edges select still mean the
        // same styles.
        line = std::move(second);
    }
}

void TSWFDefineMorphShape2::ReadExtraFields(TBitsEngine& be) {
    StartEdgeBounds.ReadAsStored(be);
    EndEdgeBounds.ReadAsStored(be);
    uint8_t flags = be.ReadByte();
    UsesNonScalingStrokes = (flags & 0x02) != 0;
    UsesScalingStrokes = (flags & 0x01) != 0;
}

void TSWFDefineMorphShape2::WriteExtraFields(TBitsEngine& be) {
    StartEdgeBounds.Write(be);
    EndEdgeBounds.Write(be);
    // The flags are worked out from the line styles at each write, and the values read or copied
    // are overwritten. One line with NoHScaleFlag and one without either flag set both, giving 3;
    // a shape without lines gives 0.
    UsesNonScalingStrokes = UsesScalingStrokes = false;
    for (const auto& line : MorphLineStyles) {
        auto* second = dynamic_cast<const TSWFMorphLineStyle2*>(line.get());
        if (second && (second->NoHScaleFlag || second->NoVScaleFlag)) UsesNonScalingStrokes = true;
        else UsesScalingStrokes = true;
    }
    be.WriteByte(static_cast<uint8_t>(UsesNonScalingStrokes << 1 | UsesScalingStrokes));
}

void TSWFDefineMorphShape2::LoadExtraFromXml(const TXmlNode& node, bool isStart, const TXMLReadWriteSettings& settings) {
    const std::string prefix = isStart ? "Start" : "End";
    // XMax stands for the whole rectangle: without it the edge bounds keep their present values.
    // The prefix keeps these attributes apart from the shape bounds on the same element, as in
    // StartXMax beside XMax.
    if (!node.HasAttribute(prefix + "XMax")) return;
    ReadRectAttrs(settings, node, isStart ? StartEdgeBounds : EndEdgeBounds, prefix);
}

void TSWFDefineMorphShape2::SaveExtraToXml(TXmlNode node, bool isStart, const TXMLReadWriteSettings& settings) {
    WriteRectAttrs(settings, node, isStart ? StartEdgeBounds : EndEdgeBounds, isStart ? "Start" : "End");
}
