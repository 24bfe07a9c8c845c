// The effect sub-movies: the preloader, each background effect, each text
// stage and each picture stage is a movie of its own, built from its effect
// template and then embedded into the output movie as a sprite.
//
// A builder reads the template, writes the user's values into a
// "<ParamsValue>" document and hands it to the template by a frame script
// that assigns it to the variable ParamsValue just before the template's
// first frame script; stages may get a second script that makes a click on
// them open their address or restart the movie. The template's placeholder
// pictures give way to the user's pictures. Every other tag of the template
// is copied as it stands; what the template's own scripts do with the
// document is the template's business.
//
// Values are escaped for XML as they go in (the stage's formatted text and
// the font XML are documents already and go in as they stand). A document
// longer than one push record can hold is pushed in pieces and joined by the
// script, never cut.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "app/project.h"

class TFlashMovie;
class TFlashSprite;
class TSharedTemplate;
class TSWFStreamReader;

// Templates' declarations, each template read once, when first asked for:
// a movie's stages are weighed by the few templates they share.
class TDeclaredParams {
public:
    TDeclaredParams();
    ~TDeclaredParams();
    // The declaration of the template at path; null when it has none or
    // cannot be read.
    const EffectRecord* Of(const WideString& path);

private:
    std::map<WideString, std::unique_ptr<EffectRecord>> read_;
};

class TFlashImage;

// A picture as one movie holds it: for a stage, where it stands, the size
// it is shown at and the resolution its bitmap keeps (TStagePicture);
// whether its bitmap has see-through parts; the names its bitmap and a
// sprite showing it at Width x Height are exported by (empty when they are
// not exported); and the bitmap itself when the composed movie defines it
// on its own timeline (a background picture), not in a template's movie.
struct TSharedPicture {
    int32_t X = 0;
    int32_t Y = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t Resolution = 100;
    bool SeeThrough = false;
    WideString ImageExport;
    WideString MovieExport;
    TFlashImage* Image = nullptr;
};

// What makes a picture's bitmap, the keys of TBuildShare's picture table:
// the file's picture at its own pixels (loaded and left so), and the file's
// picture scaled to cover width x height. A use that makes either (a
// background picture, a background effect's picture or a stage, under any
// template) finds there the bitmap an earlier use made.
WideString OwnPictureKey(const WideString& file);
WideString CoverPictureKey(const WideString& file, int32_t width, int32_t height);

// What the builders of one movie share, made once for the movie however
// many stages it has: the codes that carry the stages' characters beyond
// 16 bits (CarriedCharacters), each template file, read once (the
// builders copy the tags they take and leave the file read as it was), and
// each picture, made once: the first use that makes a picture (a
// background picture, a background effect's picture, a stage) defines and
// exports it, and a later use that makes the same bitmap (its file, sized
// and placed alike) shows those exports, defining none. Every movie built
// with a share therefore goes into the one movie, in the order built.
class TBuildShare {
public:
    explicit TBuildShare(const ProjectRecord& project);
    ~TBuildShare();
    TBuildShare(const TBuildShare&) = delete;
    TBuildShare& operator=(const TBuildShare&) = delete;

    const std::map<char32_t, char16_t>& Carried() const { return carried_; }
    // The template file read as ReadTemplateFile reads it, the first time it
    // is asked for; raises as that does, each time.
    TSWFStreamReader& Template(const WideString& path);
    // The character identifiers the template's movie defines.
    uint32_t TemplateDefinitions(const WideString& path);
    // Whether the template asks for the sprite that shows a picture
    // parameter by the export the composer names ("<name>.MovieExport");
    // one that does not attaches its own placeholder, so it cannot be
    // pointed at another use's picture.
    bool TakesPictureExports(const WideString& path);
    // The templates' declarations, each read once.
    TDeclaredParams& Declared() { return declared_; }
    // The pictures made so far, by what decides each.
    std::map<WideString, TSharedPicture>& Pictures() { return pictures_; }
    // The picture made under the first of keys that a use can show as a
    // sprite of width x height: exported, of that size, and opaque when
    // opaque is asked (a use that drops the alpha plane cannot show a
    // see-through one). Null when there is none.
    const TSharedPicture* FindPicture(const std::vector<WideString>& keys, int32_t width, int32_t height,
                                      bool opaque) const;
    // Keeps picture under each of keys that has none yet.
    void KeepPicture(const std::vector<WideString>& keys, const TSharedPicture& picture);
    // The template file read once to be written for each stage that uses
    // it (TSharedTemplate), or null when it is not one to share; raises as
    // ReadTemplateFile does, each time.
    TSharedTemplate* Shared(const WideString& path);
    // Expires with the share: what was added to a movie from it and is
    // made as the movie is written (AddSharedTextStage) asks it first.
    std::weak_ptr<const bool> Alive() const { return alive_; }

private:
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
    std::map<char32_t, char16_t> carried_;
    std::map<WideString, TSharedPicture> pictures_;
    TDeclaredParams declared_;
    std::map<WideString, std::unique_ptr<TSWFStreamReader>> templates_;
    std::map<WideString, std::shared_ptr<TSharedTemplate>> shared_;
    std::map<WideString, uint32_t> definitions_;
    std::map<WideString, bool> takesExports_;
};

// Where a picture stage's prepared picture stands in the movie, and whether
// it has see-through parts (a template that crops the picture to its
// rectangle would cut such a shape).
struct TPicturePosition {
    int32_t X = 0;
    int32_t Y = 0;
    bool SeeThrough = false;
    // The exports the template shows, when another stage's (empty: the
    // stage's own).
    WideString ImageExport;
    WideString MovieExport;
};

// The "<ParamsValue>" documents, for each builder.
WideString PreloaderParamsValue(const ProjectRecord& project);
// A background effect's document names, for each picture parameter given
// in exports, the sprite the template shows the picture by as
// "<name>.MovieExport" (lib/backdrop.as reads it).
WideString BgEffectParamsValue(const ProjectRecord& project, int index,
                               const std::map<WideString, WideString>& exports = {});
WideString TextStageParamsValue(const ProjectRecord& project, int index);
// The same with the characters carried worked out for the project already.
WideString TextStageParamsValue(const ProjectRecord& project, int index,
                                const std::map<char32_t, char16_t>& carried);
WideString ImageStageParamsValue(const ProjectRecord& project, int index, const TPicturePosition& position);

// The export stem of a picture template: the default text of its parameter
// "Img.EffectName"; empty when it has none.
WideString PictureExportStem(const EffectRecord& effect);

// The template file of an effect of the template folder named folder
// ("text", "image", "background").
WideString TemplatePath(const WideString& folder, const EffectRecord& effect);

// Each builder returns a new movie owned by the caller. A template that
// cannot be read, a picture that cannot be loaded or a template that lacks
// the placeholders a picture needs raises with a message naming it.
std::unique_ptr<TFlashMovie> BuildPreloaderMovie(const ProjectRecord& project);
std::unique_ptr<TFlashMovie> BuildBgEffectMovie(const ProjectRecord& project, int index);
std::unique_ptr<TFlashMovie> BuildTextStageMovie(const ProjectRecord& project, int index);
// Null when the stage's picture file does not exist: the stage is left out.
// warn is told, in the interface's language, when the picture is shown at
// less than its resolution (a template moves a picture no movie's bitmap
// holds whole at that size).
using TWarning = std::function<void(const WideString& warning)>;
std::unique_ptr<TFlashMovie> BuildImageStageMovie(const ProjectRecord& project, int index, const TWarning& warn = {});
// The same for one movie of many: what they share is taken from share.
std::unique_ptr<TFlashMovie> BuildPreloaderMovie(const ProjectRecord& project, TBuildShare& share);
std::unique_ptr<TFlashMovie> BuildBgEffectMovie(const ProjectRecord& project, int index, TBuildShare& share);
std::unique_ptr<TFlashMovie> BuildTextStageMovie(const ProjectRecord& project, int index, TBuildShare& share);
std::unique_ptr<TFlashMovie> BuildImageStageMovie(const ProjectRecord& project, int index, TBuildShare& share,
                                                  const TWarning& warn = {});
// A text stage whose template the movie shares (TBuildShare::Shared) is
// added to movie as one use of it, the same in the movie as the stage's
// built movie embedded as a sprite; the sprite returned is what the caller
// places. The use is made from the project and share as the movie is
// written: both must still be there then (a movie written after its share
// is gone raises). TextStageShared says whether the stage is such a one (raising
// as BuildTextStageMovie does for a stage without a template that reads).
bool TextStageShared(const ProjectRecord& project, int index, TBuildShare& share);
TFlashSprite* AddSharedTextStage(const ProjectRecord& project, int index, TBuildShare& share, TFlashMovie& movie);
// The template file of the preloader, or of a stage's effect.
WideString PreloaderTemplatePath(const ProjectRecord& project);
WideString StageTemplatePath(const StageRecord& stage);
// Whether the stage is a picture stage whose picture file does not exist,
// which the movie leaves out.
bool StagePictureMissing(const StageRecord& stage);
// Whether the movie leaves the stage out: its picture is missing, or its
// effect's template is (EffectComposed), for which the builders raise.
bool StageLeftOut(const StageRecord& stage);

// The frames of the movie's own rate that a stage's template takes, at the
// least, for the entrance and the exit on top of the stage's delay and
// stay: the templates run a stage over "<Txt.|Img.>EnterFrames" frames of
// entrance (or "LetterFrames" for each letter of the stage's text, its
// spaces and line ends aside: of its longest line when its lines enter
// together) and "LeaveFrames" of exit, each rounded and at least one, a
// picture's at most 10000. A skipped entrance still takes one frame, as
// does a skipped exit or a stage kept (the frame that ends the stage after
// its stay). A value the stage leaves empty or that is no number is the one
// its template declares; a template that declares none (or cannot be read)
// takes none.
int64_t StageEffectFrames(const StageRecord& stage);
int64_t StageEffectFrames(const StageRecord& stage, TDeclaredParams& declared);
// The frames of the movie's own rate the project's preloader is shown at
// the least: the "Bg.MinFrames" its template declares (the project's value,
// else the declared default), rounded up, and at least one (the frame its
// enter-frame handler first runs in, where it lets the movie go on); 0
// without a preloader or a declaration.
int64_t PreloaderHeldFrames(const ProjectRecord& project);

// The placeholder pair a template carries for a picture, the one the
// builders above replace with the user's: the picture file as a JPEG bitmap
// exported as bitmapName, and a sprite showing it exported as spriteName.
void AddPicturePlaceholder(TFlashMovie& movie, const std::string& pictureFile, const std::string& bitmapName,
                           const std::string& spriteName);

// Adds to movie a sprite showing image at width x height (a rectangle of its
// fill, from the origin) and exports it as movieExport and the image as
// imageExport: what a template is pointed at to show a picture another
// part of the movie defined.
void ExportPicture(TFlashMovie& movie, TFlashImage& image, int32_t width, int32_t height,
                   const WideString& imageExport, const WideString& movieExport);

// Appends to a script: the assignment of text (UTF-8) to the variable name,
// in pieces joined by the script when it does not fit one push record.
class TFlashActionScript;
void PushStringAssignment(TFlashActionScript& script, const std::string& name, const std::string& text);
// Appends the opening of an address: for kind 1 getURL(_root.clickTAG,
// target), the FlashVar a hosting page hands in; otherwise the address
// itself, when there is one.
void AddGetUrlActions(TFlashActionScript& script, int kind, const WideString& address, const WideString& target);
