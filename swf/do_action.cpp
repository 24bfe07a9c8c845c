/*
 * Moves ActionScript byte code of the frame-script tags between the tag body, a list of action
 * objects and XML. A body goes through ReadActionBlock, which either parses it into the list or
 * stores it as one raw item; WriteBody then writes the items in list order and closes the block.
 * On the XML side a first pass creates the actions and notes the offset markers among them, and a
 * second pass joins branches and blocks to those markers by label. That join needs the complete
 * list, because a label may name a marker further down. Saving gives unnamed markers a label
 * first, as the label is what links them in XML. A separate search pulls one template string out
 * of a parsed list.
 */
#include "swf/do_action.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/work_budget.h"
#include "swf/actions_swf4.h"
#include "swf/actions_swf5.h"
#include "swf/names.h"

// ---------------------------------------------------------------- DoAction

TSWFDoAction::TSWFDoAction() : owned_(std::make_unique<TSWFActionList>()), actions_(owned_.get()) { TagCode = TagCodes::DoAction; }

// The constructor has already made a list of its own; UseList drops it and points the tag at the
// caller's. OwnsActions() is then false, and the caller's list must outlive the tag.
std::unique_ptr<TSWFDoAction> TSWFDoAction::CreateWithList(TSWFActionList& list) {
    auto tag = std::make_unique<TSWFDoAction>();
    tag->UseList(list);
    return tag;
}

std::unique_ptr<TSWFDoInitAction> TSWFDoInitAction::CreateWithList(TSWFActionList& list) {
    auto tag = std::make_unique<TSWFDoInitAction>();
    tag->UseList(list);
    return tag;
}

void TSWFDoAction::CopyFieldsFrom(const TBasedSWFObject& source) {
    const auto& other = SourceAs<TSWFDoAction>(source, *this);
    TSWFObject::CopyFieldsFrom(source);
    // Tags made by CreateWithList may share one list. Copying is skipped then, since source and
    // target would be the same object.
    if (&other.Actions() != &Actions()) CopyActionList(other.Actions(), Actions());
    HasActionEnd = other.HasActionEnd;
}

int TSWFDoAction::RequiredVersion() const { return ActionListRequiredVersion(Actions()); }

// The size is cut to what the stream still holds, so a tag that claims 100 bytes with 40 left
// reads 40. A negative size, possible for a DoInitAction body shorter than its ID, counts as an
// empty range for the end check and adds nothing in raw mode.
void TSWFDoAction::ReadActionBlock(TBitsEngine& be, int64_t size) {
    TStream& in = be.Stream;
    size = std::min<int64_t>(size, in.Remaining());
    HasActionEnd = BlockEndsWithActionEnd(in, in.GetPosition(), in.GetPosition() + std::max<int64_t>(size, 0));
    if (ParseActions) {
        ReadActionList(be, Actions(), size);
        return;
    }
    // Kept raw: every byte but the block's final ActionEnd, which WriteBody
    // adds back.
    int64_t n = size;
    if (n <= 0) return;
    ChargeWork(n);
    auto raw = std::make_unique<TSWFActionByteCode>();
    raw->Data.resize(static_cast<size_t>(n));
    be.ReadBytes(raw->Data.data(), n);
    // Without this the block would end in two zero bytes after a round trip, one from Data and one
    // from WriteBody. The bytes 07 00 with HasActionEnd set leave 07 in Data. Data cannot be empty
    // here, as n is above zero.
    if (HasActionEnd) raw->Data.pop_back();
    Actions().Add(std::move(raw));
}

void TSWFDoAction::ReadBody(TBitsEngine& be) { ReadActionBlock(be, BodySize); }

void TSWFDoAction::WriteBody(TBitsEngine& be) {
    for (const auto& action : Actions()) action->WriteAction(be);
    if (HasActionEnd) be.WriteByte(0);
}

void TSWFDoAction::LoadFromXml(const TXmlNode& node, TXMLReadWriteSettings& settings) {
    // SaveToXml writes the attribute only when it is false, so a missing one means that the block
    // is closed.
    HasActionEnd = node.AttrBoolDef("ActionEnd", true);
    if (OnLoadActions) OnLoadActions(*this, node);
    else LoadActionListFromXml(node, Actions(), settings);
}

void TSWFDoAction::SaveToXml(TXmlNode node, TXMLReadWriteSettings& settings) {
    if (!HasActionEnd) node.SetAttrBool("ActionEnd", false);
    SaveActionListToXml(node, Actions(), settings);
}

// ---------------------------------------------------------------- DoInitAction

void TSWFDoInitAction::CopyFieldsFrom(const TBasedSWFObject& source) {
    const auto& other = SourceAs<TSWFDoInitAction>(source, *this);
    TSWFDoAction::CopyFieldsFrom(source);
    SpriteID = other.SpriteID;
}

// BodySize counts the two bytes of the ID, so a body of 10 bytes holds a block of 8. The inherited
// ReadBody would pass the full 10 and run two bytes into whatever follows.
void TSWFDoInitAction::ReadBody(TBitsEngine& be) {
    SpriteID = be.ReadWord();
    ReadActionBlock(be, int64_t(BodySize) - 2);
}

void TSWFDoInitAction::WriteBody(TBitsEngine& be) {
    be.WriteWord(SpriteID);
    TSWFDoAction::WriteBody(be);
}

void TSWFDoInitAction::LoadFromXml(const TXmlNode& node, TXMLReadWriteSettings& settings) {
    SpriteID = static_cast<uint16_t>(node.AttrInt("ID"));
    TSWFDoAction::LoadFromXml(node, settings);
}

void TSWFDoInitAction::SaveToXml(TXmlNode node, TXMLReadWriteSettings& settings) {
    node.SetAttr("ID", static_cast<int>(SpriteID));
    TSWFDoAction::SaveToXml(node, settings);
}

// ---------------------------------------------------------------- XML of lists

namespace {

// Joins the markers that came from "Offset" elements to the actions that refer to them. Each
// branch or block action has a marker object of its own, and this object takes the place of a
// loaded one in the list. A loaded marker serves one owner, so two jumps to the same label need
// two "Offset" elements with it.
class TMarkerBinder {
public:
    struct TLoaded {
        // Null once an owner's marker has taken its place; the search then passes over the entry.
        TSWFOffsetMarker* marker;
        size_t index;
    };

    // Keys are in lower case, so labels match without regard to case. The labels are read here
    // through the loaded markers, which is why the binder must be built before anything is
    // replaced.
    TMarkerBinder(TSWFActionList& list, const std::vector<TLoaded>& loaded) : list_(list) {
        // By label, in document order; the indexes stay valid because
        // binding replaces items and never moves them.
        for (const TLoaded& entry : loaded) byLabel_[AnsiLowerCase(entry.marker->Label)].push_back(entry);
    }

    // The first loaded marker still in the list whose label matches.
    int64_t FindMarkerByLabel(const std::string& label) const {
        // Without this test an owner with no label would take the first "Offset" element that has
        // none either.
        if (label.empty()) return -1;
        auto found = byLabel_.find(AnsiLowerCase(label));
        if (found == byLabel_.end()) return -1;
        for (const TLoaded& entry : found->second)
            if (entry.marker) return static_cast<int64_t>(entry.index);
        return -1;
    }

    // Puts the owner's marker in place of the loaded one at index.
    void Bind(int64_t index, TSWFOffsetMarker& marker) {
        // The entry is struck out before the replacement, so the next search finds the next marker
        // of that label. With "loop" at positions 2 and 7, the first owner gets 2 and the second
        // gets 7.
        auto found = byLabel_.find(AnsiLowerCase(marker.Label));
        if (found != byLabel_.end())
            for (TLoaded& entry : found->second)
                if (entry.marker && entry.index == static_cast<size_t>(index)) entry.marker = nullptr;
        list_.ReplaceByMarker(static_cast<size_t>(index), marker);
    }

    // A block end: bound when a marker of its label exists.
    void BindForward(TSWFOffsetMarker& marker) {
        // The end of a function, with or try block lies after the action that opens it, so the
        // direction is fixed and not worked out from indexes as it is for jumps.
        marker.Backward = false;
        if (!marker.HeldByOwner()) return;
        int64_t index = FindMarkerByLabel(marker.Label);
        if (index >= 0) Bind(index, marker);
    }

    // Walks by index and fetches each action afresh, because Bind replaces items of the same list
    // during the walk. Owners are served in list order, which decides who gets which of several
    // markers with one label.
    void Run(size_t count) {
        for (size_t i = 0; i < count; ++i) {
            TSWFAction* action = list_.GetAction(i);
            if (auto* function2 = dynamic_cast<TSWFActionDefineFunction2*>(action)) {
                BindForward(function2->GetLabel());
            } else if (auto* function = dynamic_cast<TSWFActionDefineFunction*>(action)) {
                BindForward(function->GetLabel());
            } else if (auto* with = dynamic_cast<TSWFActionWith*>(action)) {
                BindForward(with->GetLabel());
            } else if (auto* block = dynamic_cast<TSWFActionTry*>(action)) {
                BindForward(block->GetTryLabel());
                // The catch and finally labels count only when their flags are set; otherwise a
                // leftover label could use up a marker meant for another owner.
                if (block->CatchBlockFlag) BindForward(block->GetCatchLabel());
                if (block->FinallyBlockFlag) BindForward(block->GetFinallyLabel());
            } else if (auto* jump = dynamic_cast<TSWFActionJump*>(action)) {
                TSWFOffsetMarker& marker = jump->GetLabel();
                if (!marker.HeldByOwner()) continue;
                int64_t index = FindMarkerByLabel(marker.Label);
                if (index < 0) {
                    // A jump whose label names no free marker gets offset 0, which leads on to the
                    // next action, unless OffsetGiven says that it already has an offset.
                    if (!jump->OffsetGiven) jump->SetBranchOffset(0);
                    continue;
                }
                // A marker at position 2 is behind a jump at position 5, one at 9 is ahead of it.
                // Both positions are list indexes, which stay fixed while binding.
                marker.Backward = index < static_cast<int64_t>(i);
                Bind(index, marker);
            }
        }
    }

private:
    TSWFActionList& list_;
    std::unordered_map<std::string, std::vector<TLoaded>> byLabel_;
};

}  // namespace

namespace {

// ActionNameToCode through a table built once: a long script has thousands
// of elements, and the name table is searched row by row.
int32_t ActionCodeOfElement(const std::string& name) {
    static const std::unordered_map<std::string, int32_t> codes = [] {
        std::unordered_map<std::string, int32_t> table;
        for (int code = 0; code < 256; ++code) {
            if (!IsKnownActionCode(static_cast<uint8_t>(code))) continue;
            std::string key = AnsiLowerCase(ActionCodeToName(static_cast<uint8_t>(code), false));
            table.emplace(key, ActionNameToCode(key));
        }
        // Added by hand, so that marker elements are found whether or not the loop above yields
        // their name.
        table["offset"] = ActionNameToCode("Offset");
        return table;
    }();
    auto found = codes.find(AnsiLowerCase(name));
    return found == codes.end() ? -1 : found->second;
}

}  // namespace

void LoadActionListFromXml(const TXmlNode& node, TSWFActionList& list, TXMLReadWriteSettings& settings) {
    // Starts as the given element and may move to the root of the external document. That document
    // is declared out here because the nodes read in the loop below belong to it.
    TXmlNode source = node;
    TXmlDocument external;
    if (node.HasAttribute("File")) {
        // When the file cannot be loaded, or a bytecode file is empty, the element's own children
        // are read instead. A bytecode file that has content becomes one raw item, with no labels
        // to bind.
        if (auto bytes = settings.LoadDataFile(kDataKindActions, node.AttrStr("File"))) {
            if (AnsiSameText(node.AttrStrDef("FileType", ""), "bytecode")) {
                if (!bytes->empty()) {
                    auto raw = std::make_unique<TSWFActionByteCode>();
                    raw->Data = std::move(*bytes);
                    list.Add(std::move(raw));
                    return;
                }
            } else {
                external.LoadFromString(std::string(bytes->begin(), bytes->end()));
                source = external.DocumentElement();
            }
        }
    }
    std::vector<TMarkerBinder::TLoaded> loaded;
    for (const TXmlNode& child : source.ChildElements()) {
        int32_t code = ActionCodeOfElement(child.NodeName());
        // Elements whose name is no known action are skipped, and loading goes on with the next
        // one.
        if (code < 0) continue;
        std::unique_ptr<TSWFAction> action = CreateActionByCode(static_cast<uint8_t>(code));
        if (!action) continue;
        action->LoadFromXml(child);
        // Count() before the Add is the position that this marker is about to get. The plain
        // pointer remains good after the move, since only the ownership changes hands.
        if (auto* marker = dynamic_cast<TSWFOffsetMarker*>(action.get())) loaded.push_back({marker, list.Count()});
        list.Add(std::move(action));
    }
    TMarkerBinder(list, loaded).Run(list.Count());
}

namespace {

// The XML form binds branches to markers by label: a marker that a builder
// placed without one gets a label no other marker of the list has.
void LabelUnnamedMarkers(TSWFActionList& list) {
    // Collected in lower case, as the binder compares that way. If "Label 1" is taken, two unnamed
    // markers become "label 2" and "label 3". The names are stored in the markers themselves, so
    // saving changes the list.
    std::unordered_set<std::string> used;
    for (const auto& action : list)
        if (auto* marker = dynamic_cast<TSWFOffsetMarker*>(action.get())) used.insert(AnsiLowerCase(marker->Label));
    int n = 0;
    for (const auto& action : list) {
        auto* marker = dynamic_cast<TSWFOffsetMarker*>(action.get());
        if (!marker || !marker->Label.empty()) continue;
        std::string label;
        do label = "label " + std::to_string(++n);
        while (used.count(label));
        used.insert(label);
        marker->Label = label;
    }
}

}  // namespace

// Three outcomes: elements inline; elements built inline and then moved to a file; or byte code
// written to a file with no elements at all.
void SaveActionListToXml(TXmlNode node, TSWFActionList& list, TXMLReadWriteSettings& settings) {
    LabelUnnamedMarkers(list);
    const bool external = (settings.Options & kXmlExternalActions) != 0;
    const bool asXml = settings.ActionFormat == 0;
    if (!external || asXml)
        for (const auto& action : list) SaveToXmlChild(*action, node);
    // An empty list gets neither a file nor a "File" attribute.
    if (!external || list.Empty()) return;
    std::string fileValue;
    if (asXml) {
        // The declaration names UTF-8, and the text is UTF-8.
        std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" + node.XmlText();
        fileValue = settings.SaveDataFile(kDataKindActions, text.data(), text.size());
        // The text was taken above while the children were still there. The attributes stay on the
        // element, so a tag's own settings remain in the main document.
        node.Raw().remove_children();
    } else {
        TMemoryStream bytes;
        TBitsEngine be(bytes);
        // Only the items go into the file. A closing ActionEnd byte is not among them; the tag's
        // "ActionEnd" attribute stands for it.
        for (const auto& action : list) action->WriteAction(be);
        be.FlushLastByte(true);
        fileValue = settings.SaveDataFile(kDataKindActions, bytes.Memory(), static_cast<size_t>(bytes.GetSize()));
    }
    node.SetAttr("File", fileValue);
    // The loader compares with "bytecode" alone and parses a file of another type as XML.
    node.SetAttr("FileType", asXml ? "AC" : "bytecode");
}

// ---------------------------------------------------------------- template look-up

std::optional<std::string> FindParamsDefine(const TSWFDoAction& tag) {
    // With the pool {"ParamsDefine", "<x/>"} and a Push of references 0 and 1, the result is
    // "<x/>". A tag kept raw holds no pool or push objects, so it gives nothing.
    const TSWFActionConstantPool* pool = nullptr;
    int64_t nameIndex = -1;
    auto isPoolReference = [](const TPushValueInfo& info) {
        return info.ValueType == kPushConstant8 || info.ValueType == kPushConstant16;
    };
    for (const auto& action : tag.Actions()) {
        if (auto* constants = dynamic_cast<const TSWFActionConstantPool*>(action.get())) {
            pool = constants;
            for (size_t k = 0; k < constants->Constants.size(); ++k) {
                if (AnsiSameText(constants->Constants[k], "ParamsDefine")) {
                    nameIndex = static_cast<int64_t>(k);
                    break;
                }
            }
        } else if (auto* push = dynamic_cast<const TSWFActionPush*>(action.get())) {
            // A Push counts only after a pool with the name has been seen, and only its first two
            // values are looked at: the variable name, then its text.
            if (nameIndex < 0 || !pool || push->GetValueCount() < 2) continue;
            const TPushValueInfo& name = push->GetValueInfo(0);
            const TPushValueInfo& value = push->GetValueInfo(1);
            if (!isPoolReference(name) || !isPoolReference(value)) continue;
            if (name.Value.AsInteger() != nameIndex) continue;
            int64_t index = value.Value.AsInteger();
            // A reference past the pool names nothing.
            if (index < 0 || index >= static_cast<int64_t>(pool->Constants.size())) continue;
            return pool->Constants[static_cast<size_t>(index)];
        }
    }
    return std::nullopt;
}
