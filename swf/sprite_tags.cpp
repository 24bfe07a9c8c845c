/*
 * Copies, reads, writes and converts to and from XML two tags: a sprite with its nested timeline,
 * and a movie's list of scenes and frame labels. A sprite's children go through the shared tag
 * helpers, so a sprite inside a sprite comes back to these same methods. Four of them hold a level
 * of one per-thread depth counter while they run, which bounds that recursion. Header forms that
 * differ from the writer's usual choice are kept beside the child list, keyed by child address,
 * and have to follow the children through every copy and conversion.
 */
#include "swf/sprite_tags.h"

#include <algorithm>

#include "platform/errors.h"
#include "swf/control_tags.h"
#include "swf/names.h"
#include "swf/tag_xml.h"
#include "swf/reader.h"
#include "swf/xml_form.h"

// ---------------------------------------------------------------- DefineSprite

namespace {

// One level of sprites held by sprites on this thread, for as long as a
// sprite is read, loaded, copied or written.
class TSpriteLevel {
public:
    // Raises E past the deepest level.
    template <class E>
    static TSpriteLevel Enter() {
        // Checked before the counter moves, so a refused level leaves nothing to undo. With a
        // limit of 64, the 64th level enters at depth 63 and the 65th finds 64 and throws.
        if (depth_ >= TSWFDefineSprite::kMaxNesting)
            throw E(FormatStr("Sprites are nested more than %d deep", TSWFDefineSprite::kMaxNesting));
        // Built directly in the caller's variable, which is why this works with copying deleted:
        // one increment, matched by one decrement.
        return TSpriteLevel();
    }
    // Runs on exceptions too, so a failed read does not leave the thread's count too high.
    ~TSpriteLevel() { --depth_; }
    TSpriteLevel(const TSpriteLevel&) = delete;
    TSpriteLevel& operator=(const TSpriteLevel&) = delete;

private:
    TSpriteLevel() { ++depth_; }

    static thread_local int depth_;
};

thread_local int TSpriteLevel::depth_ = 0;

}  // namespace

void TSWFDefineSprite::CopyFieldsFrom(const TBasedSWFObject& source) {
    const auto& other = SourceAs<TSWFDefineSprite>(source, *this);
    // Copying onto itself has to stop here: clearing ControlTags below would destroy the very
    // children about to be cloned.
    if (&other == this) return;
    const TSpriteLevel level = TSpriteLevel::Enter<EConvertError>();
    TSWFObject::CopyFieldsFrom(source);
    SpriteID = other.SpriteID;
    FrameCount = other.FrameCount;
    SWFVersion = other.SWFVersion;
    ParseActions = other.ParseActions;
    ControlTags.clear();
    framing_.clear();
    for (const auto& child : other.ControlTags) {
        ControlTags.push_back(CloneTag(*child));
        // The source's map is keyed by the source's children, so each entry is looked up by the
        // old address and stored under the clone's.
        auto kept = other.framing_.find(child.get());
        if (kept != other.framing_.end()) framing_[ControlTags.back().get()] = kept->second;
    }
}

int TSWFDefineSprite::RequiredVersion() const {
    int version = 3;
    for (const auto& child : ControlTags) version = std::max(version, child->RequiredVersion());
    return version;
}

// BodySize must be set beforehand, since it alone fixes where the sprite ends. The bounds and
// depth checks come before any field changes.
void TSWFDefineSprite::ReadBody(TBitsEngine& be) {
    TStream& stream = be.Stream;
    const int64_t start = stream.GetPosition();
    const int64_t end = start + BodySize;
    if (BodySize < 0 || end > stream.GetSize()) throw EReadError("The sprite's body runs past the end of its tag");
    const TSpriteLevel level = TSpriteLevel::Enter<EReadError>();
    SpriteID = be.ReadWord();
    FrameCount = be.ReadWord();
    ControlTags.clear();
    framing_.clear();
    // A sprite has a stream sound of its own, none until its own head.
    TTagReadContext context{ParseActions, SWFVersion, 0, be.SharedBytes};
    for (;;) {
        // Measured against the sprite's end, not the stream's: more tags may follow in the stream,
        // and their bytes must not be taken for children.
        if (stream.GetPosition() + 2 > end) throw EReadError("The sprite's tags end without an End tag");
        uint16_t header = be.ReadWord();
        // The End tag is kept in the list, where WriteBody finds it and adds no second one.
        if (header == 0) {
            ControlTags.push_back(CreateTagByCode(TagCodes::End));
            break;
        }
        // The upper ten bits are the code, the lower six the length. 0x0045 gives code 1 and
        // length 5; 0x007F gives code 1 and 0x3F, meaning that the real length follows in 32 bits.
        uint16_t code = header >> 6;
        int64_t size = header & 0x3F;
        const bool longHeader = size == 0x3F;
        if (longHeader) {
            if (stream.GetPosition() + 4 > end) throw EReadError("A tag header of the sprite is cut short");
            size = be.ReadDWord();
        }
        const int64_t childStart = stream.GetPosition();
        // Also makes the narrowing below lossless: a size that passes is no larger than BodySize.
        if (size > end - childStart)
            throw EReadError(FormatStr("Tag %d of the sprite runs past the sprite's end", code));
        std::unique_ptr<TSWFObject> child = CreateTagByCode(code);
        child->BodySize = static_cast<int32_t>(size);
        ReadTagObject(child, code, stream, childStart, static_cast<int32_t>(size), context);
        // Whatever the child's reader consumed, the next child starts where
        // this one's header says it ends.
        stream.SetPosition(childStart + size);
        // Done after ReadTagObject, which is handed the pointer itself and could replace the
        // object. Moving the pointer into the list afterwards leaves the object's address, and so
        // the key, unchanged.
        if (FramedOddly(code, size, longHeader)) framing_[child.get()] = longHeader;
        ControlTags.push_back(std::move(child));
    }
    // Bytes after the End tag would be lost when the sprite is written again:
    // such a sprite is better kept whole as a raw tag.
    if (stream.GetPosition() != end)
        throw EReadError(FormatStr("%d bytes follow the sprite's End tag", static_cast<int>(end - stream.GetPosition())));
}

void TSWFDefineSprite::WriteBody(TBitsEngine& be) {
    const TSpriteLevel level = TSpriteLevel::Enter<EWriteError>();
    be.WriteWord(SpriteID);
    be.WriteWord(FrameCount);
    for (const auto& child : ControlTags) {
        auto kept = framing_.find(child.get());
        // No entry means the usual header, so children built in memory need no bookkeeping.
        if (kept == framing_.end()) child->WriteTag(be);
        else WriteTagFramed(be, *child, kept->second);
    }
    // The empty test comes first because back() needs an element. The zero word is a complete End
    // tag: code 0, length 0.
    if (ControlTags.empty() || ControlTags.back()->TagCode != TagCodes::End) be.WriteWord(0);
}

// SWFVersion has to be set before this call, as it is passed on to each child's loader.
void TSWFDefineSprite::LoadFromXml(const TXmlNode& node, TXMLReadWriteSettings& settings) {
    const TSpriteLevel level = TSpriteLevel::Enter<EReadError>();
    SpriteID = static_cast<uint16_t>(node.AttrInt("ID"));
    FrameCount = 0;
    for (const TXmlNode& element : node.ChildElements()) {
        std::unique_ptr<TSWFObject> child = LoadTagElement(element, SWFVersion, settings);
        // An element that yields no tag is skipped and adds neither a child nor a frame.
        if (!child) continue;
        if (std::optional<bool> longHeader = LoadHeaderForm(element)) framing_[child.get()] = *longHeader;
        // Counts this sprite's own frames, not those of nested sprites. Three ShowFrame children
        // give 3, unless a FrameCount attribute replaces that below.
        if (child->TagCode == TagCodes::ShowFrame) ++FrameCount;
        ControlTags.push_back(std::move(child));
    }
    // Kept as the file had it; counted only when the document has none.
    if (node.HasAttribute("FrameCount")) FrameCount = static_cast<uint16_t>(node.AttrInt("FrameCount"));
}

void TSWFDefineSprite::SaveToXml(TXmlNode node, TXMLReadWriteSettings& settings) {
    const TSpriteLevel level = TSpriteLevel::Enter<EWriteError>();
    node.SetAttr("ID", static_cast<int>(SpriteID));
    node.SetAttr("FrameCount", static_cast<int>(FrameCount));
    for (const auto& child : ControlTags) {
        TXmlNode element = SaveTagElement(node, *child, settings);
        auto kept = framing_.find(child.get());
        // Put on the child's own element, where LoadFromXml looks for it; without it the odd
        // header form would be lost through the document.
        if (kept != framing_.end()) SaveHeaderForm(element, kept->second);
    }
}

// ---------------------------------------------------------------- DefineSceneAndFrameLabelData

void TSWFDefineSceneAndFrameLabelData::CopyFieldsFrom(const TBasedSWFObject& source) {
    const auto& other = SourceAs<TSWFDefineSceneAndFrameLabelData>(source, *this);
    TSWFObject::CopyFieldsFrom(source);
    Scenes = other.Scenes;
    FrameLabels = other.FrameLabels;
}

// Names are 8-bit bytes both ways: no UTF-8 conversion. The counts are not
// trusted for room: each entry is read before it is kept.
void TSWFDefineSceneAndFrameLabelData::ReadBody(TBitsEngine& be) {
    Scenes.clear();
    FrameLabels.clear();
    uint32_t sceneCount = be.ReadEncodedU32();
    for (uint32_t i = 0; i < sceneCount; ++i) {
        TSWFSceneEntry scene;
        scene.Offset = be.ReadEncodedU32();
        scene.Name = be.ReadString();
        Scenes.push_back(std::move(scene));
    }
    uint32_t labelCount = be.ReadEncodedU32();
    for (uint32_t i = 0; i < labelCount; ++i) {
        TSWFFrameLabelEntry label;
        label.FrameNum = be.ReadEncodedU32();
        label.Label = be.ReadString();
        FrameLabels.push_back(std::move(label));
    }
}

// Mirrors ReadBody field for field: count, then number before name in each entry. The counts come
// from the lists themselves, so they cannot disagree with what follows.
void TSWFDefineSceneAndFrameLabelData::WriteBody(TBitsEngine& be) {
    be.WriteEncodedU32(static_cast<uint32_t>(Scenes.size()));
    for (const TSWFSceneEntry& scene : Scenes) {
        be.WriteEncodedU32(scene.Offset);
        be.WriteString(scene.Name, true, false);
    }
    be.WriteEncodedU32(static_cast<uint32_t>(FrameLabels.size()));
    for (const TSWFFrameLabelEntry& label : FrameLabels) {
        be.WriteEncodedU32(label.FrameNum);
        be.WriteString(label.Label, true, false);
    }
}

void TSWFDefineSceneAndFrameLabelData::LoadFromXml(const TXmlNode& node, TXMLReadWriteSettings&) {
    for (const TXmlNode& child : node.ChildElements()) {
        // Any element not named Scene is taken as a frame label. A scene's Offset may be absent
        // and then counts as 0.
        if (child.NodeName() == "Scene") {
            Scenes.push_back({static_cast<uint32_t>(child.AttrIntDef("Offset", 0)), child.AttrStr("Name")});
        } else {
            FrameLabels.push_back({static_cast<uint32_t>(child.AttrInt("FrameNum")), child.AttrStr("Label")});
        }
    }
}

void TSWFDefineSceneAndFrameLabelData::SaveToXml(TXmlNode node, TXMLReadWriteSettings&) {
    for (const TSWFSceneEntry& scene : Scenes) {
        TXmlNode child = node.AddChild("Scene");
        child.SetAttr("Name", scene.Name);
        // Kept so that a scene does not move to frame 0 through the document.
        child.SetAttr("Offset", static_cast<int64_t>(scene.Offset));
    }
    for (const TSWFFrameLabelEntry& label : FrameLabels) {
        TXmlNode child = node.AddChild("Frame");
        // Widened so that numbers above 2147483647 are not written as negative.
        child.SetAttr("FrameNum", static_cast<int64_t>(label.FrameNum));
        child.SetAttr("Label", label.Label);
    }
}
