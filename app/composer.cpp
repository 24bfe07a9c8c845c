#include "app/composer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <numbers>
#include <set>
#include <tuple>
#include <unordered_map>

#include "app/app_utils.h"
#include "app/bidi_text.h"
#include "app/effect_builders.h"
#include "app/movie_pictures.h"
#include "app/templates.h"
#include "app/written_files.h"
#include "app/wording.h"
#include "controls/ucsysutils.h"
#include "movie/action_script.h"
#include "movie/external_movie.h"
#include "movie/flash_movie.h"
#include "movie/fonts.h"
#include "movie/images.h"
#include "movie/shapes.h"
#include "movie/sounds.h"
#include "movie/sprites.h"
#include "platform/fonts.h"
#include "platform/mathutil.h"
#include "swf/reader.h"
#include "swf/styles.h"
#include "swf/timeline_reach.h"

namespace {

TSWFRGBAValue Rgba(TColor color) {
    return SWFRGBA(uint8_t(color & 0xFF), uint8_t((color >> 8) & 0xFF), uint8_t((color >> 16) & 0xFF), 255);
}

// The picture files (absolute) the project's picture stages and background
// effects show.
std::set<WideString> TemplatePictures(const ProjectRecord& p) {
    std::set<WideString> files;
    for (const StageRecord* stage : p.Stages)
        if (stage != nullptr && stage->PictureStage && !StageLeftOut(*stage))
            files.insert(MakeAbsolutePath(stage->PictureFile));
    if (p.BgEffectsOn)
        for (const EffectRecord* effect : p.BgEffects)
            if (EffectComposed(effect))
                for (const TEffectParam& param : effect->Params)
                    if (WideSameText(param.Type, u"imagefile") && !param.Value.empty())
                        files.insert(MakeAbsolutePath(param.Value));
    return files;
}

// One frame can show a run of at most this many ShowFrame tags in one call.
constexpr int64_t kMaxFrameRun = 0xFFFF;

class TComposer {
public:
    // writeOut: the movie is written once it is made, so what it holds of
    // each stage is written out (TFlashMovie::WriteOut) as the stage is
    // placed, not held until then.
    TComposer(const ProjectRecord& project, const TComposeOptions& options, bool writeOut)
        : p_(project), options_(options), writeOut_(writeOut) {}

    // The movie composed and handed to write, which writes it as it
    // wants (its body made, or the file written as the body is made).
    std::unique_ptr<TFlashMovie> Compose(const std::function<void(TFlashMovie&)>& write);

private:
    void Progress(const std::string& step, int percent) {
        if (options_.OnProgress) options_.OnProgress(step, percent);
    }
    void Warn(const WideString& warning) {
        if (options_.OnWarning) options_.OnWarning(warning);
    }
    TFlashPlaceObject* Place(TFlashVisualObject* object) {
        TFlashPlaceObject* placed = movie_->PlaceObject(object, depth_);
        ++depth_;
        return placed;
    }
    // Embeds a sub-movie as a sprite (its characters renumbered after ours).
    TFlashSprite* Embed(TFlashMovie& sub) {
        TMemoryStream bytes;
        sub.SaveToStream(bytes);
        return movie_->AddExternalMovie(bytes, kExternalSprite, true)->Sprite();
    }
    // Frames ended in runs a single count can hold.
    void EndFrames(int64_t count) {
        while (count > 0) {
            int64_t run = std::min(count, kMaxFrameRun);
            movie_->ShowFrame(static_cast<uint16_t>(run));
            count -= run;
        }
    }
    // A stage ready to be added: its movie built, or (a text stage whose
    // template the movie shares) its index; neither when it is left out.
    struct TReadyStage {
        std::unique_ptr<TFlashMovie> Built;
        int Shared = -1;
        explicit operator bool() const { return Built != nullptr || Shared >= 0; }
    };
    TReadyStage BuildStage(int index) {
        const StageRecord& stage = *p_.Stages[size_t(index)];
        TReadyStage ready;
        if (StageLeftOut(stage)) {
            WarnOfLeftOutStage(stage, index);
            return ready;
        }
        if (!stage.PictureStage) {
            if (TextStageShared(p_, index, *share_)) ready.Shared = index;
            else ready.Built = BuildTextStageMovie(p_, index, *share_);
            return ready;
        }
        ready.Built = BuildImageStageMovie(p_, index, *share_, [this](const WideString& warning) { Warn(warning); });
        if (!ready) WarnOfLeftOutStage(stage, index);
        return ready;
    }
    // The sprite that shows a stage made ready.
    TFlashSprite* AddStage(TReadyStage& stage) {
        if (stage.Shared >= 0) return AddSharedTextStage(p_, stage.Shared, *share_, *movie_);
        TFlashSprite* sprite = Embed(*stage.Built);
        stage.Built.reset();
        return sprite;
    }
    void CheckIdentifiers();
    // Says why the movie leaves a stage out: its effect's template or its
    // picture is missing.
    void WarnOfLeftOutStage(const StageRecord& stage, int index);
    void Preloader();
    void StartFrame();
    void Background();
    void BackgroundPictures();
    void BackgroundPicture(const BgImageRecord& record, int number);
    void Fonts();
    void WarnOfFontProblems(const FontStyleRecord& style, const TPlatformFont* font, const WideString& chars,
                            const std::map<char32_t, char16_t>& carried);
    void ClickArea();
    void OneByOneStages();
    void TimedStages();
    void EndFrame();

    // Nothing added after a stage's frame refers to what came before.
    void StageWritten() {
        if (writeOut_) movie_->WriteOut();
    }

    const ProjectRecord& p_;
    const TComposeOptions& options_;
    const bool writeOut_;
    std::unique_ptr<TBuildShare> share_;
    // The picture files the stages and background effects show, for which
    // a background picture exports its bitmap: one file made alike for
    // several is one bitmap in the movie.
    std::set<WideString> templatePictures_;
    std::unique_ptr<TFlashMovie> movie_;
    uint16_t depth_ = 1;
};

std::unique_ptr<TFlashMovie> TComposer::Compose(const std::function<void(TFlashMovie&)>& write) {
    if (p_.Width <= 0 || p_.Height <= 0 || p_.FrameRate <= 0)
        throw EConvertError(FormatStr("A movie of %d x %d pixels at %d frames per second cannot be made", p_.Width,
                                      p_.Height, p_.FrameRate));
    if (const std::string fault = MovieSizeFault(p_); !fault.empty()) throw EConvertError(fault);
    share_ = std::make_unique<TBuildShare>(p_);
    templatePictures_ = TemplatePictures(p_);
    CheckIdentifiers();
    movie_ = std::make_unique<TFlashMovie>(0, 0, p_.Width * 20, p_.Height * 20, float(p_.FrameRate), false);
    movie_->SetVersion(8);
    movie_->SetSystemCoord(true);
    movie_->SetCompressed(p_.Compress);
    for (const WideString& warning : p_.Warnings) Warn(warning);

    Progress("preloader", 0);
    if (p_.PreloaderOn && EffectComposed(p_.PreloaderEffect)) Preloader();
    StartFrame();
    Progress("background", 10);
    // The background stands from the start frame on: the movie has no
    // background colour of its own, so the frame after the preloader (and
    // the first frame of a movie without one) would otherwise show the
    // player's white.
    Background();
    movie_->ShowFrame();
    movie_->BackgroundColorSet = false;
    if (p_.PicturesOn) BackgroundPictures();
    if (p_.BorderOn) {
        TFlashShape* border = movie_->AddRectangle(0, 0, p_.Width, p_.Height);
        border->AddLineStyle(p_.BorderSize, Rgba(p_.BorderColor));
        // Above everything placed after it: the background effects, the
        // click area and each stage take one depth each. 999 as ever while
        // that is enough.
        const size_t above = size_t(depth_) + p_.BgEffects.size() + 1 + p_.Stages.size();
        movie_->PlaceObject(border, uint16_t(std::clamp<size_t>(above, 999, 65535)));
    }
    Progress("fonts", 20);
    Fonts();
    if (p_.BgEffectsOn) {
        for (size_t i = 0; i < p_.BgEffects.size(); ++i) {
            if (!EffectComposed(p_.BgEffects[i])) continue;
            Progress("background effect " + std::to_string(i + 1), 30);
            Place(Embed(*BuildBgEffectMovie(p_, int(i), *share_)));
        }
    }
    if (p_.ClickUrlOn) ClickArea();
    for (size_t i = 0; i < p_.Stages.size(); ++i) {
        if (!p_.Stages[i]->StaticStage) continue;
        Progress("stage " + std::to_string(i + 1), 40);
        if (TReadyStage ready = BuildStage(int(i))) Place(AddStage(ready));
    }
    movie_->FrameLabel = "loopstart";
    movie_->GetFrameActions().Play();
    movie_->ShowFrame();

    if (p_.OneByOne) OneByOneStages();
    else TimedStages();
    EndFrame();
    Progress("writing", 95);
    write(*movie_);
    Progress("done", 100);
    return std::move(movie_);
}

// A movie knows its characters by 16-bit identifiers. Each stage takes some
// (its effect's own characters, its embedded movie and the sprite showing
// it), so a project of many stages may need more than a movie has: that
// is refused before anything is built, not after minutes of building. The
// embedded movies' characters are their templates'; the rest of the movie
// takes a few.
void TComposer::CheckIdentifiers() {
    constexpr uint64_t kIdentifiers = 0xFFFF;
    const auto embedded = [this](const WideString& path) -> uint64_t {
        return uint64_t(share_->TemplateDefinitions(path)) + 2;
    };
    // The background, the border and the click area's shape and sprite.
    uint64_t rest = 4;
    if (p_.PreloaderOn && EffectComposed(p_.PreloaderEffect)) rest += 1 + embedded(PreloaderTemplatePath(p_));
    if (p_.SoundOn) ++rest;
    // Each picture's bitmap and shape, and a sprite showing it that it
    // exports with its bitmap for the templates.
    if (p_.PicturesOn)
        for (const BgImageRecord* record : p_.Pictures)
            rest += record != nullptr && templatePictures_.count(MakeAbsolutePath(record->FileName)) ? 4 : 2;
    rest += p_.FontStyles.size();
    if (p_.BgEffectsOn)
        for (const EffectRecord* effect : p_.BgEffects)
            if (EffectComposed(effect)) rest += embedded(TemplatePath(EffectFolderName(ekBackground), *effect));
    uint64_t stages = 0, forStages = 0;
    for (const StageRecord* stage : p_.Stages) {
        if (stage == nullptr || stage->Effect == nullptr || StageLeftOut(*stage)) continue;
        // A text template is read once, to be shared, when it can be.
        if (!stage->PictureStage) share_->Shared(StageTemplatePath(*stage));
        ++stages;
        forStages += embedded(StageTemplatePath(*stage));
    }
    if (rest + forStages <= kIdentifiers) return;
    const uint64_t fit = stages > 0 && rest < kIdentifiers ? (kIdentifiers - rest) * stages / forStages : 0;
    const auto number = [](uint64_t value) { return UcSystem::Utf8ToWide(std::to_string(value)); };
    throw EConvertError(UcSystem::WideToUtf8(
        AppText(u"A movie cannot hold the project's %s stages: with their effects they need %s of the %s character "
                u"identifiers a movie has, and the rest of the movie %s more. Make movies of at most %s such stages.",
                {number(p_.Stages.size()), number(forStages), number(kIdentifiers), number(rest), number(fit)})));
}

void TComposer::Preloader() {
    TColor background = 0;
    for (const TEffectParam& param : p_.PreloaderEffect->Params) {
        if (!WideSameText(param.Name, u"Bg.BgColor")) continue;
        try {
            background = HexToColor(param.Value);
        } catch (const EConvertError&) {
            throw EConvertError("The preloader \"" + UcSystem::WideToUtf8(p_.PreloaderName) + "\" has no colour in its " +
                                UcSystem::WideToUtf8(param.Name) + ": \"" + UcSystem::WideToUtf8(param.Value) +
                                "\" is not a colour of the form 0xRRGGBB");
        }
        break;
    }
    TFlashShape* rectangle = movie_->AddRectangle(0, 0, p_.Width, p_.Height);
    rectangle->AddSolidFill(Rgba(background));
    const uint16_t first = depth_;
    Place(rectangle);

    std::unique_ptr<TFlashMovie> sub = BuildPreloaderMovie(p_, *share_);
    const double pw = (sub->Bounds.Right - sub->Bounds.Left) / 20.0;
    const double ph = (sub->Bounds.Bottom - sub->Bounds.Top) / 20.0;
    TFlashSprite* sprite = Embed(*sub);
    sub.reset();
    // Each axis on its own: a narrower preloader is centred, a wider one
    // scaled down to fit.
    auto fit = [](int size, double own, double& offset, double& scale) {
        if (own <= 0) {
            offset = 0;
            scale = 1;
        } else if (size > own) {
            offset = (size - own) / 2;
            scale = 1;
        } else {
            offset = 0;
            scale = size / own;
        }
    };
    double x, y, sx, sy;
    fit(p_.Width, pw, x, sx);
    fit(p_.Height, ph, y, sy);
    TFlashPlaceObject* placed = Place(sprite);
    placed->SetTranslate(static_cast<int32_t>(Trunc(x)), static_cast<int32_t>(Trunc(y)));
    placed->SetScale(float(sx), float(sy));
    movie_->ShowFrame();
    movie_->RemoveObject(first);
    movie_->RemoveObject(uint16_t(first + 1));
}

void TComposer::StartFrame() {
    TFlashActionScript& s = movie_->GetFrameActions();
    if (p_.LoopLimited) {
        s.Push({TPushValue("g_loopcount"), TPushValue(p_.LoopCount)}, {0, 7});
        s.SetVariable();
    }
    if (PlaysSound(p_)) {
        TFlashSound* sound;
        try {
            sound = movie_->AddSound(UcSystem::WideToUtf8(p_.SoundFile));
        } catch (const std::exception& e) {
            throw EConvertError("Cannot use the sound \"" + UcSystem::WideToUtf8(p_.SoundFile) + "\": " + e.what());
        }
        const TWaveReader& read = sound->GetReader();
        if (read.CutShort) {
            const auto seconds = [](double value) { return UcSystem::Utf8ToWide(FormatStr("%.1f", value)); };
            if (read.DeclaredDuration > read.Duration)
                Warn(AppText(u"The background sound file \"%s\" is cut short: the movie keeps the %s s of the %s s it "
                             u"declares that are there.",
                             {p_.SoundFile, seconds(read.Duration), seconds(read.DeclaredDuration)}));
            else
                Warn(AppText(u"The background sound file \"%s\" is cut short: the movie keeps the %s s that are there.",
                             {p_.SoundFile, seconds(read.Duration)}));
        }
        movie_->AddExportAssets("moviesound", sound->GetCharacterId());
        s.Push({TPushValue("g_soundloopcount"), TPushValue(p_.SoundLoopLimited ? p_.SoundLoopCount : -1)}, {0, 7});
        s.SetVariable();
        s.ConstantPool({"moviesound", "Sound", "attachSound", "start", "onSoundComplete", "g_soundloopcount"});
        auto pool = [](uint8_t i) { return TPushValue::Constant8(i); };
        s.Push({pool(0), TPushValue(0.0), pool(1)}, {8, 6, 8});
        s.NewObject();
        s.SetVariable();
        s.Push({pool(0), TPushValue(1), pool(0)}, {8, 7, 8});
        s.GetVariable();
        s.Push({pool(2)}, {8});
        s.CallMethod();
        s.Pop();
        s.Push({TPushValue(0.0), pool(0)}, {6, 8});
        s.GetVariable();
        s.Push({pool(3)}, {8});
        s.CallMethod();
        s.Pop();
        s.Push({pool(0)}, {8});
        s.GetVariable();
        s.Push({pool(4)}, {8});
        TSWFActionDefineFunction* complete = s.DefineFunction("", {});
        s.Push({pool(5)}, {8});
        s.GetVariable();
        s.Push({TPushValue(-1)}, {7});
        s.Equals2();
        s.Not();
        s.Not();
        TSWFActionIf* endless = s.If();
        s.Push({pool(5), pool(5)}, {8, 8});
        s.GetVariable();
        s.Decrement();
        s.SetVariable();
        s.AddOffsetMarker(&endless->GetLabel());
        s.Push({pool(5)}, {8});
        s.GetVariable();
        s.Push({TPushValue(0.0)}, {6});
        s.Equals2();
        s.Not();
        s.Not();
        TSWFActionIf* done = s.If();
        s.Push({TPushValue(0.0), pool(0)}, {6, 8});
        s.GetVariable();
        s.Push({pool(3)}, {8});
        s.CallMethod();
        s.Pop();
        s.AddOffsetMarker(&done->GetLabel());
        s.AddOffsetMarker(&complete->GetLabel());
        s.SetMember();
    }
    s.Play();
}

void TComposer::Background() {
    TFlashShape* shape = movie_->AddRectangle(0, 0, p_.Width, p_.Height);
    if (p_.BgKind == bkSolid) {
        shape->AddSolidFill(Rgba(p_.SolidColor));
    } else if (p_.BgKind == bkGradient && p_.GradientStyle == 0) {
        shape->AddLinearGradient(Rgba(p_.GradientStartColor), Rgba(p_.GradientEndColor), float(p_.LinearRotation));
    } else if (p_.BgKind == bkGradient) {
        TSWFGradientFill* fill = shape->AddRadialGradient(Rgba(p_.GradientStartColor), Rgba(p_.GradientEndColor));
        const double r = p_.RadialRadius * 0.5 / 100;
        TRect square;
        square.Left = static_cast<int32_t>(Trunc((0.5 - r) * p_.Width * 20));
        square.Top = static_cast<int32_t>(Trunc((0.5 - r) * p_.Height * 20));
        square.Right = static_cast<int32_t>(Trunc((r + 0.5) * p_.Width * 20));
        square.Bottom = static_cast<int32_t>(Trunc((r + 0.5) * p_.Height * 20));
        fill->FitToRect(square);
    }
    // A transparent background still takes its depth, so that the depths
    // after it do not depend on the kind.
    Place(shape);
}

void TComposer::BackgroundPictures() {
    for (size_t i = 0; i < p_.Pictures.size(); ++i) {
        const BgImageRecord* record = p_.Pictures[i];
        if (record == nullptr || record->FileName.empty() || !WideFileExists(record->FileName)) continue;
        BackgroundPicture(*record, int(i + 1));
    }
}

void TComposer::BackgroundPicture(const BgImageRecord& record, int number) {
    const int w = p_.Width, h = p_.Height;
    const double a = record.Rotation * std::numbers::pi / 180.0;
    if (GetMediaKind(record.FileName) == mkSwf) {
        TFlashExternalMovie* ext;
        try {
            ext = movie_->AddExternalMovieFromFile(UcSystem::WideToUtf8(record.FileName), kExternalSprite, true);
        } catch (const std::exception& e) {
            throw EConvertError("Cannot embed the movie \"" + UcSystem::WideToUtf8(record.FileName) + "\": " + e.what());
        }
        const TRect& bounds = ext->Reader().Bounds;
        const int64_t sw = RoundHalfEven((bounds.Right - bounds.Left) / 20.0);
        const int64_t sh = RoundHalfEven((bounds.Bottom - bounds.Top) / 20.0);
        if (sw <= 0 || sh <= 0)
            throw EConvertError("The movie \"" + UcSystem::WideToUtf8(record.FileName) + "\" has no stage size");
        TFlashPlaceObject* placed = Place(ext->Sprite());
        switch (record.PositionMode) {
        case pmStretch:
        case pmTile:
            placed->SetTranslate(0, 0);
            placed->SetScale(float(double(w) / sw), float(double(h) / sh));
            break;
        case pmCenter: placed->SetTranslate(int32_t((w - sw) / 2), int32_t((h - sh) / 2)); break;
        default: {
            const double sx = record.XScale / 100.0, sy = record.YScale / 100.0;
            const double iw = sw * sx, ih = sh * sy;
            placed->SetScale(float(sx), float(sy));
            placed->SetRotate(float(record.Rotation));
            const int64_t dx = RoundHalfEven(iw / 2 - std::cos(a) * iw / 2 - std::sin(a) * ih / 2);
            const int64_t dy = RoundHalfEven(std::sin(a) * iw / 2 + ih / 2 - std::cos(a) * ih / 2);
            placed->SetTranslate(int32_t(record.Left + dx), int32_t(record.Top + dy));
        }
        }
        return;
    }

    TIEBitmap picture;
    LoadPictureFile(record.FileName, picture);
    const int32_t loadedWidth = picture.GetWidth(), loadedHeight = picture.GetHeight();
    TPictureUse use{record.FileName, AppText(u"background picture %s", {UcSystem::Utf8ToWide(std::to_string(number))}), {}};
    // A custom picture is placed whole (iw x ih, turned about its centre by
    // the player); only the part of it the frame shows is made, drawn where
    // it lies in the whole.
    TRect part{0, 0, picture.GetWidth(), picture.GetHeight()};
    int64_t iw = 0, ih = 0, tx = 0, ty = 0;
    TSWFMatrix placement;
    switch (record.PositionMode) {
    case pmStretch:
        use.Settings = CoverSetting(w, h);
        CoverPicture(picture, w, h, use);
        break;
    case pmTile:
        ResizePictureCanvas(picture, std::min(w, picture.GetWidth()), std::min(h, picture.GetHeight()), 0, 0);
        break;
    case pmCenter:
        ResizePictureCanvas(picture, std::min(w, picture.GetWidth()), std::min(h, picture.GetHeight()), 1, 1);
        break;
    default: {
        use.Settings = AppText(u"Custom") + u", " + PictureSetting(u"X Scale:", record.XScale, u" %") + u", " +
                       PictureSetting(u"Y Scale:", record.YScale, u" %");
        if (record.Rotation % 360 != 0) use.Settings += u", " + PictureSetting(u"Rotate:", record.Rotation, u"\u00B0");
        iw = std::max<int64_t>(RoundHalfEven(picture.GetWidth() * record.XScale / 100.0), 1);
        ih = std::max<int64_t>(RoundHalfEven(picture.GetHeight() * record.YScale / 100.0), 1);
        if (iw > INT32_MAX / 4 || ih > INT32_MAX / 4) CheckPictureBitmap(use, iw, ih);
        placement.SetRotate(float(record.Rotation));
        tx = record.Left + RoundHalfEven(iw / 2.0 - std::cos(a) * iw / 2 - std::sin(a) * ih / 2);
        ty = record.Top + RoundHalfEven(std::sin(a) * iw / 2 + ih / 2.0 - std::cos(a) * ih / 2);
        // The player's map: x' = ScaleX x + SkewX y + X, y' = SkewY x +
        // ScaleY y + Y (SkewY is the record's first rotate-skew term); two
        // pixels more for its smoothing.
        const TPictureMap toFrame{placement.GetScaleX(), placement.GetSkewY(), placement.GetSkewX(),
                                  placement.GetScaleY(), double(tx), double(ty)};
        part = PicturePartShown(int32_t(iw), int32_t(ih), toFrame, w, h, 2);
        ResamplePicturePart(picture, iw, ih, part, use);
    }
    }
    // Nothing here turns the bitmap (the player turns a custom picture):
    // one that keeps its size keeps its pixels.
    const bool asLoaded = picture.GetWidth() == loadedWidth && picture.GetHeight() == loadedHeight;
    const WideString file = MakeAbsolutePath(record.FileName);
    std::vector<WideString> keys;
    if (record.PositionMode == pmStretch) keys.push_back(CoverPictureKey(file, w, h));
    if (asLoaded) keys.push_back(OwnPictureKey(file));
    TFlashImage* image = nullptr;
    for (const WideString& key : keys)
        if (const auto made = share_->Pictures().find(key); made != share_->Pictures().end() && made->second.Image) {
            image = made->second.Image;
            break;
        }
    if (image == nullptr) {
        image = AddPictureImage(*movie_, picture, true, use, asLoaded);
        TSharedPicture made;
        made.Width = image->GetWidth();
        made.Height = image->GetHeight();
        made.SeeThrough = HasSeeThroughPixels(picture);
        made.Image = image;
        if (!keys.empty() && templatePictures_.count(file)) {
            const WideString n = UcSystem::Utf8ToWide(std::to_string(number));
            made.ImageExport = u"twBackgroundPicture_Image_" + n;
            made.MovieExport = u"twBackgroundPicture_" + n;
            ExportPicture(*movie_, *image, made.Width, made.Height, made.ImageExport, made.MovieExport);
        }
        share_->KeepPicture(keys, made);
    }
    if (record.PositionMode != pmCustom) {
        iw = image->GetWidth();
        ih = image->GetHeight();
    }
    TFlashShape* shape;
    switch (record.PositionMode) {
    case pmStretch:
    case pmTile:
        shape = movie_->AddRectangle(0, 0, w, h);
        shape->AddImageFill(image, record.PositionMode == pmTile ? 2 : 1, 1.0f, 1.0f);
        Place(shape);
        break;
    case pmCenter:
        shape = movie_->AddRectangle((w - iw) / 2, (h - ih) / 2, (iw + w) / 2, (ih + h) / 2);
        shape->AddImageFill(image, 1, 1.0f, 1.0f);
        Place(shape);
        break;
    default: {
        shape = movie_->AddRectangle(part.Left, part.Top, part.Right, part.Bottom);
        shape->AddImageFill(image, 1, 1.0f, 1.0f);
        TFlashPlaceObject* placed = Place(shape);
        placed->SetRotate(float(record.Rotation));
        placed->SetTranslate(int32_t(tx), int32_t(ty));
    }
    }
}

// The characters each font style's font carries, by the style's place in
// the list: those of the runs of the stages' texts that the text templates
// show in it. A run names its style without regard to case, the first
// style of a name standing for it; a run that names none is shown in the
// style "default", else in the first style. A style no run is shown in
// carries none.
std::vector<WideString> StyleCharacters(const ProjectRecord& p, const std::map<char32_t, char16_t>& carried) {
    std::vector<WideString> chars(p.FontStyles.size());
    std::unordered_map<WideString, size_t> named;
    std::optional<size_t> fallback;
    for (size_t i = 0; i < p.FontStyles.size(); ++i) {
        if (p.FontStyles[i] == nullptr) continue;
        named.emplace(UcWideUpperCase(p.FontStyles[i]->Name), i);
        if (!fallback) fallback = i;
    }
    if (const auto found = named.find(u"DEFAULT"); found != named.end()) fallback = found->second;
    ForEachStageRun(p.Stages, [&](const WideString& text, const std::optional<WideString>& format) {
        std::optional<size_t> style = fallback;
        if (format)
            if (const auto found = named.find(UcWideUpperCase(*format)); found != named.end()) style = found->second;
        if (style) chars[*style] += CarriedText(text, carried);
    });
    return chars;
}

void TComposer::Fonts() {
    const std::map<char32_t, char16_t>& carried = share_->Carried();
    std::map<char16_t, char32_t> carrying;
    for (const auto& [character, code] : carried) carrying[code] = character;
    const std::vector<WideString> shown = StyleCharacters(p_, carried);
    // Each face is opened once, however many styles name it.
    std::map<std::tuple<std::string, bool, bool>, std::shared_ptr<const TPlatformFont>> faces;
    for (size_t i = 0; i < p_.FontStyles.size(); ++i) {
        const FontStyleRecord* style = p_.FontStyles[i];
        // A style no stage shows text in needs no font in the movie.
        if (style == nullptr || shown[i].empty()) continue;
        // The outlines come from the installed font (its face in the font's
        // description); the movie knows the font by its style's name as well
        // as by its export name, since players look embedded fonts up by one
        // or the other.
        TLogFont face;
        face.lfFaceName = UcSystem::WideToUtf8(style->FontName);
        face.lfWeight = style->Bold ? 700 : 400;
        face.lfItalic = style->Italic ? 1 : 0;
        face.lfQuality = 4;
        face.lfHeight = -std::clamp(style->Size, 1, 1000);
        std::shared_ptr<const TPlatformFont>& opened = faces[{face.lfFaceName, style->Bold, style->Italic}];
        if (!opened) {
            opened = TPlatformFont::Open(face);
            if (options_.OnFontOpened) options_.OnFontOpened(opened->FileName());
        }
        TFlashFont* font = movie_->AddFontFromLogFont(face, false);
        font->Name = UcSystem::WideToUtf8(style->Name);
        font->UseFace(opened);
        // Characters beyond 16 bits come as the codes that carry them.
        const WideString& chars = shown[i];
        font->AddCharsW(chars);
        WideString asWritten;
        for (char16_t c : chars) {
            const auto found = carrying.find(c);
            if (found == carrying.end()) {
                asWritten += c;
                continue;
            }
            font->CarryChar(c, found->second);
            asWritten += static_cast<char16_t>(0xD800 + ((found->second - 0x10000) >> 10));
            asWritten += static_cast<char16_t>(0xDC00 + ((found->second - 0x10000) & 0x3FF));
        }
        try {
            WarnOfFontProblems(*style, opened.get(), asWritten, carried);
            font->SetHasLayout(true);
        } catch (const std::bad_alloc&) {
            throw EConvertError(UcSystem::WideToUtf8(
                AppText(u"There is not enough memory to read the font \"%s\" (%s) of the font style \"%s\".",
                        {UcSystem::Utf8ToWide(opened->FamilyName()), UcSystem::Utf8ToWide(opened->FileName()),
                         style->Name})));
        }
        movie_->AddExportAssets(UcSystem::WideToUtf8(style->Name), font->GetCharacterId());
    }
}

// A stage left out of the movie is said, with the reason.
void TComposer::WarnOfLeftOutStage(const StageRecord& stage, int index) {
    if (stage.Effect != nullptr && !EffectComposed(stage.Effect.get())) {
        Warn(AppText(u"The effect \"%s\" of stage %s is not installed: the stage is left out.",
                     {EffectTitle(*stage.Effect), AppNumber(index + 1)}));
        return;
    }
    const WideString file = MakeAbsolutePath(stage.PictureFile);
    const WideString number = AppNumber(index + 1);
    if (file.empty()) Warn(AppText(u"The picture of stage %s has no file chosen: the stage is left out.", {number}));
    else if (WideDirectoryExists(file))
        Warn(AppText(u"The picture of stage %s, \"%s\", is a folder, not a picture: the stage is left out.", {number, file}));
    else Warn(AppText(u"The picture of stage %s, \"%s\", is missing: the stage is left out.", {number, file}));
}

// Characters that show no ink in any font: nothing is wrong when a face
// gives them no outline.
static bool Blank(char32_t code) {
    return code <= 0x20 || (code >= 0x7F && code <= 0xA0) || code == 0xAD || code == 0x1680 ||
           (code >= 0x2000 && code <= 0x200F) || (code >= 0x2028 && code <= 0x202F) || (code >= 0x205F && code <= 0x206F) ||
           code == 0x3000 || code == 0xFEFF || (code >= 0xFE00 && code <= 0xFE0F);
}

// What the user does not get of a style's text is said: a family that is
// not installed (another face stands in), characters the face lacks (they
// show as empty boxes) and glyphs whose data is damaged (they show as
// nothing).
void TComposer::WarnOfFontProblems(const FontStyleRecord& style, const TPlatformFont* font, const WideString& chars,
                                   const std::map<char32_t, char16_t>& carried) {
    if (chars.empty()) return;
    const WideString family = UcSystem::Utf8ToWide(font->FamilyName());
    if (!style.FontName.empty() && !WideSameText(WideTrim(style.FontName), family))
        Warn(AppText(u"The font \"%s\" of the font style \"%s\" is not installed: \"%s\" is used in its place.",
                     {style.FontName, style.Name, family}));
    std::set<char32_t> seen;
    WideString missing, damaged, beyond;
    TGlyphOutline outline;
    for (size_t i = 0; i < chars.size(); ++i) {
        const size_t first = i;
        char32_t code = chars[i];
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < chars.size() && chars[i + 1] >= 0xDC00 && chars[i + 1] < 0xE000)
            code = 0x10000 + ((code - 0xD800) << 10) + (chars[++i] - 0xDC00);
        if (code < 0x20 || !seen.insert(code).second) continue;
        // A movie's fonts know characters by 16-bit codes: one beyond them
        // (most emoji) that no private-use code carries, or half of one,
        // shows as nothing, whatever the face.
        if (code >= 0xD800 && (code < 0xE000 || code > 0xFFFF) && !carried.count(code))
            beyond += chars.substr(first, i - first + 1);
        else if (!font->HasGlyph(code)) missing += chars.substr(first, i - first + 1);
        else if (!Blank(code) && (!font->GetGlyphOutline(code, outline) || outline.Polygons.empty()))
            damaged += chars.substr(first, i - first + 1);
    }
    if (!missing.empty())
        Warn(AppText(u"The font style \"%s\" (%s) has no glyphs for \"%s\": they show as empty boxes.",
                     {style.Name, family, missing}));
    if (!beyond.empty())
        Warn(AppText(u"The movie's fonts cannot carry the characters \"%s\" of the font style \"%s\" (beyond the "
                     u"65,536 codes a movie's font knows): they show as nothing.",
                     {beyond, style.Name}));
    if (!damaged.empty())
        Warn(AppText(u"The font \"%s\" (%s) of the font style \"%s\" has damaged glyphs for \"%s\": they show as nothing.",
                     {family, UcSystem::Utf8ToWide(font->FileName()), style.Name, damaged}));
}

void TComposer::ClickArea() {
    TFlashShape* area = movie_->AddRectangle(0, 0, p_.Width, p_.Height);
    area->AddSolidFill(SWFRGBA(255, 255, 255, 255));
    TFlashSprite* sprite = movie_->AddSprite();
    sprite->PlaceObject(area, 1);
    sprite->ShowFrame();
    TFlashPlaceObject* placed = Place(sprite);
    // Invisible but still hit by the mouse.
    placed->GetColorTransform().SetAddA(-255);
    AddGetUrlActions(*placed->GetReleaseActions(), p_.ClickUrlKind, p_.ClickUrl, p_.ClickUrlTarget);
}

void TComposer::OneByOneStages() {
    const uint16_t first = depth_;
    std::vector<std::string> placedNames;
    for (size_t i = 0; i < p_.Stages.size(); ++i) {
        const StageRecord& stage = *p_.Stages[i];
        if (stage.StaticStage) continue;
        Progress("stage " + std::to_string(i + 1), 40 + int(50 * i / p_.Stages.size()));
        TReadyStage sub = BuildStage(int(i));
        if (stage.RemovePrevious && depth_ > first) {
            // The stages shown so far fade from 100 to 5 over 20 frames.
            for (int step = 0; step < 20; ++step) {
                TFlashActionScript& s = movie_->GetFrameActions();
                for (const std::string& name : placedNames) {
                    s.Push({TPushValue("this")}, {0});
                    s.GetVariable();
                    s.Push({TPushValue(name)}, {0});
                    s.GetMember();
                    s.Push({TPushValue("_alpha"), TPushValue(100 - 5 * step)}, {0, 7});
                    s.SetMember();
                }
                movie_->ShowFrame();
            }
            for (uint16_t d = first; d < depth_; ++d) movie_->RemoveObject(d);
            placedNames.clear();
        }
        if (!sub) continue;
        const std::string name = "dynamictext" + std::to_string(i);
        Place(AddStage(sub))->SetName(name);
        placedNames.push_back(name);
        TFlashActionScript& s = movie_->GetFrameActions();
        s.Stop();
        s.Push({TPushValue("g_effectcount"), TPushValue(1)}, {0, 7});
        s.SetVariable();
        movie_->ShowFrame();
        StageWritten();
    }
}

void TComposer::TimedStages() {
    std::vector<size_t> order;
    for (size_t i = 0; i < p_.Stages.size(); ++i)
        if (!p_.Stages[i]->StaticStage) order.push_back(i);
    // Equal enter times keep their list order.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return p_.Stages[a]->EnterTime < p_.Stages[b]->EnterTime; });
    // The count the stages run down holds only the stages that are really in
    // the movie: one left out (its picture is missing) would otherwise keep
    // the movie from ever reaching its end. Each stage is then built as it
    // is placed, so that only one is held at a time.
    std::vector<bool> shown(order.size());
    int placed = 0;
    for (size_t n = 0; n < order.size(); ++n) {
        const StageRecord& stage = *p_.Stages[order[n]];
        shown[n] = !StageLeftOut(stage);
        if (shown[n]) ++placed;
        else WarnOfLeftOutStage(stage, int(order[n]));
    }
    if (placed > 0) {
        TFlashActionScript& s = movie_->GetFrameActions();
        s.Push({TPushValue("g_effectcount"), TPushValue(placed)}, {0, 7});
        s.SetVariable();
    }
    int64_t current = 0;
    for (size_t n = 0; n < order.size(); ++n) {
        if (!shown[n]) continue;
        const StageRecord& stage = *p_.Stages[order[n]];
        Progress("stage " + std::to_string(order[n] + 1), 40 + int(50 * n / order.size()));
        TReadyStage sub = BuildStage(int(order[n]));
        // Gone since it was counted: the count would never run out.
        if (!sub)
            throw EConvertError(UcSystem::WideToUtf8(
                AppText(u"The picture of stage %s, \"%s\", was removed while the movie was made.",
                        {UcSystem::Utf8ToWide(std::to_string(order[n] + 1)), MakeAbsolutePath(stage.PictureFile)})));
        const int64_t frame = RoundHalfEven(double(p_.FrameRate) * double(stage.EnterTime));
        if (frame > current) {
            EndFrames(frame - current);
            current = frame;
        }
        Place(AddStage(sub));
        StageWritten();
    }
    // With no stage at all the movie rests here; with stages it waits for
    // them to count down, but only for those that were placed.
    if (placed > 0 || order.empty()) movie_->GetFrameActions().Stop();
    movie_->ShowFrame();
}

void TComposer::EndFrame() {
    TFlashActionScript& s = movie_->GetFrameActions();
    if (!options_.EndFrameCommand.empty()) s.FSCommand(options_.EndFrameCommand, "");
    if (p_.LoopLimited) {
        s.ConstantPool({"g_loopcount"});
        s.Push({TPushValue::Constant8(0), TPushValue::Constant8(0)}, {8, 8});
        s.GetVariable();
        s.Push({TPushValue(1)}, {7});
        s.Subtract();
        s.SetVariable();
        s.Push({TPushValue::Constant8(0)}, {8});
        s.GetVariable();
        s.Push({TPushValue(0.0)}, {6});
        s.Greater();
        s.Not();
        TSWFActionIf* finished = s.If();
        s.GoToLabel("loopstart");
        s.Play();
        TSWFActionJump* over = s.Jump();
        s.AddOffsetMarker(&finished->GetLabel());
        s.Stop();
        if (p_.CloseUrlOn) AddGetUrlActions(s, p_.CloseUrlKind, p_.CloseUrl, p_.CloseUrlTarget);
        s.AddOffsetMarker(&over->GetLabel());
    } else {
        s.GoToLabel("loopstart");
        s.Play();
    }
    movie_->ShowFrame();
}

}  // namespace

std::string MovieSizeFault(const ProjectRecord& p) {
    // The bitmap of a covering picture is the movie's size: the first such
    // picture is refused by the rule every picture's bitmap passes.
    if (MovieBitmapHolds(p.Width, p.Height)) return {};
    const auto number = [](size_t n) { return UcSystem::Utf8ToWide(std::to_string(n)); };
    std::optional<TPictureUse> use;
    const auto pictureIn = [&](const EffectRecord* effect, const auto& where) {
        if (use || effect == nullptr || !EffectComposed(effect)) return;
        for (const TEffectParam& param : effect->Params)
            if (WideSameText(param.Type, u"imagefile") && !WideTrim(param.Value).empty()) {
                use = TPictureUse{MakeAbsolutePath(WideTrim(param.Value)), where(param.Name), {}};
                return;
            }
    };
    if (p.PreloaderOn)
        pictureIn(p.PreloaderEffect, [](const WideString& name) { return AppText(u"preloader, parameter %s", {name}); });
    if (p.PicturesOn)
        for (size_t i = 0; i < p.Pictures.size() && !use; ++i)
            if (const BgImageRecord* record = p.Pictures[i];
                record != nullptr && record->PositionMode == pmStretch && GetMediaKind(record->FileName) != mkSwf)
                use = TPictureUse{record->FileName, AppText(u"background picture %s", {number(i + 1)}), {}};
    if (p.BgEffectsOn)
        for (size_t i = 0; i < p.BgEffects.size(); ++i)
            pictureIn(p.BgEffects[i], [&](const WideString& name) {
                return AppText(u"background effect %s, parameter %s", {number(i + 1), name});
            });
    for (const auto* stages : {&p.StaticStages, &p.Stages})
        for (size_t i = 0; i < stages->size() && !use; ++i) {
            const StageRecord* stage = (*stages)[i];
            if (stage == nullptr) continue;
            // Static stages come after the timed ones in the stage list.
            const size_t n = (stages == &p.Stages ? 0 : p.Stages.size()) + i + 1;
            if (stage->PictureStage && stage->PlacementMode == pmStretch)
                use = TPictureUse{MakeAbsolutePath(stage->PictureFile), AppText(u"stage %s", {number(n)}), {}};
            pictureIn(stage->Effect.get(), [&](const WideString& name) {
                return AppText(u"stage %s, parameter %s", {number(n), name});
            });
        }
    if (!use) return {};
    use->Settings = CoverSetting(p.Width, p.Height);
    return UcSystem::WideToUtf8(PictureBitmapFault(*use, p.Width, p.Height));
}

namespace {

std::unique_ptr<TFlashMovie> ComposeWriting(const ProjectRecord& project, const TComposeOptions& options,
                                            bool writeOut, const std::function<void(TFlashMovie&)>& write) {
    try {
        return TComposer(project, options, writeOut).Compose(write);
    } catch (const std::bad_alloc&) {
        throw EConvertError(UcSystem::WideToUtf8(AppText(u"There is not enough memory to make the movie.")));
    }
}

}  // namespace

std::unique_ptr<TFlashMovie> ComposeProjectMovie(const ProjectRecord& project, const TComposeOptions& options) {
    return ComposeWriting(project, options, false, [](TFlashMovie& movie) { movie.MakeStream(); });
}

// The movie's bytes are written as they are made: the body, many times the
// file when the file is compressed, is never held whole, nor what the
// movie holds of each stage once the stage is placed.
std::vector<uint8_t> ComposeMovieBytes(const ProjectRecord& project, const TComposeOptions& options) {
    TMemoryStream stream;
    ComposeWriting(project, options, true, [&stream](TFlashMovie& movie) { movie.SaveAsMade(stream); });
    return stream.TakeBytes();
}

void ComposeMovie(const ProjectRecord& project, const WideString& path, const TComposeOptions& options) {
    CheckWrittenFiles({{UcSystem::WideToUtf8(path), u"the movie"}}, ProjectKeptFiles(project));
    ComposeWriting(project, options, true,
                   [&path](TFlashMovie& movie) { movie.SaveAsMadeToFile(UcSystem::WideToUtf8(path)); });
}

int ComposedMovieStillAfter(const ProjectRecord& project) {
    const auto any = [](const auto& list) {
        return std::any_of(list.begin(), list.end(), [](const auto* item) { return item != nullptr; });
    };
    if (project.PreloaderOn && EffectComposed(project.PreloaderEffect)) return 0;
    if (PlaysSound(project) || project.ClickUrlOn || (project.LoopLimited && project.CloseUrlOn)) return 0;
    if (project.BgEffectsOn && std::any_of(project.BgEffects.begin(), project.BgEffects.end(), EffectComposed)) return 0;
    if (any(project.Stages) || any(project.StaticStages)) return 0;
    if (project.PicturesOn)
        for (const BgImageRecord* record : project.Pictures)
            if (record != nullptr && !record->FileName.empty() && GetMediaKind(record->FileName) == mkSwf) return 0;
    return 2;
}

std::vector<size_t> TimelineDrivingMovies(const ProjectRecord& project) {
    std::vector<size_t> driving;
    if (!project.PicturesOn) return driving;
    for (size_t i = 0; i < project.Pictures.size(); ++i) {
        const BgImageRecord* record = project.Pictures[i];
        if (record == nullptr || record->FileName.empty() || GetMediaKind(record->FileName) != mkSwf ||
            !WideFileExists(record->FileName))
            continue;
        try {
            TSWFStreamReader movie(UcSystem::WideToUtf8(record->FileName));
            if (movie.Valid && ScriptsReachAboveMovie(movie)) driving.push_back(i);
        } catch (const std::exception&) {
            // Composing the movie says what is wrong with it.
        }
    }
    return driving;
}

double MovieHeldFrames(const ProjectRecord& project) {
    if (project.FrameRate <= 0) return 0;
    // Frames of the movie's own rate, as the stage templates are handed
    // them; a time that is no number holds none.
    const auto handed = [rate = project.FrameRate](float seconds) -> int64_t {
        return std::isfinite(seconds) ? RoundHalfEven(double(rate) * double(seconds)) : 0;
    };
    const auto frames = [&handed](float seconds) { return double(std::max<int64_t>(0, handed(seconds))); };
    double held = double(PreloaderHeldFrames(project));
    // Stages share a few templates: each declaration is read once.
    TDeclaredParams declared;
    // Timed, the movie stops on the frame of the stage placed last, until
    // the stage that ends last has ended.
    double lastPlaced = 0, lastEnd = 0;
    for (const StageRecord* stage : project.Stages) {
        if (stage == nullptr || stage->StaticStage || StageLeftOut(*stage)) continue;
        // The templates keep a stage for good when the stay they are handed
        // is below zero, not for a stay that rounds to none.
        if (handed(stage->Duration) < 0) return std::numeric_limits<double>::infinity();
        // Its template's entrance and exit come on top of its stay.
        const double life = frames(stage->Duration) + double(StageEffectFrames(*stage, declared));
        if (project.OneByOne) {
            held += frames(stage->DelayAfterPrevious) + life;
        } else {
            lastPlaced = std::max(lastPlaced, frames(stage->EnterTime));
            lastEnd = std::max(lastEnd, frames(stage->EnterTime) + life);
        }
    }
    return held + std::max(0.0, lastEnd - lastPlaced);
}

int64_t ComposedMovieFrames(const ProjectRecord& project) {
    int64_t frames = 0;
    if (project.PreloaderOn && EffectComposed(project.PreloaderEffect)) ++frames;
    // The start frame and "loopstart".
    frames += 2;
    if (project.OneByOne) {
        bool placed = false;
        for (const StageRecord* stage : project.Stages) {
            if (stage == nullptr || stage->StaticStage) continue;
            // The fade of the stages placed so far.
            if (stage->RemovePrevious && placed) frames += 20;
            if (StageLeftOut(*stage)) continue;
            placed = true;
            ++frames;
        }
    } else {
        // Frame runs up to the frame of the stage placed last, and that frame.
        int64_t last = 0;
        for (const StageRecord* stage : project.Stages)
            if (stage != nullptr && !stage->StaticStage && !StageLeftOut(*stage))
                last = std::max(last, RoundHalfEven(double(project.FrameRate) * double(stage->EnterTime)));
        frames += last + 1;
    }
    // The end frame.
    return frames + 1;
}

void ComposeMovie(const TProjectState& state, const WideString& path, const TComposeOptions& options) {
    std::unique_ptr<ProjectRecord> project = GatherProject(state);
    ComposeMovie(*project, path, options);
}
