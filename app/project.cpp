/*
 * Takes a snapshot of the project state for composing and saving, and derives from the records the
 * warnings, the font XML, text widths and the characters a style writes. GatherProject copies
 * plain settings by value but borrows stages, styles, pictures and effect records, so the lists
 * and trees of the state must stay unchanged while a snapshot is in use. It finds background
 * effects by name in the effect tree, and asks FileAbsence about the files they and the other
 * settings name. CollectStyleChars gets its runs from ForEachStageRun, which parses each text
 * stage anew.
 */
#include "app/project.h"

#include <filesystem>
#include <optional>
#include <string>

#include "app/app_utils.h"
#include "app/bidi_text.h"
#include "app/wording.h"
#include "app/xml_document.h"
#include "controls/ucsysutils.h"
#include "movie/fonts.h"
#include "platform/codepage.h"
#include "platform/mathutil.h"

namespace {

// Widening char by char is enough here, since std::to_string of an int gives only ASCII digits and
// a minus sign.
WideString Decimal(int value) {
    std::string text = std::to_string(value);
    return WideString(text.begin(), text.end());
}

WideString TrueFalse(bool value) { return value ? u"true" : u"false"; }

// The content goes in as it stands, so free text has to be escaped by the caller first.
WideString Element(const char16_t* name, const WideString& content) {
    return WideString(u"<") + name + u">" + content + u"</" + name + u">";
}

// The pointers stay good when the owning vector grows, as the records live on the heap, but dangle
// once an item is erased or replaced.
template <class T>
std::vector<const T*> Borrowed(const std::vector<std::unique_ptr<T>>& owned) {
    std::vector<const T*> result;
    result.reserve(owned.size());
    for (const auto& item : owned) result.push_back(item.get());
    return result;
}

}  // namespace

TProjectState::TProjectState() = default;
TProjectState::~TProjectState() = default;

// Shared by the const and the plain Find. A theme of the right name without the template does not
// end the search: a later theme of the same name is tried too. The result points into the tree's
// vectors, so adding or removing themes or templates can invalidate it.
template <class Tree, class Node>
static Node* FindTemplate(Tree& tree, const WideString& themeName, const WideString& templateName) {
    for (auto& theme : tree.Themes) {
        if (!WideSameText(theme.Name, themeName)) continue;
        for (auto& node : theme.Templates)
            if (WideSameText(node.FileName, templateName)) return &node;
    }
    return nullptr;
}

TEffectTemplateNode* TEffectTree::Find(const WideString& themeName, const WideString& templateName) {
    return FindTemplate<TEffectTree, TEffectTemplateNode>(*this, themeName, templateName);
}

const TEffectTemplateNode* TEffectTree::Find(const WideString& themeName, const WideString& templateName) const {
    return FindTemplate<const TEffectTree, const TEffectTemplateNode>(*this, themeName, templateName);
}

// Looks at the first theme alone: when that one is empty the result is null, even if a later theme
// has templates.
TEffectTemplateNode* TEffectTree::First() {
    if (Themes.empty() || Themes.front().Templates.empty()) return nullptr;
    return &Themes.front().Templates.front();
}

WideString StageItemText(const StageRecord& stage) {
    if (stage.PictureStage) return kPictureStageMarker + MakeAbsolutePath(stage.PictureFile);
    return kTextStageMarker + stage.FormattedText;
}

// The record holds only values, so the copy shares nothing with its source; TemplateMissing is
// copied along.
std::unique_ptr<EffectRecord> CopyEffectRecord(const EffectRecord& source) {
    return std::make_unique<EffectRecord>(source);
}

WideString EffectTitle(const EffectRecord& effect) {
    return effect.ThemeName.empty() ? effect.TemplateName : effect.ThemeName + u"/" + effect.TemplateName;
}

std::unique_ptr<ProjectRecord> GatherProject(const TProjectState& state) {
    auto project = std::make_unique<ProjectRecord>();
    ProjectRecord& p = *project;

    p.ProjectFiles = state.ProjectFiles;
    p.Width = state.UpDownMovieWidth;
    p.Height = state.UpDownMovieHeight;
    p.FrameRate = state.UpDownFrameRate;
    p.BorderOn = state.ChkBorder;
    p.BorderColor = state.ColorBorder;
    p.BorderSize = state.UpDownBorder;

    // The sound as the user set it, its file there or not: the movie leaves
    // out one it cannot play, and says why.
    p.SoundOn = state.ChkSound;
    // Trimmed before the check below, so that a field holding only blanks counts as no file
    // chosen.
    p.SoundFile = WideTrim(state.EditSoundFile);
    // SoundLeftOut reads SoundOn and SoundFile from the record, so both must be set before this
    // call.
    if (const WideString why = SoundLeftOut(p); !why.empty()) p.Warnings.push_back(why);

    p.SoundLoopLimited = state.ChkSoundLoop;
    p.SoundLoopCount = state.UpDownSoundLoop;
    p.Compress = state.ChkCompress;
    p.LoopLimited = state.ChkLoop;
    p.LoopCount = state.UpDownLoop;
    p.PreloaderOn = state.ChkPreloader;
    p.PreloaderName = state.CmbPreLoaderText;
    if (state.CmbPreLoaderIndex >= 0 && state.CmbPreLoaderIndex < static_cast<int>(state.CmbPreLoader.size()))
        p.PreloaderEffect = state.CmbPreLoader[state.CmbPreLoaderIndex].Effect.get();
    // With no preloader selected the effect is null and nothing is said; the warning is for a
    // selected one whose template is missing.
    if (p.PreloaderOn && p.PreloaderEffect != nullptr && !EffectComposed(p.PreloaderEffect))
        p.Warnings.push_back(AppText(u"The preloader \"%s\" is not installed: the movie has no preloader.",
                                     {p.PreloaderName}));

    // Solid is asked first, so it wins should both flags be set.
    p.BgKind = state.RdoSolidColor ? bkSolid : state.RdoGradientColor ? bkGradient : bkTransparent;
    p.SolidColor = state.ColorBgColorSolid;
    p.GradientStartColor = state.ColorBgGradientStart;
    p.GradientEndColor = state.ColorBgGradientEnd;
    p.GradientStyle = state.CmbBgGradientStyle;
    // Rounded before the cast, which alone would cut the fraction: 269.9 gives 270, not 269.
    p.LinearRotation = static_cast<int>(RoundHalfEven(state.SpinEditBgLinearColorRotation));
    p.RadialRadius = static_cast<int>(RoundHalfEven(state.SpinEditBgRadialColorRadius));

    p.PicturesOn = state.ChkBgImage;
    // Borrowed even when pictures are switched off, so the snapshot still lists them; only the
    // warnings depend on the switch.
    p.Pictures = Borrowed(state.lstBgImage);
    // A picture or movie the list names that is not there is kept in the
    // project and left out of the movie, which says so.
    if (p.PicturesOn)
        for (size_t i = 0; i < p.Pictures.size(); ++i)
            if (const BgImageRecord* record = p.Pictures[i]; record != nullptr && !record->FileName.empty()) {
                // The user counts from 1: the record at index 0 is reported as picture 1.
                const WideString number = Decimal(int(i) + 1);
                const bool movie = GetMediaKind(record->FileName) == mkSwf;
                switch (FileAbsence(record->FileName)) {
                    case TFileAbsence::Missing:
                        p.Warnings.push_back(AppText(movie ? u"The background movie %s, \"%s\", is missing: it is left out."
                                                           : u"The background picture %s, \"%s\", is missing: it is left out.",
                                                     {number, record->FileName}));
                        break;
                    case TFileAbsence::Folder:
                        p.Warnings.push_back(AppText(u"The background picture %s, \"%s\", is a folder, not a picture: it is left out.",
                                                     {number, record->FileName}));
                        break;
                    case TFileAbsence::Present: break;
                }
            }

    p.BgEffectsOn = state.ChkAddBgEffect;
    p.SeveralBgEffects = state.ChkBgEffectMultiple;
    // Each item adds exactly one entry, null or not, so an index in BgEffects is also the row in
    // the list.
    for (const TBgEffectItem& item : state.ListViewBgEffectMultiple) {
        const TEffectTemplateNode* node = state.TreeBg.Find(item.Theme, item.Template);
        // One the project file held whose template is missing is kept as
        // the file held it.
        p.BgEffects.push_back(node != nullptr ? node->Effect.get() : item.Kept.get());
        if (node == nullptr && state.ChkAddBgEffect)
            p.Warnings.push_back(AppText(u"The background effect \"%s\" is not installed: it is left out.",
                                         {item.Theme + u"/" + item.Template}));
    }
    // A picture an effect takes that is not there leaves the effect its own.
    if (p.BgEffectsOn)
        for (size_t i = 0; i < p.BgEffects.size(); ++i) {
            const EffectRecord* effect = p.BgEffects[i];
            // Null entries and those with a missing template are passed over: the loop above has
            // already warned of them.
            if (!EffectComposed(effect)) continue;
            for (const TEffectParam& param : effect->Params) {
                if (!WideSameText(param.Type, u"imagefile")) continue;
                const WideString file = MakeAbsolutePath(param.Value);
                // An empty path gives no warning. A folder counts as absent here too and gets the
                // same sentence as a missing file.
                if (file.empty() || FileAbsence(file) == TFileAbsence::Present) continue;
                p.Warnings.push_back(AppText(u"The picture \"%s\" of the background effect \"%s\" (%s) is missing: the "
                                             u"effect shows its own picture.",
                                             {file, EffectTitle(*effect), AppText(param.Caption)}));
            }
        }

    p.Stages = Borrowed(state.LbxText);
    p.FontStyles = Borrowed(state.CmbFontFormat);
    // Reads the styles borrowed on the line above, so the order matters. The XML is a text of its
    // own and does not follow later changes to a style.
    p.FontXml = BuildFontXml(p.FontStyles);
    p.OneByOne = state.ChkDisplayOneByOne;

    p.CloseUrlOn = state.ChkURLOnClose;
    p.CloseUrlKind = state.RdoClickTagOnClose ? 1 : 0;
    p.CloseUrl = WideTrim(state.EditURLOnClose);
    p.CloseUrlTarget = WideTrim(state.CmbURLTargetOnClose);
    p.ClickUrlOn = state.ChkURLOnClick;
    p.ClickUrlKind = state.RdoClickTAGOnClick ? 1 : 0;
    p.ClickUrl = WideTrim(state.EditURLOnClick);
    p.ClickUrlTarget = WideTrim(state.CmbURLTargetOnClick);
    return project;
}

// The error_code overload reports a failed lookup instead of throwing. Links are followed: one to
// a folder is a folder, one whose target is gone is missing. Any other outcome, such as a file
// whose status cannot be read, counts as present, which leaves the failure to whoever opens it.
// The callers here handle an empty path before asking.
TFileAbsence FileAbsence(const WideString& file) {
    std::error_code error;
    switch (std::filesystem::status(UcSystem::WideToUtf8(file), error).type()) {
        case std::filesystem::file_type::not_found: return TFileAbsence::Missing;
        case std::filesystem::file_type::directory: return TFileAbsence::Folder;
        default: return TFileAbsence::Present;
    }
}

WideString SoundLeftOut(const ProjectRecord& project) {
    if (!project.SoundOn) return {};
    const WideString& file = project.SoundFile;
    if (file.empty()) return AppText(u"No background sound file is chosen: the movie has no sound.");
    // A file that is there but cannot be read is the composer's to say,
    // with the reason.
    switch (FileAbsence(file)) {
        case TFileAbsence::Missing:
            return AppText(u"The background sound file \"%s\" is missing: the movie has no sound.", {file});
        case TFileAbsence::Folder:
            return AppText(u"The background sound file \"%s\" is a folder, not a sound: the movie has no sound.", {file});
        case TFileAbsence::Present: break;
    }
    return {};
}

// SoundLeftOut is also empty for a sound that is not ticked, so SoundOn has to be asked as well.
// The disk is looked at on each call, so the answer can differ from the warning taken with the
// snapshot.
bool PlaysSound(const ProjectRecord& project) { return project.SoundOn && SoundLeftOut(project).empty(); }

int MeasureStyleTextWidth(const FontStyleRecord& style, const WideString& text) {
    TFlashFont font(nullptr);
    font.SetSize(style.Size);
    font.Name = UcSystem::WideToUtf8(style.FontName);
    font.Bold = style.Bold;
    font.Italic = style.Italic;
    // The movie's letter spacing follows every character, so the line's
    // drawn extent holds it once between each two; the trailing one is
    // empty room. The width scale stretches the spacing with the glyphs.
    const size_t characters = WideToCodePoints(text).size();
    // The test for more than one character also keeps the unsigned subtraction from wrapping on an
    // empty text. An extent of 60 for three characters with spacing 2 gives 60 + 2 * 2 = 64.
    const int64_t width = int64_t{font.GetTextExtent(text).cx} +
                          (characters > 1 ? int64_t(characters - 1) * style.TextSpace : 0);
    // The scale is a percentage: 64 at a width scale of 150 gives 96.
    return static_cast<int>(RoundHalfEven(width * (style.WidthScale / 100.0)));
}

// An empty list still gives the root element with nothing in it. The face name, bold and italic
// are not written.
WideString BuildFontXml(const std::vector<const FontStyleRecord*>& styles) {
    WideString xml = u"<Txt.Font>";
    for (const FontStyleRecord* style : styles) {
        // Escaped once and used both as attribute value and as element content.
        WideString name = XmlEscape(style->Name);
        // Any kind other than linear or radial is written as solid.
        const char16_t* fill = style->FillKind == fkLinear ? u"linear" : style->FillKind == fkRadial ? u"radial" : u"solid";
        xml += u"<Txt.Format name=\"" + name + u"\">";
        xml += Element(u"FontFormatName", name);
        xml += Element(u"FontSize", Decimal(style->Size));
        xml += Element(u"FontUnderline", TrueFalse(style->Underline));
        xml += Element(u"FontXScale", Decimal(style->WidthScale));
        xml += Element(u"FontYScale", Decimal(style->HeightScale));
        xml += Element(u"Alpha", Decimal(style->Alpha));
        xml += Element(u"TextSpace", Decimal(style->TextSpace));
        xml += Element(u"FillStyle", fill);
        xml += Element(u"FontBeginColor", ColorToHex(style->FillBeginColor));
        xml += Element(u"FontEndColor", ColorToHex(style->FillEndColor));
        // There is no separate border flag in the style: a size of 0 means none.
        xml += Element(u"Border", TrueFalse(style->BorderSize > 0));
        xml += Element(u"BorderColor", ColorToHex(style->BorderColor));
        xml += Element(u"BorderSize", Decimal(style->BorderSize));
        xml += Element(u"BorderShadow", TrueFalse(style->Shadow));
        xml += Element(u"CharRotation", Decimal(style->CharRotation));
        xml += u"</Txt.Format>";
    }
    return xml + u"</Txt.Font>";
}

void ForEachStageRun(const std::vector<const StageRecord*>& stages,
                     const std::function<void(const WideString& text, const std::optional<WideString>& format)>& visit) {
    for (size_t index = 0; index < stages.size(); ++index) {
        const StageRecord* stage = stages[index];
        // Skipped stages still count in the index, so the number in the error below is the stage's
        // place in the whole list.
        if (stage->PictureStage) continue;
        std::optional<TAppXmlDocument> parsed;
        // Only the parsing is inside the try, so an EConvertError thrown by visit is not reported
        // as badly formed text. The optional lets the document be built here and live on for the
        // loops below.
        try {
            // The characters as the movie shows them (right-to-left letters
            // in their joined forms).
            parsed.emplace(DisplayOrderText(stage->FormattedText));
        } catch (const EConvertError& e) {
            // The walk stops here, but runs of earlier stages have already been visited: a caller
            // that gathers results has to discard them.
            throw EConvertError(FormatStr("The text of stage %d is not well-formed: %s", int(index) + 1, e.what()));
        }
        TXmlNode root = parsed->DocumentElement();
        // A well-formed text with another root element is passed over without an error.
        if (!WideSameText(XmlNodeName(root), u"Txt.StrFormatedText")) continue;
        // The root's items are the lines and their items the runs; a run without a text value is
        // not visited.
        for (const TXmlNode& line : XmlItems(root))
            for (const TXmlNode& run : XmlItems(line))
                if (const std::optional<WideString> text = XmlNodeValue(run)) visit(*text, XmlAttribute(run, "format"));
    }
}

WideString CollectStyleChars(const std::vector<const StageRecord*>& stages, const WideString& styleName) {
    // Built from all the stages, not just the runs in this style, so that a character gets the
    // same code whichever style is asked for.
    const std::map<char32_t, char16_t> carried = CarriedCharacters(stages);
    WideString result;
    ForEachStageRun(stages, [&](const WideString& text, const std::optional<WideString>& format) {
        // A run that names no style is collected for none.
        if (format && WideSameText(*format, styleName)) result += CarriedText(text, carried);
    });
    return result;
}
