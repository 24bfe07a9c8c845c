// Metafile import draws what pictures ask for beyond lines and boxes:
// rounded rectangles, arcs, chords, pies, angle arcs, text and the clip, each
// compared with Inkscape's rendering of the same file; where Inkscape lacks
// a record, with its rendering of a twin file that draws the same picture
// with records it knows. A contact sheet of both renderings is kept to look
// at. What the import still cannot draw is named, never a silent blank.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "imaging/core/tests/tool_support.h"
#include "imaging/io/ie_vidurer_io.h"
#include "platform/canvas.h"
#include "platform/emf.h"
#include "platform/wmf.h"

namespace {

using imaging_test::RunChecked;
using imaging_test::ShellQuoted;

constexpr int32_t kWidth = 160, kHeight = 100;
// Both renderers find this face through fontconfig.
constexpr const char* kFace = "DejaVu Sans";

int32_t FrameUnits(int32_t pixels) { return static_cast<int32_t>(std::lround(pixels * 2540.0 / 96.0)) - 1; }

// Writes an enhanced metafile of kWidth x kHeight pixels record by record.
class TEmfScript {
public:
    TEmfScript() : recorder_(TRect{0, 0, FrameUnits(kWidth), FrameUnits(kHeight)}) { recorder_.UseHandle(8); }

    TEmfScript& Add(uint32_t type, std::initializer_list<int32_t> values) {
        std::vector<uint8_t> payload;
        for (int32_t v : values) PutI32(payload, v);
        recorder_.Add(type, payload);
        return *this;
    }
    TEmfScript& Select(uint32_t index) { return Add(EMR_SELECTOBJECT, {static_cast<int32_t>(index)}); }
    TEmfScript& Pen(int32_t slot, int32_t colour, int32_t width) {
        return Add(EMR_CREATEPEN, {slot, PS_SOLID, width, 0, colour}).Select(slot);
    }
    TEmfScript& NoPen() { return Select(0x80000008u); }
    TEmfScript& Brush(int32_t slot, int32_t colour) {
        return Add(EMR_CREATEBRUSHINDIRECT, {slot, BS_SOLID, colour, 0}).Select(slot);
    }
    // escapement: the baseline's angle in tenths of a degree.
    TEmfScript& Font(int32_t slot, int32_t height, int32_t colour, int32_t escapement = 0) {
        TLogFont font;
        font.lfHeight = height;
        font.lfEscapement = font.lfOrientation = escapement;
        font.lfFaceName = kFace;
        recorder_.Add(EMR_EXTCREATEFONTINDIRECTW, WriteLogFontW(slot, font));
        return Select(slot).Add(EMR_SETTEXTCOLOR, {colour}).Add(EMR_SETBKMODE, {1});
    }
    TEmfScript& Text(int32_t x, int32_t y, const std::u16string& text, uint32_t options = 0,
                     TRect box = TRect{0, 0, -1, -1}, std::vector<int32_t> spacing = {}) {
        TEmfText record;
        record.Reference = TPoint{x, y};
        record.Text = text;
        record.Options = options;
        record.Box = box;
        record.Spacing = std::move(spacing);
        recorder_.Add(EMR_EXTTEXTOUTW, WriteTextRecord(record, TRect{0, 0, -1, -1}));
        return *this;
    }
    // Characters of the system code page.
    TEmfScript& TextA(int32_t x, int32_t y, const std::string& text) {
        std::vector<uint8_t> payload;
        PutRect(payload, TRect{0, 0, -1, -1});
        PutI32(payload, 1);
        PutF32(payload, 1);
        PutF32(payload, 1);
        for (int32_t v : {x, y, static_cast<int32_t>(text.size()), 76, 0, 0, 0, -1, -1, 0}) PutI32(payload, v);
        payload.insert(payload.end(), text.begin(), text.end());
        recorder_.Add(EMR_EXTTEXTOUTA, payload);
        return *this;
    }
    TEmfScript& SmallText(int32_t x, int32_t y, const std::u16string& text) {
        std::vector<uint8_t> payload;
        for (int32_t v : {x, y, static_cast<int32_t>(text.size()), 0x100 /* no bounds */, 1}) PutI32(payload, v);
        PutF32(payload, 1);
        PutF32(payload, 1);
        for (char16_t c : text) payload.insert(payload.end(), {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8)});
        recorder_.Add(EMR_SMALLTEXTOUT, payload);
        return *this;
    }
    // A clip region of rectangles in pixels (the recorder's device is the page).
    TEmfScript& ClipRegion(int32_t mode, const std::vector<TRect>& rects) {
        std::vector<uint8_t> data;
        for (int32_t v : {32, 1, static_cast<int32_t>(rects.size()), static_cast<int32_t>(rects.size() * 16)})
            PutI32(data, v);
        PutRect(data, TRect{0, 0, kWidth, kHeight});
        for (const TRect& r : rects) PutRect(data, r);
        std::vector<uint8_t> payload;
        PutU32(payload, static_cast<uint32_t>(data.size()));
        PutI32(payload, mode);
        payload.insert(payload.end(), data.begin(), data.end());
        recorder_.Add(EMR_EXTSELECTCLIPRGN, payload);
        return *this;
    }
    // Draws what the function draws inside a clip rectangle, the state kept.
    TEmfScript& Clipped(const TRect& clip, const std::function<void(TEmfScript&)>& draw) {
        Add(EMR_SAVEDC, {}).Add(EMR_INTERSECTCLIPRECT, {clip.Left, clip.Top, clip.Right, clip.Bottom});
        draw(*this);
        return Add(EMR_RESTOREDC, {-1});
    }
    std::vector<uint8_t> Finish() { return recorder_.Finish(); }

private:
    TEmfRecorder recorder_;
};

constexpr int32_t kRed = 0x2020D0, kBlue = 0xC04020, kGreen = 0x20A020, kBlack = 0, kYellow = 0x80FFFF;

// How closely a case's rendering follows Inkscape's. Filled shapes differ
// only by anti-aliased edges. An outline pen lies inside the shape's box by
// the system's rule where Inkscape centres its stroke on the outline, so
// outlines alone may lie up to half the pen's width apart. Fonts are hinted
// and smoothed differently, and advances are whole pixels here and not in
// Inkscape, so the later letters of a long word drift by a pixel or two
// (a turned word is kept short).
enum class TKind { Filled, Outline, Text };

struct TCase {
    const char* name;
    std::function<void(TEmfScript&)> draw;
    // The same picture in records Inkscape draws, where it lacks one.
    std::function<void(TEmfScript&)> twin = nullptr;
    TKind kind = TKind::Filled;
};

std::vector<TCase> Cases() {
    auto shapes = [](TEmfScript& s) { s.Pen(1, kBlack, 3).Brush(2, kRed); };
    auto font = [](TEmfScript& s) { s.Font(3, -28, kBlue); };
    return {
        {"round rectangle", [=](TEmfScript& s) { shapes(s); s.Add(EMR_ROUNDRECT, {10, 10, 150, 90, 50, 36}); }},
        {"pie", [=](TEmfScript& s) { shapes(s); s.Add(EMR_PIE, {30, 5, 130, 95, 130, 50, 80, 5}); }},
        {"chord", [=](TEmfScript& s) { shapes(s); s.Add(EMR_CHORD, {10, 5, 150, 95, 150, 5, 10, 95}); }},
        {"arc", [=](TEmfScript& s) { shapes(s); s.Add(EMR_ARC, {10, 10, 150, 90, 150, 50, 10, 50}); }, nullptr,
         TKind::Outline},
        {"clockwise arc",
         [=](TEmfScript& s) {
             shapes(s);
             s.Add(EMR_SETARCDIRECTION, {2}).Add(EMR_ARC, {10, 10, 150, 90, 150, 50, 80, 10});
         },
         nullptr, TKind::Outline},
        {"arc-to",
         [=](TEmfScript& s) {
             shapes(s);
             s.Add(EMR_MOVETOEX, {5, 50}).Add(EMR_ARCTO, {40, 10, 120, 90, 120, 50, 40, 50}).Add(EMR_LINETO, {150, 95});
         },
         nullptr, TKind::Outline},
        {"angle arc",
         [=](TEmfScript& s) {
             shapes(s);
             // The angles are floats: the start 0, the sweep 180 degrees.
             s.Add(EMR_MOVETOEX, {5, 95}).Add(EMR_ANGLEARC, {80, 60, 40, 0, static_cast<int32_t>(0x43340000)});
             s.Add(EMR_LINETO, {155, 95});
         },
         [=](TEmfScript& s) {
             shapes(s);
             s.Add(EMR_MOVETOEX, {5, 95}).Add(EMR_LINETO, {120, 60});
             s.Add(EMR_ARCTO, {40, 20, 120, 100, 120, 60, 40, 60}).Add(EMR_LINETO, {155, 95});
         },
         TKind::Outline},
        {"text",
         [=](TEmfScript& s) {
             font(s);
             s.Text(6, 6, u"Metafile");
             s.Add(EMR_SETTEXTALIGN, {TA_BASELINE | TA_CENTER}).Text(80, 85, u"text");
         },
         nullptr, TKind::Text},
        {"opaque text",
         [=](TEmfScript& s) {
             font(s);
             s.Add(EMR_SETBKMODE, {2}).Add(EMR_SETBKCOLOR, {kYellow}).Text(10, 30, u"Opaque");
         },
         nullptr, TKind::Text},
        {"code-page text", [=](TEmfScript& s) { font(s); s.TextA(10, 30, "Caf\xE9 \xF1"); }, nullptr, TKind::Text},
        {"mapped text and pie",
         [=](TEmfScript& s) {
             s.Add(EMR_SETMAPMODE, {8}).Add(EMR_SETWINDOWEXTEX, {80, 50}).Add(EMR_SETVIEWPORTEXTEX, {160, 100});
             s.Font(3, -12, kBlue).Text(4, 2, u"Twice");
             shapes(s);
             s.Add(EMR_PIE, {40, 20, 78, 48, 40, 34, 78, 34});
         },
         nullptr, TKind::Text},
        {"turned text",
         [=](TEmfScript& s) {
             s.Font(3, -24, kBlue, 300).Text(8, 80, u"Tilt");
             s.Font(4, -18, kRed, 900).Text(130, 95, u"Up");
         },
         nullptr, TKind::Text},
        {"small text", [=](TEmfScript& s) { font(s); s.SmallText(10, 30, u"Small"); },
         [=](TEmfScript& s) { font(s); s.Text(10, 30, u"Small"); }, TKind::Text},
        {"spaced text", [=](TEmfScript& s) { font(s); s.Text(6, 30, u"Wide", 0, TRect{0, 0, -1, -1}, {36, 36, 36, 36}); },
         [=](TEmfScript& s) {
             font(s);
             s.Text(6, 30, u"W").Text(42, 30, u"i").Text(78, 30, u"d").Text(114, 30, u"e");
         },
         TKind::Text},
        {"clipped text", [=](TEmfScript& s) { font(s); s.Text(10, 30, u"Clipped", 4, TRect{20, 38, 130, 60}); },
         [=](TEmfScript& s) {
             font(s);
             s.Clipped(TRect{20, 38, 130, 60}, [](TEmfScript& t) { t.Text(10, 30, u"Clipped"); });
         },
         TKind::Text},
        {"text in an opaque box",
         [=](TEmfScript& s) {
             font(s);
             s.Add(EMR_SETBKCOLOR, {kYellow}).Text(10, 30, u"Boxed", 2, TRect{5, 20, 150, 80});
         },
         [=](TEmfScript& s) {
             font(s);
             s.NoPen().Brush(4, kYellow).Add(EMR_RECTANGLE, {5, 20, 150, 80}).Text(10, 30, u"Boxed");
         },
         TKind::Text},
        {"clip rectangle",
         [=](TEmfScript& s) {
             s.NoPen().Brush(2, kGreen).Add(EMR_INTERSECTCLIPRECT, {20, 20, 140, 80}).Add(EMR_ELLIPSE, {0, 0, 160, 100});
         }},
        {"clip path",
         [=](TEmfScript& s) {
             s.NoPen().Brush(2, kGreen).Add(EMR_BEGINPATH, {}).Add(EMR_ELLIPSE, {30, 5, 130, 95}).Add(EMR_ENDPATH, {});
             s.Add(EMR_SELECTCLIPPATH, {RGN_COPY}).Add(EMR_RECTANGLE, {0, 0, 161, 101});
         }},
        {"saved clip",
         [=](TEmfScript& s) {
             s.NoPen().Brush(2, kGreen);
             s.Clipped(TRect{10, 10, 60, 60}, [](TEmfScript& t) {
                 t.Brush(4, kBlue).Add(EMR_RECTANGLE, {0, 0, 161, 101});
             });
             s.Add(EMR_ELLIPSE, {70, 10, 150, 90});
         }},
        {"excluded rectangle",
         [=](TEmfScript& s) {
             s.NoPen().Brush(2, kGreen).Add(EMR_EXCLUDECLIPRECT, {50, 30, 110, 70}).Add(EMR_ELLIPSE, {0, 0, 160, 100});
         },
         [=](TEmfScript& s) {
             s.NoPen().Brush(2, kGreen);
             for (const TRect& strip : {TRect{0, 0, 160, 30}, TRect{0, 70, 160, 100}, TRect{0, 30, 50, 70},
                                        TRect{110, 30, 160, 70}})
                 s.Clipped(strip, [](TEmfScript& t) { t.Add(EMR_ELLIPSE, {0, 0, 160, 100}); });
         }},
        {"moved clip",
         [=](TEmfScript& s) {
             s.NoPen().Brush(2, kGreen).Add(EMR_INTERSECTCLIPRECT, {80, 50, 140, 90}).Add(EMR_OFFSETCLIPRGN, {-60, -40});
             s.Add(EMR_ELLIPSE, {0, 0, 160, 100});
         },
         [=](TEmfScript& s) {
             s.NoPen().Brush(2, kGreen).Add(EMR_INTERSECTCLIPRECT, {20, 10, 80, 50}).Add(EMR_ELLIPSE, {0, 0, 160, 100});
         }},
        {"clip region",
         [=](TEmfScript& s) {
             s.NoPen().Brush(2, kGreen).ClipRegion(RGN_COPY, {TRect{10, 10, 70, 90}, TRect{90, 10, 150, 50}});
             s.Add(EMR_ELLIPSE, {0, 0, 160, 100});
         },
         [=](TEmfScript& s) {
             s.NoPen().Brush(2, kGreen);
             for (const TRect& part : {TRect{10, 10, 70, 90}, TRect{90, 10, 150, 50}})
                 s.Clipped(part, [](TEmfScript& t) { t.Add(EMR_ELLIPSE, {0, 0, 160, 100}); });
         }},
    };
}

// A picture on white: Inkscape's transparent page is laid over white.
struct TPicture {
    int32_t Width = 0, Height = 0;
    std::vector<TRGB> Pixels;
    const TRGB& At(int32_t x, int32_t y) const { return Pixels[static_cast<size_t>(y) * Width + x]; }
};

TPicture OnWhite(TIEBitmap& bitmap) {
    TPicture picture{bitmap.GetWidth(), bitmap.GetHeight(), {}};
    const bool alpha = bitmap.GetHasAlphaChannel();
    for (int32_t y = 0; y < picture.Height; ++y)
        for (int32_t x = 0; x < picture.Width; ++x) {
            TRGB c = bitmap.GetPixelRGB(x, y);
            if (alpha) {
                const int a = bitmap.GetAlpha(x, y);
                auto over = [a](uint8_t v) { return static_cast<uint8_t>((v * a + 255 * (255 - a) + 127) / 255); };
                c = TRGB{over(c.b), over(c.g), over(c.r)};
            }
            picture.Pixels.push_back(c);
        }
    return picture;
}

TPicture Load(const std::filesystem::path& file, bool metafile) {
    TVidurErIO io;
    io.SetBackground(0xFFFFFF);
    if (metafile) io.ImportMetafileFromFile(file.string(), -1, -1, false);
    else io.LoadFromFile(file.string());
    EXPECT_FALSE(io.AbortFlag) << file << ": " << io.LastError();
    if (metafile) EXPECT_TRUE(io.ImageParams.MetafileLeftOut.empty()) << file << ": " << io.ImageParams.MetafileLeftOut[0];
    return OnWhite(*io.Bitmap());
}

// Ink: a pixel at least a third of the way from white to black in some
// channel, which both an aliased and an anti-aliased edge reach alike.
bool Ink(const TRGB& c) { return std::min({c.r, c.g, c.b}) < 170; }

struct TAgreement {
    double Overlap = 0;  // ink of both over ink of either
    double Near = 0;     // the smaller share of either's ink within reach of the other's
    int32_t Inked = 0;
};

TAgreement Compare(const TPicture& ours, const TPicture& theirs, int32_t reach) {
    TAgreement result;
    const int32_t width = std::min(ours.Width, theirs.Width), height = std::min(ours.Height, theirs.Height);
    auto nearInk = [&](const TPicture& p, int32_t x, int32_t y) {
        for (int32_t dy = -reach; dy <= reach; ++dy)
            for (int32_t dx = -reach; dx <= reach; ++dx) {
                const int32_t u = x + dx, v = y + dy;
                if (u >= 0 && v >= 0 && u < width && v < height && Ink(p.At(u, v))) return true;
            }
        return false;
    };
    int64_t both = 0, either = 0, ourInk = 0, theirInk = 0, ourNear = 0, theirNear = 0;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const bool a = Ink(ours.At(x, y)), b = Ink(theirs.At(x, y));
            both += a && b;
            either += a || b;
            if (a) {
                ++ourInk;
                ourNear += nearInk(theirs, x, y);
            }
            if (b) {
                ++theirInk;
                theirNear += nearInk(ours, x, y);
            }
        }
    result.Overlap = either ? double(both) / double(either) : 0;
    result.Near = std::min(ourInk ? double(ourNear) / double(ourInk) : 0, theirInk ? double(theirNear) / double(theirInk) : 0);
    result.Inked = static_cast<int32_t>(ourInk);
    return result;
}

// Pairs of pictures side by side, the case's name above each pair, saved
// among the test artifacts.
using TPairs = std::vector<std::pair<std::string, std::pair<TPicture, TPicture>>>;
void SaveContactSheet(const TPairs& pairs, const std::string& name, int32_t columns) {
    constexpr int32_t kLabel = 16, kGap = 8;
    int32_t width = 0, height = 0;
    for (const auto& pair : pairs) {
        width = std::max({width, pair.second.first.Width, pair.second.second.Width});
        height = std::max({height, pair.second.first.Height, pair.second.second.Height});
    }
    const int32_t cellWidth = 2 * width + 3 * kGap, cellHeight = height + kLabel + kGap;
    const int32_t rows = (static_cast<int32_t>(pairs.size()) + columns - 1) / columns;
    TBitmap sheet;
    sheet.SetPixelFormat(TPixelFormat::pf24bit);
    sheet.SetSize(columns * cellWidth, rows * cellHeight);
    TCanvas canvas(sheet);
    canvas.Brush = TCanvasBrush{0xD0D0D0, BS_SOLID, 0};
    canvas.FillRect(TRect{0, 0, sheet.Width(), sheet.Height()});
    canvas.Font.Name = kFace;
    canvas.Font.Height = -11;
    canvas.Brush.Style = BS_NULL;
    for (size_t i = 0; i < pairs.size(); ++i) {
        const int32_t left = static_cast<int32_t>(i % columns) * cellWidth + kGap;
        const int32_t top = static_cast<int32_t>(i / columns) * cellHeight;
        canvas.TextOut(left, top + 1, pairs[i].first + "  (ours | Inkscape)");
        const TPicture* sides[] = {&pairs[i].second.first, &pairs[i].second.second};
        for (int side = 0; side < 2; ++side)
            for (int32_t y = 0; y < sides[side]->Height; ++y)
                for (int32_t x = 0; x < sides[side]->Width; ++x) {
                    const TRGB& c = sides[side]->At(x, y);
                    canvas.SetPixel(left + side * (width + kGap) + x, top + kLabel + y,
                                    static_cast<TColor>(c.r | c.g << 8 | c.b << 16));
                }
    }
    std::filesystem::create_directories(TW_ARTIFACT_DIR);
    TVidurErIO io;
    io.Bitmap()->CopyFromTBitmap(sheet);
    io.SaveToFile((std::filesystem::path(TW_ARTIFACT_DIR) / name).string());
}

TEST(MetafileDrawing, ToolsShapesTextAndClipsMatchInkscape) {
    REQUIRE_TOOL("inkscape");
    const auto folder = imaging_test::FixtureFolder("metafile_drawing");
    const std::vector<TCase> cases = Cases();
    std::string inputs;
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string stem = "case" + std::to_string(i);
        TEmfScript script;
        cases[i].draw(script);
        const auto bytes = script.Finish();
        imaging_test::WriteBytes(folder / (stem + ".emf"), bytes.data(), bytes.size());
        const auto judged = folder / (stem + (cases[i].twin ? ".twin.emf" : ".emf"));
        if (cases[i].twin) {
            TEmfScript twin;
            cases[i].twin(twin);
            const auto twinBytes = twin.Finish();
            imaging_test::WriteBytes(judged, twinBytes.data(), twinBytes.size());
        }
        inputs += " " + ShellQuoted(judged);
    }
    // One run of Inkscape renders every file beside itself.
    RunChecked("cd " + ShellQuoted(folder) + " && inkscape" + inputs + " --export-type=png");

    TPairs sheet;
    for (size_t i = 0; i < cases.size(); ++i) {
        const TCase& c = cases[i];
        const std::string stem = "case" + std::to_string(i);
        TPicture ours = Load(folder / (stem + ".emf"), true);
        TPicture theirs = Load(folder / (stem + (c.twin ? ".twin.png" : ".png")), false);
        ASSERT_EQ(ours.Width, kWidth) << c.name;
        ASSERT_EQ(ours.Height, kHeight) << c.name;
        ASSERT_GE(theirs.Width, kWidth) << c.name;
        ASSERT_GE(theirs.Height, kHeight) << c.name;
        const bool filled = c.kind == TKind::Filled;
        const TAgreement agreement = Compare(ours, theirs, filled ? 1 : 2);
        std::printf("%-22s overlap %.3f, near %.3f, %d inked\n", c.name, agreement.Overlap, agreement.Near, agreement.Inked);
        EXPECT_GT(agreement.Inked, 100) << c.name << " drew nothing";
        EXPECT_GE(agreement.Near, c.kind == TKind::Text ? 0.9 : 0.96) << c.name;
        EXPECT_GE(agreement.Overlap, filled ? 0.85 : c.kind == TKind::Text ? 0.5 : 0.3) << c.name;
        sheet.emplace_back(c.name, std::make_pair(std::move(ours), std::move(theirs)));
    }
    SaveContactSheet(sheet, "metafile-drawing.png", 3);
}

// A Windows metafile with a placeable header, one unit a pixel: records by
// function and their parameters as 16-bit words (in the format's order,
// last coordinate first) and bytes.
class TWmfScript {
public:
    static std::vector<uint8_t> Words(std::initializer_list<int32_t> words) {
        std::vector<uint8_t> out;
        for (int32_t w : words) out.insert(out.end(), {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8)});
        return out;
    }
    // Bytes padded to whole words.
    static std::vector<uint8_t> Chars(const std::string& text, size_t size = 0) {
        std::vector<uint8_t> out(text.begin(), text.end());
        out.resize(std::max(size, (out.size() + 1) / 2 * 2), 0);
        return out;
    }
    TWmfScript& Add(uint16_t function, std::vector<uint8_t> params, const std::vector<uint8_t>& more = {}) {
        params.insert(params.end(), more.begin(), more.end());
        const uint32_t words = static_cast<uint32_t>(3 + params.size() / 2);
        longest_ = std::max(longest_, words);
        const std::vector<uint8_t> head = Words({static_cast<int32_t>(words & 0xFFFF), static_cast<int32_t>(words >> 16),
                                                 function});
        body_.insert(body_.end(), head.begin(), head.end());
        body_.insert(body_.end(), params.begin(), params.end());
        return *this;
    }
    TWmfScript& Add(uint16_t function, std::initializer_list<int32_t> words) { return Add(function, Words(words)); }
    std::vector<uint8_t> Finish(int32_t width, int32_t height, int32_t objects) {
        Add(0x0000, {});
        std::vector<uint8_t> out = Words({static_cast<int32_t>(0xCDD7), static_cast<int32_t>(0x9AC6), 0, 0, 0, width,
                                          height, 96, 0, 0});
        uint16_t sum = 0;
        for (size_t i = 0; i < out.size(); i += 2) sum ^= static_cast<uint16_t>(out[i] | out[i + 1] << 8);
        const std::vector<uint8_t> check = Words({sum});
        out.insert(out.end(), check.begin(), check.end());
        const uint32_t total = static_cast<uint32_t>(9 + body_.size() / 2);
        const std::vector<uint8_t> header =
            Words({1, 9, 0x300, static_cast<int32_t>(total & 0xFFFF), static_cast<int32_t>(total >> 16), objects,
                   static_cast<int32_t>(longest_ & 0xFFFF), static_cast<int32_t>(longest_ >> 16), 0});
        out.insert(out.end(), header.begin(), header.end());
        out.insert(out.end(), body_.begin(), body_.end());
        return out;
    }

private:
    std::vector<uint8_t> body_;
    uint32_t longest_ = 0;
};

TEST(MetafileDrawing, ToolsWindowsMetafileShapesTextAndClipMatchInkscape) {
    REQUIRE_TOOL("inkscape");
    const auto folder = imaging_test::FixtureFolder("metafile_drawing_wmf");
    constexpr int32_t width = 240, height = 330;
    std::vector<uint8_t> font = TWmfScript::Words({-24, 0, 0, 0, 400, 0, 0, 0, 0});
    const std::vector<uint8_t> face = TWmfScript::Chars(kFace, 32);
    font.insert(font.end(), face.begin(), face.end());
    TWmfScript script;
    script.Add(0x020B, {0, 0}).Add(0x020C, {height, width});                       // window origin and extent
    script.Add(0x02FA, {PS_SOLID, 3, 0, 0, 0}).Add(0x012D, {0});                    // a black pen, 3 wide
    script.Add(0x02FC, {BS_SOLID, kRed & 0xFFFF, kRed >> 16, 0}).Add(0x012D, {1});  // a red brush
    script.Add(0x061C, {30, 40, 70, 110, 10, 10});                                   // round rectangle
    script.Add(0x081A, {10, 170, 50, 210, 90, 210, 10, 130});                        // pie
    script.Add(0x0830, {130, 10, 130, 110, 170, 110, 90, 10});                       // chord
    script.Add(0x0817, {140, 130, 140, 210, 180, 210, 100, 130});                    // arc
    script.Add(0x02FB, font).Add(0x012D, {2});                                       // the font
    script.Add(0x0209, {kBlue & 0xFFFF, kBlue >> 16}).Add(0x0102, {1});              // text colour, transparent
    // TEXTOUT: the length, the characters, then the point (y, x).
    std::vector<uint8_t> hello = TWmfScript::Chars("Hello");
    const std::vector<uint8_t> point = TWmfScript::Words({190, 10});
    hello.insert(hello.end(), point.begin(), point.end());
    script.Add(0x0521, TWmfScript::Words({5}), hello);
    script.Add(0x0A32, TWmfScript::Words({225, 10, 4, 0}), TWmfScript::Chars("Ext!"));
    script.Add(0x0416, {320, 220, 270, 20}).Add(0x0418, {330, 240, 260, 0});   // clip, then an ellipse
    const auto bytes = script.Finish(width, height, 3);
    imaging_test::WriteBytes(folder / "drawing.wmf", bytes.data(), bytes.size());
    RunChecked("cd " + ShellQuoted(folder) + " && inkscape drawing.wmf --export-type=png");

    TPicture ours = Load(folder / "drawing.wmf", true), theirs = Load(folder / "drawing.png", false);
    ASSERT_EQ(ours.Width, width);
    ASSERT_EQ(ours.Height, height);
    ASSERT_GE(theirs.Width, width);
    const TAgreement agreement = Compare(ours, theirs, 2);
    std::printf("Windows metafile: overlap %.3f, near %.3f, %d inked\n", agreement.Overlap, agreement.Near, agreement.Inked);
    EXPECT_GE(agreement.Near, 0.95);
    EXPECT_GE(agreement.Overlap, 0.8);
    // The text and the clipped ellipse are there.
    int32_t blue = 0, clippedAway = 0;
    for (int32_t y = 180; y < 250; ++y)
        for (int32_t x = 0; x < width; ++x) blue += ours.At(x, y).b > 0x80 && ours.At(x, y).r < 0x60;
    for (int32_t x = 0; x < width; ++x) clippedAway += Ink(ours.At(x, 265)) + Ink(ours.At(x, 325));
    EXPECT_GT(blue, 150);
    EXPECT_EQ(clippedAway, 0);
    TPairs sheet;
    sheet.emplace_back("Windows metafile", std::make_pair(std::move(ours), std::move(theirs)));
    SaveContactSheet(sheet, "metafile-drawing-wmf.png", 1);
}

// What the import cannot draw is named in the image's parameters; the rest
// of the picture is drawn all the same.
TEST(MetafileDrawing, WhatCannotBeDrawnIsNamed) {
    const auto folder = imaging_test::FixtureFolder("metafile_left_out");
    auto shape = [](TEmfScript& s) { s.NoPen().Brush(2, kRed).Add(EMR_ELLIPSE, {0, 0, 160, 100}); };
    const struct {
        const char* name;
        std::function<void(TEmfScript&)> draw;
        std::vector<std::string> leftOut;
    } cases[] = {
        {"drawn", shape, {}},
        {"regions and gradients",
         [&](TEmfScript& s) {
             shape(s);
             s.Add(EMR_FILLRGN, {0, 0, 10, 10, 0, 2}).Add(EMR_GRADIENTFILL, {0, 0, 10, 10, 0, 0, 0});
             s.Add(EMR_FILLRGN, {0, 0, 10, 10, 0, 2});
         },
         {"EMR_FILLRGN x2", "EMR_GRADIENTFILL x1"}},
        {"pattern brush",
         [&](TEmfScript& s) {
             shape(s);
             s.Add(EMR_CREATEDIBPATTERNBRUSHPT, {5, 0, 0, 0, 0, 0}).Select(5).Add(EMR_RECTANGLE, {0, 0, 20, 20});
         },
         {"EMR_CREATEDIBPATTERNBRUSHPT (the pattern) x1"}},
        {"EMF+ alone",
         [&](TEmfScript& s) {
             shape(s);
             // "EMF+", then its header record: type 0x4001, the dual flag clear.
             s.Add(EMR_GDICOMMENT, {32, 0x2B464D45, 0x4001, 28, 16, static_cast<int32_t>(0xDBC01002), 0, 96, 96});
         },
         {"EMF+ drawing records x1"}},
        // A font the fuzzer made a hundred thousand pixels high held over
        // two gigabytes of glyphs.
        {"huge text",
         [&](TEmfScript& s) {
             shape(s);
             s.Font(3, -100000, kBlue).Text(10, 10, u"Huge");
         },
         {"text taller than the picture x1"}},
    };
    for (const auto& c : cases) {
        TEmfScript script;
        c.draw(script);
        const auto bytes = script.Finish();
        const auto file = folder / (std::string(c.name) + ".emf");
        imaging_test::WriteBytes(file, bytes.data(), bytes.size());
        TVidurErIO io;
        io.SetBackground(0xFFFFFF);
        io.LoadFromFile(file.string());
        ASSERT_FALSE(io.AbortFlag) << c.name << ": " << io.LastError();
        EXPECT_EQ(io.ImageParams.MetafileLeftOut, c.leftOut) << c.name;
        EXPECT_EQ(io.Bitmap()->GetPixelRGB(80, 50), (TRGB{0x20, 0x20, 0xD0})) << c.name;
    }

    // A Windows metafile's region fill is named by its conversion.
    TWmfScript wmf;
    wmf.Add(0x020B, {0, 0}).Add(0x020C, {100, 160});
    wmf.Add(0x02FC, {BS_SOLID, kRed & 0xFFFF, kRed >> 16, 0}).Add(0x012D, {0}).Add(0x0418, {100, 160, 0, 0});
    wmf.Add(0x0228, {0, 0}).Add(0x0228, {0, 0});  // FILLREGION, twice
    const auto bytes = wmf.Finish(160, 100, 1);
    const auto file = folder / "region.wmf";
    imaging_test::WriteBytes(file, bytes.data(), bytes.size());
    TVidurErIO io;
    io.LoadFromFile(file.string());
    ASSERT_FALSE(io.AbortFlag) << io.LastError();
    EXPECT_EQ(io.ImageParams.MetafileLeftOut, std::vector<std::string>{"META_FILLREGION x2"});
    EXPECT_EQ(io.Bitmap()->GetPixelRGB(80, 50), (TRGB{0x20, 0x20, 0xD0}));
}

}  // namespace
