/*
 * Saves a navigation bar's layout to an ini file and restores it. Saving walks the bar and writes
 * one Layout section plus numbered Style, Item and Group sections through TWriter. Loading has two
 * phases: ReadLayout turns the sections into plain records through TReader, which throws on a
 * malformed or out-of-range value, and only then does ApplyLayout change the bar. Links and style
 * assignments are stored as indexes, so styles are applied first, then items, then groups, then
 * the bar's own settings that point into them.
 */
#include "navbar/nb_layout_file.h"

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "controls/ucinifiles.h"
#include "navbar/kr_gdiplus.h"
#include "navbar/nb_bar.h"
#include "pictures/gif_image.h"
#include "platform/codepage.h"
#include "platform/picture.h"
#include "platform/work_budget.h"

namespace {

// More than any bar holds; a count above it is a damaged file, not a
// request for millions of objects.
constexpr int32_t kMaxCount = 4096;
// The limit covers the links of all groups together, not those of a single group; ReadLayout hands
// each group what the earlier ones have left over.
constexpr int32_t kMaxLinks = 65536;

// Keys, values and section names are UTF-8 on this side and wide text in the ini classes; W and N
// convert at that border.
WideString W(const std::string& text) { return Utf8ToWide(text); }
std::string N(const WideString& text) { return WideToUtf8(text); }
// Builds the name of a numbered section, counted from zero: "Style" and 3 give "Style3".
std::string Indexed(const char* word, int index) { return word + std::to_string(index); }

// The eight style assignments of the bar itself, in file order.
struct TBarStyleSlot {
    const char* Key;
    // A pointer to member lets one table serve both directions: saving reads the field through it
    // and loading assigns it.
    TkrNavBarStyleItem* TkrCustomNavBar::*Field;
};
// The keys are the file format, so changing one cuts off layouts already saved. The position of a
// row is used only in memory, as the slot number in TLayoutRecord::BarStyles, so rows can be
// reordered without harm to existing files.
constexpr TBarStyleSlot kBarStyleSlots[] = {
    {"StyleBackgroundStyleIndex", &TkrCustomNavBar::StyleBackground},
    {"StyleButtonStyleIndex", &TkrCustomNavBar::StyleButton},
    {"StyleButtonHotTrackedStyleIndex", &TkrCustomNavBar::StyleButtonHotTracked},
    {"StyleButtonPressedStyleIndex", &TkrCustomNavBar::StyleButtonPressed},
    {"StyleDropTargetGroupStyleIndex", &TkrCustomNavBar::StyleDropTargetGroup},
    {"StyleDropTargetLinkStyleIndex", &TkrCustomNavBar::StyleDropTargetLink},
    {"StyleHintStyleIndex", &TkrCustomNavBar::StyleHint},
    {"StyleNavigationPaneHeaderStyleIndex", &TkrCustomNavBar::StyleNavigationPaneHeader},
};

// A style property of an item or a group: its key, getter and setter.
template <class T>
struct TStyleSlot {
    const char* Key;
    // Returns null when no style is assigned; saving then leaves the key out.
    TkrNavBarStyleItem* (T::*Get)() const;
    void (T::*Set)(TkrNavBarStyleItem*);
};
using TItemStyleSlot = TStyleSlot<TkrNavBarItem>;
using TGroupStyleSlot = TStyleSlot<TkrNavBarGroup>;
// A row's position is the slot number that ReadStyleIndexes records and ApplyLayout uses to pick
// the setter, so both must go through this same table.
constexpr TItemStyleSlot kItemStyleSlots[] = {
    {"StyleStyleIndex", &TkrNavBarItem::Style, &TkrNavBarItem::SetStyle},
    {"StyleDisabledStyleIndex", &TkrNavBarItem::StyleDisabled, &TkrNavBarItem::SetStyleDisabled},
    {"StyleHotTrackedStyleIndex", &TkrNavBarItem::StyleHotTracked, &TkrNavBarItem::SetStyleHotTracked},
    {"StylePressedStyleIndex", &TkrNavBarItem::StylePressed, &TkrNavBarItem::SetStylePressed},
};

// Same scheme as the item table; ApplyGroup looks up the setter here by slot number.
constexpr TGroupStyleSlot kGroupStyleSlots[] = {
    {"StyleBackgroundStyleIndex", &TkrNavBarGroup::StyleBackground, &TkrNavBarGroup::SetStyleBackground},
    {"StyleHeaderStyleIndex", &TkrNavBarGroup::StyleHeader, &TkrNavBarGroup::SetStyleHeader},
    {"StyleHeaderActiveStyleIndex", &TkrNavBarGroup::StyleHeaderActive, &TkrNavBarGroup::SetStyleHeaderActive},
    {"StyleHeaderHotTrackedStyleIndex", &TkrNavBarGroup::StyleHeaderHotTracked,
     &TkrNavBarGroup::SetStyleHeaderHotTracked},
    {"StyleHeaderPressedStyleIndex", &TkrNavBarGroup::StyleHeaderPressed, &TkrNavBarGroup::SetStyleHeaderPressed},
};

// ------------------------------------------------------------------ saving

class TWriter {
public:
    // Converts the section name once and keeps only a reference to the ini object, which must
    // therefore outlive the writer.
    TWriter(TUcCustomIniFile& ini, std::string section) : ini_(ini), section_(W(section)) {}
    // Values are narrowed to 32 bits here, matching the range that TReader::Int accepts by
    // default.
    void Int(const char* key, int64_t value) { ini_.WriteInteger(section_, W(key), static_cast<int32_t>(value)); }
    void Bool(const char* key, bool value) { ini_.WriteBool(section_, W(key), value); }
    void Str(const char* key, const std::string& value) { ini_.WriteString(section_, W(key), W(value)); }
    void Bytes(const char* key, TStream& stream) { ini_.WriteBinaryStream(section_, W(key), stream); }

private:
    TUcCustomIniFile& ini_;
    WideString section_;
};

// Gives -1 for no style. The callers test for null first, so -1 does not reach the file, where
// ReadStyleIndexes would reject it as out of bounds.
int IndexOfStyle(const TkrCustomNavBar& bar, const TkrNavBarStyleItem* style) {
    return style ? style->GetIndex() : -1;
}

// Writes only the values marked as assigned. An absent key comes back as an empty optional in
// TStyleRecord, and ApplyStyle then skips the setter, so an unassigned value is not turned into an
// assigned one by a save and a load.
void SaveStyle(TkrNavBarStyleItem* item, TWriter& w) {
    const TkrNavBarStyle* style = item->Style();
    if (style->IsAssigned(savBackColor)) w.Int("BackColor", style->BackColor());
    if (style->IsAssigned(savBackColor2)) w.Int("BackColor2", style->BackColor2());
    if (style->IsAssigned(savAlphaBlending)) w.Int("AlphaBlending", style->AlphaBlending());
    if (style->IsAssigned(savAlphaBlending2)) w.Int("AlphaBlending2", style->AlphaBlending2());
    // The font counts as one assigned value, so its name, size, colour and style flags are written
    // together or not at all.
    if (style->IsAssigned(savFont)) {
        const TFont* font = style->Font();
        w.Int("FontCharset", font->Charset());
        w.Int("FontColor", font->Color());
        w.Int("FontHeight", font->Height());
        w.Str("FontName", font->Name());
        w.Int("FontPitch", font->Pitch());
        w.Int("FontSize", font->Size());
        w.Bool("FontStyleBold", font->Style().Has(TFontStyle::Bold));
        w.Bool("FontStyleItalic", font->Style().Has(TFontStyle::Italic));
        w.Bool("FontStyleUnderline", font->Style().Has(TFontStyle::Underline));
        w.Bool("FontStyleStrikeOut", font->Style().Has(TFontStyle::StrikeOut));
    }
    if (style->IsAssigned(savGradientMode)) w.Int("GradientMode", style->GradientMode());
    if (style->IsAssigned(savImage) && style->Image() && !style->Image()->Empty()) {
        // A picture holds a bitmap; it travels as the PNG picture class,
        // which keeps every pixel and its opacity.
        TkrPNGImage graphic;
        graphic.Assign(style->Image()->Bitmap());
        TMemoryStream bytes;
        graphic.SaveToStream(bytes);
        // Rewinds the stream, so that the bytes are written from the start of the picture and not
        // from where saving it left the position.
        bytes.SetPosition(0);
        // The class name tells DecodeImage which graphic class has to read the bytes stored under
        // Image.
        w.Str("ImageClass", "TkrPNGImage");
        w.Bytes("Image", bytes);
    }
    if (style->IsAssigned(savHAlignment)) w.Int("HAlignment", style->HAlignment());
    if (style->IsAssigned(savVAlignment)) w.Int("VAlignment", style->VAlignment());
    // The tag belongs to the collection item and not to its style, so it has no assigned mark and
    // is written every time.
    w.Int("Tag", item->Tag);
}

void SaveItem(const TkrCustomNavBar& bar, TkrNavBarItem* item, TWriter& w, bool withStyles) {
    w.Str("Caption", item->Caption());
    w.Bool("Enabled", item->Enabled());
    w.Str("Hint", item->Hint());
    w.Int("LargeImageIndex", item->LargeImageIndex());
    w.Str("Name", item->Name);
    w.Int("SmallImageIndex", item->SmallImageIndex());
    // An item without a style in some slot gets no key for it, and loading then leaves that slot
    // of the item as it is.
    if (withStyles)
        for (const TItemStyleSlot& slot : kItemStyleSlots)
            if (TkrNavBarStyleItem* style = (item->*slot.Get)()) w.Int(slot.Key, IndexOfStyle(bar, style));
    w.Int("Tag", item->Tag);
    w.Bool("Visible", item->Visible());
}

void SaveGroup(const TkrCustomNavBar& bar, TkrNavBarGroup* group, TWriter& w, bool withStyles) {
    w.Str("Caption", group->Caption());
    w.Bool("Expanded", group->Expanded());
    w.Str("Hint", group->Hint());
    w.Int("LargeImageIndex", group->LargeImageIndex());
    // Counts every link, including one without an item. Such a link gets no Link<n>ItemIndex key
    // below, and the reader fills the gap with -1, so the numbers of the other links still match
    // their keys.
    w.Int("LinkCount", group->GetLinkCount());
    for (int n = 0; n < group->GetLinkCount(); ++n)
        if (TkrNavBarItem* item = group->GetLink(n)->Item())
            w.Int(("Link" + std::to_string(n) + "ItemIndex").c_str(), item->GetIndex());
    w.Bool("LinksUseSmallImages", group->LinksUseSmallImages());
    w.Str("Name", group->Name);
    w.Int("SelectedLinkIndex", group->SelectedLinkIndex());
    w.Bool("ShowControl", group->ShowControl());
    w.Bool("ShowAsIconView", group->ShowAsIconView());
    w.Bool("ShowExpandButton", group->ShowExpandButton());
    w.Int("SmallImageIndex", group->SmallImageIndex());
    if (withStyles)
        for (const TGroupStyleSlot& slot : kGroupStyleSlots)
            if (TkrNavBarStyleItem* style = (group->*slot.Get)()) w.Int(slot.Key, IndexOfStyle(bar, style));
    w.Int("Tag", group->Tag);
    w.Int("TopVisibleLinkIndex", group->TopVisibleLinkIndex());
    w.Bool("UseSmallImages", group->UseSmallImages());
    w.Bool("Visible", group->Visible());
    w.Bool("UseControl", group->UseControl());
    if (group->UseControl()) {
        w.Bool("ShowControl", group->ShowControl());
        // Only the control's name is stored, not its contents. ApplyGroup looks for a component of
        // that name under the group's owner, so the control has to exist already when the layout
        // is loaded.
        if (group->Control()) w.Str("ControlName", group->Control()->Name);
    }
}

// ------------------------------------------------------------------ loading

// One section of the file, read once; every value is checked when it is
// asked for, so a damaged value is found before the bar changes.
class TReader {
public:
    // The section name stays in UTF-8 because Fail and Refuse put it in their messages; it is
    // widened for each access to the file.
    TReader(TUcCustomIniFile& ini, std::string section) : ini_(ini), section_(std::move(section)) {}

    bool Has(const std::string& key) const { return ini_.ValueExists(W(section_), W(key)); }
    // Keeps a missing key (no value) apart from a key with empty text (an empty string). The
    // difference matters to the callers: a missing key leaves the bar's value alone, while an
    // empty caption replaces it.
    std::optional<std::string> Str(const std::string& key) const {
        if (!Has(key)) return std::nullopt;
        return N(ini_.ReadString(W(section_), W(key), u""));
    }
    // A missing key gives no value, but a key that is present must hold a number within low and
    // high, both inclusive; empty text therefore counts as damage. With the limits 0 and 255,
    // "255" passes and "256" throws.
    std::optional<int32_t> Int(const std::string& key, int64_t low = INT32_MIN, int64_t high = INT32_MAX) const {
        const std::optional<std::string> text = Str(key);
        if (!text) return std::nullopt;
        const std::optional<int64_t> value = ParseInt(*text);
        // Fail does not return, which is why the value can be dereferenced below without another
        // test.
        if (!value) Fail(key, "\"" + *text + "\" is not a whole number");
        if (*value < low || *value > high)
            Fail(key, std::to_string(*value) + " lies outside " + std::to_string(low) + " .. " + std::to_string(high));
        // The range check comes first because ParseInt accepts numbers wider than 32 bits; with
        // limits inside the 32-bit range the cast loses nothing.
        return static_cast<int32_t>(*value);
    }
    // Accepts true and false in any mix of upper and lower case, and otherwise any whole number,
    // where everything but zero means true: "TRUE" and "2" are both true. Other text is reported
    // as damage.
    std::optional<bool> Bool(const std::string& key) const {
        const std::optional<std::string> text = Str(key);
        if (!text) return std::nullopt;
        std::string lower;
        // Lowers ASCII letters by hand, so the result does not depend on the program's locale.
        for (char c : *text) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        if (lower == "true") return true;
        if (lower == "false") return false;
        const std::optional<int64_t> value = ParseInt(*text);
        if (!value) Fail(key, "\"" + *text + "\" is not a truth value (1 or 0)");
        return *value != 0;
    }
    [[noreturn]] void Fail(const std::string& key, const std::string& what) const {
        throw EkrNavBarLayoutError("The navigation bar's layout file is damaged: [" + section_ + "] " + key + ": " +
                                   what + ".");
    }
    // A value sound in itself that this load cannot take (a picture too
    // large for the memory it may use): no damage.
    [[noreturn]] void Refuse(const std::string& key, const std::string& what) const {
        throw EkrNavBarLayoutError("The navigation bar's layout file cannot be loaded: [" + section_ + "] " + key +
                                   ": " + what + ".");
    }

private:
    // Reads an optional sign and decimal digits, with spaces or tabs allowed around them: " -12 "
    // gives -12, while "12 3", "1x" and empty text give no value. The caller turns no value into
    // an error that names the key.
    static std::optional<int64_t> ParseInt(const std::string& text) {
        size_t i = 0;
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
        if (i >= text.size()) return std::nullopt;
        int64_t value = 0;
        for (; i < text.size(); ++i) {
            const char c = text[i];
            if (c == ' ' || c == '\t') break;
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + (c - '0');
            // Stops before the sum can overflow: value is at most 2^33 when it is multiplied by
            // 10, which fits easily in 64 bits. The limit lies above the 32-bit range, so numbers
            // slightly too large still reach the range message in Int.
            if (value > int64_t{1} << 33) return std::nullopt;
        }
        // After the blank that ended the digits only more blanks may follow; a second number makes
        // the text invalid.
        for (; i < text.size(); ++i)
            if (text[i] != ' ' && text[i] != '\t') return std::nullopt;
        return negative ? -value : value;
    }

    TUcCustomIniFile& ini_;
    std::string section_;
};

// What the file says, checked; applied to the bar only as a whole.
struct TStyleRecord {
    // An empty optional means that the file has no such key and the setter is not called.
    std::optional<int32_t> BackColor, BackColor2, AlphaBlending, AlphaBlending2;
    std::optional<int32_t> FontCharset, FontColor, FontHeight, FontPitch, FontSize;
    std::optional<std::string> FontName;
    bool Bold = false, Italic = false, Underline = false, StrikeOut = false;
    std::optional<int32_t> GradientMode, HAlignment, VAlignment, Tag;
    std::unique_ptr<TBitmap> Image;  // decoded; nullptr when none or of an unknown class
};

// As in the other records, a field without a value leaves the item's own value untouched, so a
// partial section changes only what it mentions.
struct TItemRecord {
    std::optional<std::string> Name, Caption, Hint;
    std::optional<bool> Enabled, Visible;
    std::optional<int32_t> LargeImageIndex, SmallImageIndex, Tag;
    // Slot is the position in kItemStyleSlots. Slots without a key in the file are not listed.
    std::vector<std::pair<size_t, int32_t>> Styles;  // slot, style index
};

struct TGroupRecord {
    std::optional<std::string> Name, Caption, Hint, ControlName;
    std::optional<bool> Expanded, LinksUseSmallImages, ShowAsIconView, ShowExpandButton, UseSmallImages, Visible,
        ShowControl;
    // Plain bool, since a missing key has the same effect as false: ApplyGroup then attaches no
    // control.
    bool UseControl = false;
    std::optional<int32_t> LargeImageIndex, SmallImageIndex, SelectedLinkIndex, TopVisibleLinkIndex, Tag;
    std::vector<int32_t> LinkItems;  // item index of each link (-1 when none)
    std::vector<std::pair<size_t, int32_t>> Styles;
};

// For the three lists, no value and an empty list differ. Without a StyleCount key the bar's
// styles stay; with StyleCount=0 the list exists but is empty, and ApplyLayout clears the styles.
struct TLayoutRecord {
    std::optional<int32_t> View;
    std::optional<std::vector<TStyleRecord>> Styles;
    std::optional<std::vector<TItemRecord>> Items;
    std::optional<std::vector<TGroupRecord>> Groups;
    std::optional<int32_t> ActiveGroup, MaxVisibleGroups;
    std::vector<std::pair<size_t, int32_t>> BarStyles;
};

// Turns the hexadecimal text into bytes, lets the named graphic class read them and returns the
// result as a bitmap. This happens in the reading phase, so a picture that cannot be decoded stops
// the load while the bar is still unchanged.
std::unique_ptr<TBitmap> DecodeImage(const TReader& r, const std::string& className, const std::string& hex) {
    std::vector<uint8_t> bytes;
    // An even length is also what lets the loop below read hex[i + 1] without a test of its own.
    if (hex.size() % 2 != 0) r.Fail("Image", "the picture's bytes end in half a byte");
    bytes.reserve(hex.size() / 2);
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = digit(hex[i]), low = digit(hex[i + 1]);
        if (high < 0 || low < 0) r.Fail("Image", "the picture's bytes are not hexadecimal text");
        // Two digits make one byte, high half first: "4F" gives 4 * 16 + 15 = 79.
        bytes.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    const TGraphicFormat* format = GraphicClassOf(className);
    if (!format) return nullptr;  // a class this program does not know: the image stays as it is
    std::unique_ptr<TGraphic> graphic = format->Make();
    try {
        TMemoryStream stream(std::move(bytes));
        graphic->LoadFromStream(stream);
    } catch (const std::exception& e) {
        // The two cases differ only in the message of the exception, so the text decides: a
        // picture refused for its size is reported as not loadable, everything else as damage.
        if (IsPictureSizeRefusal(e.what())) r.Refuse("Image", std::string("the picture is too large (") + e.what() + ")");
        r.Fail("Image", std::string("the picture cannot be read (") + e.what() + ")");
    }
    if (graphic->Empty()) r.Fail("Image", "the picture is empty");
    // A GIF cut short loads the frames it holds: not the picture the
    // layout was saved with.
    if (const auto* gif = dynamic_cast<const TGIFImage*>(graphic.get()); gif && gif->CutShort())
        r.Fail("Image", "the picture is cut short");
    auto bitmap = std::make_unique<TBitmap>();
    // PNG is what SaveStyle writes, and that class hands over its bitmap directly. Other graphics
    // are drawn onto a new bitmap of their own size.
    if (auto* png = dynamic_cast<TkrPNGImage*>(graphic.get())) {
        bitmap = png->GetAsBitmap();
    } else {
        bitmap->SetSize(graphic->Width(), graphic->Height());
        TCanvas canvas(*bitmap);
        graphic->Draw(canvas, {0, 0, graphic->Width(), graphic->Height()});
    }
    return bitmap;
}

// Reads one Style section. The limits given for numbers and enumerations are what make the
// narrowing casts in ApplyStyle valid, so a new enumeration value needs its upper limit raised
// here as well.
TStyleRecord ReadStyle(const TReader& r) {
    TStyleRecord s;
    s.BackColor = r.Int("BackColor");
    s.BackColor2 = r.Int("BackColor2");
    s.AlphaBlending = r.Int("AlphaBlending", 0, 255);
    s.AlphaBlending2 = r.Int("AlphaBlending2", 0, 255);
    s.FontCharset = r.Int("FontCharset", 0, 255);
    s.FontColor = r.Int("FontColor");
    s.FontHeight = r.Int("FontHeight", -10000, 10000);
    s.FontName = r.Str("FontName");
    s.FontPitch = r.Int("FontPitch", fpDefault, fpFixed);
    s.FontSize = r.Int("FontSize", -10000, 10000);
    // A missing flag counts as not set, unlike the other font values, which stay without a value.
    s.Bold = r.Bool("FontStyleBold").value_or(false);
    s.Italic = r.Bool("FontStyleItalic").value_or(false);
    s.Underline = r.Bool("FontStyleUnderline").value_or(false);
    s.StrikeOut = r.Bool("FontStyleStrikeOut").value_or(false);
    s.GradientMode = r.Int("GradientMode", gmHorizontal, gmBackwardDiagonal);
    // The picture is decoded only when the Image key exists. A missing class name is passed on as
    // empty text.
    if (const auto hex = r.Str("Image")) s.Image = DecodeImage(r, r.Str("ImageClass").value_or(""), *hex);
    s.HAlignment = r.Int("HAlignment", haLeft, haRight);
    s.VAlignment = r.Int("VAlignment", vaTop, vaBottom);
    s.Tag = r.Int("Tag");
    return s;
}

template <class Slots>
std::vector<std::pair<size_t, int32_t>> ReadStyleIndexes(const TReader& r, const Slots& slots, int32_t styleCount) {
    std::vector<std::pair<size_t, int32_t>> result;
    size_t n = 0;
    for (const auto& slot : slots) {
        if (const auto index = r.Int(slot.Key)) {
            // Indexes are checked against the number of styles the bar will have when the layout
            // is applied, so GetItem can be called later without a check. With three styles, 0 to
            // 2 pass and 3 throws.
            if (*index < 0 || *index >= styleCount)
                r.Fail(slot.Key, "List index out of bounds (" + std::to_string(*index) + ")");
            result.emplace_back(n, *index);
        }
        // Counts every row, with or without a key, so that n stays the position in the table. If
        // an item has only StyleHotTrackedStyleIndex=5, the result is the single pair (2, 5).
        ++n;
    }
    return result;
}

// Reads and checks the whole file into records and changes nothing in the bar, from which it takes
// only the number of styles. Missing keys are left without a value; a bad value throws out of
// here.
TLayoutRecord ReadLayout(TkrCustomNavBar& bar, TUcCustomIniFile& ini, bool loadStyles) {
    TLayoutRecord layout;
    const TReader top(ini, "Layout");
    layout.View = top.Int("View");
    // Used when styles are loaded but the file has no StyleCount: the bar then keeps its present
    // styles, and the indexes in the file refer to those.
    int32_t styleCount = bar.Styles()->Count();
    if (loadStyles) {
        if (const auto count = top.Int("StyleCount", 0, kMaxCount)) {
            layout.Styles.emplace();
            for (int i = 0; i < *count; ++i) layout.Styles->push_back(ReadStyle(TReader(ini, Indexed("Style", i))));
            styleCount = *count;
        }
    }
    // With styles switched off or none to point at, the style index keys are not even read, so
    // whatever they hold cannot make the load fail.
    const bool withStyles = loadStyles && styleCount > 0;
    if (const auto count = top.Int("ItemCount", 0, kMaxCount)) {
        layout.Items.emplace();
        for (int i = 0; i < *count; ++i) {
            const TReader r(ini, Indexed("Item", i));
            TItemRecord item;
            item.Name = r.Str("Name");
            item.Caption = r.Str("Caption");
            item.Enabled = r.Bool("Enabled");
            item.Hint = r.Str("Hint");
            item.LargeImageIndex = r.Int("LargeImageIndex");
            item.SmallImageIndex = r.Int("SmallImageIndex");
            if (withStyles) item.Styles = ReadStyleIndexes(r, kItemStyleSlots, styleCount);
            item.Tag = r.Int("Tag");
            item.Visible = r.Bool("Visible");
            layout.Items->push_back(std::move(item));
        }
    }
    if (const auto count = top.Int("GroupCount", 0, kMaxCount)) {
        layout.Groups.emplace();
        int32_t totalLinks = 0;
        for (int i = 0; i < *count; ++i) {
            const TReader r(ini, Indexed("Group", i));
            TGroupRecord group;
            group.Name = r.Str("Name");
            group.Caption = r.Str("Caption");
            group.Expanded = r.Bool("Expanded");
            group.Hint = r.Str("Hint");
            group.LargeImageIndex = r.Int("LargeImageIndex");
            group.LinksUseSmallImages = r.Bool("LinksUseSmallImages");
            // The upper limit is what remains of the total: after a first group with 65000 links,
            // the next may have at most 536. As each count is held to that remainder, totalLinks
            // cannot pass kMaxLinks and the limit cannot turn negative.
            const int32_t links = r.Int("LinkCount", 0, kMaxLinks - totalLinks).value_or(0);
            totalLinks += links;
            for (int n = 0; n < links; ++n)
                group.LinkItems.push_back(r.Int("Link" + std::to_string(n) + "ItemIndex").value_or(-1));
            group.SelectedLinkIndex = r.Int("SelectedLinkIndex");
            group.ShowAsIconView = r.Bool("ShowAsIconView");
            group.ShowExpandButton = r.Bool("ShowExpandButton");
            group.SmallImageIndex = r.Int("SmallImageIndex");
            if (withStyles) group.Styles = ReadStyleIndexes(r, kGroupStyleSlots, styleCount);
            group.Tag = r.Int("Tag");
            group.TopVisibleLinkIndex = r.Int("TopVisibleLinkIndex");
            group.UseSmallImages = r.Bool("UseSmallImages");
            group.Visible = r.Bool("Visible");
            group.UseControl = r.Bool("UseControl").value_or(false);
            // The control's name and visibility matter only to a group that uses a control, so
            // otherwise they are not looked at.
            if (group.UseControl) {
                group.ControlName = r.Str("ControlName");
                group.ShowControl = r.Bool("ShowControl");
            }
            layout.Groups->push_back(std::move(group));
        }
    }
    // No range is checked here, because the number of groups is known only after they have been
    // applied; ApplyLayout does the check.
    layout.ActiveGroup = top.Int("ActiveGroup");
    layout.MaxVisibleGroups = top.Int("NavigationPaneMaxVisibleGroups");
    if (withStyles) layout.BarStyles = ReadStyleIndexes(top, kBarStyleSlots, styleCount);
    return layout;
}

// Copies the values that are present onto a style. ApplyLayout passes a style it has just added,
// so whatever the file leaves out keeps the value of a new style.
void ApplyStyle(TkrNavBarStyleItem* item, TStyleRecord& s) {
    TkrNavBarStyle* style = item->Style();
    if (s.BackColor) style->SetBackColor(*s.BackColor);
    if (s.BackColor2) style->SetBackColor2(*s.BackColor2);
    if (s.AlphaBlending) style->SetAlphaBlending(static_cast<uint8_t>(*s.AlphaBlending));
    if (s.AlphaBlending2) style->SetAlphaBlending2(static_cast<uint8_t>(*s.AlphaBlending2));
    TFont* font = style->Font();
    if (s.FontCharset) font->SetCharset(static_cast<uint8_t>(*s.FontCharset));
    if (s.FontColor) font->SetColor(*s.FontColor);
    if (s.FontHeight) font->SetHeight(*s.FontHeight);
    if (s.FontName) font->SetName(*s.FontName);
    if (s.FontPitch) font->SetPitch(static_cast<TFontPitch>(*s.FontPitch));
    if (s.FontSize) font->SetSize(*s.FontSize);
    // Starts from the font's present set and only adds flags; one that is false leaves the set as
    // it is.
    TFontStyles styles = font->Style();
    if (s.Bold) styles.Include(TFontStyle::Bold);
    if (s.Italic) styles.Include(TFontStyle::Italic);
    if (s.Underline) styles.Include(TFontStyle::Underline);
    if (s.StrikeOut) styles.Include(TFontStyle::StrikeOut);
    font->SetStyle(styles);
    if (s.GradientMode) style->SetGradientMode(static_cast<TkrBarStyleGradientMode>(*s.GradientMode));
    if (s.Image) {
        TPicture picture;
        picture.Assign(*s.Image);
        style->SetImage(picture);
    }
    if (s.HAlignment) style->SetHAlignment(static_cast<TkrBarStyleHAlignment>(*s.HAlignment));
    if (s.VAlignment) style->SetVAlignment(static_cast<TkrBarStyleVAlignment>(*s.VAlignment));
    if (s.Tag) item->Tag = *s.Tag;
}

// Compares names exactly, including case. Without an owner there is nothing to clash with, so the
// answer is false and the name may be taken.
bool NameInUse(const TComponent* owner, const std::string& name) {
    if (!owner) return false;
    for (int i = 0; i < owner->ComponentCount(); ++i)
        if (owner->Components(i)->Name == name) return true;
    return false;
}

// The item or group the section names: by name, else by caption, else a
// new one, which takes the name (when no other component of its owner has
// it), so the next load finds it again.
template <class Collection>
auto FindOrAdd(Collection* collection, const std::optional<std::string>& name,
               const std::optional<std::string>& caption) {
    using Item = decltype(collection->Add());
    if (name && !name->empty())
        if (auto* found = dynamic_cast<Item>(collection->ItemByName(*name))) return found;
    // A name that matches nothing falls through to the caption, which lets a layout find items
    // whose component names have changed.
    if (caption && !caption->empty())
        if (auto* found = dynamic_cast<Item>(collection->ItemByCaption(*caption))) return found;
    Item added = collection->Add();
    // If another component already has the name, the new item keeps the one it got from Add, as
    // overwriting it would leave two components of the same name under one owner.
    if (name && !name->empty() && !NameInUse(added->Owner(), *name)) added->Name = *name;
    return added;
}

// Needs the items and styles to be in place, since links and styles are resolved by index. The
// released list holds the controls that ApplyLayout has detached from the groups; one that is
// attached again here is taken off that list.
void ApplyGroup(TkrCustomNavBar& bar, TkrNavBarGroup* group, const TGroupRecord& g,
                std::vector<TkrNavBarGroupControl*>& released) {
    TkrNavBarItems* items = bar.Items();
    TkrNavBarStyles* styles = bar.Styles();
    if (g.Caption) group->SetCaption(*g.Caption);
    if (g.Expanded) group->SetExpanded(*g.Expanded);
    if (g.Hint) group->SetHint(*g.Hint);
    if (g.LargeImageIndex) group->SetLargeImageIndex(*g.LargeImageIndex);
    if (g.LinksUseSmallImages) group->SetLinksUseSmallImages(*g.LinksUseSmallImages);
    // The links are replaced, not merged: the old ones go even when the record lists none.
    group->ClearLinks();
    for (int32_t index : g.LinkItems)
        if (index >= 0 && index < items->Count()) group->CreateLink(items->GetItem(index));
    // Set after the links are rebuilt, because the index refers to the new list.
    if (g.SelectedLinkIndex) group->SetSelectedLinkIndex(*g.SelectedLinkIndex);
    if (g.ShowAsIconView) group->SetShowAsIconView(*g.ShowAsIconView);
    if (g.ShowExpandButton) group->SetShowExpandButton(*g.ShowExpandButton);
    if (g.SmallImageIndex) group->SetSmallImageIndex(*g.SmallImageIndex);
    for (const auto& [slot, index] : g.Styles) (group->*kGroupStyleSlots[slot].Set)(styles->GetItem(index));
    if (g.Tag) group->Tag = *g.Tag;
    if (g.TopVisibleLinkIndex) group->SetTopVisibleLinkIndex(*g.TopVisibleLinkIndex);
    if (g.UseSmallImages) group->SetUseSmallImages(*g.UseSmallImages);
    if (g.Visible) group->SetVisible(*g.Visible);
    if (g.UseControl && g.ControlName && !g.ControlName->empty() && group->Owner()) {
        TComponent* owner = group->Owner();
        for (int i = 0; i < owner->ComponentCount(); ++i) {
            auto* control = dynamic_cast<TkrNavBarGroupControl*>(owner->Components(i));
            // A control that still belongs to a group is passed over, so none is taken away from a
            // group that already has it. The search goes on to the next component after a mismatch
            // and ends at the first match.
            if (!control || control->Name != *g.ControlName || control->Group()) continue;
            group->AttachControl(control);
            group->SetUseControl(true);
            if (g.ShowControl) group->SetShowControl(*g.ShowControl);
            // Without this the control just attached would be freed at the end of ApplyLayout.
            std::erase(released, control);
            break;
        }
    }
}

// Puts the checked records onto the bar. The order matters: style indexes need the finished style
// list, links need the items, and the active group needs the groups.
void ApplyLayout(TkrCustomNavBar& bar, TLayoutRecord& layout) {
    if (layout.View) bar.SetView(*layout.View);
    TkrNavBarStyles* styles = bar.Styles();
    if (layout.Styles) {
        // The style list is rebuilt from nothing, so position i in the bar is section Style<i> and
        // the checked indexes fit.
        styles->Clear();
        for (TStyleRecord& s : *layout.Styles) ApplyStyle(styles->Add(), s);
    }
    TkrNavBarItems* items = bar.Items();
    if (layout.Items) {
        // Items found by name or caption are updated and unknown ones added; items the file does
        // not mention stay in the bar.
        for (const TItemRecord& r : *layout.Items) {
            TkrNavBarItem* item = FindOrAdd(items, r.Name, r.Caption);
            if (r.Caption) item->SetCaption(*r.Caption);
            if (r.Enabled) item->SetEnabled(*r.Enabled);
            if (r.Hint) item->SetHint(*r.Hint);
            if (r.LargeImageIndex) item->SetLargeImageIndex(*r.LargeImageIndex);
            if (r.SmallImageIndex) item->SetSmallImageIndex(*r.SmallImageIndex);
            for (const auto& [slot, index] : r.Styles) (item->*kItemStyleSlots[slot].Set)(styles->GetItem(index));
            if (r.Tag) item->Tag = *r.Tag;
            if (r.Visible) item->SetVisible(*r.Visible);
        }
    }
    TkrNavBarGroups* groups = bar.Groups();
    if (layout.Groups) {
        // The groups give back their controls; the ones no group takes
        // again are freed at the end.
        std::vector<TkrNavBarGroupControl*> released;
        // All controls are detached before the first group is applied, because ApplyGroup accepts
        // only controls without a group. This lets a control move: one held by group 0 can go to
        // group 1 whichever is applied first.
        for (int i = 0; i < groups->Count(); ++i) {
            TkrNavBarGroup* group = groups->GetGroup(i);
            if (group->UseControl() && group->Control()) {
                released.push_back(group->Control());
                group->DetachControl();
            }
        }
        for (size_t i = 0; i < layout.Groups->size(); ++i) {
            const TGroupRecord& r = (*layout.Groups)[i];
            TkrNavBarGroup* group = FindOrAdd(groups, r.Name, r.Caption);
            ApplyGroup(bar, group, r, released);
            // Moves the group to its position in the file. Groups the file does not mention are
            // not removed and end up behind the listed ones.
            group->SetIndex(static_cast<int>(i));
        }
        for (TkrNavBarGroupControl* control : released) control->Free();
    }
    // An active group outside the present list is ignored, so the bar keeps its own choice.
    if (layout.ActiveGroup && *layout.ActiveGroup >= 0 && *layout.ActiveGroup < groups->Count())
        bar.SetActiveGroupIndex(*layout.ActiveGroup);
    if (layout.MaxVisibleGroups) bar.SetNavigationPaneMaxVisibleGroups(*layout.MaxVisibleGroups);
    for (const auto& [slot, index] : layout.BarStyles) bar.*kBarStyleSlots[slot].Field = styles->GetItem(index);
    // The styles above are assigned straight to fields, without a setter, so the bar is told once,
    // after all of them, and only if there was at least one.
    if (!layout.BarStyles.empty()) bar.Changed(doRecreate);
}

}  // namespace

// Replaces the layout stored in the file. With saveStyles off, neither the Style sections nor any
// style index is written, so a later load leaves the bar's styles alone.
void SaveNavBarLayout(TkrCustomNavBar& bar, TUcCustomIniFile& ini, bool saveStyles) {
    TUcStringList sections;
    // The names are copied into a list first, so erasing sections does not disturb the loop.
    ini.ReadSections(sections);
    for (int i = 0; i < sections.GetCount(); ++i) {
        const std::string name = N(sections.Get(i));
        for (const char* word : {"Layout", "Group", "Item", "Style"})
            if (name.find(word) != std::string::npos) {
                // Old sections have to go, since keys for unset values are not written: a key left
                // from an earlier save would otherwise be read as part of the new layout.
                ini.EraseSection(sections.Get(i));
                break;
            }
    }
    TWriter top(ini, "Layout");
    top.Int("View", bar.View());
    TkrNavBarStyles* styles = bar.Styles();
    if (saveStyles) {
        top.Int("StyleCount", styles->Count());
        for (int i = 0; i < styles->Count(); ++i) {
            TWriter w(ini, Indexed("Style", i));
            SaveStyle(styles->GetItem(i), w);
        }
    }
    // The same condition as in ReadLayout: without styles there is nothing an index could point
    // at.
    const bool withStyles = saveStyles && styles->Count() > 0;
    top.Int("ItemCount", bar.Items()->Count());
    for (int i = 0; i < bar.Items()->Count(); ++i) {
        TWriter w(ini, Indexed("Item", i));
        SaveItem(bar, bar.Items()->GetItem(i), w, withStyles);
    }
    top.Int("GroupCount", bar.Groups()->Count());
    for (int i = 0; i < bar.Groups()->Count(); ++i) {
        TWriter w(ini, Indexed("Group", i));
        SaveGroup(bar, bar.Groups()->GetGroup(i), w, withStyles);
    }
    if (withStyles)
        for (const TBarStyleSlot& slot : kBarStyleSlots)
            if (TkrNavBarStyleItem* style = bar.*slot.Field) top.Int(slot.Key, IndexOfStyle(bar, style));
    top.Int("ActiveGroup", bar.ActiveGroupIndex());
    top.Int("NavigationPaneMaxVisibleGroups", bar.NavigationPaneMaxVisibleGroups());
}

// Reading is finished before anything is applied, so an EkrNavBarLayoutError thrown for a damaged
// file leaves the bar as it was. Keep checks that can reject a value in ReadLayout for this
// reason.
void LoadNavBarLayout(TkrCustomNavBar& bar, TUcCustomIniFile& ini, bool loadStyles) {
    TLayoutRecord layout = ReadLayout(bar, ini, loadStyles);
    ApplyLayout(bar, layout);
}
