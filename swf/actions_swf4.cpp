/*
 * Reads, writes, copies and converts to and from XML the bodies of the SWF 4 family of actions.
 * For each action, ReadBody and WriteBody must handle the same fields in the same order, while
 * LoadFromXml and SaveToXml must agree on attribute names, so a change to one half of a pair needs
 * the matching change in the other. Most bodies are a few fixed fields. Push instead holds a run
 * of typed values, whose type byte decides how many bytes follow, and Jump either writes a stored
 * offset or lets its marker supply one when the list is written.
 */
#include "swf/actions_swf4.h"

#include <bit>
#include <cstring>

#include "platform/codepage.h"
#include "platform/errors.h"
#include "swf/names.h"
#include "swf/xml_form.h"

namespace {

// Indexed by the type byte of a pushed value, so the order is fixed by the file format: byte 7
// selects "int". The last entry, "def", is used in XML for a value whose type is to be worked out
// from its text. LoadFromXml compares lowercased input with these names, so they must stay in
// lower case.
const char* const kPushTypeNames[] = {"str",  "float", "null", "undef",  "reg",    "bool",
                                      "double", "int", "const8", "const16", "def"};

}  // namespace

// Unknown type bytes give an empty name instead of reading past the table. The bound is
// kPushDefault, so a new name needs both the constant and the table changed together.
const char* PushTypeName(uint8_t type) { return type <= kPushDefault ? kPushTypeNames[type] : ""; }

// ---------------------------------------------------------------- GotoFrame

void TSWFActionGotoFrame::CopyFieldsFrom(const TSWFAction& source) {
    // The conversion comes first because it throws when the source is of another class, which
    // leaves this object untouched. The other CopyFieldsFrom methods below follow the same order.
    const auto& other = SourceAs<TSWFActionGotoFrame>(source, *this);
    TSWFAction::CopyFieldsFrom(source);
    Frame = other.Frame;
}
void TSWFActionGotoFrame::ReadBody(TBitsEngine& be) { Frame = be.ReadWord(); }
void TSWFActionGotoFrame::WriteBody(TBitsEngine& be) { be.WriteWord(Frame); }
void TSWFActionGotoFrame::LoadFromXml(const TXmlNode& node) { Frame = static_cast<uint16_t>(node.AttrInt("Frame")); }
void TSWFActionGotoFrame::SaveToXml(TXmlNode node) { node.SetAttr("Frame", static_cast<int>(Frame)); }

// ---------------------------------------------------------------- GetURL

void TSWFActionGetUrl::CopyFieldsFrom(const TSWFAction& source) {
    const auto& other = SourceAs<TSWFActionGetUrl>(source, *this);
    TSWFAction::CopyFieldsFrom(source);
    Target = other.Target;
    URL = other.URL;
}
void TSWFActionGetUrl::ReadBody(TBitsEngine& be) {
    // Two strings stand back to back with no count, each ended by its own terminator, so the URL
    // has to be read before the target can be found.
    URL = be.ReadString();
    Target = be.ReadString();
}
void TSWFActionGetUrl::WriteBody(TBitsEngine& be) {
    be.WriteString(URL, true, true);
    be.WriteString(Target);
}
void TSWFActionGetUrl::LoadFromXml(const TXmlNode& node) {
    URL = node.AttrStr("URL");
    Target = node.AttrStr("Target");
}
void TSWFActionGetUrl::SaveToXml(TXmlNode node) {
    node.SetAttr("URL", URL);
    node.SetAttr("Target", Target);
}

// ---------------------------------------------------------------- WaitForFrame

void TSWFActionWaitForFrame::CopyFieldsFrom(const TSWFAction& source) {
    const auto& other = SourceAs<TSWFActionWaitForFrame>(source, *this);
    TSWFAction::CopyFieldsFrom(source);
    Frame = other.Frame;
    SkipCount = other.SkipCount;
}
void TSWFActionWaitForFrame::ReadBody(TBitsEngine& be) {
    Frame = be.ReadWord();
    // The SWF format counts SkipCount in actions, not in bytes. It is therefore kept as a plain
    // number and has no offset marker, unlike the offset of a Jump.
    SkipCount = be.ReadByte();
}
void TSWFActionWaitForFrame::WriteBody(TBitsEngine& be) {
    be.WriteWord(Frame);
    be.WriteByte(SkipCount);
}
void TSWFActionWaitForFrame::LoadFromXml(const TXmlNode& node) {
    Frame = static_cast<uint16_t>(node.AttrInt("Frame"));
    SkipCount = static_cast<uint8_t>(node.AttrInt("SkipCount"));
}
void TSWFActionWaitForFrame::SaveToXml(TXmlNode node) {
    node.SetAttr("Frame", static_cast<int>(Frame));
    node.SetAttr("SkipCount", static_cast<int>(SkipCount));
}

// ---------------------------------------------------------------- SetTarget, GoToLabel

void TSWFActionSetTarget::CopyFieldsFrom(const TSWFAction& source) {
    const auto& other = SourceAs<TSWFActionSetTarget>(source, *this);
    TSWFAction::CopyFieldsFrom(source);
    TargetName = other.TargetName;
}
void TSWFActionSetTarget::ReadBody(TBitsEngine& be) { TargetName = be.ReadString(); }
void TSWFActionSetTarget::WriteBody(TBitsEngine& be) { be.WriteString(TargetName); }
void TSWFActionSetTarget::LoadFromXml(const TXmlNode& node) { TargetName = node.AttrStr("TargetName"); }
void TSWFActionSetTarget::SaveToXml(TXmlNode node) { node.SetAttr("TargetName", TargetName); }

void TSWFActionGoToLabel::CopyFieldsFrom(const TSWFAction& source) {
    const auto& other = SourceAs<TSWFActionGoToLabel>(source, *this);
    TSWFAction::CopyFieldsFrom(source);
    Label = other.Label;
}
void TSWFActionGoToLabel::ReadBody(TBitsEngine& be) { Label = be.ReadString(); }
void TSWFActionGoToLabel::WriteBody(TBitsEngine& be) { be.WriteString(Label); }
void TSWFActionGoToLabel::LoadFromXml(const TXmlNode& node) { Label = node.AttrStr("Label"); }
void TSWFActionGoToLabel::SaveToXml(TXmlNode node) { node.SetAttr("Label", Label); }

// ---------------------------------------------------------------- WaitForFrame2

void TSWFActionWaitForFrame2::CopyFieldsFrom(const TSWFAction& source) {
    const auto& other = SourceAs<TSWFActionWaitForFrame2>(source, *this);
    TSWFAction::CopyFieldsFrom(source);
    SkipCount = other.SkipCount;
}
void TSWFActionWaitForFrame2::ReadBody(TBitsEngine& be) { SkipCount = be.ReadByte(); }
void TSWFActionWaitForFrame2::WriteBody(TBitsEngine& be) { be.WriteByte(SkipCount); }
void TSWFActionWaitForFrame2::LoadFromXml(const TXmlNode& node) {
    // A missing attribute is read as 0 through the default.
    SkipCount = static_cast<uint8_t>(GetAttrDefault(node, "SkipCount", int64_t(0)));
}
void TSWFActionWaitForFrame2::SaveToXml(TXmlNode node) { node.SetAttr("SkipCount", static_cast<int>(SkipCount)); }

// ---------------------------------------------------------------- Push

void TPushValueInfo::SetValue(const TPushValue& value) {
    // Derives the type byte from the kind of the value and marks the entry valid; WriteBody leaves
    // out entries that are not. Callers that already know the type, such as ReadBody and
    // LoadFromXml, overwrite ValueType afterwards, so this call has to come first.
    IsValid = true;
    Value = value;
    switch (value.Kind()) {
        case TPushValueKind::Empty:
        case TPushValueKind::Undefined:
            // An empty value has no type byte of its own in the format, so it is turned into
            // undefined, which can be written.
            ValueType = kPushUndefined;
            Value = TPushValue::Undefined();
            break;
        case TPushValueKind::Null: ValueType = kPushNull; break;
        case TPushValueKind::Integer: ValueType = kPushInteger; break;
        case TPushValueKind::Single: ValueType = kPushFloat; break;
        case TPushValueKind::Double: ValueType = kPushDouble; break;
        case TPushValueKind::Boolean: ValueType = kPushBoolean; break;
        case TPushValueKind::Constant8: ValueType = kPushConstant8; break;
        case TPushValueKind::Constant16: ValueType = kPushConstant16; break;
        case TPushValueKind::Register: ValueType = kPushRegister; break;
        case TPushValueKind::String:
            // Two reserved texts stand for undefined and null, which lets them pass through places
            // that only carry strings. An XML element of type "def" with the text "FlashVar_null"
            // ends up here and becomes a real null.
            if (value.AsString() == "FlashVar_undefined") {
                ValueType = kPushUndefined;
                Value = TPushValue::Undefined();
            } else if (value.AsString() == "FlashVar_null") {
                ValueType = kPushNull;
                Value = TPushValue::Null();
            } else {
                ValueType = kPushString;
            }
            break;
    }
}

size_t TSWFActionPush::AddValue(const TPushValue& value) {
    Values.emplace_back().SetValue(value);
    // The index is returned rather than a reference because a later AddValue may make the vector
    // reallocate.
    return Values.size() - 1;
}

int TSWFActionPush::RequiredVersion() const {
    for (const auto& info : Values)
        if (info.ValueType > kPushFloat) return 5;
    return 4;
}

void TSWFActionPush::CopyFieldsFrom(const TSWFAction& source) {
    const auto& other = SourceAs<TSWFActionPush>(source, *this);
    TSWFAction::CopyFieldsFrom(source);
    // The values are appended, not replaced, so the target must be empty if the copy is to equal
    // its source.
    Values.insert(Values.end(), other.Values.begin(), other.Values.end());
}

void TSWFActionPush::ReadBody(TBitsEngine& be) {
    int64_t consumed = 0;
    TPushValue previous;
    // The body carries no value count, so values are read until the consumed bytes reach BodySize,
    // which must be set before this call. Each case has to add exactly what it reads: a body of 10
    // bytes can hold the string "abc" (1 type byte, 3 characters, 1 terminator) followed by an
    // integer (1 + 4).
    while (consumed < BodySize) {
        uint8_t type = be.ReadByte();
        ++consumed;
        TPushValue value;
        switch (type) {
            case kPushString: {
                std::string text = be.ReadString();
                // The length is taken before the text is moved into the value, since the
                // moved-from string no longer has a dependable size. The extra 1 is the
                // terminator.
                consumed += static_cast<int64_t>(text.size()) + 1;
                value = TPushValue(std::move(text));
                break;
            }
            case kPushFloat:
                value = TPushValue(std::bit_cast<float>(be.ReadDWord()));
                consumed += 4;
                break;
            case kPushNull: value = TPushValue::Null(); break;
            case kPushUndefined: value = TPushValue::Undefined(); break;
            case kPushRegister:
                value = TPushValue::Register(be.ReadByte());
                consumed += 1;
                break;
            case kPushBoolean:
                // Kept as an integer, so a byte other than 0 or 1 survives a read and a write
                // unchanged. SetValue therefore classes it as an integer, and the type assignment
                // after the switch makes it a boolean again.
                value = TPushValue(int64_t(be.ReadByte()));
                consumed += 1;
                break;
            case kPushDouble: {
                // The high half comes first, each half little-endian.
                uint64_t high = be.ReadDWord();
                uint64_t low = be.ReadDWord();
                value = TPushValue(std::bit_cast<double>(high << 32 | low));
                consumed += 8;
                break;
            }
            case kPushInteger:
                // The cast to a signed 32-bit type comes before the widening, so 0xFFFFFFFF
                // becomes -1 and not 4294967295.
                value = TPushValue(int64_t(static_cast<int32_t>(be.ReadDWord())));
                consumed += 4;
                break;
            case kPushConstant8:
                value = TPushValue::Constant8(be.ReadByte());
                consumed += 1;
                break;
            case kPushConstant16:
                value = TPushValue::Constant16(be.ReadWord());
                consumed += 2;
                break;
            default:
                // An unknown type consumes only its type byte, and the next byte is taken as a new
                // type. The entry repeats the value before it; when it is the first one, the empty
                // value becomes undefined in SetValue.
                value = previous;
                break;
        }
        TPushValueInfo& info = Values.emplace_back();
        info.SetValue(value);
        // The type read wins over the classified one; an unknown type byte
        // is kept as it is, so it is written back unchanged.
        info.ValueType = type;
        previous = value;
    }
}

void TSWFActionPush::WriteBody(TBitsEngine& be) {
    for (const auto& info : Values) {
        if (!info.IsValid) continue;
        be.WriteByte(info.ValueType);
        const TPushValue& value = info.Value;
        // The switch follows the stored type, not the kind of the value, because the two can
        // differ: a boolean read from a file holds an integer.
        switch (info.ValueType) {
            case kPushString: be.WriteString(value.AsString(), true, false); break;
            case kPushFloat: be.WriteDWord(std::bit_cast<uint32_t>(value.AsSingle())); break;
            case kPushRegister:
            case kPushBoolean:
            case kPushConstant8: be.WriteByte(static_cast<uint8_t>(value.AsInteger())); break;
            case kPushDouble: {
                uint64_t bits = std::bit_cast<uint64_t>(value.AsDouble());
                // Mirrors ReadBody by writing the high half first. The value 1.0 has the bits
                // 0x3FF0000000000000, so the bytes are 00 00 F0 3F followed by four zeros.
                be.WriteDWord(static_cast<uint32_t>(bits >> 32));
                be.WriteDWord(static_cast<uint32_t>(bits));
                break;
            }
            case kPushInteger: be.WriteInteger(static_cast<int32_t>(value.AsInteger())); break;
            case kPushConstant16: be.WriteWord(static_cast<uint16_t>(value.AsInteger())); break;
            // Null, undefined and unknown types consist of the type byte alone, which matches what
            // ReadBody consumes for them.
            default: break;
        }
    }
}

void TSWFActionPush::SaveToXml(TXmlNode node) {
    for (const auto& info : Values) {
        TXmlNode child = node.AddChild("Variable");
        // Types without a name (read from a file) are saved by number.
        child.SetAttr("Type", info.ValueType < kPushDefault ? std::string(PushTypeName(info.ValueType))
                                                              : std::to_string(info.ValueType));
        bool escaped = false;
        // Booleans go through AsBoolean because the stored value may be an integer, and
        // LoadFromXml expects text that StrToBool accepts.
        std::string text = EscapeLineBreaks(info.ValueType == kPushBoolean ? BoolToStr(info.Value.AsBoolean())
                                                                             : info.Value.AsString(), escaped);
        // The "sp" attribute tells LoadFromXml to undo the line break escaping. Without it the
        // text is taken literally.
        if (escaped) child.SetAttrBool("sp", true);
        // A text of blanks only would be dropped by an XML parser as layout.
        bool blank = !text.empty() && text.find_first_not_of(" \t\r\n") == std::string::npos;
        if (blank) child.AddCData(text);
        else if (!text.empty()) child.SetText(text);
    }
}

namespace {

// Succeeds only for numbers that fit the signed 32 bits of a pushed integer. Larger ones count as
// a failure, so in LoadFromXml a "def" value of 3000000000 falls through to the floating-point
// attempt. The out parameter may have changed even when the result is false.
bool ParsesAsInteger(const std::string& text, int64_t& value) {
    try {
        value = StrToInt64(text);
        return value >= INT32_MIN && value <= INT32_MAX;
    } catch (const EConvertError&) {
        return false;
    }
}

// Turns the conversion exception into a plain false, so that LoadFromXml can go on to the next
// interpretation of the text.
bool ParsesAsFloat(const std::string& text, double& value) {
    try {
        value = StrToFloat(text);
        return true;
    } catch (const EConvertError&) {
        return false;
    }
}

}  // namespace

void TSWFActionPush::LoadFromXml(const TXmlNode& node) {
    for (const TXmlNode& child : node.ChildElements()) {
        // An element without a Type is handled as "def". Only the first ten characters of the type
        // are looked at.
        std::string typeName = child.HasAttribute("Type") ? child.AttrStr("Type").substr(0, 10) : "def";
        std::string text = child.HasAttribute("sp") ? UnescapeLineBreaks(child.Text()) : child.Text();
        const std::string lowered = AnsiLowerCase(typeName);
        int type = -1;
        for (int t = 0; t <= kPushDefault && type < 0; ++t)
            if (lowered == kPushTypeNames[t]) type = t;
        int64_t number = 0;
        // Accepts the numbers that SaveToXml writes for types without a name. Numbers of named
        // types are refused: "7" throws below, because an integer has to be written as "int".
        if (type < 0 && ParsesAsInteger(typeName, number) && number >= kPushDefault && number <= 255) {
            TPushValueInfo& info = Values.emplace_back();
            // The text is kept with the entry, but WriteBody puts out only the type byte for it.
            // ValueType is set after SetValue, which would otherwise leave the entry classed by
            // its text.
            info.SetValue(TPushValue(text));
            info.ValueType = static_cast<uint8_t>(number);
            continue;
        }
        if (type < 0) throw EConvertError(FormatStr("Unknown push value type \"%s\"", typeName.c_str()));
        switch (type) {
            case kPushString:
            case kPushNull:
            case kPushUndefined:
                // The value is first classed by its text, and the declared type is applied
                // afterwards. The order matters, since AddValue chooses a type of its own.
                GetValueInfo(AddValue(TPushValue(text))).SetValueType(static_cast<uint8_t>(type));
                break;
            case kPushFloat:
            case kPushDouble:
                GetValueInfo(AddValue(TPushValue(StrToFloat(text)))).SetValueType(static_cast<uint8_t>(type));
                break;
            case kPushBoolean: GetValueInfo(AddValue(TPushValue(StrToBool(text)))).SetValueType(kPushBoolean); break;
            case kPushRegister:
            case kPushInteger:
            case kPushConstant8:
            case kPushConstant16: {
                int64_t value = StrToInt64(text);
                // The text is parsed as 64 bits so that a number beyond the 32-bit range is
                // reported instead of being cut: 4294967295 is rejected, not read as -1.
                if (value < INT32_MIN || value > INT32_MAX)
                    throw EConvertError(FormatStr("'%s' is not a valid integer value", text.c_str()));
                GetValueInfo(AddValue(TPushValue(value))).SetValueType(static_cast<uint8_t>(type));
                break;
            }
            default: {
                double real = 0;
                // The order of the attempts decides the type: "5" becomes an integer, although it
                // would parse as a float too, "5.5" becomes a double, "TRUE" a boolean, and
                // whatever is left a string.
                if (ParsesAsInteger(text, number)) AddValue(TPushValue(number));
                else if (ParsesAsFloat(text, real)) AddValue(TPushValue(real));
                else if (AnsiSameText(text, "true") || AnsiSameText(text, "false"))
                    AddValue(TPushValue(AnsiSameText(text, "true")));
                else AddValue(TPushValue(text));
                break;
            }
        }
    }
}

// ---------------------------------------------------------------- Jump, If

void TSWFActionJump::CopyFieldsFrom(const TSWFAction& source) {
    const auto& other = SourceAs<TSWFActionJump>(source, *this);
    TSWFAction::CopyFieldsFrom(source);
    // The marker is not copied, as it belongs to the source's list. CopyActionList links the copy
    // to the copied marker item.
    BranchOffset = other.BranchOffset;
    OffsetGiven = other.OffsetGiven;
}

// The offset is signed: 0xFFFB is read as -5, a branch backwards.
void TSWFActionJump::ReadBody(TBitsEngine& be) { SetBranchOffset(static_cast<int16_t>(be.ReadWord())); }

void TSWFActionJump::WriteAction(TBitsEngine& be) {
    // Must be taken before the base writes the record, because WriteBody derives the position of
    // the offset field from it.
    StartPosition = static_cast<int32_t>(be.Stream.GetPosition());
    TSWFAction::WriteAction(be);
}

void TSWFActionJump::WriteBody(TBitsEngine& be) {
    TSWFOffsetMarker* marker = LabelMarker.Get();
    // A given offset wins over a marker, so an explicitly set one is written as it stands. Without
    // a marker BranchOffset is all there is to write.
    if (!OffsetGiven && marker) {
        marker->SignedField = true;
        // The offset field follows the code byte and the two length bytes, so a record that starts
        // at 100 has its field at 103. A forward marker later patches the placeholder at this
        // position.
        marker->FieldPosition = StartPosition + 3;
        marker->WriteOffset(be);
    } else {
        be.WriteWord(static_cast<uint16_t>(BranchOffset));
    }
}

void TSWFActionJump::LoadFromXml(const TXmlNode& node) {
    std::string label = node.AttrStrDef("Label", "");
    // The label only names the marker. The branch gets its target when that marker is placed in
    // the list.
    if (!label.empty()) GetLabel().Label = label;
    if (node.HasAttribute("Offset")) SetBranchOffset(static_cast<int16_t>(node.AttrInt("Offset")));
}

// A branch whose target lies outside its block (a jump to the end of the
// previous block, say) has no marker in the list: its offset is saved.
void TSWFActionJump::SaveToXml(TXmlNode node) {
    // GetLabel yields a marker even for a branch that has none in a list; HeldByOwner tells the
    // two cases apart.
    TSWFOffsetMarker& marker = GetLabel();
    node.SetAttr("Label", marker.Label);
    if (OffsetGiven && BranchOffset != 0 && marker.HeldByOwner()) node.SetAttr("Offset", static_cast<int>(BranchOffset));
}

// ---------------------------------------------------------------- GetURL2

void TSWFActionGetURL2::CopyFieldsFrom(const TSWFAction& source) {
    const auto& other = SourceAs<TSWFActionGetURL2>(source, *this);
    TSWFAction::CopyFieldsFrom(source);
    LoadTargetFlag = other.LoadTargetFlag;
    LoadVariablesFlag = other.LoadVariablesFlag;
    SendVarsMethod = other.SendVarsMethod;
}

void TSWFActionGetURL2::ReadBody(TBitsEngine& be) {
    uint8_t flags = be.ReadByte();
    // CheckBit counts bits from 1, so 8 is the top bit. For example, 0x42 gives LoadTargetFlag
    // set, LoadVariablesFlag clear and SendVarsMethod 2.
    LoadVariablesFlag = CheckBit(flags, 8);
    LoadTargetFlag = CheckBit(flags, 7);
    SendVarsMethod = flags & 3;
}

void TSWFActionGetURL2::WriteBody(TBitsEngine& be) {
    be.WriteBit(LoadVariablesFlag);
    be.WriteBit(LoadTargetFlag);
    // Bits are written from the top down, so these four zeros keep the method in the lowest two
    // bits, where ReadBody expects it. Whatever a file had in the four middle bits is not kept.
    be.WriteBits(0, 4);
    be.WriteBits(SendVarsMethod, 2);
}

void TSWFActionGetURL2::LoadFromXml(const TXmlNode& node) {
    std::string method = GetAttrDefault(node, "Method", std::string());
    // The method name is matched in either case, and a text other than GET or POST gives 0.
    SendVarsMethod = AnsiSameText(method, "GET") ? 1 : AnsiSameText(method, "POST") ? 2 : 0;
    LoadTargetFlag = node.AttrBool("LoadTargetFlag");
    LoadVariablesFlag = node.AttrBool("LoadVariablesFlag");
}

void TSWFActionGetURL2::SaveToXml(TXmlNode node) {
    node.SetAttr("Method", SendVarsMethod == 1 ? "GET" : SendVarsMethod == 2 ? "POST" : "");
    node.SetAttrBool("LoadTargetFlag", LoadTargetFlag);
    node.SetAttrBool("LoadVariablesFlag", LoadVariablesFlag);
}

// ---------------------------------------------------------------- GotoFrame2

void TSWFActionGotoFrame2::CopyFieldsFrom(const TSWFAction& source) {
    const auto& other = SourceAs<TSWFActionGotoFrame2>(source, *this);
    TSWFAction::CopyFieldsFrom(source);
    PlayFlag = other.PlayFlag;
    SceneBiasFlag = other.SceneBiasFlag;
    // Without the flag the target keeps its earlier SceneBias, which has no effect on the output
    // because WriteBody checks the flag first.
    if (other.SceneBiasFlag) SceneBias = other.SceneBias;
}

void TSWFActionGotoFrame2::ReadBody(TBitsEngine& be) {
    uint8_t flags = be.ReadByte();
    SceneBiasFlag = CheckBit(flags, 2);
    PlayFlag = CheckBit(flags, 1);
    // The word is present only when the flag is set: flags 0x01 make a body of 1 byte, flags 0x03
    // one of 3 bytes.
    if (SceneBiasFlag) SceneBias = be.ReadWord();
}

void TSWFActionGotoFrame2::WriteBody(TBitsEngine& be) {
    be.WriteBits(0, 6);
    be.WriteBit(SceneBiasFlag);
    be.WriteBit(PlayFlag);
    if (SceneBiasFlag) be.WriteWord(SceneBias);
}

void TSWFActionGotoFrame2::LoadFromXml(const TXmlNode& node) {
    PlayFlag = node.AttrBool("PlayFlag");
    // The presence of the attribute sets the flag, not its value, so a bias of 0 is still written
    // as an explicit word. SaveToXml accordingly leaves the attribute out when the flag is clear.
    if (node.HasAttribute("SceneBias")) {
        SceneBias = static_cast<uint16_t>(node.AttrInt("SceneBias"));
        SceneBiasFlag = true;
    }
}

void TSWFActionGotoFrame2::SaveToXml(TXmlNode node) {
    node.SetAttrBool("PlayFlag", PlayFlag);
    if (SceneBiasFlag) node.SetAttr("SceneBias", static_cast<int>(SceneBias));
}
