/*
 * Moves shape tags between their binary body, their XML form and copies of one another. Reading
 * and writing go through the same order: id, bounds, extra fields, fill styles, line styles, one
 * byte of index widths, then the edge records. The base class owns that sequence and DefineShape4
 * slips its own fields in through ReadExtraFields and WriteExtraFields. HasAlpha has to be right
 * beforehand, since it decides the colour form of the style arrays and of styles inside the edges.
 * While writing, the index widths are a running state that changes at each record with new styles.
 */
#include "swf/shape_tags.h"

#include <algorithm>

#include "platform/errors.h"
#include "swf/xml_form.h"

// ---------------------------------------------------------------- DefineShape

void TSWFDefineShape::CopyFieldsFrom(const TBasedSWFObject& source) {
    const auto* other = &SourceAs<TSWFDefineShape>(source, *this);
    TSWFObject::CopyFieldsFrom(source);
    ShapeId = other->ShapeId;
    ShapeBounds.CopyFrom(other->ShapeBounds);
    HasAlpha = other->HasAlpha;
    StyleBits = other->StyleBits;
    // CopyShapeRecords appends, so the old edges have to go first or the copy would follow them.
    Edges.clear();
    CopyShapeRecords(other->Edges, Edges);
    LineStyles.clear();
    for (const auto& line : other->LineStyles) LineStyles.push_back(CloneLineStyle(*line));
    FillStyles.clear();
    for (const auto& fill : other->FillStyles) FillStyles.push_back(CloneFillStyle(*fill));
}

int TSWFDefineShape::RequiredVersion() const {
    switch (TagCode) {
        case 22: return 2;
        case 32: return 3;
        case 83: return 8;
        default: return 1;
    }
}

void TSWFDefineShape::ReadBody(TBitsEngine& be) {
    const int64_t start = be.Stream.GetPosition();
    FillStyles.clear();
    LineStyles.clear();
    Edges.clear();
    ShapeId = be.ReadWord();
    ShapeBounds.ReadAsStored(be);
    // Does nothing for the first three shape tags; DefineShape4 takes its edge bounds and flag
    // byte here, before the style arrays.
    ReadExtraFields(be);
    ReadFillStyleArray(be, FillStyles, HasAlpha);
    ReadLineStyleArray(be, LineStyles, HasAlpha, TagCode == TagCodes::DefineShape4);
    // Fill width in the high nibble, line width in the low one: 0x21 means 2-bit fill indices and
    // 1-bit line indices. The byte is kept whole so that WriteBody can use the same widths again.
    uint8_t widths = be.ReadByte();
    StyleBits = widths;
    ReadShapeRecords(be, Edges, widths >> 4, widths & 15, this);
    // Whatever the records took, the next tag starts where the body ends.
    if (BodySize > 0) be.Stream.SetPosition(start + BodySize);
}

// Changes the records as it goes: each style-change record receives the colour form and the widths
// in force just before it is written.
void TSWFDefineShape::WriteBody(TBitsEngine& be) {
    be.WriteWord(ShapeId);
    ShapeBounds.Write(be);
    WriteExtraFields(be);
    WriteFillStyleArray(be, FillStyles, HasAlpha);
    WriteLineStyleArray(be, LineStyles, HasAlpha);
    uint8_t fillBits = StyleIndexBits(FillStyles.size()), lineBits = StyleIndexBits(LineStyles.size());
    // Widths as read win over those the counts need, but grow where a selection demands it: with
    // 0x11 kept and a record before the next new styles selecting fill 2, the fill width becomes 2
    // and the line width stays 1.
    if (StyleBits) KeptIndexBits(Edges, 0, *StyleBits, fillBits, lineBits);
    be.WriteBits(fillBits, 4);
    be.WriteBits(lineBits, 4);
    if (Edges.empty()) {
        // A shape without edges still needs the end record, as a reader goes on until it finds
        // one.
        TSWFEndShapeRecord().WriteToStream(be);
    } else {
        for (size_t i = 0; i < Edges.size(); ++i) {
            TSWFShapeRecord& record = *Edges[i];
            bool last = i + 1 == Edges.size();
            if (record.RecordKind == kShapeRecordEnd) {
                // Only the final end record is written: one in the middle
                // would cut the outline short.
                if (last) record.WriteToStream(be);
                continue;
            }
            if (record.RecordKind == kShapeRecordStyleChange) {
                auto& change = static_cast<TSWFStyleChangeRecord&>(record);
                change.HasAlpha = HasAlpha;
                // Must be set before DropUnwritableSelections, which judges the selections by
                // these widths.
                change.FillBits = fillBits;
                change.LineBits = lineBits;
                DropUnwritableSelections(change);
                // Widths read after new styles stay, raised to what the
                // records up to the next new styles select.
                if (change.StateNewStyles && change.NewStyleBits) {
                    uint8_t newFill = 0, newLine = 0;
                    // Starts at the following record because this record's own indices precede its
                    // new styles and still use the old widths.
                    KeptIndexBits(Edges, i + 1, *change.NewStyleBits, newFill, newLine);
                    change.NewStyleBits = static_cast<uint8_t>(newFill << 4 | newLine);
                }
                change.WriteToStream(be);
                if (change.StateNewStyles) {
                    // WriteToStream has left in the record the widths that go with its new styles;
                    // the records after it are written with these.
                    fillBits = change.FillBits;
                    lineBits = change.LineBits;
                }
            } else {
                record.WriteToStream(be);
            }
        }
        if (Edges.back()->RecordKind != kShapeRecordEnd) TSWFEndShapeRecord().WriteToStream(be);
    }
    // The records are packed bit by bit and may stop inside a byte, so the unfinished byte is
    // pushed out to complete the body.
    be.FlushLastByte(true);
}

// HasAlpha is not taken from the XML; the value the object already has applies. A missing style or
// edge element leaves its list empty.
void TSWFDefineShape::LoadFromXml(const TXmlNode& node, TXMLReadWriteSettings& settings) {
    ShapeId = static_cast<uint16_t>(node.AttrInt("ID"));
    ReadRectAttrs(settings, node, ShapeBounds);
    StyleBits = OptionalIndexBitsFromAttrs(node, "FillBits", "LineBits");
    FillStyles.clear();
    LineStyles.clear();
    Edges.clear();
    if (TXmlNode fills = node.ChildNode("FillStyles")) LoadFillStylesFromXml(fills, FillStyles, HasAlpha, settings);
    if (TXmlNode lines = node.ChildNode("LineStyles")) LoadLineStylesFromXml(lines, LineStyles, HasAlpha, settings);
    if (TXmlNode edges = node.ChildNode("Edges")) LoadShapeRecordsFromXml(edges, Edges, HasAlpha, settings);
}

void TSWFDefineShape::SaveToXml(TXmlNode node, TXMLReadWriteSettings& settings) {
    node.SetAttr("ID", static_cast<int>(ShapeId));
    WriteRectAttrs(settings, node, ShapeBounds);
    // Widths equal to those the counts give are left out, since WriteBody derives them anyway.
    // With 3 fills and 1 line that is 0x21, so a kept 0x31 is saved and a kept 0x21 is not.
    if (StyleBits && *StyleBits != CountIndexBits(FillStyles.size(), LineStyles.size()))
        IndexBitsToAttrs(node, "FillBits", "LineBits", *StyleBits);
    if (!FillStyles.empty()) SaveFillStylesToXml(node.AddChild("FillStyles"), FillStyles, HasAlpha, settings);
    if (!LineStyles.empty()) SaveLineStylesToXml(node.AddChild("LineStyles"), LineStyles, settings);
    if (!Edges.empty()) SaveShapeRecordsToXml(node.AddChild("Edges"), Edges, HasAlpha, settings);
}

// ---------------------------------------------------------------- DefineShape4

void TSWFDefineShape4::CopyFieldsFrom(const TBasedSWFObject& source) {
    TSWFDefineShape::CopyFieldsFrom(source);
    // The source may be another tag of the shape family, which has none of these fields; they then
    // keep the values they had.
    if (auto* other = dynamic_cast<const TSWFDefineShape4*>(&source)) {
        EdgeBounds.CopyFrom(other->EdgeBounds);
        UsesNonScalingStrokes = other->UsesNonScalingStrokes;
        UsesScalingStrokes = other->UsesScalingStrokes;
        ReservedFlags = other->ReservedFlags;
        strokeFlagsKept_ = other->strokeFlagsKept_;
    }
}

void TSWFDefineShape4::ReadExtraFields(TBitsEngine& be) {
    EdgeBounds.ReadAsStored(be);
    uint8_t flags = be.ReadByte();
    // A flag byte of 0x07 gives ReservedFlags 1 and both stroke flags set.
    ReservedFlags = flags >> 2;
    UsesNonScalingStrokes = (flags & 0x02) != 0;
    UsesScalingStrokes = (flags & 0x01) != 0;
    strokeFlagsKept_ = true;
}

void TSWFDefineShape4::WriteExtraFields(TBitsEngine& be) {
    EdgeBounds.Write(be);
    // The kept mark stays false after computing, so the flags are worked out afresh on each write
    // and follow later changes to the line styles.
    if (!strokeFlagsKept_) ComputeStrokeFlags();
    // Mirror of ReadExtraFields: ReservedFlags 1 with only the non-scaling flag gives 0x04 | 0x02
    // = 0x06.
    be.WriteByte(static_cast<uint8_t>((ReservedFlags & 0x3F) << 2 | UsesNonScalingStrokes << 1 | UsesScalingStrokes));
}

// Both flags can end up set when the line styles are mixed, and both stay false without line
// styles. A line counts as non-scaling as soon as one of its two no-scale flags is set; a line
// that is no TSWFLineStyle2 counts as scaling.
void TSWFDefineShape4::ComputeStrokeFlags() {
    UsesNonScalingStrokes = UsesScalingStrokes = false;
    auto look = [this](const TSWFLineStyleList& lines) {
        for (const auto& line : lines) {
            auto* second = dynamic_cast<const TSWFLineStyle2*>(line.get());
            if (second && (second->NoHScaleFlag || second->NoVScaleFlag)) UsesNonScalingStrokes = true;
            else UsesScalingStrokes = true;
        }
    };
    look(LineStyles);
    for (const auto& record : Edges)
        if (record->RecordKind == kShapeRecordStyleChange) {
            const auto& change = static_cast<const TSWFStyleChangeRecord&>(*record);
            if (change.StateNewStyles) look(change.NewLineStyles);
        }
}

void TSWFDefineShape4::LoadFromXml(const TXmlNode& node, TXMLReadWriteSettings& settings) {
    TSWFDefineShape::LoadFromXml(node, settings);
    UsesNonScalingStrokes = node.AttrBoolDef("UsesNonScalingStrokes", false);
    UsesScalingStrokes = node.AttrBoolDef("UsesScalingStrokes", false);
    // One of the two attributes is enough to treat both flags as given; the absent one is then
    // false. With neither, WriteExtraFields computes them.
    strokeFlagsKept_ = node.HasAttribute("UsesNonScalingStrokes") || node.HasAttribute("UsesScalingStrokes");
    // EdgeXMax stands for the whole rectangle: without it EdgeBounds is left alone.
    if (node.HasAttribute("EdgeXMax")) ReadRectAttrs(settings, node, EdgeBounds, "Edge");
    ReservedFlags = static_cast<uint8_t>(node.AttrIntDef("ReservedFlags", 0) & 0x3F);
}

void TSWFDefineShape4::SaveToXml(TXmlNode node, TXMLReadWriteSettings& settings) {
    TSWFDefineShape::SaveToXml(node, settings);
    // Computed flags are not saved, so a shape loaded from this XML computes them again.
    if (strokeFlagsKept_) {
        node.SetAttrBool("UsesNonScalingStrokes", UsesNonScalingStrokes);
        node.SetAttrBool("UsesScalingStrokes", UsesScalingStrokes);
    }
    WriteRectAttrs(settings, node, EdgeBounds, "Edge");
    if (ReservedFlags != 0) node.SetAttr("ReservedFlags", static_cast<int>(ReservedFlags));
}
