/*
 * Copies the tags of a parsed SWF movie into the output of the movie being built. WriteTag does
 * the main work: it puts definitions ahead of their use, leaves out what the mode or the drop list
 * excludes, and sends the rest either straight to the output or, in sprite mode, partly into the
 * control list of a sprite that it writes last. The count, the version and the write go through
 * the reader's tags, so the reader must have parsed them first. Renumbering belongs before the
 * write, which puts out the identifiers as they stand.
 */
#include "movie/external_movie.h"

#include <random>

#include "movie/flash_movie.h"
#include "movie/sprites.h"
#include "platform/codepage.h"
#include "platform/errors.h"
#include "swf/character_ids.h"
#include "swf/font_tags.h"
#include "swf/names.h"
#include "swf/text_tags.h"

bool EmbedDropsTag(uint16_t code) {
    switch (code) {
        case TagCodes::End:
        case TagCodes::SetBackgroundColor:
        case TagCodes::Protect:
        case TagCodes::EnableDebugger:
        case TagCodes::EnableDebugger2:
        case TagCodes::FileAttributes:
        case TagCodes::Metadata:
        // Every definition of an embedded movie gets an identifier of its own,
        // so releasing one to redefine it could only release ours.
        case TagCodes::FreeCharacter: return true;
        default: return false;
    }
}

bool IsTimelineTag(uint16_t code) {
    switch (code) {
        case TagCodes::PlaceObject:
        case TagCodes::RemoveObject:
        case TagCodes::DoAction:
        case TagCodes::StartSound:
        case TagCodes::SoundStreamHead:
        case TagCodes::SoundStreamBlock:
        case TagCodes::PlaceObject2:
        case TagCodes::RemoveObject2:
        case TagCodes::FrameLabel:
        case TagCodes::SoundStreamHead2:
        case TagCodes::PlaceObject3: return true;
        default: return false;
    }
}

// A DefineFont2 without glyphs names a device font, which the player looks up by that very name,
// so it has to stay unchanged. HTML text counts only while WideInitialText is empty, because the
// prefix is inserted into InitialText.
bool EmbedPrefixesNames(const TSWFObject& tag) {
    if (auto* info = dynamic_cast<const TSWFDefineFontInfo*>(&tag)) return !info->CodeTable.empty();
    if (auto* font = dynamic_cast<const TSWFDefineFont2*>(&tag)) return !font->GlyphShapeTable.empty();
    auto* edit = dynamic_cast<const TSWFDefineEditText*>(&tag);
    return edit && edit->HasText && edit->HTML && !edit->InitialText.empty() && edit->WideInitialText.empty();
}

namespace {

// Narrower than IsTimelineTag: scripts, frame labels and streamed sound are not in it, so in
// resource mode, where this test is used, they still go out.
bool IsDisplayListTag(uint16_t code) {
    switch (code) {
        case TagCodes::PlaceObject:
        case TagCodes::RemoveObject:
        case TagCodes::StartSound:
        case TagCodes::PlaceObject2:
        case TagCodes::RemoveObject2:
        case TagCodes::PlaceObject3: return true;
        default: return false;
    }
}

// Sets a string for the time of one write and puts the old value back after,
// so that writing the movie again does not stack prefixes.
class TTemporaryText {
public:
    // The new value is a parameter of its own, built from the old text before the member
    // initialiser moves that text away; a reference here would read an emptied string.
    TTemporaryText(std::string& text, std::string value) : text_(text), saved_(std::move(text)) {
        text_ = std::move(value);
    }
    // Runs when the write throws as well, so a failed write leaves the parsed tag as it was.
    ~TTemporaryText() { text_ = std::move(saved_); }
    TTemporaryText(const TTemporaryText&) = delete;
    TTemporaryText& operator=(const TTemporaryText&) = delete;

private:
    std::string& text_;
    std::string saved_;
};

}  // namespace

// Walks the text with four states: 0 outside a face value, 1 after the word "face" and waiting for
// a quote, 2 inside double quotes, 3 inside single quotes. With prefix 7, face="Sans" becomes
// face="7Sans".
std::string PrefixHtmlFaces(const std::string& html, const std::string& prefix) {
    std::string text = html;
    int state = 0;
    size_t p = 0;
    // The last character is never examined: nothing can start there.
    while (p + 1 < text.size()) {
        if (state == 0 && p + 4 <= text.size() && AnsiSameText(text.substr(p, 4), "face")) {
            state = 1;
            p += 4;
            continue;
        }
        if (state == 1 && (text[p] == '"' || text[p] == '\'')) {
            state = text[p] == '"' ? 2 : 3;
            // The position jumps over the quote and the inserted prefix to the first character of
            // the value. For an empty value that is the closing quote, which then ends the state
            // as usual.
            text.insert(p + 1, prefix);
            p += 1 + prefix.size();
            continue;
        }
        // Only the kind of quote that opened the value closes it, so an apostrophe within a
        // double-quoted name does not end it early.
        if ((state == 2 && text[p] == '"') || (state == 3 && text[p] == '\'')) state = 0;
        ++p;
    }
    return text;
}

TFlashExternalMovie::TFlashExternalMovie(TFlashMovie* movie, std::unique_ptr<TSWFStreamReader> reader)
    : TFlashIDObject(movie), reader_(std::move(reader)) {}

TFlashExternalMovie::TFlashExternalMovie(TFlashMovie* movie, const std::string& fileName)
    : TFlashExternalMovie(movie, std::make_unique<TSWFStreamReader>(fileName)) {}

std::unique_ptr<TFlashExternalMovie> TFlashExternalMovie::CreateFromStream(TFlashMovie* movie, TStream& stream) {
    return std::unique_ptr<TFlashExternalMovie>(
        new TFlashExternalMovie(movie, TSWFStreamReader::CreateFromStream(stream)));
}

TFlashExternalMovie::~TFlashExternalMovie() = default;

// The movie's sprite list receives a plain pointer while sprite_ keeps the ownership, so the
// sprite lives no longer than this object.
TFlashSprite& TFlashExternalMovie::CreateSprite() {
    sprite_ = std::make_unique<TFlashSprite>(Owner);
    sprite_->SetCharacterId(GetCharacterId());
    sprite_->SetFrameCount(reader_->FrameCount);
    if (Owner) Owner->GetSprites().Add(sprite_.get());
    return *sprite_;
}

// Counts in 32 bits, so that more than 65535 definitions are noticed before the result is narrowed
// to 16. Tags the reader kept as bytes have no object and add nothing.
uint16_t TFlashExternalMovie::CountDefinitions() const {
    uint32_t count = 0;
    for (const auto& info : reader_->Tags)
        if (info->Object) ForEachDefinedId(*info->Object, [&count](uint16_t&) { ++count; });
    if (count > 0xFFFF) throw Exception(FormatStr("The embedded movie defines %u characters, more than 65535", count));
    return static_cast<uint16_t>(count);
}

void TFlashExternalMovie::RenumberIds(uint16_t firstId) { reader_->RenumberCharacterIds(firstId); }

void TFlashExternalMovie::CopyFieldsFrom(const TBasedSWFObject&) {
    throw Exception("An embedded movie cannot be copied");
}

int TFlashExternalMovie::RequiredVersion() const {
    int version = 1;
    // Dropped tags do not reach the output and therefore must not raise its version.
    for (const auto& info : reader_->Tags)
        if (info->Object && !EmbedDropsTag(info->TagCode)) version = std::max(version, info->Object->RequiredVersion());
    return version;
}

void TFlashExternalMovie::WriteTag(TBitsEngine& be) {
    writtenFrames_ = 0;
    if (reader_->Tags.empty()) return;
    int32_t number = fixedPrefix_;
    // Drawn once per write: fonts and the HTML texts that refer to them get the same prefix and
    // still match each other.
    if (number < 0) {
        static thread_local std::mt19937 random{std::random_device{}()};
        number = std::uniform_int_distribution<int32_t>(0, 65534)(random);
    }
    const std::string prefix = std::to_string(number);
    const bool asSprite = Mode == kExternalSprite;
    if (asSprite) {
        // A sprite left from an earlier write, or made beforehand by the caller, is emptied first;
        // otherwise its control tags would pile up. Its frame count starts at 0 because ShowFrame
        // is called on it for each embedded frame below.
        if (sprite_) {
            sprite_->GetControlTags().clear();
            sprite_->SetFrameCount(0);
        } else {
            CreateSprite().SetFrameCount(0);
        }
    }
    TMemoryStream& body = reader_->GetBodyStream();
    // Producers may define a bitmap after the shape that fills with it; the
    // definitions go out before their first use.
    std::vector<TSWFObject*> objects;
    // Runs parallel to objects: objects[k] is the object of tag withObject[k], which turns the
    // sorted positions back into tag indexes.
    std::vector<size_t> withObject;
    for (size_t i = 0; i < reader_->Tags.size(); ++i)
        if (TSWFObject* obj = reader_->Tags[i]->Object) {
            objects.push_back(obj);
            withObject.push_back(i);
        }
    // Tags without objects stay behind the tag they followed.
    auto withTrailing = [this](std::vector<size_t>& order, size_t from) {
        for (size_t i = from; i < reader_->Tags.size() && !reader_->Tags[i]->Object; ++i) order.push_back(i);
    };
    // If the tags are A, b, c, D, where b and c have no object, and D must come first, the order
    // becomes D, A, b, c. Tags before the first object are taken up by the call with 0.
    std::vector<size_t> order;
    withTrailing(order, 0);
    for (size_t k : DefinitionsFirstOrder(objects)) {
        order.push_back(withObject[k]);
        withTrailing(order, withObject[k] + 1);
    }
    for (size_t index : order) {
        const TSWFTagInfo* info = reader_->Tags[index].get();
        const uint16_t code = info->TagCode;
        // This test stands before the drop and mode rules, so such a tag goes out in every mode,
        // and in sprite mode ahead of the sprite.
        if (!info->Object) {
            // Kept as bytes by the reader: the whole record goes out as it is.
            be.Stream.WriteBuffer(body.Memory() + info->Offset, info->GetFullSize());
            continue;
        }
        if (EmbedDropsTag(code)) continue;
        if (code == TagCodes::ShowFrame && (Mode == kExternalResource || Mode == kExternalNoFrameRoot)) continue;
        if (Mode == kExternalResource && IsDisplayListTag(code)) continue;
        TSWFObject& tag = *info->Object;
        if (code == TagCodes::ShowFrame) {
            if (asSprite) {
                sprite_->ShowFrame(1);
            } else {
                tag.WriteTag(be);
                ++writtenFrames_;
            }
            continue;
        }
        if (IsTimelineTag(code) && asSprite) {
            // The sprite gets a clone, since the parsed tag stays with the reader and is needed
            // again by the next write.
            sprite_->AddControlTag(CloneTag(tag));
            continue;
        }
        if (!EmbedPrefixesNames(tag)) {
            tag.WriteTag(be);
            continue;
        }
        // The casts follow the cases of EmbedPrefixesNames; what is neither kind of font can only
        // be the edit text, which makes the static_cast below valid.
        if (auto* info2 = dynamic_cast<TSWFDefineFontInfo*>(&tag)) {
            TTemporaryText name(info2->FontName, prefix + info2->FontName);
            tag.WriteTag(be);
        } else if (auto* font = dynamic_cast<TSWFDefineFont2*>(&tag)) {
            TTemporaryText name(font->FontName, prefix + font->FontName);
            tag.WriteTag(be);
        } else {
            auto& edit = static_cast<TSWFDefineEditText&>(tag);
            TTemporaryText text(edit.InitialText, PrefixHtmlFaces(edit.InitialText, prefix));
            tag.WriteTag(be);
        }
    }
    // Comes after the loop because the definitions its placements refer to were written directly
    // to the output there.
    if (asSprite) sprite_->WriteTag(be);
}
