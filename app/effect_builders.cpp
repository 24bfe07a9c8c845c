/*
 * Turns stage, background effect and preloader templates into small movies of their own: a
 * template is read through TBuildShare, its tags are copied one by one, and a script that sets the
 * variable ParamsValue to an XML document of the project's settings goes in before the template's
 * first frame script. Placeholder bitmaps, shapes and sprites are swapped on the way for the
 * project's pictures under the same identifiers, so the rest of the template still refers to them.
 * TBuildShare carries what several builds have in common: parsed templates, exported pictures and
 * the carried characters. A picture has to be exported and kept there before a later build can
 * point its template at it. The last part reckons from the same parameters how many frames stages
 * and the preloader take, without building a movie.
 */
#include "app/effect_builders.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <optional>
#include <vector>

#include "app/app_utils.h"
#include "app/bidi_text.h"
#include "app/movie_pictures.h"
#include "app/shared_template.h"
#include "app/style_runs.h"
#include "app/templates.h"
#include "app/wording.h"
#include "controls/ucsysutils.h"
#include "movie/action_script.h"
#include "movie/flash_movie.h"
#include "movie/images.h"
#include "movie/shapes.h"
#include "movie/sprites.h"
#include "platform/mathutil.h"
#include "swf/character_ids.h"
#include "swf/control_tags.h"
#include "swf/names.h"
#include "swf/reader.h"
#include "swf/sprite_tags.h"
#include "swf/tag_codes.h"

namespace {

WideString Number(int64_t value) { return UcSystem::Utf8ToWide(std::to_string(value)); }
WideString Bool(bool value) { return value ? u"true" : u"false"; }

// round(rate x seconds), halves to even, as frame counts are reckoned.
int64_t Frames(int frameRate, float seconds) { return RoundHalfEven(double(frameRate) * double(seconds)); }

// Builds the ParamsValue document by appending, so the elements stand in the order of the calls.
// Values are escaped and names are not: a name has to be usable as an XML tag as it stands.
// Add(u"Txt.PosX", 12) gives <Txt.PosX>12</Txt.PosX>.
class TParamsValue {
public:
    TParamsValue() : text_(u"<ParamsValue>") {}
    void Add(const WideString& name, const WideString& value) {
        text_ += u"<" + name + u">" + XmlEscape(value) + u"</" + name + u">";
    }
    void Add(const WideString& name, int64_t value) { Add(name, Number(value)); }
    void AddBool(const WideString& name, bool value) { Add(name, Bool(value)); }
    // Goes in unescaped, since it is XML already: the caller answers for its being well formed.
    void AddDocument(const WideString& xml) { text_ += xml; }
    // Hands over the values set in the project, not the defaults the template declares; without an
    // effect nothing is added.
    void AddParams(const EffectRecord* effect) {
        if (effect == nullptr) return;
        for (const TEffectParam& param : effect->Params) Add(param.Name, param.Value);
    }
    void AddMovieSize(const ProjectRecord& project) {
        Add(u"Movie.Width", project.Width);
        Add(u"Movie.Height", project.Height);
    }
    // Closes the root element on a copy, so the text kept here stays open and more could still be
    // added.
    WideString Text() const { return text_ + u"</ParamsValue>"; }

private:
    WideString text_;
};

// Raises for a negative index, one past the end and an empty slot alike, so the callers use the
// reference without checks. The stage stays the project's.
const StageRecord& StageAt(const ProjectRecord& project, int index) {
    if (index < 0 || size_t(index) >= project.Stages.size() || project.Stages[size_t(index)] == nullptr)
        throw EConvertError(FormatStr("There is no stage %d", index));
    return *project.Stages[size_t(index)];
}

// Past this call stage.Effect may be dereferenced: a stage without an effect and one whose
// template is missing both raise here.
const EffectRecord& StageEffect(const StageRecord& stage, int index) {
    if (stage.Effect == nullptr) throw EConvertError(FormatStr("Stage %d has no effect template", index));
    if (stage.Effect->TemplateMissing)
        throw EConvertError(FormatStr("The effect template \"%s\" of stage %d is not installed",
                                      UcSystem::WideToUtf8(EffectTitle(*stage.Effect)).c_str(), index + 1));
    return *stage.Effect;
}

// The delay before a timed element: only the one-by-one sequence waits.
int64_t DelayFrames(const ProjectRecord& project, const StageRecord& stage) {
    // When the stages are timed instead of one by one the template is told 0, whatever delay the
    // stage holds.
    return project.OneByOne ? Frames(project.FrameRate, stage.DelayAfterPrevious) : 0;
}

// The frame scripts to insert before the template's first one.
struct TInsertedScripts {
    std::string Document;           // UTF-8
    // Not owned; null for a movie that gets no click script, such as a preloader or a background
    // effect.
    const StageRecord* ClickStage;  // its click script, when it has one
};

// ---------------------------------------------------------------- scripts

void AddLinkActions(TFlashActionScript& s, const StageRecord& stage) {
    AddGetUrlActions(s, stage.UrlKind, stage.UrlAddress, stage.UrlTarget);
}

// this.onRelease = a function that opens the stage's link and, for a stage
// that replays the movie, sends the main timeline back to "loopstart".
bool AddClickScript(TFlashActionScript& s, const StageRecord& stage) {
    // False means that nothing was added to the script, and MakeInsertedScripts then drops it.
    if (!stage.UrlReplays && !stage.HasUrl) return false;
    // The object, the member name and the function value are left on the stack in this order for
    // the SetMember at the end, which takes all three.
    s.Push({TPushValue("this")}, {0});
    s.GetVariable();
    s.Push({TPushValue("onRelease")}, {0});
    if (stage.UrlReplays) {
        // Preloaded variables take registers from 1 in a fixed order in which this, arguments and
        // super come before _parent. With those three suppressed _parent is the first, so
        // preloading one of them would move it and break the Register(1) below.
        TSWFActionDefineFunction2* function = s.DefineFunction2("", {}, 2);
        function->PreloadParent = true;
        function->SuppressArguments = true;
        function->SuppressSuper = true;
        function->SuppressThis = true;
        // _parent lands in register 1.
        s.Push({TPushValue("loopstart"), TPushValue(1), TPushValue::Register(1), TPushValue("gotoAndPlay")},
               {0, 7, 4, 0});
        // The link actions run while the operands of gotoAndPlay wait on the stack, so they must
        // leave the stack as they found it. The address is therefore opened before the main
        // timeline is sent back.
        if (stage.HasUrl) AddLinkActions(s, stage);
        s.CallMethod();
        // A method call leaves its result on the stack even when nobody wants it.
        s.Pop();
        // Ends the function's body: the actions before it run on a click, the SetMember after it
        // when the frame's script runs.
        s.AddOffsetMarker(&function->GetLabel());
    } else {
        // Without a replay no register is needed, so the plain form of the function does.
        TSWFActionDefineFunction* function = s.DefineFunction("", {});
        AddLinkActions(s, stage);
        s.AddOffsetMarker(&function->GetLabel());
    }
    // A function defined without a name is pushed as a value, which becomes the onRelease member
    // here.
    s.SetMember();
    return true;
}

// ---------------------------------------------------------------- the copy

// What a builder does with a template tag: nothing (it is copied), or it
// drops it (and may add its own objects in its place).
using TTagFilter = std::function<bool(TSWFTagInfo& info, TFlashMovie& movie)>;

// The new movie takes its bounds, frame rate and SWF version from the template, not from the
// project; the project's own size and rate reach the template through ParamsValue.
std::unique_ptr<TFlashMovie> CreateMovieFor(const TSWFStreamReader& reader) {
    const TRect& bounds = reader.Bounds;
    auto movie = std::make_unique<TFlashMovie>(bounds.Left, bounds.Top, bounds.Right, bounds.Bottom,
                                               reader.GetFrameRate(), false);
    movie->SetVersion(reader.Version);
    return movie;
}

// The frame scripts a builder puts before the template's first one.
std::vector<std::unique_ptr<TFlashActionScript>> MakeInsertedScripts(TFlashMovie& movie,
                                                                     const TInsertedScripts& scripts) {
    std::vector<std::unique_ptr<TFlashActionScript>> made;
    made.push_back(std::make_unique<TFlashActionScript>(&movie));
    // Comes first because the scripts of a frame run in the order of their tags: ParamsValue is
    // set by the time the template's own first script reads it.
    PushStringAssignment(*made.back(), "ParamsValue", scripts.Document);
    if (scripts.ClickStage != nullptr) {
        auto click = std::make_unique<TFlashActionScript>(&movie);
        if (AddClickScript(*click, *scripts.ClickStage)) made.push_back(std::move(click));
    }
    return made;
}

// Copies the template's tags in their order. Objects a builder added to the movie before this
// call, such as a new bitmap, precede them all, so the shapes made during the copy can refer to
// them. The filter sees each tag before it is copied and may put its own objects at that very
// place.
void CopyTemplate(TSWFStreamReader& reader, TFlashMovie& movie, const TInsertedScripts& scripts,
                  const TTagFilter& filter) {
    bool inserted = false;
    for (size_t t = 0; t < reader.TagCount(); ++t) {
        TSWFTagInfo& info = reader.GetTagInfo(t);
        // The flag limits the insertion to the first frame script; a template without one gets
        // neither ParamsValue nor a click script.
        if (info.TagCode == TagCodes::DoAction && !inserted) {
            inserted = true;
            for (auto& script : MakeInsertedScripts(movie, scripts)) movie.AddObject(std::move(script));
        }
        if (filter && filter(info, movie)) continue;
        if (info.Object == nullptr) continue;
        // A fresh object takes the fields and the reader keeps its own, so that one parsed
        // template can serve any number of builds.
        std::unique_ptr<TSWFObject> copy = CreateTagByCode(info.TagCode);
        copy->CopyFieldsFrom(*info.Object);
        movie.AddObject(std::move(copy));
    }
    // Comes after the last object, since the stream is made from what the movie holds by then.
    movie.MakeStream();
}

bool IsShapeTag(uint16_t code) {
    return code == TagCodes::DefineShape || code == TagCodes::DefineShape2 || code == TagCodes::DefineShape3;
}

// The character that a sprite's first control tag places; none when that
// tag places nothing.
std::optional<uint16_t> FirstPlacedCharacter(const TSWFObject& sprite) {
    const auto* children = sprite.ChildTags();
    if (children == nullptr || children->empty()) return std::nullopt;
    TPlacementInfo placement;
    if (!(*children)[0]->GetPlacementInfo(placement) || !placement.HasCharacter) return std::nullopt;
    return placement.CharacterId;
}

// A rectangle of the picture's fill with the placeholder shape's identifier
// and a one-frame sprite with the placeholder sprite's identifier showing
// it at depth 1 (0: the identifiers the movie gives them).
TFlashSprite* AddPictureSprite(TFlashMovie& movie, TFlashImage& image, int32_t width, int32_t height,
                               uint16_t shapeId, uint16_t spriteId) {
    // The rectangle has the size at which the picture is shown, which may differ from the bitmap's
    // own pixels.
    TFlashShape* shape = movie.AddRectangle(0, 0, width, height);
    // Set before the sprite places the shape, so the placement is made from a shape that already
    // has its final identifier.
    if (shapeId != 0) shape->SetCharacterId(shapeId);
    shape->AddImageFill(&image, 1, 1.0f, 1.0f);
    TFlashSprite* sprite = movie.AddSprite();
    if (spriteId != 0) sprite->SetCharacterId(spriteId);
    sprite->PlaceObject(shape, 1);
    sprite->ShowFrame();
    return sprite;
}

}  // namespace

// The program folder is taken to end with its separator, as nothing is put between it and the
// folder's name. The rest reads folder/theme/template.
WideString TemplatePath(const WideString& folder, const EffectRecord& effect) {
    return GetProgramFolder() + folder + u"/" + effect.ThemeName + u"/" + effect.TemplateName;
}

// ---------------------------------------------------------------- the documents

void AddGetUrlActions(TFlashActionScript& s, int kind, const WideString& address, const WideString& target) {
    // For kind 1 the address is looked up as _root.clickTAG when the movie plays, and the address
    // given here is ignored. For other kinds it is written into the action, and an empty one adds
    // no action at all.
    if (kind == 1) {
        s.Push({TPushValue("_root")}, {0});
        s.GetVariable();
        s.Push({TPushValue("clickTAG")}, {0});
        s.GetMember();
        // GetURL2 takes the target from the top of the stack and the address from below it, hence
        // this order.
        s.Push({TPushValue(UcSystem::WideToUtf8(target))}, {0});
        s.GetURL2(false, false, 0);
    } else if (!address.empty()) {
        // The movies are SWF 6 or later, whose strings are UTF-8.
        s.GetUrl(UcSystem::WideToUtf8(address), UcSystem::WideToUtf8(target));
    }
}

// Assigns a text of any length to a variable. A short one goes into a single push record; a longer
// one is cut into pieces that the player joins again before the assignment. 150000 ASCII bytes
// become pieces of 65000, 65000 and 20000 with two StringAdd actions.
void PushStringAssignment(TFlashActionScript& script, const std::string& name, const std::string& text) {
    // A push record's length is 16 bits; leave room for the name, the type
    // bytes and the terminators.
    constexpr size_t kPiece = 65000;
    if (text.size() <= kPiece) {
        script.Push({TPushValue(name), TPushValue(text)}, {0, 0});
        script.SetVariable();
        return;
    }
    // Each piece ends on a whole UTF-8 sequence, so every piece is a valid
    // string of its own and the joined text equals the original.
    std::vector<std::string> pieces;
    // When the byte at the cut is a continuation byte (10xxxxxx) the cut moves back to the start
    // of its sequence. A three-byte character starting at 64999 thus makes the first piece 64999
    // bytes long and opens the second.
    for (size_t at = 0; at < text.size();) {
        size_t end = std::min(text.size(), at + kPiece);
        while (end < text.size() && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80) --end;
        pieces.push_back(text.substr(at, end - at));
        at = end;
    }
    // The text is longer than one piece here, so pieces[0] exists. The name stays at the bottom of
    // the stack while the pieces are joined above it.
    script.Push({TPushValue(name), TPushValue(pieces[0])}, {0, 0});
    for (size_t i = 1; i < pieces.size(); ++i) {
        // A new record of its own: the builder would merge it into the last.
        auto push = std::make_unique<TSWFActionPush>();
        push->AddValue(TPushValue(pieces[i]));
        // Pushed on top of the text joined so far; StringAdd replaces the two by their sum, which
        // leaves just the name and the whole text for SetVariable.
        script.ActionList().Add(std::move(push));
        script.StringAdd();
    }
    script.SetVariable();
}

// Holds nothing but the effect's own parameters: unlike stages and background effects, a preloader
// is told neither the movie's size nor its rate.
WideString PreloaderParamsValue(const ProjectRecord& project) {
    TParamsValue doc;
    doc.AddParams(project.PreloaderEffect);
    return doc.Text();
}

// Raises when the effect is absent or not installed, which BuildBgEffectMovie also uses as its
// check before any reading. exports maps a picture parameter's name to the sprite that shows its
// picture; for the name "Pic" the element is <Pic.MovieExport>.
WideString BgEffectParamsValue(const ProjectRecord& project, int index, const std::map<WideString, WideString>& exports) {
    if (index < 0 || size_t(index) >= project.BgEffects.size() || project.BgEffects[size_t(index)] == nullptr)
        throw EConvertError(FormatStr("There is no background effect %d", index));
    if (!EffectComposed(project.BgEffects[size_t(index)]))
        throw EConvertError("The background effect \"" + UcSystem::WideToUtf8(EffectTitle(*project.BgEffects[size_t(index)])) +
                            "\" is not installed");
    TParamsValue doc;
    doc.AddMovieSize(project);
    doc.Add(u"Movie.FPS", project.FrameRate);
    doc.AddParams(project.BgEffects[size_t(index)]);
    for (const auto& [name, movieExport] : exports) doc.Add(name + u".MovieExport", movieExport);
    return doc.Text();
}

// Gathers the carried characters of all the stages anew on each call; the builders take them from
// the share instead, which gathered them once.
WideString TextStageParamsValue(const ProjectRecord& project, int index) {
    return TextStageParamsValue(project, index, CarriedCharacters(project.Stages));
}

// The document of a text stage: movie size, styled text, fonts and the effect's parameters, then
// place and timing. The place is reckoned here in whole pixels, so the template need not know how
// the stage is aligned.
WideString TextStageParamsValue(const ProjectRecord& project, int index, const std::map<char32_t, char16_t>& carried) {
    const StageRecord& stage = StageAt(project, index);
    TParamsValue doc;
    doc.AddMovieSize(project);
    // The template lays the letters out left to right as they come.
    doc.AddDocument(CarriedText(DisplayOrderText(stage.FormattedText), carried));
    doc.AddDocument(project.FontXml);
    doc.AddParams(stage.Effect.get());

    int32_t x, y;
    if (stage.AlignRelative) {
        // Align 0 is the near edge, 1 the middle and anything else the far edge, with the
        // adjustment added. In a movie 551 wide, 1 with an adjustment of 10 gives 275 + 10 = 285,
        // the half rounded down; 2 with -20 gives 531.
        auto anchor = [](int align, int32_t size, int32_t adjust) {
            return align == 0 ? adjust : align == 1 ? size / 2 + adjust : size + adjust;
        };
        x = anchor(stage.HorzAlign, project.Width, stage.HorzAdjust);
        y = anchor(stage.VertAlign, project.Height, stage.VertAdjust);
    } else {
        x = stage.AlignLeft;
        y = stage.AlignTop;
    }
    const int r = stage.TextRotation;
    if (r != 0) {
        // Expresses the point in axes turned by the text's rotation, so that turning the result by
        // the same angle leads back to it. For 90 degrees the point (100, 50) becomes (50, -100),
        // and turned by 90 degrees that is (100, 50) again.
        const double a = r * std::numbers::pi / 180.0;
        doc.Add(u"Txt.PosX", RoundHalfEven(x * std::cos(a) + y * std::sin(a)));
        doc.Add(u"Txt.PosY", RoundHalfEven(y * std::cos(a) - x * std::sin(a)));
    } else {
        doc.Add(u"Txt.PosX", x);
        doc.Add(u"Txt.PosY", y);
    }
    doc.Add(u"Txt.Rotation", r);
    doc.Add(u"Txt.LineSpace", stage.LineSpace);
    doc.Add(u"Txt.LineAlign", stage.LineAlign);
    doc.AddBool(u"Txt.StaticText", stage.StaticStage);
    // A static stage is shown at once and stays: no delay, no entrance or exit, a duration of -1
    // and the text kept. Its own settings for these are passed over, and the line options are not
    // written.
    if (stage.StaticStage) {
        doc.Add(u"Txt.DelayFrame", 0);
        doc.AddBool(u"Txt.SkipEnter", true);
        doc.Add(u"Txt.DurationFrame", -1);
        doc.AddBool(u"Txt.SkipLeave", true);
        doc.AddBool(u"Txt.KeepText", true);
    } else {
        doc.Add(u"Txt.DelayFrame", DelayFrames(project, stage));
        doc.AddBool(u"Txt.SkipEnter", stage.SkipEnterAction);
        doc.AddBool(u"Txt.LinesSyncEnter", stage.LinesSyncEnter);
        // Halves go to the even number: at 12 frames a second 0.125 s is 1.5 frames and gives 2,
        // 0.375 s is 4.5 and gives 4.
        doc.Add(u"Txt.DurationFrame", Frames(project.FrameRate, stage.Duration));
        doc.AddBool(u"Txt.SkipLeave", stage.SkipLeaveAction);
        doc.AddBool(u"Txt.LinesSyncLeave", stage.LinesSyncLeave);
        doc.AddBool(u"Txt.LeaveFromBegin", stage.LeaveFromBeginning);
        doc.AddBool(u"Txt.KeepText", stage.KeepText);
    }
    // The template is told of no link even when the stage has one: the click is handled by the
    // onRelease script that MakeInsertedScripts adds beside this document.
    doc.AddBool(u"Txt.URL", false);
    doc.Add(u"Txt.URLAddress", u"about:blank");
    doc.Add(u"Txt.URLTarget", u"");
    return doc.Text();
}

// Reads the declared default, not the project's value, because the stem has to match the names
// inside the template file, where BuildImageStageMovie looks for "<stem>_Image" and
// "<stem>_ImageMovie". The first parameter of that name counts, in either case of letters; without
// one the stem is empty.
WideString PictureExportStem(const EffectRecord& effect) {
    for (const TEffectParam& param : effect.Params)
        if (WideSameText(param.Name, u"Img.EffectName")) return param.Default;
    return u"";
}

// The document of a picture stage. Place, see-through flag and export names come from the caller,
// who knows them once the picture is prepared or found among those already made.
WideString ImageStageParamsValue(const ProjectRecord& project, int index, const TPicturePosition& position) {
    const StageRecord& stage = StageAt(project, index);
    const WideString stem = PictureExportStem(StageEffect(stage, index));
    TParamsValue doc;
    doc.AddMovieSize(project);
    doc.Add(u"Movie.FPS", project.FrameRate);
    // An empty name stands for the stage's own export. It must be spelled as BuildImageStageMovie
    // exports it: a stem "Fade" and index 3 give "Fade_Image_3" and "Fade_ImageMovie_3", the index
    // counting from 0.
    doc.Add(u"Img.ImageExport", position.ImageExport.empty() ? stem + u"_Image_" + Number(index) : position.ImageExport);
    doc.Add(u"Img.ImageMovieExport",
            position.MovieExport.empty() ? stem + u"_ImageMovie_" + Number(index) : position.MovieExport);
    doc.AddParams(stage.Effect.get());
    doc.Add(u"Img.PosX", position.X);
    doc.Add(u"Img.PosY", position.Y);
    doc.AddBool(u"Img.SeeThrough", position.SeeThrough);
    doc.Add(u"Img.Rotation", stage.Rotation);
    doc.Add(u"Img.Alpha", stage.Alpha);
    doc.AddBool(u"Img.StaticText", stage.StaticStage);
    // As with a static text: no delay, a duration of -1 and the picture kept. Picture stages are
    // handed no skip settings in either branch.
    if (stage.StaticStage) {
        doc.Add(u"Img.DelayFrame", 0);
        doc.Add(u"Img.DurationFrame", -1);
        doc.AddBool(u"Img.KeepText", true);
    } else {
        doc.Add(u"Img.DelayFrame", DelayFrames(project, stage));
        doc.Add(u"Img.DurationFrame", Frames(project.FrameRate, stage.Duration));
        doc.AddBool(u"Img.KeepText", stage.KeepText);
    }
    // As in the text stages, the link is left to the inserted click script.
    doc.AddBool(u"Img.URL", false);
    doc.Add(u"Img.URLAddress", u"about:blank");
    doc.Add(u"Img.URLTarget", u"");
    return doc.Text();
}

// ---------------------------------------------------------------- the builders

TBuildShare::TBuildShare(const ProjectRecord& project) : carried_(CarriedCharacters(project.Stages)) {}
TBuildShare::~TBuildShare() = default;

// Parses each template file once and hands out the same reader afterwards, so callers must copy
// from it and not change it. A file that cannot be read raises before an entry is made, and a
// later call tries again.
TSWFStreamReader& TBuildShare::Template(const WideString& path) {
    auto found = templates_.find(path);
    if (found == templates_.end()) found = templates_.emplace(path, ReadTemplateFile(path)).first;
    return *found->second;
}

// Null for a template that is not one to share. That answer is kept as well, so the file is not
// examined again for the next stage.
TSharedTemplate* TBuildShare::Shared(const WideString& path) {
    auto found = shared_.find(path);
    if (found == shared_.end()) found = shared_.emplace(path, TSharedTemplate::Read(path)).first;
    return found->second.get();
}

// Tells whether the template asks for the ".MovieExport" elements that BgEffectParamsValue writes.
// It is a plain search through the bytes of the body, so the text counts wherever it stands; the
// answer is kept for each path.
bool TBuildShare::TakesPictureExports(const WideString& path) {
    auto found = takesExports_.find(path);
    if (found != takesExports_.end()) return found->second;
    TMemoryStream& body = Template(path).GetBodyStream();
    static constexpr std::string_view kAsked = ".MovieExport";
    const auto* begin = reinterpret_cast<const char*>(body.Memory());
    const std::string_view bytes(begin, size_t(body.GetSize()));
    return takesExports_[path] = bytes.find(kAsked) != std::string_view::npos;
}

// Tries the keys in their order and returns the first usable picture, or null. A picture fits at
// exactly the given size, since its sprite's rectangle was made for it, and must have an exported
// sprite to point at. With opaque set a see-through one is passed over.
const TSharedPicture* TBuildShare::FindPicture(const std::vector<WideString>& keys, int32_t width, int32_t height,
                                               bool opaque) const {
    for (const WideString& key : keys) {
        const auto found = pictures_.find(key);
        if (found == pictures_.end()) continue;
        const TSharedPicture& made = found->second;
        if (made.MovieExport.empty() || made.Width != width || made.Height != height) continue;
        if (opaque && made.SeeThrough) continue;
        return &made;
    }
    return nullptr;
}

// A key that is already there keeps its first picture, as emplace does not replace.
void TBuildShare::KeepPicture(const std::vector<WideString>& keys, const TSharedPicture& picture) {
    for (const WideString& key : keys) pictures_.emplace(key, picture);
}

// The key of a picture shown at its own pixels. The line break separates the file from what was
// done with it, so keys of different kinds for one file stay apart.
WideString OwnPictureKey(const WideString& file) { return file + u"\nown"; }

// The size is part of the key: "a.png" covering 550 x 400 gives "a.png", a line break and "cover
// 550 400". Background effects and stretched picture stages use the same key and so find each
// other's bitmaps.
WideString CoverPictureKey(const WideString& file, int32_t width, int32_t height) {
    return file + u"\ncover " + Number(width) + u" " + Number(height);
}

// Counts the character identifiers the template defines, once for each path. A shared template
// already knows its number; a template found not to be shareable is counted tag by tag below.
uint32_t TBuildShare::TemplateDefinitions(const WideString& path) {
    auto found = definitions_.find(path);
    if (found != definitions_.end()) return found->second;
    // A template read to be shared is not read again to be counted.
    if (const auto shared = shared_.find(path); shared != shared_.end() && shared->second)
        return definitions_[path] = shared->second->Definitions();
    uint32_t count = 0;
    for (const auto& info : Template(path).Tags)
        if (info->Object) ForEachDefinedId(*info->Object, [&count](uint16_t&) { ++count; });
    definitions_[path] = count;
    return count;
}

// Preloaders lie straight in their folder, with no theme folder between as TemplatePath has it.
WideString PreloaderTemplatePath(const ProjectRecord& project) {
    return GetProgramFolder() + u"preloader/" + project.PreloaderName;
}

// Empty for a stage without an effect, where StageEffect would raise.
WideString StageTemplatePath(const StageRecord& stage) {
    if (stage.Effect == nullptr) return u"";
    return TemplatePath(EffectFolderName(stage.PictureStage ? ekImage : ekText), *stage.Effect);
}

// This and the three short forms after it make a share that lasts for the one call: templates are
// read afresh and no picture is reused from another build.
std::unique_ptr<TFlashMovie> BuildPreloaderMovie(const ProjectRecord& project) {
    TBuildShare share(project);
    return BuildPreloaderMovie(project, share);
}

std::unique_ptr<TFlashMovie> BuildBgEffectMovie(const ProjectRecord& project, int index) {
    TBuildShare share(project);
    return BuildBgEffectMovie(project, index, share);
}

std::unique_ptr<TFlashMovie> BuildTextStageMovie(const ProjectRecord& project, int index) {
    TBuildShare share(project);
    return BuildTextStageMovie(project, index, share);
}

std::unique_ptr<TFlashMovie> BuildImageStageMovie(const ProjectRecord& project, int index, const TWarning& warn) {
    TBuildShare share(project);
    return BuildImageStageMovie(project, index, share, warn);
}

// Copies the template unchanged but for its parameters: there is no click script and no filter. A
// project without a preloader and one whose template is not installed raise with different
// messages.
std::unique_ptr<TFlashMovie> BuildPreloaderMovie(const ProjectRecord& project, TBuildShare& share) {
    if (project.PreloaderEffect == nullptr) throw EConvertError("The project has no preloader template");
    if (!EffectComposed(project.PreloaderEffect))
        throw EConvertError("The preloader \"" + UcSystem::WideToUtf8(project.PreloaderName) + "\" is not installed");
    TInsertedScripts scripts{UcSystem::WideToUtf8(PreloaderParamsValue(project)), nullptr};
    TSWFStreamReader* reader = &share.Template(PreloaderTemplatePath(project));
    auto movie = CreateMovieFor(*reader);
    CopyTemplate(*reader, *movie, scripts, nullptr);
    return movie;
}

// Works in three passes: it matches the picture parameters to placeholders in the template, then
// finds or loads a picture for each placeholder bitmap, then copies the template with the
// placeholders replaced. ParamsValue can be written only after the second pass, which settles the
// export names.
std::unique_ptr<TFlashMovie> BuildBgEffectMovie(const ProjectRecord& project, int index, TBuildShare& share) {
    // Checks the effect before its template is read.
    BgEffectParamsValue(project, index);
    const EffectRecord& effect = *project.BgEffects[size_t(index)];
    TSWFStreamReader* reader = &share.Template(TemplatePath(EffectFolderName(ekBackground), effect));
    auto movie = CreateMovieFor(*reader);
    movie->SetSystemCoord(true);

    // A picture parameter names a bitmap "<name>_Image" and a sprite "<name>"
    // showing it; both must be there for the picture to take their place.
    // The template is pointed at the sprite that shows the picture, its own
    // (exported by a name of this effect's) or the one an earlier use of
    // the same picture exported, whose bitmap the movie then holds once.
    struct TSwap {
        // The identifiers in this record are the template's own. The new objects take them over,
        // so tags that are copied untouched still point at the right characters.
        uint16_t BitmapId = 0;
        WideString File;
        uint16_t SpriteId = 0;
        uint16_t ShapeId = 0;
        // Set when this effect put the bitmap into the movie, which owns it. Null with MovieExport
        // filled means that another use's sprite is shown; with both unset the placeholder is
        // copied as it is.
        TFlashImage* Image = nullptr;
        WideString Name;
        WideString MovieExport;
    };
    std::vector<TSwap> swaps;
    for (const TEffectParam& param : effect.Params) {
        if (!WideSameText(param.Type, u"imagefile")) continue;
        WideString file = MakeAbsolutePath(param.Value);
        // An empty or missing file is no error here: the template then keeps its own placeholder
        // picture.
        if (file.empty() || !WideFileExists(file)) continue;
        std::string name = UcSystem::WideToUtf8(param.Name);
        TSWFObject* bitmap = reader->FindObjectByName(name + "_Image");
        TSWFObject* sprite = reader->FindObjectByName(name);
        if (bitmap == nullptr || sprite == nullptr || sprite->TagCode != TagCodes::DefineSprite) continue;
        // The shape is found through the sprite, as it has no name of its own: it is the character
        // the sprite places first.
        std::optional<uint16_t> shape = FirstPlacedCharacter(*sprite);
        if (!shape) continue;
        swaps.push_back({static_cast<uint16_t>(bitmap->CharacterId()), file,
                         static_cast<uint16_t>(sprite->CharacterId()), *shape, nullptr, param.Name, {}});
    }
    auto swapOfBitmap = [&](int32_t id) -> TSwap* {
        for (TSwap& swap : swaps)
            if (swap.BitmapId == id) return &swap;
        return nullptr;
    };
    const int32_t w = project.Width, h = project.Height;
    // A template that attaches its own placeholder by its name shows only
    // the picture put there: it takes no other use's (its own may still
    // serve later uses).
    const bool shares = share.TakesPictureExports(TemplatePath(EffectFolderName(ekBackground), effect));
    // Runs in the order of the template's tags and takes up JPEG2 bitmaps alone. A placeholder of
    // another kind keeps an empty MovieExport, so the copy below leaves it in place.
    for (size_t t = 0; t < reader->TagCount() && !swaps.empty(); ++t) {
        TSWFTagInfo& info = reader->GetTagInfo(t);
        if (info.TagCode != TagCodes::DefineBitsJPEG2 || info.Object == nullptr) continue;
        TSwap* swap = swapOfBitmap(info.Object->CharacterId());
        if (swap == nullptr || swap->Image != nullptr || !swap->MovieExport.empty()) continue;
        // The picture goes in without its alpha plane: an opaque one is the
        // same bitmap as another use's; a see-through one is kept apart,
        // for other effects alone.
        const auto opaque = [](std::vector<WideString> keys) {
            for (WideString& key : keys) key += u"\nopaque";
            return keys;
        };
        std::vector<WideString> keys{CoverPictureKey(swap->File, w, h)};
        // Asked twice: before loading with the cover key, which saves decoding the file, and again
        // once the picture's real size is known and the key list may have grown.
        const auto find = [&]() -> const TSharedPicture* {
            if (!shares) return nullptr;
            // The last argument refuses pictures kept with their alpha plane, because this effect
            // shows its picture without one.
            const TSharedPicture* made = share.FindPicture(keys, w, h, true);
            return made != nullptr ? made : share.FindPicture(opaque(keys), w, h, true);
        };
        if (const TSharedPicture* made = find()) {
            swap->MovieExport = made->MovieExport;
            continue;
        }
        TIEBitmap picture;
        LoadPictureFile(swap->File, picture);
        const int32_t loadedWidth = picture.GetWidth(), loadedHeight = picture.GetHeight();
        const TPictureUse use{swap->File, AppText(u"background effect %s, parameter %s", {AppNumber(index + 1), swap->Name}),
                              CoverSetting(w, h)};
        CoverPicture(picture, w, h, use);
        const bool asLoaded = picture.GetWidth() == loadedWidth && picture.GetHeight() == loadedHeight;
        // Covering changed nothing, so the bitmap is the file's own pixels and may be shared with
        // uses that show it unscaled: a 550 x 400 picture in a 550 x 400 movie, for example.
        if (asLoaded) keys.push_back(OwnPictureKey(swap->File));
        if (const TSharedPicture* made = find()) {
            swap->MovieExport = made->MovieExport;
            continue;
        }
        swap->Image = AddPictureImage(*movie, picture, false, use, asLoaded);
        // Takes the placeholder's identifier; the filter below drops the template's bitmap, or two
        // characters would have the same one.
        swap->Image->SetCharacterId(swap->BitmapId);
        TSharedPicture made;
        made.Width = w;
        made.Height = h;
        // The index keeps two effects of the same template apart: parameter "Pic" of effect 2 is
        // exported as "Pic_Image_2" and "Pic_2".
        made.ImageExport = swap->Name + u"_Image_" + Number(index);
        made.MovieExport = swap->Name + u"_" + Number(index);
        movie->AddExportAssets(UcSystem::WideToUtf8(made.ImageExport), swap->BitmapId);
        swap->MovieExport = made.MovieExport;
        // A picture that lost see-through pixels is filed under the opaque keys, where a picture
        // stage, which needs the alpha plane, does not look.
        share.KeepPicture(HasSeeThroughPixels(picture) ? opaque(keys) : keys, made);
    }

    // A swap without a picture gets no element, and the template goes on with its own placeholder.
    std::map<WideString, WideString> exports;
    for (const TSwap& swap : swaps)
        if (!swap.MovieExport.empty()) exports[swap.Name] = swap.MovieExport;
    TInsertedScripts scripts{UcSystem::WideToUtf8(BgEffectParamsValue(project, index, exports)), nullptr};
    // Returning true drops the template's tag. A swap that found no picture is skipped, so its
    // placeholder tags are copied like the others.
    CopyTemplate(*reader, *movie, scripts, [&](TSWFTagInfo& info, TFlashMovie& target) {
        if (info.Object == nullptr) return false;
        const int32_t id = info.Object->CharacterId();
        for (TSwap& swap : swaps) {
            if (swap.MovieExport.empty()) continue;
            // The shape is either made again with its identifier by AddPictureSprite or, when
            // another use's sprite is shown, no longer placed by the emptied one.
            if (IsShapeTag(info.TagCode) && id == swap.ShapeId) return true;
            if (info.TagCode == TagCodes::DefineBitsJPEG2 && id == swap.BitmapId) return true;
            if (info.TagCode == TagCodes::DefineSprite && id == swap.SpriteId) {
                if (swap.Image == nullptr) {
                    // The template shows another use's sprite; its own
                    // stays, empty, for whatever names it.
                    TFlashSprite* empty = target.AddSprite();
                    empty->SetCharacterId(swap.SpriteId);
                    empty->ShowFrame();
                    return true;
                }
                // Made where the template defined its sprite, so later tags that place the sprite
                // still find it defined before them.
                AddPictureSprite(target, *swap.Image, w, h, swap.ShapeId, swap.SpriteId);
                target.AddExportAssets(UcSystem::WideToUtf8(swap.MovieExport), swap.SpriteId);
                return true;
            }
            // The placeholder bitmap's export names a bitmap no longer
            // there.
            if (info.TagCode == TagCodes::ExportAssets && swap.Image == nullptr)
                for (const TSWFAssetEntry& asset : static_cast<TSWFExportAssets*>(info.Object)->Assets)
                    if (WideSameText(UcSystem::Utf8ToWide(asset.Name), swap.Name + u"_Image")) return true;
        }
        return false;
    });
    return movie;
}

// Needs no filter, as a text template has no placeholder to replace; passing the stage lets
// MakeInsertedScripts add its click script.
std::unique_ptr<TFlashMovie> BuildTextStageMovie(const ProjectRecord& project, int index, TBuildShare& share) {
    const StageRecord& stage = StageAt(project, index);
    const EffectRecord& effect = StageEffect(stage, index);
    TInsertedScripts scripts{UcSystem::WideToUtf8(TextStageParamsValue(project, index, share.Carried())), &stage};
    TSWFStreamReader* reader = &share.Template(TemplatePath(EffectFolderName(ekText), effect));
    auto movie = CreateMovieFor(*reader);
    CopyTemplate(*reader, *movie, scripts, nullptr);
    return movie;
}

// Tells whether AddSharedTextStage can take the stage, so it is to be asked first. Picture stages
// are answered false without looking at a template; a text stage whose effect is missing raises.
bool TextStageShared(const ProjectRecord& project, int index, TBuildShare& share) {
    const StageRecord& stage = StageAt(project, index);
    return !stage.PictureStage && share.Shared(TemplatePath(EffectFolderName(ekText), StageEffect(stage, index)));
}

// Adds the stage as one more use of a template the movie holds once. What differs from stage to
// stage is the inserted scripts, which are handed over as a function that makes their bytes when
// the movie is written.
TFlashSprite* AddSharedTextStage(const ProjectRecord& project, int index, TBuildShare& share, TFlashMovie& movie) {
    const StageRecord& stage = StageAt(project, index);
    TSharedTemplate* shared = share.Shared(TemplatePath(EffectFolderName(ekText), StageEffect(stage, index)));
    if (shared == nullptr) throw EConvertError(FormatStr("The template of stage %d is not one to share", index + 1));
    // The stage's scripts are made again each time the movie writes it: a
    // movie of many stages holds none of their documents meanwhile.
    const auto write = [&project, index, &share, &movie, &stage](int* version) {
        // project, share, movie and stage are held by reference, so all of them must outlive the
        // writing of the movie.
        const TInsertedScripts scripts{UcSystem::WideToUtf8(TextStageParamsValue(project, index, share.Carried())),
                                       &stage};
        TMemoryStream written;
        TBitsEngine be(written);
        for (const auto& script : MakeInsertedScripts(movie, scripts)) {
            script->WriteTag(be);
            if (version != nullptr) *version = std::max(*version, script->RequiredVersion());
        }
        // The last bits have to reach the stream before its bytes are taken.
        be.FlushLastByte(true);
        return written.TakeBytes();
    };
    // The scripts are made once now just for the highest SWF version they require; the bytes of
    // this run are thrown away.
    int version = 1;
    write(&version);
    return shared->AddUse(
        movie,
        [write, alive = share.Alive(), index]() {
            if (alive.expired())
                throw Exception(FormatStr("Stage %d can no longer be written: what its movie was built from is gone",
                                          index + 1));
            return write(nullptr);
        },
        version);
}

// False for a text stage. A picture stage with an empty file name counts as missing, like one
// whose file is not on the disk.
bool StagePictureMissing(const StageRecord& stage) {
    if (!stage.PictureStage) return false;
    const WideString file = MakeAbsolutePath(stage.PictureFile);
    return file.empty() || !WideFileExists(file);
}

// A stage without any effect is not left out by this test: building it raises in StageEffect.
bool StageLeftOut(const StageRecord& stage) {
    return (stage.Effect != nullptr && stage.Effect->TemplateMissing) || StagePictureMissing(stage);
}

namespace {

// A parameter's number as a template takes it: the effect's own value, or
// else the default the template at path declares (read once it is needed);
// none when neither is a number, or the template cannot be read.
class TDeclaredNumbers {
public:
    // Keeps references to the effect and to the cache of declared parameters, so it must not
    // outlive either.
    TDeclaredNumbers(const EffectRecord& effect, WideString path, TDeclaredParams& declared)
        : effect_(effect), path_(std::move(path)), declared_(declared) {}
    // Names are compared with their case, and the last parameter of a name counts. A value that is
    // no number is treated like an absent one and falls back to the declared default; only then is
    // the template read.
    std::optional<double> operator()(const WideString& name) {
        std::optional<double> value;
        for (const TEffectParam& param : effect_.Params)
            if (param.Name == name) value = Number(param.Value);
        if (value) return value;
        if (const EffectRecord* declared = declared_.Of(path_))
            for (const TEffectParam& param : declared->Params)
                if (param.Name == name) value = Number(param.Default);
        return value;
    }

private:
    // The whole text must be a finite number: " 12 " gives 12, while "12px", "inf" and an empty
    // text give none.
    static std::optional<double> Number(const WideString& text) {
        const std::string trimmed = UcSystem::WideToUtf8(WideTrim(text));
        if (trimmed.empty()) return std::nullopt;
        char* end = nullptr;
        const double value = std::strtod(trimmed.c_str(), &end);
        if (end != trimmed.c_str() + trimmed.size() || !std::isfinite(value)) return std::nullopt;
        return value;
    }
    const EffectRecord& effect_;
    WideString path_;
    TDeclaredParams& declared_;
};

// The letters of a text stage as the templates lay them out one by one:
// every character but spaces, tabs and line ends (a pair of surrogates
// counts once); of its longest line only when its lines go together. At
// least one.
int64_t StageLetters(const StageRecord& stage, bool longestLine) {
    // The styles do not matter for counting, so each name is answered with 0. A text that cannot
    // be read counts as one letter.
    const std::optional<TStyledLines> lines = ReadStyledLines(stage.FormattedText, [](const WideString&) { return 0; });
    if (!lines) return 1;
    int64_t all = 0, longest = 0;
    for (const std::vector<TStyledRun>& line : *lines) {
        int64_t letters = 0;
        for (const TStyledRun& run : line)
            for (size_t i = 0; i < run.Text.size(); ++i) {
                const char16_t c = run.Text[i];
                // Skipping the second half of a surrogate pair makes the pair count once, through
                // its first half.
                if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || (c >= 0xDC00 && c < 0xE000)) continue;
                ++letters;
            }
        all += letters;
        longest = std::max(longest, letters);
    }
    // Lines "Hi you" and "go" give 5 and 2 letters: 7 in all, or 5 when the lines go together. A
    // text of spaces alone gives 1.
    return std::max<int64_t>(1, longestLine ? longest : all);
}

}  // namespace

TDeclaredParams::TDeclaredParams() = default;
TDeclaredParams::~TDeclaredParams() = default;

// Returns what the template at path declares, or null when it cannot be read. The null is kept
// too, so a bad file is tried once.
const EffectRecord* TDeclaredParams::Of(const WideString& path) {
    auto found = read_.find(path);
    if (found == read_.end()) {
        std::unique_ptr<EffectRecord> declared;
        try {
            ReadParamsDefine(path, declared);
        } catch (const Exception&) {
            // What cannot be read counts nothing: the least stays a least.
        }
        found = read_.emplace(path, std::move(declared)).first;
    }
    return found->second.get();
}

int64_t StageEffectFrames(const StageRecord& stage) {
    TDeclaredParams declared;
    return StageEffectFrames(stage, declared);
}

// The frames of a stage's entrance and exit together, without its delay and stay; 0 when its
// effect cannot be composed. A parameter found neither in the effect nor in the template adds
// nothing.
int64_t StageEffectFrames(const StageRecord& stage, TDeclaredParams& declared) {
    if (!EffectComposed(stage.Effect.get())) return 0;
    const EffectRecord& effect = *stage.Effect;
    const WideString prefix = stage.PictureStage ? u"Img." : u"Txt.";
    TDeclaredNumbers number(effect, StageTemplatePath(stage), declared);
    // Frames as the templates run them: rounded, at least one.
    const auto frames = [&](double value) -> int64_t {
        // The upper bounds keep the conversion to an integer in range. A half goes up here, unlike
        // in Frames: 2.5 gives 3, and 0.2 gives 1.
        const double v = stage.PictureStage ? std::clamp(value, 1.0, 10000.0) : std::min(value, 1e9);
        return std::max<int64_t>(1, int64_t(std::floor(v + 0.5)));
    };
    // A picture stage is handed no skips; every stage its Keep text. A
    // skipped entrance still shows the stage in one frame, and a skipped
    // exit or a kept stage still ends it one frame after its stay.
    const bool skipEnter = !stage.PictureStage && stage.SkipEnterAction;
    const bool noExit = stage.KeepText || (!stage.PictureStage && stage.SkipLeaveAction);
    int64_t total = 0;
    // Frames for the whole entrance go before frames for each letter; the latter is looked up when
    // the former is absent.
    if (const std::optional<double> enter = number(prefix + u"EnterFrames")) {
        total += skipEnter ? 1 : frames(*enter);
    } else if (const std::optional<double> letter = number(prefix + u"LetterFrames")) {
        // Frames for each letter the entrance shows.
        const double letters = stage.PictureStage ? 1.0 : double(StageLetters(stage, stage.LinesSyncEnter));
        // With 1.5 frames a letter, 7 letters take 10.5 and so 11 frames; an exit of 10 frames
        // then makes 21 in all. A negative number counts as 0 and ends as one frame.
        total += skipEnter ? 1 : frames(std::max(*letter, 0.0) * letters);
    }
    if (const std::optional<double> leave = number(prefix + u"LeaveFrames")) total += noExit ? 1 : frames(*leave);
    return total;
}

// 0 when the preloader is off or not composed, or when its template states no least number of
// frames.
int64_t PreloaderHeldFrames(const ProjectRecord& project) {
    if (!project.PreloaderOn || !EffectComposed(project.PreloaderEffect)) return 0;
    TDeclaredParams declared;
    TDeclaredNumbers number(*project.PreloaderEffect, PreloaderTemplatePath(project), declared);
    const std::optional<double> least = number(u"Bg.MinFrames");
    if (!least) return 0;
    // The preloader lets the movie go on from its enter-frame handler, which
    // first runs a frame after it is placed: at least 0 frames still holds
    // the movie for one.
    return std::max<int64_t>(1, int64_t(std::ceil(std::clamp(*least, 0.0, 1e9))));
}

namespace {

// What decides a stage's prepared picture within one movie: its file and
// the settings that size it; for a picture cut to where it rests, where
// that is. A picture a template moves whole is made alike wherever it
// stands.
WideString StagePictureKey(const ProjectRecord& project, const StageRecord& stage, const WideString& file,
                           TPictureReach reach) {
    // Stretched pictures depend on the movie's size alone, so they use the key the background
    // effects use.
    if (stage.PlacementMode == pmStretch) return CoverPictureKey(file, project.Width, project.Height);
    WideString key = file + u"\n" + Number(stage.Scale) + u" " + Number(stage.Rotation);
    // The place is left out on purpose: scale 50 and rotation 90 give the file, a line break and
    // "50 90 whole" for each stage that shows it so. The builder must then reckon the place for
    // each stage itself.
    if (reach == TPictureReach::Whole) return key + u" whole";
    key += u" rest " + Number(stage.PlacementMode);
    // Left and Top count for a custom place alone; in any other mode they would split equal
    // pictures into different keys.
    if (stage.PlacementMode == pmCustom) key += u" " + Number(stage.Left) + u" " + Number(stage.Top);
    return key;
}

}  // namespace

// Finds or prepares the stage's picture, writes the parameters for it and copies the template with
// its placeholders replaced. Returns null when the picture file is missing, so the caller must
// check. A movie that reuses an earlier stage's picture holds just a name for it and depends on
// that other movie's export being there.
std::unique_ptr<TFlashMovie> BuildImageStageMovie(const ProjectRecord& project, int index, TBuildShare& share,
                                                  const TWarning& warn) {
    const StageRecord& stage = StageAt(project, index);
    const EffectRecord& effect = StageEffect(stage, index);
    if (StagePictureMissing(stage)) return nullptr;
    const WideString file = MakeAbsolutePath(stage.PictureFile);
    const WideString path = TemplatePath(EffectFolderName(ekImage), effect);

    TPictureUse use{file, AppText(u"stage %s", {AppNumber(index + 1)}), {}};
    TPictureReach reach = TPictureReach::Whole;
    if (stage.PlacementMode == pmStretch) {
        use.Settings = CoverSetting(project.Width, project.Height);
    } else {
        use.Settings = AppText(stage.PlacementMode == pmCustom ? u"Custom" : u"Center") + u", " +
                       PictureSetting(u"Scale", stage.Scale, u" %");
        if (stage.Rotation % 360 != 0) use.Settings += u", " + PictureSetting(u"Rotate:", stage.Rotation, u"\u00B0");
        // A template that declares it shows the picture only where it
        // rests gets what the frame shows of it; any other may move it.
        TDeclaredNumbers declared(effect, path, share.Declared());
        const std::optional<double> still = declared(u"Img.ShownAtRest");
        // Such a picture may be cut to what the frame shows, which makes it depend on where the
        // stage stands; StagePictureKey then includes the place.
        if (still && *still != 0) reach = TPictureReach::Rest;
    }
    const WideString key = StagePictureKey(project, stage, file, reach);
    const auto made = share.Pictures().find(key);
    // An entry without an exported sprite cannot be pointed at and is treated as absent.
    const TSharedPicture* shared =
        made != share.Pictures().end() && !made->second.MovieExport.empty() ? &made->second : nullptr;

    TIEBitmap picture;
    TSharedPicture shown;
    bool asLoaded = false, ownShown = false;
    if (shared != nullptr) {
        shown = *shared;
        // The stored place belongs to the stage that made the picture, and the key of a whole
        // picture does not include it, so it is reckoned anew. For a picture cut to its place the
        // stored one holds, as the key contains it.
        if (reach == TPictureReach::Whole && stage.PlacementMode != pmStretch) {
            const TPoint at = StagePictureAt(shown.Width, shown.Height, stage.PlacementMode != pmCustom, stage.Left,
                                             stage.Top, project.Width, project.Height);
            shown.X = at.X;
            shown.Y = at.Y;
        }
    } else {
        LoadPictureFile(file, picture);
        const int32_t loadedWidth = picture.GetWidth(), loadedHeight = picture.GetHeight();
        if (stage.PlacementMode == pmStretch) {
            CoverPicture(picture, project.Width, project.Height, use);
        } else {
            const TStagePicture prepared = PrepareStagePicture(picture, stage.Scale, stage.Rotation,
                                                               stage.PlacementMode != pmCustom, stage.Left, stage.Top,
                                                               project.Width, project.Height, use, reach);
            shown.X = prepared.At.X;
            shown.Y = prepared.At.Y;
            shown.Width = prepared.Width;
            shown.Height = prepared.Height;
            shown.Resolution = prepared.Resolution;
        }
        // Where no shown size was set, as when stretching, the bitmap's own pixels are the size.
        if (shown.Width <= 0) shown.Width = picture.GetWidth();
        if (shown.Height <= 0) shown.Height = picture.GetHeight();
        // Every preparation that keeps the size leaves the pixels as they
        // were, but for a turn.
        asLoaded = picture.GetWidth() == loadedWidth && picture.GetHeight() == loadedHeight &&
                   (stage.PlacementMode == pmStretch || stage.Rotation % 360 == 0);
        // Looked at after the preparation, since a turn or a cut may change whether any pixel is
        // see-through.
        shown.SeeThrough = HasSeeThroughPixels(picture);
        // Another use may have made the same bitmap by other settings: the
        // picture at its own pixels, shown at that size.
        ownShown = asLoaded && shown.Width == picture.GetWidth() && shown.Height == picture.GetHeight();
        if (const TSharedPicture* same = ownShown ? share.FindPicture({OwnPictureKey(file)}, shown.Width,
                                                                      shown.Height, false)
                                                  : nullptr) {
            shown.ImageExport = same->ImageExport;
            shown.MovieExport = same->MovieExport;
            // Files the other use's export names under this stage's key together with its own
            // place. From here on shared is set, so no second bitmap is made and the next stage
            // with this key finds it at once.
            shared = &share.Pictures().insert_or_assign(key, shown).first->second;
        }
    }
    // The resolution is stored with the picture, so a stage that reuses it is warned about as
    // well.
    if (shown.Resolution < 100 && warn)
        warn(AppText(u"The picture \"%s\" (%s) is more than a movie's bitmap holds as its template moves it: "
                     u"it is shown at %s % of its resolution.",
                     {file, use.Where + u", " + use.Settings, Number(shown.Resolution)}));

    const WideString stem = PictureExportStem(effect);
    const std::string stem8 = UcSystem::WideToUtf8(stem);
    TPicturePosition position{shown.X, shown.Y, shown.SeeThrough, {}, {}};
    // Left empty for a new picture, which makes ImageStageParamsValue write the names by the
    // stage's index, the same ones exported below.
    if (shared != nullptr) {
        position.ImageExport = shared->ImageExport;
        position.MovieExport = shared->MovieExport;
    }
    TInsertedScripts scripts{UcSystem::WideToUtf8(ImageStageParamsValue(project, index, position)), &stage};
    TSWFStreamReader* reader = &share.Template(path);
    auto movie = CreateMovieFor(*reader);
    movie->SetSystemCoord(true);

    TSWFObject* bitmap = reader->FindObjectByName(stem8 + "_Image");
    TSWFObject* sprite = reader->FindObjectByName(stem8 + "_ImageMovie");
    std::optional<uint16_t> shape;
    if (sprite != nullptr && sprite->TagCode == TagCodes::DefineSprite) shape = FirstPlacedCharacter(*sprite);
    // Unlike a background effect, which leaves a missing placeholder alone, a picture stage has
    // nothing to show without them and raises.
    if (bitmap == nullptr || !shape)
        throw EConvertError("The picture template \"" + UcSystem::WideToUtf8(path) + "\" has no placeholders \"" +
                            stem8 + "_Image\" and \"" + stem8 + "_ImageMovie\"");
    const uint16_t bitmapId = static_cast<uint16_t>(bitmap->CharacterId());
    const uint16_t spriteId = static_cast<uint16_t>(sprite->CharacterId());
    // A placeholder kept as another kind of bitmap stays as it is.
    if (bitmap->TagCode != TagCodes::DefineBitsJPEG2) {
        // Parameters and click script still go in, but nothing is replaced and no picture is kept
        // for later stages.
        CopyTemplate(*reader, *movie, scripts, nullptr);
        return movie;
    }

    TFlashImage* image = nullptr;
    if (shared == nullptr) {
        image = AddPictureImage(*movie, picture, true, use, asLoaded);
        image->SetCharacterId(bitmapId);
        // The movie's image has been made from it, so the pixels need not stay in memory while the
        // template is copied.
        picture.FreeImage(true);
        const WideString imageExport = stem + u"_Image_" + Number(index);
        const WideString movieExport = stem + u"_ImageMovie_" + Number(index);
        movie->AddExportAssets(UcSystem::WideToUtf8(imageExport), bitmapId);
        shown.ImageExport = imageExport;
        shown.MovieExport = movieExport;
        // Kept once both export names are filled in, since an entry without them is not taken by a
        // later lookup.
        share.Pictures()[key] = shown;
        // What another use can show as it is: the picture at its own pixels,
        // shown at them.
        if (ownShown) share.KeepPicture({OwnPictureKey(file)}, shown);
    }
    // Handles the placeholders as the background effect's filter does, but for a single picture.
    CopyTemplate(*reader, *movie, scripts, [&](TSWFTagInfo& info, TFlashMovie& target) {
        if (info.Object == nullptr) return false;
        const int32_t id = info.Object->CharacterId();
        // Dropped in both cases: AddPictureSprite makes the shape anew with this identifier, and
        // the emptied sprite places none.
        if (IsShapeTag(info.TagCode) && id == *shape) return true;
        if (info.TagCode == TagCodes::DefineBitsJPEG2 && id == bitmapId) return true;
        if (info.TagCode == TagCodes::DefineSprite && id == spriteId) {
            if (image == nullptr) {
                // The template shows the first stage's sprite; its own
                // placeholder stays, empty, for whatever names it.
                TFlashSprite* empty = target.AddSprite();
                empty->SetCharacterId(spriteId);
                empty->ShowFrame();
                return true;
            }
            // Uses the shown size and not the bitmap's: a picture held at a lower resolution is
            // spread over the full rectangle.
            AddPictureSprite(target, *image, shown.Width, shown.Height, *shape, spriteId);
            target.AddExportAssets(UcSystem::WideToUtf8(shown.MovieExport), spriteId);
            return true;
        }
        // The template's own names are not exported: the scripts are given the stage's names in
        // Img.ImageExport and Img.ImageMovieExport instead.
        if (info.TagCode == TagCodes::ExportAssets) {
            for (const TSWFAssetEntry& asset : static_cast<TSWFExportAssets*>(info.Object)->Assets) {
                WideString name = UcSystem::Utf8ToWide(asset.Name);
                if (WideSameText(name, stem + u"_Image") || WideSameText(name, stem + u"_ImageMovie")) return true;
            }
        }
        return false;
    });
    return movie;
}

// Makes the kind of placeholder the builders look for: an exported bitmap, and an exported sprite
// whose first tag places the shape filled with it. Anything put into the sprite before that
// placement would hide the shape from FirstPlacedCharacter.
void AddPicturePlaceholder(TFlashMovie& movie, const std::string& pictureFile, const std::string& bitmapName,
                           const std::string& spriteName) {
    TFlashImage* image = movie.AddImage(pictureFile);
    image->SetAsJPEG(true);
    TFlashShape* shape = movie.AddImageShape(image);
    TFlashSprite* sprite = movie.AddSprite();
    sprite->PlaceObject(shape, 1);
    sprite->ShowFrame();
    movie.AddExportAssets(bitmapName, image->GetCharacterId());
    movie.AddExportAssets(spriteName, sprite->GetCharacterId());
}

// Exports a picture outside any template: the two zeros leave the shape and the sprite the
// identifiers the movie gives them, and the names are bound to those identifiers afterwards.
void ExportPicture(TFlashMovie& movie, TFlashImage& image, int32_t width, int32_t height,
                   const WideString& imageExport, const WideString& movieExport) {
    TFlashSprite* sprite = AddPictureSprite(movie, image, width, height, 0, 0);
    movie.AddExportAssets(UcSystem::WideToUtf8(imageExport), image.GetCharacterId());
    movie.AddExportAssets(UcSystem::WideToUtf8(movieExport), sprite->GetCharacterId());
}
