#include "app/shared_template.h"

#include <algorithm>
#include <functional>
#include <set>

#include "app/templates.h"
#include "controls/ucsysutils.h"
#include "movie/external_movie.h"
#include "movie/flash_movie.h"
#include "movie/sprites.h"
#include "platform/errors.h"
#include "swf/character_ids.h"
#include "swf/control_tags.h"
#include "swf/reader.h"
#include "swf/tag_codes.h"

// The object of the movie that writes one use where embedding would write
// the built movie: the template's definitions, then its sprite.
class TSharedTemplateUse : public TFlashIDObject {
public:
    TSharedTemplateUse(TFlashMovie* movie, std::shared_ptr<TSharedTemplate> shared, TSharedTemplate::TScripts scripts,
                       int scriptsVersion)
        : TFlashIDObject(movie), shared_(std::move(shared)), scripts_(std::move(scripts)),
          version_(std::max(shared_->version_, scriptsVersion)), sprite_(std::make_unique<TFlashSprite>(movie)) {
        ++shared_->uses_;
    }
    ~TSharedTemplateUse() override { --shared_->uses_; }

    TFlashSprite& Sprite() { return *sprite_; }
    void CopyFieldsFrom(const TBasedSWFObject&) override { throw Exception("A stage of a shared template cannot be copied"); }
    int RequiredVersion() const override { return version_; }
    void WriteTag(TBitsEngine& be) override { shared_->Write(be, GetCharacterId(), scripts_()); }

private:
    std::shared_ptr<TSharedTemplate> shared_;
    TSharedTemplate::TScripts scripts_;
    int version_;
    // Stands for the use where the timeline places it; never written.
    std::unique_ptr<TFlashSprite> sprite_;
};

std::shared_ptr<TSharedTemplate> TSharedTemplate::Read(const WideString& path) {
    // Scripts stay the bytes they are: written again as they were read.
    std::unique_ptr<TSWFStreamReader> reader = ReadTemplateFile(path, false);
    std::shared_ptr<TSharedTemplate> shared(new TSharedTemplate());
    std::vector<TSWFObject*> objects;
    bool scriptsPlaced = false;
    for (const auto& info : reader->Tags) {
        if (info->Object == nullptr || EmbedPrefixesNames(*info->Object)) return nullptr;
        if (info->TagCode == TagCodes::DoAction && !scriptsPlaced) {
            scriptsPlaced = true;
            shared->tags_.push_back(nullptr);
        }
        shared->tags_.push_back(info->Object);
        objects.push_back(info->Object);
        if (info->TagCode == TagCodes::ShowFrame) ++shared->frames_;
        if (!EmbedDropsTag(info->TagCode)) shared->version_ = std::max(shared->version_, info->Object->RequiredVersion());
        ForEachDefinedId(*info->Object, [&](uint16_t&) { ++shared->definitions_; });
    }
    if (!FindUnresolvedReferences(objects, false).empty() || shared->definitions_ >= 0xFFFF) return nullptr;
    // A sprite without frames shows one.
    if (shared->frames_ == 0) shared->frames_ = 1;
    reader->RenumberCharacterIds(1);
    std::set<uint16_t*> seen;
    for (TSWFObject* tag : objects) {
        const auto keep = [&](uint16_t& id) {
            if (seen.insert(&id).second) shared->ids_.push_back(&id);
        };
        ForEachDefinedId(*tag, keep);
        ForEachReference(*tag, keep);
    }
    // The scripts' place neither defines nor refers to a character: in the
    // order a tag that does neither either (a ShowFrame) stands in for it.
    TSWFShowFrame place;
    std::vector<TSWFObject*> ordered = shared->tags_;
    std::replace(ordered.begin(), ordered.end(), static_cast<TSWFObject*>(nullptr), static_cast<TSWFObject*>(&place));
    shared->order_ = DefinitionsFirstOrder(ordered);
    shared->reader_ = std::move(reader);
    return shared;
}

TSharedTemplate::~TSharedTemplate() = default;

TFlashSprite* TSharedTemplate::AddUse(TFlashMovie& movie, TScripts scripts, int scriptsVersion) {
    const uint32_t firstId = movie.GetNextCharacterId();
    const uint32_t next = firstId + definitions_ + 2;
    if (firstId + definitions_ > 0xFFFF)
        throw Exception(FormatStr("The embedded movie's %u characters do not fit into the identifiers left after %u",
                                  definitions_, firstId - 1));
    auto use = std::make_unique<TSharedTemplateUse>(&movie, shared_from_this(), std::move(scripts), scriptsVersion);
    use->SetCharacterId(static_cast<uint16_t>(firstId));
    TFlashSprite& sprite = use->Sprite();
    sprite.SetCharacterId(static_cast<uint16_t>(firstId));
    sprite.SetFrameCount(frames_);
    movie.GetSprites().Add(&sprite);
    movie.SetNextCharacterId(next);
    movie.AddObject(std::move(use));
    return &sprite;
}

void TSharedTemplate::NumberAfter(uint16_t spriteId) {
    const uint16_t delta = static_cast<uint16_t>(spriteId - numberedAfter_);
    if (delta == 0) return;
    for (uint16_t* id : ids_) *id = static_cast<uint16_t>(*id + delta);
    numberedAfter_ = spriteId;
}

namespace {

// A use's sprite, written where it stands in the movie's body (no copy of
// its timeline is made first): its timeline is the template's, the use's
// scripts before the first frame script.
class TUseSprite : public TSWFObject {
public:
    TUseSprite(const std::function<void(TBitsEngine&)>& timeline) : timeline_(timeline) {
        TagCode = TagCodes::DefineSprite;
    }
    void WriteBody(TBitsEngine& be) override { timeline_(be); }

private:
    const std::function<void(TBitsEngine&)>& timeline_;
};

}  // namespace

void TSharedTemplate::Write(TBitsEngine& be, uint16_t spriteId, const std::vector<uint8_t>& scripts) {
    NumberAfter(spriteId);
    // The definitions go before the sprite, as embedding writes them.
    for (size_t index : order_)
        if (TSWFObject* tag = tags_[index];
            tag != nullptr && !EmbedDropsTag(tag->TagCode) && tag->TagCode != TagCodes::ShowFrame && !IsTimelineTag(tag->TagCode))
            tag->WriteTag(be);
    const std::function<void(TBitsEngine&)> timeline = [&](TBitsEngine& body) {
        body.WriteWord(spriteId);
        body.WriteWord(frames_);
        TSWFShowFrame showFrame;
        bool shown = false;
        for (size_t index : order_) {
            TSWFObject* tag = tags_[index];
            if (tag == nullptr) {
                body.FlushLastByte(true);
                body.Stream.WriteBuffer(scripts.data(), static_cast<int64_t>(scripts.size()));
            } else if (tag->TagCode == TagCodes::ShowFrame) {
                showFrame.WriteTag(body);
                shown = true;
            } else if (IsTimelineTag(tag->TagCode)) {
                tag->WriteTag(body);
            }
        }
        // A sprite without frames shows one.
        if (!shown) showFrame.WriteTag(body);
        body.WriteWord(0);
        body.FlushLastByte(true);
    };
    TUseSprite(timeline).WriteTag(be);
}
