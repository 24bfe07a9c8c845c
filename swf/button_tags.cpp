/*
 * Converts button definitions, button colour transforms and button sounds between memory, the tag
 * body and XML. A body is read as a run of button records closed by a zero byte, followed by
 * actions. The older tag holds a single action list, while the newer one holds a chain of
 * condition records, each with its own list. Button records and sounds sit behind owning pointers
 * and are made on demand by getters, so calling such a getter changes what is written later.
 * Reading, loading and copying clear the old contents first, and ParseActions must be set before a
 * body is read.
 */
#include "swf/button_tags.h"

#include <algorithm>
#include <cctype>

#include "platform/errors.h"
#include "swf/do_action.h"
#include "swf/xml_form.h"

namespace {

// The index of a name is its bit number in the Conditions set, so the order here is part of the
// in-memory format and must agree with kConditionBits. Index 8 lies past the end of that table and
// is handled apart.
const char* const kConditionNames[9] = {
    "IdleToOverUp",      "OverUpToIdle",      "OverUpToOverDown", "OverDownToOverUp", "OutDownToOverDown",
    "OverDownToOutDown", "OutDownToIdle",     "IdleToOverDown",   "OverDownToIdle",
};

// The condition byte's bit of each element; 4 and 5 change places on the
// stream, 8 lives in the key byte.
const uint8_t kConditionBits[8] = {0x01, 0x02, 0x04, 0x08, 0x20, 0x10, 0x40, 0x80};

// Runs parallel to kStateBits: a name and its bit share an index, and the order also fixes how
// states are listed in XML.
const char* const kStateNames[4] = {"Up", "Down", "Over", "HitTest"};
const uint8_t kStateBits[4] = {kButtonStateUp, kButtonStateDown, kButtonStateOver, kButtonStateHitTest};

// Down and Over swap between memory and stream; the swap is its own inverse.
uint8_t SwapDownOver(uint8_t states) {
    // Bits 0 and 3 stay in place, bits 1 and 2 trade places, and higher bits are dropped. For
    // example 0x03 becomes 0x05, and 0x05 becomes 0x03 again.
    return static_cast<uint8_t>((states & 0x09) | (states & 0x02) << 1 | (states & 0x04) >> 1);
}

// The index is the slot in sounds_ and also the position of the sound in the tag body, so these
// entries cannot be reordered freely.
const char* const kTransitionNames[4] = {"OverUpToIdle", "IdleToOverUp", "OverUpToOverDown", "OverDownToOverUp"};

// Splits at commas, drops spaces wherever they stand and folds to upper case, so "Up, hit test"
// gives "UP" and "HITTEST". The list starts with one empty name, so empty text or a trailing comma
// yields an empty entry, which matches none of the names compared with it.
std::vector<std::string> UpperNamesList(const std::string& text) {
    std::vector<std::string> names(1);
    for (char c : text) {
        if (c == ' ') continue;
        // The cast to unsigned char is needed because toupper is undefined for negative values
        // other than EOF, which a plain char may hold.
        if (c == ',') names.emplace_back();
        else names.back() += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return names;
}

std::string Upper(const char* text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// The actions of a button or condition record: parsed up to and including
// the ActionEnd byte, or kept as one raw item of the bytes before it. A block
// without an ActionEnd takes the rest of the body. Whether the block was
// closed by its ActionEnd is the result.
bool ReadButtonActions(TBitsEngine& be, TSWFActionList& list, bool parse) {
    // The search reports a position just after the ActionEnd byte. A result no greater than the
    // start counts as not found, and the block then runs to the end of the stream.
    const int64_t start = be.Stream.GetPosition();
    int64_t end = FindActionListEnd(be);
    const bool closed = end > start;
    if (!closed) end = be.Stream.GetSize();
    if (parse) {
        ReadActionList(be, list, end - start);
        return closed;
    }
    auto raw = std::make_unique<TSWFActionByteCode>();
    // The ActionEnd byte is left out of the raw data because WriteButtonActions adds it again.
    // With start 10 and end 15 in a closed block, four bytes are kept and the stream is then moved
    // to 15, past the fifth.
    raw->Data.resize(static_cast<size_t>(end - start - (closed ? 1 : 0)));
    if (!raw->Data.empty()) be.ReadBytes(raw->Data.data(), int64_t(raw->Data.size()));
    be.Stream.SetPosition(end);
    // A block consisting of just an ActionEnd still gets an empty raw item, so its list is not
    // empty. An unclosed block without bytes adds nothing.
    if (closed || !raw->Data.empty()) list.Add(std::move(raw));
    return closed;
}

// The closing byte is written apart from the list. Passing false reproduces a block that was read
// without one.
void WriteButtonActions(TBitsEngine& be, const TSWFActionList& list, bool actionEnd = true) {
    for (const auto& action : list) action->WriteAction(be);
    if (actionEnd) be.WriteByte(0);
}

}  // namespace

// Case and spaces do not matter, unknown names are ignored and repeated names have no further
// effect. "OverUpToIdle, OverDownToIdle" sets bits 1 and 8, giving 0x102.
uint16_t ButtonConditionsFromNames(const std::string& text) {
    uint16_t set = 0;
    for (const std::string& name : UpperNamesList(text))
        for (int i = 0; i < 9; ++i)
            if (name == Upper(kConditionNames[i])) set |= uint16_t(1u << i);
    return set;
}

// Names come out in ascending bit order whatever order they were loaded in, and bits above 8 are
// left out. An empty set gives empty text, which ButtonConditionsFromNames turns back into 0.
std::string ButtonConditionsToNames(uint16_t conditions) {
    std::string text;
    for (int i = 0; i < 9; ++i)
        if (conditions & (1u << i)) text += (text.empty() ? "" : ", ") + std::string(kConditionNames[i]);
    return text;
}

// ---------------------------------------------------------------- button record

TSWFColorTransform& TSWFButtonRecord::GetColorTransform() {
    // Not a plain getter: it creates a missing transform and marks the record as having one, so
    // the transform will be written. Code that just wants to look must test HasColorTransform and
    // colorTransform_ itself, as SaveToXml does.
    if (!colorTransform_) {
        colorTransform_ = std::make_unique<TSWFColorTransform>();
        colorTransform_->HasAlpha = true;
    }
    HasColorTransform = true;
    return *colorTransform_;
}

TSWFFilterList& TSWFButtonRecord::GetFilters() {
    // Sets HasFilterList even if the caller adds no filter, which changes both the flag byte and
    // the bytes that WriteToStream puts out.
    if (!filters_) filters_ = std::make_unique<TSWFFilterList>();
    HasFilterList = true;
    return *filters_;
}

void TSWFButtonRecord::CopyFrom(const TSWFButtonRecord& source) {
    // Copying a record onto itself must stop here, since the resets below would destroy the
    // transform and filters about to be copied.
    if (&source == this) return;
    States = source.States;
    CharacterId = source.CharacterId;
    Depth = source.Depth;
    matrix_.CopyFrom(source.matrix_);
    HasBlendMode = source.HasBlendMode;
    BlendMode = source.BlendMode;
    colorTransform_.reset();
    HasColorTransform = false;
    if (source.HasColorTransform && source.colorTransform_) GetColorTransform().CopyFrom(*source.colorTransform_);
    // The getter above has set this flag to true, so the source's value is assigned last. That
    // also carries over a flag that is set without an object behind it; an object whose flag is
    // off is not copied.
    HasColorTransform = source.HasColorTransform;
    filters_.reset();
    HasFilterList = false;
    if (source.HasFilterList && source.filters_) GetFilters().CopyFrom(*source.filters_);
    HasFilterList = source.HasFilterList;
}

// The caller has already taken the flag byte, because a zero there ends the record list instead of
// starting a record. The older tag's records stop after the matrix, and their upper flag bits are
// ignored. The optional parts rely on a freshly made record: an absent filter bit does not clear
// filters already present.
void TSWFButtonRecord::ReadFromStream(TBitsEngine& be, uint8_t flags, bool button2) {
    States = SwapDownOver(flags & 0x0F);
    CharacterId = be.ReadWord();
    Depth = be.ReadWord();
    matrix_.SetRec(be.ReadMatrix());
    if (!button2) return;
    GetColorTransform().SetRec(be.ReadColorTransform(true));
    // Filters come before the blend mode in the stream although their flag bit is the lower one.
    // WriteToStream keeps the same order.
    if (flags & 0x10) GetFilters().ReadFromStream(be);
    HasBlendMode = (flags & 0x20) != 0;
    if (HasBlendMode) BlendMode = be.ReadByte();
}

void TSWFButtonRecord::WriteToStream(TBitsEngine& be) {
    // The flag byte announces the optional parts before they are written, so the flags must not
    // change between here and the end of the method. The state bits go back to stream order.
    be.WriteByte(static_cast<uint8_t>((HasBlendMode ? 0x20 : 0) | (HasFilterList ? 0x10 : 0) | SwapDownOver(States & 0x0F)));
    be.WriteWord(CharacterId);
    be.WriteWord(Depth);
    be.WriteMatrix(matrix_.GetRec());
    if (HasColorTransform) {
        TSWFColorTransform& transform = GetColorTransform();
        // Alpha is forced on because ReadFromStream reads this transform with alpha in every case;
        // leaving it out would shift the fields that follow.
        transform.HasAlpha = true;
        TSWFColorTransformRec rec = transform.GetRec();
        rec.HasAlpha = true;
        be.WriteColorTransform(rec);
    }
    // If the flag is set without a list, the getter supplies an empty one, so the bytes still
    // agree with the flag already written.
    if (HasFilterList) GetFilters().WriteToStream(be);
    if (HasBlendMode) be.WriteByte(BlendMode);
}

// Filters are reset here, but the matrix and colour transform are replaced just when their nodes
// exist. LoadRecordsFromXml therefore calls this on new records.
void TSWFButtonRecord::LoadFromXml(const TXmlNode& node, const TXMLReadWriteSettings& settings) {
    CharacterId = node.HasAttribute("ID") ? static_cast<uint16_t>(node.AttrInt("ID")) : 0;
    Depth = static_cast<uint16_t>(node.AttrInt("Depth"));
    HasBlendMode = node.HasAttribute("BlendMode");
    if (HasBlendMode) BlendMode = static_cast<uint8_t>(node.AttrInt("BlendMode"));
    States = 0;
    // States are gathered by name and combined, so "Up, Over" sets both bits; unknown names are
    // skipped.
    for (const std::string& name : UpperNamesList(node.AttrStrDef("State", "")))
        for (int i = 0; i < 4; ++i)
            if (name == Upper(kStateNames[i])) States |= kStateBits[i];
    if (node.ChildNode("Matrix")) matrix_.SetRec(ReadMatrixNode(settings, node, "Matrix"));
    if (node.ChildNode("ColorTransform")) {
        TSWFColorTransformRec rec = ReadColorTransformNode(node);
        rec.HasAlpha = true;
        GetColorTransform().SetRec(rec);
    }
    filters_.reset();
    HasFilterList = false;
    if (TXmlNode filters = node.ChildNode("Filters")) GetFilters().LoadFromXml(filters);
}

void TSWFButtonRecord::SaveToXml(TXmlNode node, const TXMLReadWriteSettings& settings) {
    node.SetAttr("ID", static_cast<int>(CharacterId));
    node.SetAttr("Depth", static_cast<int>(Depth));
    std::string states;
    for (int i = 0; i < 4; ++i)
        if (States & kStateBits[i]) states += (states.empty() ? "" : ", ") + std::string(kStateNames[i]);
    node.SetAttr("State", states);
    if (HasBlendMode) node.SetAttr("BlendMode", static_cast<int>(BlendMode));
    WriteMatrixNode(settings, node, matrix_.GetRec(), "Matrix");
    // The members are tested directly because GetColorTransform would create a transform and set
    // its flag. A transform without add or multiply terms is still saved when Bits is above 0, as
    // that is the field width it was read with. Otherwise it is omitted, and the newer tag's
    // WriteBody supplies an empty one again.
    if (HasColorTransform && colorTransform_ &&
        (colorTransform_->HasAdd || colorTransform_->HasMult || colorTransform_->Bits > 0))
        WriteColorTransformNode(node, colorTransform_->GetRec());
    if (HasFilterList && filters_ && filters_->Count() > 0) filters_->SaveToXml(node.AddChild("Filters"));
}

// ---------------------------------------------------------------- buttons

TSWFButtonRecord& TSWFBasedButton::AddButtonRecord(uint16_t characterId, uint8_t states, uint16_t depth) {
    // The list owns the record on the heap, so the returned reference survives later additions and
    // ends when the record is removed or the list is cleared.
    auto record = std::make_unique<TSWFButtonRecord>(characterId);
    record->States = states;
    record->Depth = depth;
    ButtonRecords.push_back(std::move(record));
    return *ButtonRecords.back();
}

void TSWFBasedButton::CopyFieldsFrom(const TBasedSWFObject& source) {
    const auto& other = SourceAs<TSWFBasedButton>(source, *this);
    // Without this check a self-copy would clear the very records it is about to read.
    if (&other == this) return;
    TSWFObject::CopyFieldsFrom(source);
    ButtonId = other.ButtonId;
    ParseActions = other.ParseActions;
    // The copy is deep: each source record gets a new placeholder whose fields CopyFrom then
    // overwrites, so the two buttons share no records.
    ButtonRecords.clear();
    for (const auto& record : other.ButtonRecords)
        AddButtonRecord(record->CharacterId, 0, 0).CopyFrom(*record);
}

void TSWFBasedButton::LoadRecordsFromXml(const TXmlNode& node, const TXMLReadWriteSettings& settings) {
    // A node without an ID leaves the button's present id alone, whereas the record list is
    // replaced in any case. Children with other names, such as the action block, are left to the
    // callers.
    if (node.HasAttribute("ID")) ButtonId = static_cast<uint16_t>(node.AttrInt("ID"));
    ButtonRecords.clear();
    for (const TXmlNode& child : node.ChildElements())
        if (child.NodeName() == "ButtonRecord") AddButtonRecord(0, 0, 0).LoadFromXml(child, settings);
}

void TSWFBasedButton::SaveRecordsToXml(TXmlNode node, const TXMLReadWriteSettings& settings) {
    node.SetAttr("ID", static_cast<int>(ButtonId));
    for (const auto& record : ButtonRecords) record->SaveToXml(node.AddChild("ButtonRecord"), settings);
}

// ---------------------------------------------------------------- DefineButton

int TSWFDefineButton::RequiredVersion() const { return ActionListRequiredVersion(Actions); }

void TSWFDefineButton::CopyFieldsFrom(const TBasedSWFObject& source) {
    const auto& other = SourceAs<TSWFDefineButton>(source, *this);
    // Checked here as well as in the base class, because the base's early return would not stop
    // the action list below from being cleared.
    if (&other == this) return;
    TSWFBasedButton::CopyFieldsFrom(source);
    Actions.Clear();
    CopyActionList(other.Actions, Actions);
    HasActionEnd = other.HasActionEnd;
}

void TSWFDefineButton::ReadBody(TBitsEngine& be) {
    ButtonRecords.clear();
    Actions.Clear();
    ButtonId = be.ReadWord();
    for (;;) {
        // A zero flag byte is the terminator. Any other value belongs to a record and is handed
        // on, since the stream has moved past it.
        uint8_t flags = be.ReadByte();
        if (flags == 0) break;
        AddButtonRecord(0, 0, 0).ReadFromStream(be, flags, false);
    }
    // Remembering whether the block was closed lets WriteBody leave the ActionEnd out again, so a
    // body that lacked one does not gain a byte.
    HasActionEnd = ReadButtonActions(be, Actions, ParseActions);
}

void TSWFDefineButton::WriteBody(TBitsEngine& be) {
    be.WriteWord(ButtonId);
    for (const auto& record : ButtonRecords) record->WriteToStream(be);
    be.WriteByte(0);
    WriteButtonActions(be, Actions, HasActionEnd);
}

void TSWFDefineButton::LoadFromXml(const TXmlNode& node, TXMLReadWriteSettings& settings) {
    LoadRecordsFromXml(node, settings);
    Actions.Clear();
    HasActionEnd = node.AttrBoolDef("ActionEnd", true);
    if (TXmlNode events = node.ChildNode("EventActions")) {
        // An installed handler takes over completely: it gets the button and the node, and the
        // built-in loader is skipped. Actions has been cleared before that.
        if (OnLoadActions) OnLoadActions(*this, events);
        else LoadActionListFromXml(events, Actions, settings);
    }
}

void TSWFDefineButton::SaveToXml(TXmlNode node, TXMLReadWriteSettings& settings) {
    SaveRecordsToXml(node, settings);
    // Saved just in the unusual case, because loading assumes true when the attribute is missing.
    if (!HasActionEnd) node.SetAttrBool("ActionEnd", false);
    if (!Actions.Empty()) SaveActionListToXml(node.AddChild("EventActions"), Actions, settings);
}

// ---------------------------------------------------------------- DefineButton2

TSWFButtonCondAction& TSWFDefineButton2::GetCondAction(size_t index) const { return *CondActions.at(index); }

// The new record goes to the end of the chain, and that position matters: WriteBody marks the last
// record with a size of 0.
TSWFButtonCondAction& TSWFDefineButton2::AddCondAction(uint16_t conditions, uint8_t keyCode) {
    auto record = std::make_unique<TSWFButtonCondAction>();
    record->Conditions = conditions;
    record->KeyCode = keyCode;
    CondActions.push_back(std::move(record));
    return *CondActions.back();
}

void TSWFDefineButton2::CopyFieldsFrom(const TBasedSWFObject& source) {
    const auto& other = SourceAs<TSWFDefineButton2>(source, *this);
    if (&other == this) return;
    TSWFBasedButton::CopyFieldsFrom(source);
    TrackAsMenu = other.TrackAsMenu;
    CondActions.clear();
    // AddCondAction sets the conditions and key code, then the actions are copied into the new
    // record, which is itself the list.
    for (const auto& record : other.CondActions)
        CopyActionList(*record, AddCondAction(record->Conditions, record->KeyCode));
}

void TSWFDefineButton2::ReadBody(TBitsEngine& be) {
    ButtonRecords.clear();
    CondActions.clear();
    ButtonId = be.ReadWord();
    TrackAsMenu = (be.ReadByte() & 0x01) != 0;
    // The offset is tested for zero, meaning that no condition records follow. Their position is
    // taken from where the record list ends.
    const uint16_t actionOffset = be.ReadWord();
    for (;;) {
        uint8_t flags = be.ReadByte();
        if (flags == 0) break;
        AddButtonRecord(0, 0, 0).ReadFromStream(be, flags, true);
    }
    if (actionOffset == 0) return;
    while (be.Stream.Remaining() > 0) {
        const uint16_t size = be.ReadWord();
        const uint8_t conditionByte = be.ReadByte();
        const uint8_t keyByte = be.ReadByte();
        uint16_t conditions = 0;
        // Translates stream bits into the in-memory numbering: 0x20 in the byte is entry 4 and
        // becomes 0x10 in the set, while 0x10 is entry 5 and becomes 0x20.
        for (int i = 0; i < 8; ++i)
            if (conditionByte & kConditionBits[i]) conditions |= uint16_t(1u << i);
        // Bit 0 of the key byte is the ninth condition and the upper seven bits are the key code.
        // A byte of 27 thus means OverDownToIdle together with key code 13.
        if (keyByte & 0x01) conditions |= kCondOverDownToIdle;
        ReadButtonActions(be, AddCondAction(conditions, keyByte >> 1), ParseActions);
        // A size of 0 marks the last record. Other sizes are not used to find the next one, which
        // starts where the actions just read have ended.
        if (size == 0) break;
    }
}

void TSWFDefineButton2::WriteBody(TBitsEngine& be) {
    TStream& stream = be.Stream;
    be.WriteWord(ButtonId);
    be.WriteByte(TrackAsMenu ? 1 : 0);
    const int64_t offsetAt = stream.GetPosition();
    // A placeholder for the action offset. It stays 0 when there are no condition records, which
    // is what ReadBody tests for.
    be.WriteWord(0);
    for (const auto& record : ButtonRecords) {
        // Every record of this tag carries a colour transform, if only an
        // empty one.
        record->GetColorTransform();
        record->WriteToStream(be);
    }
    be.WriteByte(0);
    if (CondActions.empty()) return;
    // Fills in a 16-bit distance measured from the field itself, so its own two bytes count. With
    // no button records and the body starting at 0, the offset field is at 3, the terminator at 5
    // and the actions at 6, so 3 is stored. The position is put back to the end so that writing
    // continues there.
    auto patchWord = [&](int64_t at) {
        const int64_t end = stream.GetPosition();
        if (end - at > 0xFFFF)
            throw EWriteError(FormatStr("A button's action offset of %lld bytes does not fit in 16 bits",
                                        static_cast<long long>(end - at)));
        stream.SetPosition(at);
        be.WriteWord(static_cast<uint16_t>(end - at));
        stream.SetPosition(end);
    };
    patchWord(offsetAt);
    for (size_t i = 0; i < CondActions.size(); ++i) {
        const TSWFButtonCondAction& record = *CondActions[i];
        const int64_t sizeAt = stream.GetPosition();
        be.WriteWord(0);
        uint8_t conditionByte = 0;
        for (int bit = 0; bit < 8; ++bit)
            if (record.Conditions & (1u << bit)) conditionByte |= kConditionBits[bit];
        be.WriteByte(conditionByte);
        // The key code is cut to seven bits to leave room for the ninth condition in bit 0; key
        // code 13 with that condition gives 27.
        be.WriteByte(static_cast<uint8_t>((record.KeyCode & 0x7F) << 1 | ((record.Conditions & kCondOverDownToIdle) ? 1 : 0)));
        WriteButtonActions(be, record);
        // The last record keeps its placeholder 0, the end mark that ReadBody looks for. Patching
        // happens after the actions are written, so the distance leads to the next record's size
        // field.
        if (i + 1 < CondActions.size()) patchWord(sizeAt);
    }
}

void TSWFDefineButton2::LoadCondActionsFromXml(const TXmlNode& element, TXMLReadWriteSettings& settings) {
    for (const TXmlNode& child : element.ChildElements()) {
        if (child.NodeName() != "Actions") continue;
        // The record is added before its actions are loaded. A handler receives the button and not
        // the record, and at that moment the new record is the last entry of CondActions.
        TSWFButtonCondAction& record = AddCondAction(ButtonConditionsFromNames(child.AttrStrDef("Event", "")));
        if (child.HasAttribute("KeyCode")) record.KeyCode = static_cast<uint8_t>(child.AttrInt("KeyCode"));
        if (OnLoadActions) OnLoadActions(*this, child);
        else LoadActionListFromXml(child, record, settings);
    }
}

void TSWFDefineButton2::LoadFromXml(const TXmlNode& node, TXMLReadWriteSettings& settings) {
    LoadRecordsFromXml(node, settings);
    TrackAsMenu = node.AttrBoolDef("TrackAsMenu", false);
    CondActions.clear();
    if (TXmlNode events = node.ChildNode("EventActions")) {
        // A CodeType or File attribute on the block itself hands the whole block to the handler,
        // which must then add the condition records. Without a handler, or without these
        // attributes, the Actions children are loaded one by one.
        if ((events.HasAttribute("CodeType") || events.HasAttribute("File")) && OnLoadActions)
            OnLoadActions(*this, events);
        else
            LoadCondActionsFromXml(events, settings);
    }
}

void TSWFDefineButton2::SaveToXml(TXmlNode node, TXMLReadWriteSettings& settings) {
    SaveRecordsToXml(node, settings);
    node.SetAttrBool("TrackAsMenu", TrackAsMenu);
    if (CondActions.empty()) return;
    TXmlNode events = node.AddChild("EventActions");
    for (const auto& record : CondActions) {
        // A record without actions still gets its element, so its conditions and key code are
        // kept. A key code of 0 is left out.
        TXmlNode child = events.AddChild("Actions");
        child.SetAttr("Event", ButtonConditionsToNames(record->Conditions));
        if (record->KeyCode != 0) child.SetAttr("KeyCode", static_cast<int>(record->KeyCode));
        if (!record->Empty()) SaveActionListToXml(child, *record, settings);
    }
}

// ---------------------------------------------------------------- DefineButtonCxform

void TSWFDefineButtonCxform::CopyFieldsFrom(const TBasedSWFObject& source) {
    const auto& other = SourceAs<TSWFDefineButtonCxform>(source, *this);
    TSWFObject::CopyFieldsFrom(source);
    ButtonId = other.ButtonId;
    ColorTransform.CopyFrom(other.ColorTransform);
}

void TSWFDefineButtonCxform::ReadBody(TBitsEngine& be) {
    ButtonId = be.ReadWord();
    // Starts from a default transform so that nothing of the earlier one remains. This tag's
    // transform is read without alpha, unlike those inside the newer button's records.
    ColorTransform = TSWFColorTransform();
    ColorTransform.SetRec(be.ReadColorTransform(false));
}

void TSWFDefineButtonCxform::WriteBody(TBitsEngine& be) {
    be.WriteWord(ButtonId);
    be.WriteColorTransform(ColorTransform.GetRec());
}

void TSWFDefineButtonCxform::LoadFromXml(const TXmlNode& node, TXMLReadWriteSettings& settings) {
    ButtonId = static_cast<uint16_t>(node.AttrInt("ID"));
    ColorTransform = TSWFColorTransform();
    // The helper is given the parent and not the child. Without the child element the transform
    // stays at its default.
    if (node.ChildNode("ColorTransform")) ColorTransform.SetRec(ReadColorTransformNode(node));
}

void TSWFDefineButtonCxform::SaveToXml(TXmlNode node, TXMLReadWriteSettings& settings) {
    node.SetAttr("ID", static_cast<int>(ButtonId));
    WriteColorTransformNode(node, ColorTransform.GetRec());
}

// ---------------------------------------------------------------- DefineButtonSound

TSWFStartSound& TSWFDefineButtonSound::GetSound(int transition) {
    // Creates the sound when the slot is empty; an index outside the slots throws
    // std::out_of_range. A new sound is not written until its SoundId is something other than 0.
    auto& slot = sounds_.at(static_cast<size_t>(transition));
    if (!slot) slot = std::make_unique<TSWFStartSound>();
    return *slot;
}

const TSWFStartSound* TSWFDefineButtonSound::WrittenSound(int transition) const {
    const auto& slot = sounds_.at(static_cast<size_t>(transition));
    // An id of 0 stands for no sound in the tag body, so a slot with such an object is treated
    // like an empty one.
    return slot && slot->SoundId != 0 ? slot.get() : nullptr;
}

void TSWFDefineButtonSound::CopyFieldsFrom(const TBasedSWFObject& source) {
    const auto& other = SourceAs<TSWFDefineButtonSound>(source, *this);
    if (&other == this) return;
    TSWFObject::CopyFieldsFrom(source);
    ButtonId = other.ButtonId;
    for (int i = 0; i < 4; ++i) {
        sounds_[i].reset();
        // Sounds that would not be written are not copied either, so those slots end up empty in
        // the copy.
        if (const TSWFStartSound* sound = other.WrittenSound(i)) GetSound(i).CopyFieldsFrom(*sound);
    }
}

void TSWFDefineButtonSound::ReadBody(TBitsEngine& be) {
    ButtonId = be.ReadWord();
    for (int i = 0; i < 4; ++i) {
        sounds_[i].reset();
        // The id is read ahead of the rest because 0 means that no sound information follows for
        // this transition. Otherwise it is stored by hand and the sound reads just its remaining
        // fields.
        const uint16_t soundId = be.ReadWord();
        if (soundId == 0) continue;
        TSWFStartSound& sound = GetSound(i);
        sound.SoundId = soundId;
        sound.ReadSoundInfo(be);
    }
}

void TSWFDefineButtonSound::WriteBody(TBitsEngine& be) {
    be.WriteWord(ButtonId);
    for (int i = 0; i < 4; ++i) {
        // A missing sound still takes two zero bytes, since a transition is known by its position
        // alone. For a present sound the id is left to its own WriteBody.
        if (sounds_[i] && sounds_[i]->SoundId != 0) sounds_[i]->WriteBody(be);
        else be.WriteWord(0);
    }
}

void TSWFDefineButtonSound::LoadFromXml(const TXmlNode& node, TXMLReadWriteSettings& settings) {
    ButtonId = static_cast<uint16_t>(node.AttrInt("ID"));
    for (int i = 0; i < 4; ++i) {
        sounds_[i].reset();
        // Slots without a matching element are left empty, so sounds from an earlier load do not
        // linger.
        if (TXmlNode child = node.ChildNode(kTransitionNames[i])) GetSound(i).LoadFromXml(child, settings);
    }
}

void TSWFDefineButtonSound::SaveToXml(TXmlNode node, TXMLReadWriteSettings& settings) {
    node.SetAttr("ID", static_cast<int>(ButtonId));
    for (int i = 0; i < 4; ++i)
        if (sounds_[i] && sounds_[i]->SoundId != 0) sounds_[i]->SaveToXml(node.AddChild(kTransitionNames[i]), settings);
}
