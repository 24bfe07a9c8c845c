#include "navbar/nb_layout_file.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "navbar/kr_gdiplus.h"
#include "navbar/nb_bar.h"
#include "platform/errors.h"
#include "platform/stream.h"

namespace {

constexpr const char* kLayout = "Layout";
// More than any bar holds; a larger count is a damaged file.
constexpr int32_t kMaxCount = 100000;

std::string Section(const char* word, int index) { return word + std::to_string(index); }

std::string ToHex(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

bool FromHex(const std::string& text, std::vector<uint8_t>& bytes) {
    if (text.size() % 2 != 0) return false;
    bytes.clear();
    bytes.reserve(text.size() / 2);
    const auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    for (size_t i = 0; i < text.size(); i += 2) {
        const int hi = nibble(text[i]), lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return true;
}

// The picture as the PNG picture class writes it.
std::vector<uint8_t> PictureBytes(const TPicture& picture) {
    TkrPNGImage png;
    png.LoadFromBitmap(picture.Bitmap());
    TMemoryStream stream;
    png.SaveToStream(stream);
    const uint8_t* data = stream.Memory();
    return std::vector<uint8_t>(data, data + stream.GetSize());
}

// The bitmap the bytes of a picture class give; false when they give none.
bool DecodePicture(const std::string& className, const std::vector<uint8_t>& bytes, TBitmap& bitmap) {
    if (className != "TkrPNGImage") return false;
    TMemoryStream stream(bytes);
    TkrPNGImage png;
    try {
        png.LoadFromStream(stream);
    } catch (const Exception&) {
        return false;
    }
    if (png.Width() <= 0 || png.Height() <= 0) return false;
    std::unique_ptr<TBitmap> decoded = png.GetAsBitmap();
    if (!decoded) return false;
    bitmap = *decoded;
    return true;
}

// ------------------------------------------------------------------ saving

void WriteStyleIndex(TCustomIniFile& ini, const std::string& section, const char* key, const TkrNavBarStyleItem* style) {
    if (style) ini.WriteInteger(section, key, style->GetIndex());
}

void SaveStyle(TCustomIniFile& ini, const std::string& s, const TkrBaseNavBarStyle& style) {
    if (style.IsAssigned(savBackColor)) ini.WriteInteger(s, "BackColor", static_cast<int32_t>(style.BackColor()));
    if (style.IsAssigned(savBackColor2)) ini.WriteInteger(s, "BackColor2", static_cast<int32_t>(style.BackColor2()));
    if (style.IsAssigned(savAlphaBlending)) ini.WriteInteger(s, "AlphaBlending", style.AlphaBlending());
    if (style.IsAssigned(savAlphaBlending2)) ini.WriteInteger(s, "AlphaBlending2", style.AlphaBlending2());
    if (style.IsAssigned(savFont)) {
        const TFont& f = *style.Font();
        ini.WriteInteger(s, "FontCharset", f.Charset());
        ini.WriteInteger(s, "FontColor", static_cast<int32_t>(f.Color()));
        ini.WriteInteger(s, "FontHeight", f.Height());
        ini.WriteString(s, "FontName", f.Name());
        ini.WriteInteger(s, "FontPitch", f.Pitch());
        ini.WriteInteger(s, "FontSize", f.Size());
        ini.WriteBool(s, "FontStyleBold", f.Style().Has(TFontStyle::Bold));
        ini.WriteBool(s, "FontStyleItalic", f.Style().Has(TFontStyle::Italic));
        ini.WriteBool(s, "FontStyleUnderline", f.Style().Has(TFontStyle::Underline));
        ini.WriteBool(s, "FontStyleStrikeOut", f.Style().Has(TFontStyle::StrikeOut));
    }
    if (style.IsAssigned(savGradientMode)) ini.WriteInteger(s, "GradientMode", style.GradientMode());
    if (style.IsAssigned(savImage) && style.Image() && !style.Image()->Empty()) {
        ini.WriteString(s, "ImageClass", "TkrPNGImage");
        ini.WriteString(s, "Image", ToHex(PictureBytes(*style.Image())));
    }
    if (style.IsAssigned(savHAlignment)) ini.WriteInteger(s, "HAlignment", style.HAlignment());
    if (style.IsAssigned(savVAlignment)) ini.WriteInteger(s, "VAlignment", style.VAlignment());
}

// ------------------------------------------------------------------ checking

// Every value the loader will apply, checked before anything changes.
class TChecker {
public:
    TChecker(const TCustomIniFile& ini, bool loadStyles, const TkrCustomNavBar& bar) : ini_(ini) {
        if (!ini.SectionExists(kLayout)) Fail("it has no [Layout] section");
        Integer(kLayout, "View");
        styles_ = bar.Styles()->Count();
        if (loadStyles && ini.ValueExists(kLayout, "StyleCount")) {
            styles_ = Count(kLayout, "StyleCount");
            for (int i = 0; i < styles_; ++i) CheckStyle(Section("Style", i));
        }
        const int items = ini.ValueExists(kLayout, "ItemCount") ? Count(kLayout, "ItemCount") : bar.Items()->Count();
        for (int i = 0; ini.ValueExists(kLayout, "ItemCount") && i < items; ++i) {
            const std::string s = Section("Item", i);
            for (const char* key : {"Enabled", "LargeImageIndex", "SmallImageIndex", "Visible"}) Integer(s, key);
            if (loadStyles)
                for (const char* key : {"StyleStyleIndex", "StyleDisabledStyleIndex", "StyleHotTrackedStyleIndex",
                                        "StylePressedStyleIndex"})
                    StyleIndex(s, key);
        }
        if (ini.ValueExists(kLayout, "GroupCount")) {
            const int groups = Count(kLayout, "GroupCount");
            for (int i = 0; i < groups; ++i) {
                const std::string s = Section("Group", i);
                for (const char* key : {"Expanded", "LargeImageIndex", "LinksUseSmallImages", "SelectedLinkIndex",
                                        "ShowAsIconView", "ShowExpandButton", "SmallImageIndex", "TopVisibleLinkIndex",
                                        "UseSmallImages", "Visible", "UseControl", "ShowControl"})
                    Integer(s, key);
                const int links = ini.ValueExists(s, "LinkCount") ? Count(s, "LinkCount") : 0;
                for (int n = 0; n < links; ++n) Integer(s, "Link" + std::to_string(n) + "ItemIndex");
                if (loadStyles)
                    for (const char* key : {"StyleBackgroundStyleIndex", "StyleHeaderStyleIndex",
                                            "StyleHeaderActiveStyleIndex", "StyleHeaderHotTrackedStyleIndex",
                                            "StyleHeaderPressedStyleIndex"})
                        StyleIndex(s, key);
            }
        }
        Integer(kLayout, "ActiveGroup");
        Integer(kLayout, "NavigationPaneMaxVisibleGroups");
        if (loadStyles)
            for (const char* key : {"StyleBackgroundStyleIndex", "StyleButtonStyleIndex",
                                    "StyleButtonHotTrackedStyleIndex", "StyleButtonPressedStyleIndex",
                                    "StyleDropTargetGroupStyleIndex", "StyleDropTargetLinkStyleIndex",
                                    "StyleHintStyleIndex", "StyleNavigationPaneHeaderStyleIndex"})
                StyleIndex(kLayout, key);
    }

private:
    [[noreturn]] static void Fail(const std::string& what) {
        throw Exception("The navigation bar layout is damaged: " + what + ".");
    }
    void Integer(const std::string& section, const std::string& key) {
        const auto text = ini_.Read(section, key);
        if (!text) return;
        if (!TCustomIniFile::ParseInteger(*text) && !IsBool(*text))
            Fail("[" + section + "] " + key + " is not a number");
    }
    static bool IsBool(const std::string& text) {
        std::string t;
        for (char c : text) t += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return t == "true" || t == "false";
    }
    int Count(const std::string& section, const std::string& key) {
        Integer(section, key);
        const int32_t count = ini_.ReadInteger(section, key, 0);
        if (count < 0 || count > kMaxCount) Fail("[" + section + "] " + key + " is out of range");
        return count;
    }
    void StyleIndex(const std::string& section, const std::string& key) {
        Integer(section, key);
        if (!ini_.ValueExists(section, key)) return;
        const int32_t index = ini_.ReadInteger(section, key, 0);
        if (index < 0 || index >= styles_) Fail("[" + section + "] " + key + " names no style");
    }
    void CheckStyle(const std::string& s) {
        for (const char* key : {"BackColor", "BackColor2", "AlphaBlending", "AlphaBlending2", "FontCharset",
                                "FontColor", "FontHeight", "FontPitch", "FontSize", "FontStyleBold", "FontStyleItalic",
                                "FontStyleUnderline", "FontStyleStrikeOut", "GradientMode", "HAlignment",
                                "VAlignment"})
            Integer(s, key);
        const auto ranged = [&](const char* key, int32_t last) {
            if (ini_.ValueExists(s, key) && (ini_.ReadInteger(s, key, 0) < 0 || ini_.ReadInteger(s, key, 0) > last))
                Fail("[" + s + "] " + key + " is out of range");
        };
        ranged("AlphaBlending", 255);
        ranged("AlphaBlending2", 255);
        ranged("GradientMode", gmBackwardDiagonal);
        ranged("HAlignment", haRight);
        ranged("VAlignment", vaBottom);
        ranged("FontPitch", fpFixed);
        ranged("FontCharset", 255);
        if (const auto image = ini_.Read(s, "Image")) {
            std::vector<uint8_t> bytes;
            if (!FromHex(*image, bytes)) Fail("[" + s + "] Image is not hexadecimal");
            const std::string className = ini_.ReadString(s, "ImageClass", "");
            TBitmap bitmap;
            if (className == "TkrPNGImage" && !DecodePicture(className, bytes, bitmap))
                Fail("[" + s + "] Image is not a picture");
        }
    }
    const TCustomIniFile& ini_;
    int styles_ = 0;
};

// ------------------------------------------------------------------ loading

void LoadStyle(const TCustomIniFile& ini, const std::string& s, TkrBaseNavBarStyle& style) {
    if (ini.ValueExists(s, "BackColor")) style.SetBackColor(static_cast<TColor>(ini.ReadInteger(s, "BackColor", 0)));
    if (ini.ValueExists(s, "BackColor2"))
        style.SetBackColor2(static_cast<TColor>(ini.ReadInteger(s, "BackColor2", 0)));
    if (ini.ValueExists(s, "AlphaBlending"))
        style.SetAlphaBlending(static_cast<uint8_t>(ini.ReadInteger(s, "AlphaBlending", 255)));
    if (ini.ValueExists(s, "AlphaBlending2"))
        style.SetAlphaBlending2(static_cast<uint8_t>(ini.ReadInteger(s, "AlphaBlending2", 255)));
    TFont& f = *style.Font();
    if (ini.ValueExists(s, "FontCharset"))
        f.SetCharset(static_cast<uint8_t>(ini.ReadInteger(s, "FontCharset", f.Charset())));
    if (ini.ValueExists(s, "FontColor")) f.SetColor(static_cast<TColor>(ini.ReadInteger(s, "FontColor", 0)));
    if (ini.ValueExists(s, "FontHeight")) f.SetHeight(ini.ReadInteger(s, "FontHeight", f.Height()));
    if (ini.ValueExists(s, "FontName")) f.SetName(ini.ReadString(s, "FontName", f.Name()));
    if (ini.ValueExists(s, "FontPitch")) f.SetPitch(static_cast<TFontPitch>(ini.ReadInteger(s, "FontPitch", 0)));
    if (ini.ValueExists(s, "FontSize")) f.SetSize(ini.ReadInteger(s, "FontSize", f.Size()));
    TFontStyles styles = f.Style();
    const std::pair<const char*, TFontStyle> flags[] = {{"FontStyleBold", TFontStyle::Bold},
                                                         {"FontStyleItalic", TFontStyle::Italic},
                                                         {"FontStyleUnderline", TFontStyle::Underline},
                                                         {"FontStyleStrikeOut", TFontStyle::StrikeOut}};
    bool anyStyle = false;
    for (const auto& [key, flag] : flags) {
        if (ini.ReadBool(s, key, false)) {
            styles.Include(flag);
            anyStyle = true;
        }
    }
    if (anyStyle) f.SetStyle(styles);
    if (ini.ValueExists(s, "GradientMode"))
        style.SetGradientMode(static_cast<TkrBarStyleGradientMode>(ini.ReadInteger(s, "GradientMode", 0)));
    if (const auto image = ini.Read(s, "Image")) {
        std::vector<uint8_t> bytes;
        TBitmap bitmap;
        if (FromHex(*image, bytes) && DecodePicture(ini.ReadString(s, "ImageClass", ""), bytes, bitmap)) {
            TPicture picture;
            picture.Assign(bitmap);
            style.SetImage(picture);
        }
    }
    if (ini.ValueExists(s, "HAlignment"))
        style.SetHAlignment(static_cast<TkrBarStyleHAlignment>(ini.ReadInteger(s, "HAlignment", 0)));
    if (ini.ValueExists(s, "VAlignment"))
        style.SetVAlignment(static_cast<TkrBarStyleVAlignment>(ini.ReadInteger(s, "VAlignment", 0)));
}

// The style item a key names, when the key is there.
template <class Setter>
void ReadStyleIndex(TkrCustomNavBar& bar, const TCustomIniFile& ini, const std::string& s, const char* key,
                    Setter set) {
    if (!ini.ValueExists(s, key)) return;
    set(bar.Styles()->GetItem(ini.ReadInteger(s, key, 0)));
}

template <class Collection, class Item>
Item* FindOrAdd(Collection* collection, const TCustomIniFile& ini, const std::string& s) {
    const std::string name = ini.ReadString(s, "Name", "");
    const std::string caption = ini.ReadString(s, "Caption", "");
    if (!name.empty())
        if (auto* found = dynamic_cast<Item*>(collection->ItemByName(name))) return found;
    if (!caption.empty())
        if (auto* found = dynamic_cast<Item*>(collection->ItemByCaption(caption))) return found;
    return collection->Add();
}

}  // namespace

void SaveNavBarToIniFile(TkrCustomNavBar& bar, TCustomIniFile& ini, bool saveStyles) {
    for (const std::string& section : ini.ReadSections())
        for (const char* word : {"Layout", "Group", "Item", "Style"})
            if (section.find(word) != std::string::npos) {
                ini.EraseSection(section);
                break;
            }
    ini.WriteInteger(kLayout, "View", bar.View());
    TkrNavBarStyles* styles = bar.Styles();
    if (saveStyles) {
        ini.WriteInteger(kLayout, "StyleCount", styles->Count());
        for (int i = 0; i < styles->Count(); ++i) SaveStyle(ini, Section("Style", i), *styles->GetItem(i)->Style());
    }
    const bool withStyles = saveStyles && styles->Count() > 0;
    TkrNavBarItems* items = bar.Items();
    ini.WriteInteger(kLayout, "ItemCount", items->Count());
    for (int i = 0; i < items->Count(); ++i) {
        const TkrNavBarItem* item = items->GetItem(i);
        const std::string s = Section("Item", i);
        ini.WriteString(s, "Caption", item->Caption());
        ini.WriteBool(s, "Enabled", item->Enabled());
        ini.WriteString(s, "Hint", item->Hint());
        ini.WriteInteger(s, "LargeImageIndex", item->LargeImageIndex());
        ini.WriteString(s, "Name", item->Name);
        ini.WriteInteger(s, "SmallImageIndex", item->SmallImageIndex());
        if (withStyles) {
            WriteStyleIndex(ini, s, "StyleStyleIndex", item->Style());
            WriteStyleIndex(ini, s, "StyleDisabledStyleIndex", item->StyleDisabled());
            WriteStyleIndex(ini, s, "StyleHotTrackedStyleIndex", item->StyleHotTracked());
            WriteStyleIndex(ini, s, "StylePressedStyleIndex", item->StylePressed());
        }
        ini.WriteBool(s, "Visible", item->Visible());
    }
    TkrNavBarGroups* groups = bar.Groups();
    ini.WriteInteger(kLayout, "GroupCount", groups->Count());
    for (int i = 0; i < groups->Count(); ++i) {
        const TkrNavBarGroup* group = groups->GetGroup(i);
        const std::string s = Section("Group", i);
        ini.WriteString(s, "Caption", group->Caption());
        ini.WriteBool(s, "Expanded", group->Expanded());
        ini.WriteString(s, "Hint", group->Hint());
        ini.WriteInteger(s, "LargeImageIndex", group->LargeImageIndex());
        ini.WriteInteger(s, "LinkCount", group->GetLinkCount());
        for (int n = 0; n < group->GetLinkCount(); ++n)
            if (const TkrNavBarItem* item = group->GetLink(n)->Item())
                ini.WriteInteger(s, "Link" + std::to_string(n) + "ItemIndex", item->GetIndex());
        ini.WriteBool(s, "LinksUseSmallImages", group->LinksUseSmallImages());
        ini.WriteString(s, "Name", group->Name);
        ini.WriteInteger(s, "SelectedLinkIndex", group->SelectedLinkIndex());
        ini.WriteBool(s, "ShowControl", group->ShowControl());
        ini.WriteBool(s, "ShowAsIconView", group->ShowAsIconView());
        ini.WriteBool(s, "ShowExpandButton", group->ShowExpandButton());
        ini.WriteInteger(s, "SmallImageIndex", group->SmallImageIndex());
        if (withStyles) {
            WriteStyleIndex(ini, s, "StyleBackgroundStyleIndex", group->StyleBackground());
            WriteStyleIndex(ini, s, "StyleHeaderStyleIndex", group->StyleHeader());
            WriteStyleIndex(ini, s, "StyleHeaderActiveStyleIndex", group->StyleHeaderActive());
            WriteStyleIndex(ini, s, "StyleHeaderHotTrackedStyleIndex", group->StyleHeaderHotTracked());
            WriteStyleIndex(ini, s, "StyleHeaderPressedStyleIndex", group->StyleHeaderPressed());
        }
        ini.WriteInteger(s, "TopVisibleLinkIndex", group->TopVisibleLinkIndex());
        ini.WriteBool(s, "UseSmallImages", group->UseSmallImages());
        ini.WriteBool(s, "Visible", group->Visible());
        ini.WriteBool(s, "UseControl", group->UseControl());
        if (group->UseControl()) {
            ini.WriteBool(s, "ShowControl", group->ShowControl());
            if (group->Control()) ini.WriteString(s, "ControlName", group->Control()->Name);
        }
    }
    if (withStyles) {
        WriteStyleIndex(ini, kLayout, "StyleBackgroundStyleIndex", bar.StyleBackground);
        WriteStyleIndex(ini, kLayout, "StyleButtonStyleIndex", bar.StyleButton);
        WriteStyleIndex(ini, kLayout, "StyleButtonHotTrackedStyleIndex", bar.StyleButtonHotTracked);
        WriteStyleIndex(ini, kLayout, "StyleButtonPressedStyleIndex", bar.StyleButtonPressed);
        WriteStyleIndex(ini, kLayout, "StyleDropTargetGroupStyleIndex", bar.StyleDropTargetGroup);
        WriteStyleIndex(ini, kLayout, "StyleDropTargetLinkStyleIndex", bar.StyleDropTargetLink);
        WriteStyleIndex(ini, kLayout, "StyleHintStyleIndex", bar.StyleHint);
        WriteStyleIndex(ini, kLayout, "StyleNavigationPaneHeaderStyleIndex", bar.StyleNavigationPaneHeader);
    }
    ini.WriteInteger(kLayout, "ActiveGroup", bar.ActiveGroupIndex());
    ini.WriteInteger(kLayout, "NavigationPaneMaxVisibleGroups", bar.NavigationPaneMaxVisibleGroups());
}

void LoadNavBarFromIniFile(TkrCustomNavBar& bar, const TCustomIniFile& ini, bool loadStyles) {
    TChecker check(ini, loadStyles, bar);
    bar.SetView(ini.ReadInteger(kLayout, "View", bar.View()));
    TkrNavBarStyles* styles = bar.Styles();
    if (loadStyles && ini.ValueExists(kLayout, "StyleCount")) {
        styles->Clear();
        const int count = ini.ReadInteger(kLayout, "StyleCount", 0);
        for (int i = 0; i < count; ++i) LoadStyle(ini, Section("Style", i), *styles->Add()->Style());
    }
    const bool withStyles = loadStyles && styles->Count() > 0;
    TkrNavBarItems* items = bar.Items();
    if (ini.ValueExists(kLayout, "ItemCount")) {
        const int count = ini.ReadInteger(kLayout, "ItemCount", 0);
        for (int i = 0; i < count; ++i) {
            const std::string s = Section("Item", i);
            TkrNavBarItem* item = FindOrAdd<TkrNavBarItems, TkrNavBarItem>(items, ini, s);
            item->SetCaption(ini.ReadString(s, "Caption", item->Caption()));
            item->SetEnabled(ini.ReadBool(s, "Enabled", item->Enabled()));
            item->SetHint(ini.ReadString(s, "Hint", item->Hint()));
            item->SetLargeImageIndex(ini.ReadInteger(s, "LargeImageIndex", item->LargeImageIndex()));
            item->SetSmallImageIndex(ini.ReadInteger(s, "SmallImageIndex", item->SmallImageIndex()));
            if (withStyles) {
                ReadStyleIndex(bar, ini, s, "StyleStyleIndex", [&](TkrNavBarStyleItem* v) { item->SetStyle(v); });
                ReadStyleIndex(bar, ini, s, "StyleDisabledStyleIndex",
                               [&](TkrNavBarStyleItem* v) { item->SetStyleDisabled(v); });
                ReadStyleIndex(bar, ini, s, "StyleHotTrackedStyleIndex",
                               [&](TkrNavBarStyleItem* v) { item->SetStyleHotTracked(v); });
                ReadStyleIndex(bar, ini, s, "StylePressedStyleIndex",
                               [&](TkrNavBarStyleItem* v) { item->SetStylePressed(v); });
            }
            item->SetVisible(ini.ReadBool(s, "Visible", item->Visible()));
        }
    }
    TkrNavBarGroups* groups = bar.Groups();
    if (ini.ValueExists(kLayout, "GroupCount")) {
        // The groups' controls are taken back and given to the groups that
        // name them again; the others go.
        std::vector<TkrNavBarGroupControl*> controls;
        for (int i = 0; i < groups->Count(); ++i) {
            TkrNavBarGroup* group = groups->GetGroup(i);
            if (group->UseControl() && group->Control()) {
                controls.push_back(group->Control());
                group->DetachControl();
            }
        }
        const int count = ini.ReadInteger(kLayout, "GroupCount", 0);
        for (int i = 0; i < count; ++i) {
            const std::string s = Section("Group", i);
            TkrNavBarGroup* group = FindOrAdd<TkrNavBarGroups, TkrNavBarGroup>(groups, ini, s);
            group->SetCaption(ini.ReadString(s, "Caption", group->Caption()));
            group->SetExpanded(ini.ReadBool(s, "Expanded", group->Expanded()));
            group->SetHint(ini.ReadString(s, "Hint", group->Hint()));
            group->SetLargeImageIndex(ini.ReadInteger(s, "LargeImageIndex", group->LargeImageIndex()));
            group->SetLinksUseSmallImages(ini.ReadBool(s, "LinksUseSmallImages", group->LinksUseSmallImages()));
            group->ClearLinks();
            const int links = ini.ReadInteger(s, "LinkCount", 0);
            for (int n = 0; n < links; ++n) {
                const int index = ini.ReadInteger(s, "Link" + std::to_string(n) + "ItemIndex", -1);
                if (index >= 0 && index < items->Count()) group->CreateLink(items->GetItem(index));
            }
            group->SetSelectedLinkIndex(ini.ReadInteger(s, "SelectedLinkIndex", group->SelectedLinkIndex()));
            group->SetShowAsIconView(ini.ReadBool(s, "ShowAsIconView", group->ShowAsIconView()));
            group->SetShowExpandButton(ini.ReadBool(s, "ShowExpandButton", group->ShowExpandButton()));
            group->SetSmallImageIndex(ini.ReadInteger(s, "SmallImageIndex", group->SmallImageIndex()));
            if (withStyles) {
                ReadStyleIndex(bar, ini, s, "StyleBackgroundStyleIndex",
                               [&](TkrNavBarStyleItem* v) { group->SetStyleBackground(v); });
                ReadStyleIndex(bar, ini, s, "StyleHeaderStyleIndex",
                               [&](TkrNavBarStyleItem* v) { group->SetStyleHeader(v); });
                ReadStyleIndex(bar, ini, s, "StyleHeaderActiveStyleIndex",
                               [&](TkrNavBarStyleItem* v) { group->SetStyleHeaderActive(v); });
                ReadStyleIndex(bar, ini, s, "StyleHeaderHotTrackedStyleIndex",
                               [&](TkrNavBarStyleItem* v) { group->SetStyleHeaderHotTracked(v); });
                ReadStyleIndex(bar, ini, s, "StyleHeaderPressedStyleIndex",
                               [&](TkrNavBarStyleItem* v) { group->SetStyleHeaderPressed(v); });
            }
            group->SetTopVisibleLinkIndex(ini.ReadInteger(s, "TopVisibleLinkIndex", group->TopVisibleLinkIndex()));
            group->SetUseSmallImages(ini.ReadBool(s, "UseSmallImages", group->UseSmallImages()));
            group->SetVisible(ini.ReadBool(s, "Visible", group->Visible()));
            if (ini.ReadBool(s, "UseControl", false)) {
                const std::string name = ini.ReadString(s, "ControlName", "");
                const auto it = std::find_if(controls.begin(), controls.end(),
                                             [&](TkrNavBarGroupControl* c) { return !name.empty() && c->Name == name; });
                if (it != controls.end()) {
                    group->AttachControl(*it);
                    controls.erase(it);
                    group->SetUseControl(true);
                    group->SetShowControl(ini.ReadBool(s, "ShowControl", group->ShowControl()));
                }
            }
            group->SetIndex(std::min(i, groups->Count() - 1));
        }
        for (TkrNavBarGroupControl* control : controls) control->Free();
    }
    const int active = ini.ReadInteger(kLayout, "ActiveGroup", -1);
    if (active >= 0 && active < groups->Count()) bar.SetActiveGroupIndex(active);
    bar.SetNavigationPaneMaxVisibleGroups(
        ini.ReadInteger(kLayout, "NavigationPaneMaxVisibleGroups", bar.NavigationPaneMaxVisibleGroups()));
    if (withStyles) {
        const std::pair<const char*, TkrNavBarStyleItem**> fields[] = {
            {"StyleBackgroundStyleIndex", &bar.StyleBackground},
            {"StyleButtonStyleIndex", &bar.StyleButton},
            {"StyleButtonHotTrackedStyleIndex", &bar.StyleButtonHotTracked},
            {"StyleButtonPressedStyleIndex", &bar.StyleButtonPressed},
            {"StyleDropTargetGroupStyleIndex", &bar.StyleDropTargetGroup},
            {"StyleDropTargetLinkStyleIndex", &bar.StyleDropTargetLink},
            {"StyleHintStyleIndex", &bar.StyleHint},
            {"StyleNavigationPaneHeaderStyleIndex", &bar.StyleNavigationPaneHeader}};
        for (const auto& [key, field] : fields)
            ReadStyleIndex(bar, ini, kLayout, key, [&](TkrNavBarStyleItem* v) { *field = v; });
        bar.Changed(doRecalc);
    }
    bar.Changed(doRecreate);
}
