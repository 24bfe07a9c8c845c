/*
 * Builds an SWF movie as an ordered list of owned objects and turns that list into the body of the
 * file. The factories construct an object, give it a character identifier where it is a
 * definition, append it to ObjectList and note definitions in a typed list of plain pointers; list
 * order is the order of writing. ShowFrame closes a frame by appending its label, its actions and
 * the frame tag. Writing walks the list with a small running state (version, frames, stream sound,
 * video placements), either at the end into memory or a sink, or in stages through WriteOut, which
 * packs what is ready and frees the objects. Once the body or its frame count has been asked for,
 * WriteOut refuses to go on.
 */
#include "movie/flash_movie.h"

#include <algorithm>

#include "movie/action_script.h"
#include "movie/buttons.h"
#include "movie/morph_shapes.h"
#include "movie/video.h"
#include "movie/external_movie.h"
#include "movie/flash_canvas.h"
#include "movie/fonts.h"
#include "movie/images.h"
#include "movie/shapes.h"
#include "movie/sounds.h"
#include "movie/sprites.h"
#include "movie/texts.h"
#include "platform/mathutil.h"
#include "platform/zstream.h"
#include "swf/character_ids.h"
#include "swf/control_tags.h"
#include "swf/names.h"
#include "swf/display_tags.h"
#include "swf/sound_tags.h"

TFlashMovie::TFlashMovie(int32_t left, int32_t top, int32_t right, int32_t bottom, float frameRate, bool usePixels)
    : TBasedSWFStream(left, top, right, bottom, frameRate, usePixels) {
    SetCorrectImageFill(true);
}

TFlashMovie::~TFlashMovie() {
    written_.reset();
    // Placements and builders refer to objects of the list: free them first,
    // in reverse order of creation.
    FrameActions.reset();
    Canvas.reset();
    while (!ObjectList.empty()) ObjectList.pop_back();
}

void TFlashMovie::Clear() {
    BackgroundColorSet = false;
    // The canvas points at sprites of the list.
    Canvas.reset();
    while (!ObjectList.empty()) ObjectList.pop_back();
    // The typed lists hold plain pointers to objects that ObjectList owned, so they have to be
    // emptied together with it.
    sprites_.Clear();
    buttons_.Clear();
    fonts_.Clear();
    images_.Clear();
    morphShapes_.Clear();
    shapes_.Clear();
    sounds_.Clear();
    texts_.Clear();
    videos_.Clear();
    // Identifiers can start at 1 again because no definition is left in the list to clash with.
    NextCharacterId = 1;
}

// Hands out identifiers in rising order. The counter is wider than 16 bits, so after 65535 is
// given it stands at 65536 and the next call throws instead of wrapping round to 0.
uint16_t TFlashMovie::TakeCharacterId() {
    if (NextCharacterId > 0xFFFF)
        throw Exception("The movie has no character identifiers left: all 65535 are in use");
    return static_cast<uint16_t>(NextCharacterId++);
}

// ---------------------------------------------------------------- factories

TFlashExternalMovie* TFlashMovie::AddExternalMovie(TStream& stream, uint8_t mode, bool renumber) {
    return EmbedExternalMovie(TFlashExternalMovie::CreateFromStream(this, stream), mode, renumber);
}

TFlashExternalMovie* TFlashMovie::AddExternalMovieFromFile(const std::string& fileName, uint8_t mode, bool renumber) {
    return EmbedExternalMovie(std::make_unique<TFlashExternalMovie>(this, fileName), mode, renumber);
}

// Takes over a loaded movie, reserves a block of identifiers for its characters and appends it to
// the list. The checks that throw come before NextCharacterId and ObjectList are touched, so a
// refused movie costs no identifiers.
TFlashExternalMovie* TFlashMovie::EmbedExternalMovie(std::unique_ptr<TFlashExternalMovie> ext, uint8_t mode,
                                                     bool renumber) {
    if (mode > kExternalSprite) throw Exception(FormatStr("%u is not a mode of embedding a movie", unsigned(mode)));
    ext->Mode = mode;
    ext->SetMovie(this);
    TSWFStreamReader& reader = ext->Reader();
    // The reader's tag list has to be filled before the definitions are counted and the references
    // checked.
    reader.ParseTags(true, false);
    const uint32_t firstId = NextCharacterId;
    const uint32_t count = ext->CountDefinitions();
    // In sprite mode the embedded movie object itself takes firstId and its characters follow.
    // With firstId 10 and count 3 that is 10, then 11 to 13, and next becomes 15; in the other
    // modes the characters take 10 to 12 and next becomes 14.
    const uint32_t next = firstId + count + 1 + (mode == kExternalSprite ? 1 : 0);
    // Checked before anything changes: the movie stays as it was.
    const uint32_t lastUsed = std::max(firstId, firstId + count - (mode == kExternalSprite || count == 0 ? 0 : 1));
    // For firstId 10 and count 3 the last identifier is 13 in sprite mode and 12 otherwise; with
    // no characters it is firstId itself. The counter may still end above 65535 here, in which
    // case the following TakeCharacterId throws.
    if (lastUsed > 0xFFFF)
        throw Exception(FormatStr("The embedded movie's %u characters do not fit into the identifiers left "
                                  "after %u", count, firstId - 1));
    if (renumber) {
        // Tags the reader did not turn into objects have no Object and cannot be searched for
        // references.
        std::vector<TSWFObject*> tags;
        for (const auto& info : reader.Tags)
            if (info->Object) tags.push_back(info->Object);
        // A reference to a character the movie does not define would, once
        // the movie's characters move, point at one of ours.
        std::vector<TUnresolvedReference> unresolved = FindUnresolvedReferences(tags, false);
        if (!unresolved.empty())
            throw Exception(FormatStr("The embedded movie's %s (tag %zu) refers to character %u, which the movie "
                                      "does not define",
                                      TagIdToName(unresolved.front().TagCode).c_str(), unresolved.front().TagIndex,
                                      unsigned(unresolved.front().Id)));
    }
    ext->SetCharacterId(static_cast<uint16_t>(firstId));
    // The narrowing casts lose nothing, since the highest identifier was found to fit above.
    if (renumber && count > 0) ext->RenumberIds(static_cast<uint16_t>(mode == kExternalSprite ? firstId + 1 : firstId));
    NextCharacterId = next;
    TFlashExternalMovie* raw = AddObject(std::move(ext));
    if (mode == kExternalSprite) raw->CreateSprite();
    return raw;
}

// Moves the definition used to just before user and shifts those between back by one, keeping
// their order: user, B, used becomes used, user, B. Nothing happens when either is not in the list
// or used already comes first, so the call can be repeated without effect.
void TFlashMovie::MoveDefinitionBefore(const TBasedSWFObject* used, const TBasedSWFObject* user) {
    auto self = std::find_if(ObjectList.begin(), ObjectList.end(), [user](auto& o) { return o.get() == user; });
    auto found = std::find_if(ObjectList.begin(), ObjectList.end(), [used](auto& o) { return o.get() == used; });
    if (self != ObjectList.end() && found != ObjectList.end() && found > self) std::rotate(self, found, found + 1);
}

// Creates a sprite in the movie; an object passed in is placed in it at depth 1, and null leaves
// the sprite empty.
TFlashSprite* TFlashMovie::AddSprite(TFlashVisualObject* obj) {
    auto sprite = std::make_unique<TFlashSprite>(this);
    sprite->SetCharacterId(TakeCharacterId());
    TFlashSprite* raw = AddObject(std::move(sprite));
    sprites_.Add(raw);
    if (obj) raw->PlaceObject(obj, 1);
    return raw;
}

TFlashShape* TFlashMovie::AddShape() { return AddShape(std::make_unique<TFlashShape>(this)); }

// Accepts a shape built elsewhere and binds it to this movie before it gets an identifier; null
// yields a new empty shape. The caller gives up ownership, and the pointer returned lasts as long
// as the object stays in ObjectList.
TFlashShape* TFlashMovie::AddShape(std::unique_ptr<TFlashShape> shape) {
    if (!shape) shape = std::make_unique<TFlashShape>(this);
    else shape->SetMovie(this);
    shape->SetCharacterId(TakeCharacterId());
    TFlashShape* raw = AddObject(std::move(shape));
    shapes_.Add(raw);
    return raw;
}

// The corners are absolute, while the edge builder takes a width and height from the current
// point, so MoveTo has to come first.
TFlashShape* TFlashMovie::AddRectangle(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    TFlashShape* shape = AddShape();
    shape->SetBounds(left, top, right, bottom);
    shape->Edges().MoveTo(left, top);
    shape->Edges().MakeRectangle(right - left, bottom - top);
    shape->Edges().FinishEdges();
    return shape;
}

TFlashShape* TFlashMovie::AddRectangleFromRect(const TRect& rect) {
    return AddRectangle(rect.Left, rect.Top, rect.Right, rect.Bottom);
}

TFlashShape* TFlashMovie::AddEllipse(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    TFlashShape* shape = AddShape();
    shape->SetBounds(left, top, right, bottom);
    shape->Edges().MoveTo(left, top);
    shape->Edges().MakeEllipse(right - left, bottom - top);
    shape->Edges().FinishEdges();
    return shape;
}

TFlashShape* TFlashMovie::AddEllipseFromRect(const TRect& rect) {
    return AddEllipse(rect.Left, rect.Top, rect.Right, rect.Bottom);
}

TFlashShape* TFlashMovie::AddLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    TFlashShape* shape = AddShape();
    shape->SetBounds(x1, y1, x2, y2);
    shape->Edges().MoveTo(x1, y1);
    shape->Edges().LineTo(x2, y2);
    return shape;
}

TFlashShape* TFlashMovie::AddCubicBezier(const TPoint& p0, const TPoint& p1, const TPoint& p2, const TPoint& p3) {
    TFlashShape* shape = AddShape();
    // A Bezier curve stays within the hull of its four points, so their extremes enclose it
    // without solving for the curve's own. The box can be larger than the curve: heights 0, 100,
    // 100, 0 give a bottom of 100 though the curve reaches 75.
    shape->SetBounds(std::min({p0.X, p1.X, p2.X, p3.X}), std::min({p0.Y, p1.Y, p2.Y, p3.Y}),
                     std::max({p0.X, p1.X, p2.X, p3.X}), std::max({p0.Y, p1.Y, p2.Y, p3.Y}));
    shape->Edges().MoveTo(p0.X, p0.Y);
    shape->Edges().MakeCubicBezier(p1, p2, p3, 4);
    shape->Edges().FinishEdges();
    return shape;
}

TFlashImage* TFlashMovie::AddImage(const std::string& fileName) {
    // Loaded before it takes an identifier, so a bad file leaves no trace.
    auto image = std::make_unique<TFlashImage>(this, fileName);
    image->SetCharacterId(TakeCharacterId());
    TFlashImage* raw = AddObject(std::move(image));
    images_.Add(raw);
    return raw;
}

// The null check comes first, so that a failed call leaves no stray rectangle in the movie. The
// rectangle has the image's own width and height.
TFlashShape* TFlashMovie::AddImageShape(TFlashImage* image) {
    if (!image) throw EConvertError("An image shape needs an image");
    TFlashShape* shape = AddRectangle(0, 0, image->GetWidth(), image->GetHeight());
    shape->AddImageFill(image, 1, 1, 1);
    return shape;
}

// The sound is constructed from the file before an identifier is taken, so a constructor that
// throws leaves the movie unchanged.
TFlashSound* TFlashMovie::AddSound(const std::string& fileName) {
    auto sound = std::make_unique<TFlashSound>(this, fileName);
    sound->SetCharacterId(TakeCharacterId());
    TFlashSound* raw = AddObject(std::move(sound));
    sounds_.Add(raw);
    return raw;
}

TFlashButton* TFlashMovie::AddButton(bool trackAsMenu, bool useButton2) {
    auto button = std::make_unique<TFlashButton>(this, trackAsMenu, useButton2);
    button->SetCharacterId(TakeCharacterId());
    TFlashButton* raw = AddObject(std::move(button));
    buttons_.Add(raw);
    return raw;
}

TFlashMorphShape* TFlashMovie::AddMorphShape() {
    auto morph = std::make_unique<TFlashMorphShape>(this);
    morph->SetCharacterId(TakeCharacterId());
    TFlashMorphShape* raw = AddObject(std::move(morph));
    morphShapes_.Add(raw);
    return raw;
}

TFlashVideo* TFlashMovie::AddVideo(const std::string& fileName) {
    // Indexed before it takes an identifier, so a file that cannot be
    // opened leaves no trace.
    auto video = std::make_unique<TFlashVideo>(this, fileName);
    // A problem found while indexing does not stop the call: it goes out as a message and the
    // video is still added.
    if (!video->FLV().Problem.empty())
        WriteMovieMessage(this, FormatStr("%s: %s\n", fileName.c_str(), video->FLV().Problem.c_str()));
    video->SetCharacterId(TakeCharacterId());
    TFlashVideo* raw = AddObject(std::move(video));
    videos_.Add(raw);
    return raw;
}

// The placement is told how many frames have been shown so far: after two ShowFrame calls it
// receives 2.
TFlashPlaceVideo* TFlashMovie::PlaceVideo(TFlashVideo* video, uint16_t depth) {
    return AddObject(std::make_unique<TFlashPlaceVideo>(this, video, depth, FrameCount));
}

// ---------------------------------------------------------------- fonts and texts

TFlashFont* TFlashMovie::AddFont() {
    auto font = std::make_unique<TFlashFont>(this);
    font->SetCharacterId(TakeCharacterId());
    TFlashFont* raw = AddObject(std::move(font));
    fonts_.Add(raw);
    return raw;
}

TFlashFont* TFlashMovie::AddFontByName(const std::string& name, bool bold, bool italic, uint16_t size,
                                       bool asDevice) {
    auto font = TFlashFont::CreateFont(this, asDevice, name, bold, italic, size);
    font->SetCharacterId(TakeCharacterId());
    TFlashFont* raw = AddObject(std::move(font));
    fonts_.Add(raw);
    return raw;
}

// The font is already in the movie, with its identifier, when the logical font is applied to it.
TFlashFont* TFlashMovie::AddFontFromLogFont(const TLogFont& logFont, bool asDevice) {
    TFlashFont* font = AddFont();
    font->AsDevice = asDevice;
    font->SetLogFont(logFont);
    return font;
}

// The last step shared by the text factories: the text arrives fully built, so an identifier is
// taken only once its construction has succeeded.
static TFlashText* AddTextObject(TFlashMovie& movie, std::unique_ptr<TFlashText> text,
                                 TFlashObjectList<TFlashText>& texts) {
    text->SetCharacterId(movie.TakeCharacterId());
    TFlashText* raw = movie.AddObject(std::move(text));
    texts.Add(raw);
    return raw;
}

TFlashText* TFlashMovie::AddText() { return AddTextObject(*this, std::make_unique<TFlashText>(this), texts_); }

TFlashText* TFlashMovie::AddTextAtPoint(const std::u16string& text, TSWFRGBAValue color, TFlashFont* font,
                                        const TPoint& point, uint8_t align) {
    return AddTextObject(*this, TFlashText::CreateAtPoint(this, text, color, font, point, align), texts_);
}

TFlashText* TFlashMovie::AddTextInRect(const std::u16string& text, TSWFRGBAValue color, TFlashFont* font,
                                       const TRect& rect) {
    return AddTextObject(*this, TFlashText::CreateInRect(this, text, color, font, rect), texts_);
}

TFlashText* TFlashMovie::AddDynamicText(const std::string& variableName, const std::u16string& text,
                                        TSWFRGBAValue color, TFlashFont* font, const TRect& rect) {
    TFlashText* made = AddTextInRect(text, color, font, rect);
    made->SetDynamic(true);
    // Records on the font that an editable text uses it; the flag is added to the others rather
    // than replacing them. A dynamic text may come without a font.
    if (font) font->UsageFlags |= kFontUsedByEditText;
    made->VariableName = variableName;
    return made;
}

TFlashPlaceObject* TFlashMovie::PlaceObject(TFlashVisualObject* obj, uint16_t depth) {
    return AddObject(std::make_unique<TFlashPlaceObject>(this, obj, depth));
}

TFlashPlaceObject* TFlashMovie::PlaceDepth(uint16_t depth) {
    return AddObject(std::make_unique<TFlashPlaceObject>(this, nullptr, depth));
}

void TFlashMovie::RemoveObject(uint16_t depth, TFlashIDObject* obj) { AddObject(MakeRemoveTag(depth, obj)); }

TSWFStartSound* TFlashMovie::StartSound(uint16_t soundId) { return AddObject(MakeStartSoundTag(soundId)); }

TSWFExportAssets* TFlashMovie::AddExportAssets(const std::string& name, uint16_t characterId) {
    auto tag = std::make_unique<TSWFExportAssets>();
    tag->AddAsset(name, characterId);
    return AddObject(std::move(tag));
}

// ---------------------------------------------------------------- frames

TFlashActionScript& TFlashMovie::GetFrameActions() {
    if (!FrameActions) FrameActions = std::make_unique<TFlashActionScript>(this);
    return *FrameActions;
}

void TFlashMovie::CommitFrameActions() {
    // Moving the script into the list leaves FrameActions null, so the next GetFrameActions starts
    // a new script for the following frame. Without a script nothing is appended.
    if (FrameActions) ObjectList.push_back(std::move(FrameActions));
}

// The label and the actions go in front of the first ShowFrame and so belong to that frame; the
// further ones merely repeat it. ShowFrame(3) with a label and a script appends the label, the
// script and three frame tags, and raises FrameCount by 3. A count of 0 is taken as 1.
void TFlashMovie::ShowFrame(uint16_t count) {
    if (count == 0) count = 1;
    if (!FrameLabel.empty()) {
        ObjectList.push_back(TSWFFrameLabel::CreateWithName(FrameLabel));
        FrameLabel.clear();
    }
    CommitFrameActions();
    for (uint16_t i = 0; i < count; ++i) {
        ++FrameCount;
        ObjectList.push_back(std::make_unique<TSWFShowFrame>());
    }
}

// ---------------------------------------------------------------- companions

TSWFRGB& TFlashMovie::GetBackgroundColor() {
    if (!BackgroundColor) BackgroundColor = std::make_unique<TSWFRGB>();
    // Asking for the colour is what makes it part of the movie: from here on the tag is written,
    // even if the caller only reads the value.
    BackgroundColorSet = true;
    return *BackgroundColor;
}

TFlashSound* TFlashMovie::GetStreamSound() {
    if (!StreamSound) {
        StreamSound = std::make_unique<TFlashSound>(this);
        StreamSound->Loop = true;
        // Enabled on creation only, so a caller that switches the stream sound off later does not
        // have it switched on again by another call.
        StreamSoundEnabled = true;
    }
    return StreamSound.get();
}

// The context is made once and kept, so the folders in Settings have to be set before the first
// call; later changes do not reach it. It is stored after its paths are added, so an exception on
// the way leaves nothing half set up.
TBaseCompileContext& TFlashMovie::GetCompileContext() {
    if (!CompileContext) {
        std::unique_ptr<TBaseCompileContext> context = CreateCompileContext(*this);
        if (!Settings.BaseFolder.empty()) context->AddIncludePath(Settings.BaseFolder);
        if (!Settings.ActionsFolder.empty()) context->AddIncludePath(Settings.GetDataFolder(kDataKindActions));
        CompileContext = std::move(context);
    }
    return *CompileContext;
}

TFlashCanvas& TFlashMovie::GetCanvas() {
    if (!Canvas) Canvas = std::make_unique<TFlashCanvas>(this);
    return *Canvas;
}

TMemoryStream& TFlashMovie::GetMessageStream() {
    if (!MessageStream) MessageStream = std::make_unique<TMemoryStream>();
    return *MessageStream;
}

std::string TFlashMovie::GetMessages() const {
    // Reading the messages does not create the stream; a movie that has none gives an empty
    // string.
    if (!MessageStream) return {};
    const auto& bytes = MessageStream->Bytes();
    return std::string(bytes.begin(), bytes.end());
}

// ---------------------------------------------------------------- the stream

void TFlashMovie::HeaderChanged() {
    // Clears the flag for version 8 and up; a lower version leaves it as it is.
    if (Version >= 8) CorrectImageFill = false;
}

// Builder objects that are not plain tags give false, whatever they write later.
static bool IsTagWithCode(const TBasedSWFObject& obj, uint16_t code) {
    auto* tag = dynamic_cast<const TSWFObject*>(&obj);
    return tag && tag->TagCode == code;
}

// Finds the ShowFrame that ends the given frame, counting from 1. In shape, ShowFrame, shape,
// ShowFrame, tag, frame 1 gives index 1 and frame 2 gives 3, while frame 3 falls back to the last
// index, 4. The result need not be a ShowFrame, then, and callers have to test it.
int32_t TFlashMovie::GetFrameTagIndex(uint16_t frame) {
    if (frame == 0 || ObjectList.empty()) return 0;
    uint16_t seen = 0;
    for (size_t i = 0; i < ObjectList.size(); ++i)
        if (IsTagWithCode(*ObjectList[i], 1) && ++seen == frame) return static_cast<int32_t>(i);
    return static_cast<int32_t>(ObjectList.size() - 1);
}

// What the body has had written so far, carried from one write-out to
// the next, and what was written out: kept deflated (a body of many
// stages of one template packs to about the file's own size), to be
// inflated into the body or the file when the movie is made.
struct TFlashMovie::TBodyState {
    // The highest version required by what has been written so far; it only rises.
    int Version = 0;
    uint16_t Frames = 0;
    bool Placed = false;
    bool HeadWritten = false;
    // Whether the object written last was an End tag, which spares WriteBody adding one.
    bool EndWritten = false;
    // Null while no stream sound takes part; set once, together with the head.
    TFlashSound* Stream = nullptr;
    std::vector<TFlashPlaceVideo*> Videos;
};

struct TFlashMovie::TWrittenOut {
    TBodyState State;
    // Where each write-out writes before its bytes go on, kept for the next.
    TMemoryStream Piece;
    TMemoryStream Packed;
    // Writes into Packed and is declared after it, so it is destroyed first, while its target
    // still exists.
    std::unique_ptr<TCompressionStream> Deflater;
    bool Finished = false;
};

namespace {

// What is written between the movie's objects goes on in pieces of about
// this size.
constexpr int64_t kBodyPiece = 1 << 20;

bool PlacesObject(const TSWFObject& tag) {
    return tag.TagCode == TagCodes::PlaceObject || tag.TagCode == TagCodes::PlaceObject2 ||
           tag.TagCode == TagCodes::PlaceObject3;
}

}  // namespace

// Gives the state from which the rest of the list is to be written. It is returned as a copy, so
// the movie can be counted and written several times, each time from the same point.
TFlashMovie::TBodyState TFlashMovie::StartState() {
    if (written_) {
        // Finished once the file is asked for: what follows is written
        // from the list each time.
        if (!written_->Finished) {
            // Finishing the deflater puts its remaining output into Packed, which could not be
            // inflated in full without it.
            written_->Deflater->Finish();
            written_->Deflater.reset();
            written_->Piece.Clear();
            written_->Finished = true;
        }
        return written_->State;
    }
    TBodyState state;
    state.Version = Version;
    return state;
}

// Writes the objects of the list in order and brings state up to date. With a sink, body serves as
// a buffer that is passed on and emptied; without one it collects everything.
void TFlashMovie::WriteObjects(TBodyState& state, TMemoryStream& body, TStream* sink) {
    TBitsEngine be(body);
    // Only whole bytes go on.
    const auto drain = [&](int64_t least) {
        // Bits still pending in the engine are not in the body yet, so a piece in mid-stream waits
        // for a byte boundary. A least of 0 passes on whatever is held.
        if (sink == nullptr || (least > 0 && be.PendingCount != 0) || body.GetSize() < least) return;
        sink->WriteBuffer(body.Memory(), body.GetSize());
        body.SetSize(0);
    };
    if (!state.HeadWritten) {
        // The state outlives a WriteOut, so the head is written once for the whole movie; a
        // background colour or stream sound set after the first WriteOut comes too late for it.
        state.HeadWritten = true;
        if (BackgroundColorSet) {
            TSWFSetBackgroundColor background;
            background.Color.CopyFrom(GetBackgroundColor());
            background.WriteTag(be);
        }
        // A stream sound that holds nothing (its file failed to load) is
        // left out.
        if (StreamSoundEnabled && StreamSound && StreamSound->HasData()) state.Stream = StreamSound.get();
        if (state.Stream) {
            state.Version = std::max(state.Version, state.Stream->RequiredVersion());
            TSWFSoundStreamHead2 head;
            state.Stream->FillStreamHead(head, GetFrameRate());
            head.WriteTag(be);
        }
    }
    const size_t count = ObjectList.size();
    for (size_t i = 0; i < count; ++i) {
        // Progress counts objects, not bytes: three objects report 33, 67 and 100.
        if (OnProgress)
            ReportProgress(static_cast<int32_t>(RoundHalfEven(double(i + 1) / count * 100.0)), kProgressBuilding);
        TBasedSWFObject& obj = *ObjectList[i];
        // The version is raised before the object is written, so a placement below already sees
        // its own needs included.
        state.Version = std::max(state.Version, obj.RequiredVersion());
        // Level 0 marks a plain tag, which is what makes the static cast valid; builder objects go
        // through the dynamic casts below.
        if (obj.ObjectLevel() == 0) {
            auto& tag = static_cast<TSWFObject&>(obj);
            if (tag.TagCode == TagCodes::ShowFrame) {
                // Video placements write at every ShowFrame after them.
                WriteVideoFrames(state.Videos, be, state.Frames);
                // The frame's stream-sound block goes just before its ShowFrame.
                if (state.Stream) state.Stream->WriteStreamBlock(be);
                // Counted after the video frames are written, so they are given the number of the
                // current frame from 0: the first ShowFrame passes 0.
                ++state.Frames;
            }
            if (PlacesObject(tag)) state.Placed = true;
        } else if (auto* placement = dynamic_cast<TFlashPlaceObject*>(&obj)) {
            placement->Tag().SWFVersion = static_cast<uint8_t>(state.Version);
            state.Placed = true;
            if (auto* video = dynamic_cast<TFlashPlaceVideo*>(placement)) state.Videos.push_back(video);
        }
        obj.WriteTag(be);
        // Set anew for each object, so an End tag counts only while nothing follows it.
        state.EndWritten = IsTagWithCode(obj, 0);
        // An embedded root timeline brings its frames along.
        if (auto* ext = dynamic_cast<TFlashExternalMovie*>(&obj))
            state.Frames = static_cast<uint16_t>(state.Frames + ext->WrittenFrames());
        drain(kBodyPiece);
    }
    drain(0);
}

// Writes the complete body: first what WriteOut packed away, then the objects still in the list,
// then the closing tags. Returns the number of frames written.
uint16_t TFlashMovie::WriteBody(TMemoryStream& body, TStream* sink) {
    TBodyState state = StartState();
    if (written_) {
        // Rewound each time, as the packed part may be read more than once.
        written_->Packed.SetPosition(0);
        TDecompressionStream packed(written_->Packed);
        TStream& target = sink ? *sink : body;
        std::vector<uint8_t> piece(1 << 16);
        while (const int64_t got = packed.Read(piece.data(), int64_t(piece.size()))) target.WriteBuffer(piece.data(), got);
    }
    WriteObjects(state, body, sink);
    TBitsEngine be(body);
    // Placed objects would not be shown without a frame, so one is added. A tag header is the code
    // shifted left by six plus the length: ShowFrame, code 1 and length 0, gives 0x0040.
    if (state.Frames == 0 && state.Placed) {
        be.WriteWord(0x0040);
        state.Frames = 1;
    }
    // A zero word is the End tag, code 0 and length 0.
    if (!state.EndWritten) be.WriteWord(0);
    if (sink) {
        sink->WriteBuffer(body.Memory(), body.GetSize());
        body.SetSize(0);
    }
    // The version is raised to what the objects need and is not lowered when the movie asks for
    // more.
    if (Version < state.Version) SetVersion(static_cast<uint8_t>(state.Version));
    return state.Frames;
}

// Writes out the objects built so far and frees them to keep memory down while a long movie is
// made. Pointers obtained from the factories for those objects must not be used afterwards. With a
// video placement in the list the call does nothing, and the objects wait for a later write.
void TFlashMovie::WriteOut() {
    if (written_ && written_->Finished) throw Exception("The movie's body is made: nothing more can be written out");
    // A video placement writes at every frame after it: it stays.
    for (const auto& object : ObjectList)
        if (dynamic_cast<const TFlashPlaceVideo*>(object.get())) return;
    if (!written_) {
        written_ = std::make_unique<TWrittenOut>();
        written_->State.Version = Version;
        written_->Deflater = std::make_unique<TCompressionStream>(written_->Packed);
    }
    // The state's stream sound may be kept across calls because the movie owns it outside
    // ObjectList, which is emptied next.
    WriteObjects(written_->State, written_->Piece, written_->Deflater.get());
    // Placements and builders refer to objects of the list: freed last first.
    while (!ObjectList.empty()) ObjectList.pop_back();
}

void TFlashMovie::MakeStream() {
    auto body = std::make_unique<TMemoryStream>();
    const uint16_t frames = WriteBody(*body, nullptr);
    SetBodyStream(std::move(body));
    // Replaced by the count actually written, which includes the frames of embedded movies and a
    // frame added for placed objects.
    FrameCount = frames;
}

// Predicts what WriteBody will return without writing anything. It has to follow the same counting
// rules as WriteObjects and WriteBody, or SaveAsMade throws. An embedded movie outside sprite mode
// brings frames that are known only once it is written, hence no value.
std::optional<uint16_t> TFlashMovie::FramesToWrite() {
    const TBodyState start = StartState();
    uint16_t frames = start.Frames;
    bool placed = start.Placed;
    for (const auto& object : ObjectList) {
        if (object->ObjectLevel() == 0) {
            const auto& tag = static_cast<const TSWFObject&>(*object);
            if (tag.TagCode == TagCodes::ShowFrame) ++frames;
            if (PlacesObject(tag)) placed = true;
        } else if (dynamic_cast<const TFlashPlaceObject*>(object.get())) {
            placed = true;
        } else if (const auto* ext = dynamic_cast<const TFlashExternalMovie*>(object.get());
                   ext != nullptr && ext->Mode != kExternalSprite) {
            return std::nullopt;
        }
    }
    if (frames == 0 && placed) frames = 1;
    return frames;
}

void TFlashMovie::SaveAsMade(TStream& stream) {
    const std::optional<uint16_t> frames = FramesToWrite();
    if (!frames) {
        MakeStream();
        SaveToStream(stream);
        return;
    }
    // The file header, with its frame count, comes before the body, so the count has to be right
    // before the first byte goes out.
    FrameCount = *frames;
    SaveToStreamAsWritten(stream, [&](TStream& sink) {
        TMemoryStream piece;
        // By now the count has been settled, so a body with a different number of frames would
        // contradict it.
        if (WriteBody(piece, &sink) != *frames) throw Exception("The movie wrote other frames than it counted");
    });
}

void TFlashMovie::SaveAsMadeToFile(const std::string& fileName) {
    WriteFileReplacing(fileName, [this](TStream& file) { SaveAsMade(file); });
}

// Moves definitions from frames from to to, counted from 0, to the start of frame dest and leaves
// placements where they are. With place, ShowFrame, shape, place, ShowFrame and dest 0, from 1, to
// 1, the range is indexes 2 to 3 and a movable shape goes to index 0.
void TFlashMovie::MoveResourcesToFrame(uint16_t dest, uint16_t from, int32_t to) {
    // Definitions move only towards the front, so that they still precede their uses.
    dest = std::min(dest, from);
    if (to == -1) to = FrameCount;
    if (to <= 0 || to < from) to = from;
    auto isShowFrame = [this](int32_t index) {
        return index >= 0 && index < static_cast<int32_t>(ObjectList.size()) && IsTagWithCode(*ObjectList[index], 1);
    };
    // Frame 0 starts at the very beginning, even when the list opens with a
    // ShowFrame (an empty first frame): that ShowFrame already ends frame 0.
    int32_t insertAt = dest == 0 ? 0 : GetFrameTagIndex(dest);
    if (dest > 0 && isShowFrame(insertAt)) ++insertAt;
    // Within the same frame the item at insertAt already stands in front, so the scan begins with
    // the one after it.
    int32_t start = from == dest ? insertAt + 1 : GetFrameTagIndex(from) + 1;
    // Frame to ends at ShowFrame number to + 1. Without the limit, 65535 + 1 would wrap to 0 in
    // the cast and yield the start of the list.
    int32_t end = GetFrameTagIndex(static_cast<uint16_t>(std::min<int32_t>(to + 1, 0xFFFF)));
    if (isShowFrame(end)) --end;
    if (end <= start) return;
    int32_t moved = 0;
    for (int32_t i = start; i <= end && i < static_cast<int32_t>(ObjectList.size()); ++i) {
        TBasedSWFObject& obj = *ObjectList[i];
        bool resource = false;
        // Builder objects say for themselves whether they may move; plain tags are judged by their
        // code.
        if (auto* flash = dynamic_cast<TFlashObject*>(&obj)) {
            resource = flash->IsMovableResource();
        } else if (auto* tag = dynamic_cast<TSWFObject*>(&obj)) {
            switch (tag->TagCode) {
                case 6: case 8: case 20: case 21: case 35: case 36:  // bitmaps and JPEG tables
                case 10: case 48: case 75:                            // fonts
                case 14:                                              // sounds
                    resource = true;
                    break;
                default:
                    break;
            }
        }
        if (!resource) continue;
        // Moving an item in front shifts the ones between by one, so the
        // next index still holds the next unvisited item.
        std::unique_ptr<TBasedSWFObject> item = std::move(ObjectList[i]);
        ObjectList.erase(ObjectList.begin() + i);
        // Adding moved puts each item behind those moved before it, so the definitions keep their
        // order and one that relies on an earlier one still follows it.
        ObjectList.insert(ObjectList.begin() + insertAt + moved, std::move(item));
        ++moved;
    }
}
