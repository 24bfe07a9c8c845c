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
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "imaging/core/tests/tool_support.h"
#include "imaging/io/ie_vidurer_io.h"
#include "platform/canvas.h"
#include "platform/emf.h"
#include "platform/metafile_raster.h"
#include "platform/testing/build_paths.h"
#include "platform/testing/peak_memory.h"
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
    TEmfScript(int32_t width = kWidth, int32_t height = kHeight)
        : recorder_(TRect{0, 0, FrameUnits(width), FrameUnits(height)}) {
        recorder_.UseHandle(8);
    }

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
    TEmfScript& Raw(uint32_t type, const std::vector<uint8_t>& payload) {
        recorder_.Add(type, payload);
        return *this;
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

struct TPicture;

struct TCase {
    const char* name;
    std::function<void(TEmfScript&)> draw;
    // The same picture in records Inkscape draws, where it lacks one.
    std::function<void(TEmfScript&)> twin = nullptr;
    TKind kind = TKind::Filled;
    // Checks of the colours beyond where the ink lies.
    std::function<void(const TPicture& ours, const TPicture& theirs)> colours = nullptr;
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
        {"angle arc from countless turns on, in a path",
         [=](TEmfScript& s) {
             shapes(s);
             // The start 360 x 2^60 degrees (the same angle as 0), where a
             // double has no room for the sweep of 180 degrees.
             s.Add(EMR_BEGINPATH, {}).Add(EMR_MOVETOEX, {5, 95});
             s.Add(EMR_ANGLEARC, {80, 60, 40, static_cast<int32_t>(0x61B40000), static_cast<int32_t>(0x43340000)});
             s.Add(EMR_LINETO, {155, 95}).Add(EMR_ENDPATH, {}).Add(EMR_STROKEPATH, {0, 0, kWidth, kHeight});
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

// Renders each case with Inkscape (or its twin) and with the import, and
// compares them; the pairs go to a contact sheet.
void MatchInkscape(const std::vector<TCase>& cases, const std::string& folderName, const std::string& sheetName) {
    const auto folder = imaging_test::FixtureFolder(folderName);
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
        if (c.colours) {
            SCOPED_TRACE(c.name);
            c.colours(ours, theirs);
        }
        sheet.emplace_back(c.name, std::make_pair(std::move(ours), std::move(theirs)));
    }
    SaveContactSheet(sheet, sheetName, 3);
}

TEST(MetafileDrawing, ToolsShapesTextAndClipsMatchInkscape) {
    REQUIRE_TOOL("inkscape");
    MatchInkscape(Cases(), "metafile_drawing", "metafile-drawing.png");
}

// A device-independent bitmap: its header (and colour table) and its rows,
// bottom row first. pixel(x, y) gives 0xAARRGGBB counted from the top row;
// a two-colour bitmap (bits 1) is black where it gives 0 and white elsewhere.
struct TDib {
    int32_t Width = 0, Height = 0;
    std::vector<uint8_t> Info, Bits;
};
TDib MakeDib(int32_t width, int32_t height, uint16_t bits, const std::function<uint32_t(int32_t, int32_t)>& pixel) {
    TDib dib{width, height, {}, {}};
    const uint32_t stride = (static_cast<uint32_t>(width) * bits + 31) / 32 * 4;
    for (int32_t v : {40, width, height}) PutI32(dib.Info, v);
    dib.Info.insert(dib.Info.end(), {1, 0, static_cast<uint8_t>(bits), 0});
    for (uint32_t v : {0u, stride * height, 0u, 0u, bits == 1 ? 2u : 0u, 0u}) PutU32(dib.Info, v);
    if (bits == 1) {
        PutU32(dib.Info, 0);
        PutU32(dib.Info, 0xFFFFFF);
    }
    for (int32_t y = height - 1; y >= 0; --y) {
        std::vector<uint8_t> row(stride, 0);
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t c = pixel(x, y);
            if (bits == 1) {
                if (c) row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
                continue;
            }
            for (int k = 0; k < bits / 8; ++k)
                row[static_cast<size_t>(x) * (bits / 8) + static_cast<size_t>(k)] = static_cast<uint8_t>(c >> (8 * k));
        }
        dib.Bits.insert(dib.Bits.end(), row.begin(), row.end());
    }
    return dib;
}

void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& more) { out.insert(out.end(), more.begin(), more.end()); }

// Payloads: a record's fields after its type and size, then its bitmaps;
// offsets count from the record's start.
class TPayload {
public:
    TPayload& Ints(std::initializer_list<int32_t> values) {
        for (int32_t v : values) PutI32(fields_, v);
        return *this;
    }
    TPayload& Identity() {
        for (float v : {1.f, 0.f, 0.f, 1.f, 0.f, 0.f}) PutF32(fields_, v);
        return *this;
    }
    // The offset and size of the bitmap's header and of its rows.
    TPayload& Bitmap(const TDib& dib) {
        bitmaps_.push_back({fields_.size(), &dib});
        fields_.resize(fields_.size() + 16);
        return *this;
    }
    TPayload& Bytes(const std::vector<uint8_t>& bytes) {
        fields_.insert(fields_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    std::vector<uint8_t> Done() const {
        std::vector<uint8_t> out = fields_;
        for (const auto& [at, dib] : bitmaps_) {
            const std::vector<uint8_t>* parts[] = {&dib->Info, &dib->Bits};
            for (int k = 0; k < 2; ++k) {
                std::vector<uint8_t> place;
                PutU32(place, static_cast<uint32_t>(8 + out.size()));
                PutU32(place, static_cast<uint32_t>(parts[k]->size()));
                std::copy(place.begin(), place.end(), out.begin() + static_cast<std::ptrdiff_t>(at + 8 * k));
                out.insert(out.end(), parts[k]->begin(), parts[k]->end());
            }
        }
        return out;
    }

private:
    std::vector<uint8_t> fields_;
    std::vector<std::pair<size_t, const TDib*>> bitmaps_;
};

constexpr uint32_t kSrcCopy = 0x00CC0020;

// STRETCHBLT, ALPHABLEND and TRANSPARENTBLT: the destination, the operation
// (the blend function, the transparent colour), the source's corner, its
// transform, colour and usage, the bitmap, the source's size.
std::vector<uint8_t> Stretch(const TRect& to, uint32_t rop, const TDib& dib) {
    return TPayload()
        .Ints({to.Left, to.Top, to.Right, to.Bottom, to.Left, to.Top, to.Right - to.Left, to.Bottom - to.Top,
               static_cast<int32_t>(rop), 0, 0})
        .Identity()
        .Ints({0, 0})
        .Bitmap(dib)
        .Ints({dib.Width, dib.Height})
        .Done();
}
// STRETCHDIBITS of the whole bitmap, copied.
std::vector<uint8_t> StretchDib(const TRect& to, const TDib& dib) {
    return TPayload()
        .Ints({to.Left, to.Top, to.Right, to.Bottom, to.Left, to.Top, 0, 0, dib.Width, dib.Height})
        .Bitmap(dib)
        .Ints({0, static_cast<int32_t>(kSrcCopy), to.Right - to.Left, to.Bottom - to.Top})
        .Done();
}
// A region record's fields: its bounds, the size of its data, the fields
// given (a brush, a frame's size), then the data: rectangles in the
// recorder's device pixels.
std::vector<uint8_t> RegionFields(const std::vector<TRect>& rects, std::initializer_list<int32_t> between = {}) {
    TPayload data;
    data.Ints({32, 1, static_cast<int32_t>(rects.size()), static_cast<int32_t>(rects.size() * 16), 0, 0, kWidth, kHeight});
    for (const TRect& r : rects) data.Ints({r.Left, r.Top, r.Right, r.Bottom});
    const std::vector<uint8_t> bytes = data.Done();
    return TPayload().Ints({0, 0, kWidth, kHeight, static_cast<int32_t>(bytes.size())}).Ints(between).Bytes(bytes).Done();
}
std::vector<uint8_t> Vertex(int32_t x, int32_t y, uint32_t rgb) {
    std::vector<uint8_t> out = TPayload().Ints({x, y}).Done();
    for (int shift : {16, 8, 0, 24}) {
        const uint16_t channel = static_cast<uint16_t>(((rgb >> shift) & 0xFF) << 8);
        out.insert(out.end(), {static_cast<uint8_t>(channel), static_cast<uint8_t>(channel >> 8)});
    }
    return out;
}

// The mean difference of the channels inside the box, 0 to 255.
double MeanDifference(const TPicture& a, const TPicture& b, const TRect& box) {
    double sum = 0;
    int64_t count = 0;
    for (int32_t y = box.Top; y < box.Bottom; ++y)
        for (int32_t x = box.Left; x < box.Right; ++x) {
            const TRGB &p = a.At(x, y), &q = b.At(x, y);
            sum += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
            count += 3;
        }
    return count ? sum / double(count) : 0;
}
auto ColoursWithin(double limit, TRect box = TRect{0, 0, kWidth, kHeight}) {
    return [=](const TPicture& ours, const TPicture& theirs) { EXPECT_LE(MeanDifference(ours, theirs, box), limit); };
}

// 0xRRGGBB of the background under a blend and the bitmaps' colours.
constexpr uint32_t kGround = 0x00A000;
uint32_t Over(uint32_t under, uint32_t over, int32_t alpha) {
    uint32_t out = 0;
    for (int shift : {0, 8, 16}) {
        const int32_t d = (under >> shift) & 255, s = (over >> shift) & 255;
        out |= static_cast<uint32_t>((s * alpha + d * (255 - alpha) + 127) / 255) << shift;
    }
    return out;
}

std::vector<TCase> DrawnCases() {
    // COLORREF of a 0xRRGGBB colour.
    auto ref = [](uint32_t rgb) { return static_cast<int32_t>((rgb >> 16) | (rgb & 0xFF00) | (rgb & 0xFF) << 16); };
    auto ground = [=](TEmfScript& s) { s.NoPen().Brush(1, ref(kGround)).Add(EMR_RECTANGLE, {0, 0, kWidth + 1, kHeight + 1}); };
    const TRect box{20, 20, 140, 80};
    // Red on the left half, white on the right half below the top quarter.
    const TDib halves = MakeDib(8, 8, 24, [](int32_t x, int32_t y) { return x < 4 || y < 2 ? 0xFF0000u : 0xFFFFFFu; });
    const std::vector<TRect> parts{TRect{10, 10, 70, 90}, TRect{90, 20, 150, 50}};
    auto rectangles = [](TEmfScript& s, const std::vector<TRect>& rects) {
        for (const TRect& r : rects) s.Add(EMR_RECTANGLE, {r.Left, r.Top, r.Right, r.Bottom});
    };
    auto gradient = [](TEmfScript& s, int32_t mode, const std::vector<std::vector<uint8_t>>& vertices,
                       const std::vector<int32_t>& indexes) {
        TPayload p;
        p.Ints({0, 0, kWidth, kHeight, static_cast<int32_t>(vertices.size()),
                static_cast<int32_t>(indexes.size() / (mode == 2 ? 3 : 2)), mode});
        for (const auto& v : vertices) p.Bytes(v);
        for (int32_t i : indexes) p.Ints({i});
        s.Raw(EMR_GRADIENTFILL, p.Done());
    };
    return {
        {"gradient rectangles",
         [=](TEmfScript& s) {
             gradient(s, 0, {Vertex(10, 10, 0xFF0000), Vertex(150, 45, 0x0000FF)}, {0, 1});
             gradient(s, 1, {Vertex(10, 55, 0x00FF00), Vertex(150, 90, 0x404000)}, {0, 1});
         },
         nullptr, TKind::Filled, ColoursWithin(6)},
        // Inkscape fills a shaded triangle with one colour: the shape is
        // judged against it, the shading at the corners.
        {"gradient triangle",
         [=](TEmfScript& s) {
             gradient(s, 2, {Vertex(80, 5, 0xFF0000), Vertex(10, 95, 0x00FF00), Vertex(150, 95, 0x0000FF)}, {0, 1, 2});
         },
         nullptr, TKind::Filled,
         [](const TPicture& ours, const TPicture&) {
             EXPECT_GT(ours.At(80, 12).r, 200);
             EXPECT_GT(ours.At(16, 92).g, 200);
             EXPECT_GT(ours.At(144, 92).b, 200);
             const TRGB middle = ours.At(80, 65);
             EXPECT_NEAR(middle.r, 85, 20);
             EXPECT_NEAR(middle.g, 85, 20);
             EXPECT_NEAR(middle.b, 85, 20);
         }},
        // A bitmap stored bottom row first, as most are, stands upright.
        {"stretched blit",
         [=](TEmfScript& s) { ground(s); s.Raw(EMR_STRETCHBLT, Stretch(box, kSrcCopy, halves)); },
         nullptr, TKind::Filled, ColoursWithin(8)},
        {"alpha blend of a constant alpha",
         [=](TEmfScript& s) { ground(s); s.Raw(EMR_ALPHABLEND, Stretch(box, 128u << 16, halves)); },
         [=](TEmfScript& s) {
             ground(s);
             const TDib blended = MakeDib(8, 8, 24, [&](int32_t x, int32_t y) {
                 return Over(kGround, x < 4 || y < 2 ? 0xFF0000u : 0xFFFFFFu, 128);
             });
             s.Raw(EMR_STRETCHBLT, Stretch(box, kSrcCopy, blended));
         },
         TKind::Filled, ColoursWithin(8)},
        // Premultiplied: blue opaque on the left, red half covering on the right.
        {"alpha blend of the bitmap's alpha",
         [=](TEmfScript& s) {
             ground(s);
             const TDib own = MakeDib(8, 8, 32, [](int32_t x, int32_t) { return x < 4 ? 0xFF0000FFu : 0x80800000u; });
             s.Raw(EMR_ALPHABLEND, Stretch(box, 255u << 16 | 1u << 24, own));
         },
         [=](TEmfScript& s) {
             ground(s);
             const TDib blended = MakeDib(8, 8, 24, [&](int32_t x, int32_t) {
                 return x < 4 ? 0x0000FFu : 0x800000u + (Over(kGround, 0, 128) & 0x00FF00);
             });
             s.Raw(EMR_STRETCHBLT, Stretch(box, kSrcCopy, blended));
         },
         TKind::Filled, ColoursWithin(8)},
        {"transparent colour",
         [=](TEmfScript& s) { ground(s); s.Raw(EMR_TRANSPARENTBLT, Stretch(box, static_cast<uint32_t>(ref(0xFFFFFF)), halves)); },
         [=](TEmfScript& s) {
             ground(s);
             const TDib seen = MakeDib(8, 8, 24, [](int32_t x, int32_t y) { return x < 4 || y < 2 ? 0xFF0000u : kGround; });
             s.Raw(EMR_STRETCHBLT, Stretch(box, kSrcCopy, seen));
         },
         TKind::Filled, ColoursWithin(8)},
        {"pixels set at their size",
         [=](TEmfScript& s) {
             const TDib three = MakeDib(40, 30, 24, [](int32_t x, int32_t y) {
                 return x < 20 ? 0xFF0000u : y < 10 ? 0x0000FFu : 0x00C000u;
             });
             s.Raw(EMR_SETDIBITSTODEVICE,
                   TPayload().Ints({30, 20, 70, 50, 30, 20, 0, 0, 40, 30}).Bitmap(three).Ints({0, 0, 30}).Done());
         },
         [=](TEmfScript& s) {
             const TDib three = MakeDib(40, 30, 24, [](int32_t x, int32_t y) {
                 return x < 20 ? 0xFF0000u : y < 10 ? 0x0000FFu : 0x00C000u;
             });
             s.Raw(EMR_STRETCHDIBITS, StretchDib(TRect{30, 20, 70, 50}, three));
         },
         TKind::Filled, ColoursWithin(6)},
        // The mask's left half takes the source, its right half keeps the
        // destination.
        {"masked blit",
         [=](TEmfScript& s) {
             ground(s);
             const TDib blue = MakeDib(8, 8, 24, [](int32_t, int32_t) { return 0x2040C0u; });
             const TDib mask = MakeDib(8, 8, 1, [](int32_t x, int32_t) { return x < 4 ? 1u : 0u; });
             s.Raw(EMR_MASKBLT, TPayload()
                                    .Ints({20, 20, 140, 80, 20, 20, 120, 60, static_cast<int32_t>(0xAACC0020u), 0, 0})
                                    .Identity()
                                    .Ints({0, 0})
                                    .Bitmap(blue)
                                    .Ints({0, 0, 0})
                                    .Bitmap(mask)
                                    .Done());
         },
         [=](TEmfScript& s) {
             ground(s);
             s.Brush(2, ref(0x2040C0)).Add(EMR_RECTANGLE, {20, 20, 80, 80});
         },
         TKind::Filled, ColoursWithin(6)},
        {"blit onto a parallelogram",
         [=](TEmfScript& s) {
             const TDib blue = MakeDib(8, 8, 24, [](int32_t, int32_t) { return 0x2040C0u; });
             s.Raw(EMR_PLGBLT, TPayload()
                                   .Ints({0, 0, kWidth, kHeight, 40, 10, 150, 30, 10, 80, 0, 0, 8, 8})
                                   .Identity()
                                   .Ints({0, 0})
                                   .Bitmap(blue)
                                   .Ints({0, 0, 0, 0, 0, 0, 0})
                                   .Done());
         },
         [=](TEmfScript& s) {
             s.NoPen().Brush(2, ref(0x2040C0));
             s.Raw(EMR_POLYGON, TPayload().Ints({0, 0, kWidth, kHeight, 4, 40, 10, 150, 30, 120, 100, 10, 80}).Done());
         }},
        {"region fill",
         [=](TEmfScript& s) {
             s.Add(EMR_CREATEBRUSHINDIRECT, {2, BS_SOLID, kRed, 0}).Raw(EMR_FILLRGN, RegionFields(parts, {2}));
         },
         [=](TEmfScript& s) { s.NoPen().Brush(2, kRed); rectangles(s, parts); }},
        {"region painted",
         [=](TEmfScript& s) {
             s.Brush(2, kBlue).Raw(EMR_PAINTRGN, RegionFields(parts));
         },
         [=](TEmfScript& s) { s.NoPen().Brush(2, kBlue); rectangles(s, parts); }},
        {"region framed",
         [=](TEmfScript& s) {
             // The brush, the frame's width and height.
             s.Add(EMR_CREATEBRUSHINDIRECT, {2, BS_SOLID, kRed, 0}).Raw(EMR_FRAMERGN, RegionFields(parts, {2, 4, 3}));
         },
         [=](TEmfScript& s) {
             s.NoPen().Brush(2, kRed);
             for (const TRect& r : parts)
                 rectangles(s, {TRect{r.Left, r.Top, r.Right, r.Top + 3}, TRect{r.Left, r.Bottom - 3, r.Right, r.Bottom},
                                TRect{r.Left, r.Top, r.Left + 4, r.Bottom}, TRect{r.Right - 4, r.Top, r.Right, r.Bottom}});
         }},
        {"region inverted",
         [=](TEmfScript& s) {
             ground(s);
             s.Raw(EMR_INVERTRGN, RegionFields(parts));
         },
         [=](TEmfScript& s) {
             ground(s);
             s.Brush(2, ref(~kGround & 0xFFFFFF));
             rectangles(s, parts);
         },
         TKind::Filled, ColoursWithin(3)},
        {"flood fill",
         [=](TEmfScript& s) {
             s.Pen(1, kBlack, 3).Select(0x80000005u).Add(EMR_ELLIPSE, {20, 10, 140, 90});
             s.Brush(2, kRed).Add(EMR_EXTFLOODFILL, {80, 50, kBlack, 0});
             // The surface kind: the red is filled with blue up to where it ends.
             s.Brush(3, kBlue).Add(EMR_EXTFLOODFILL, {60, 50, kRed, 1});
         },
         [=](TEmfScript& s) { s.Pen(1, kBlack, 3).Brush(2, kBlue).Add(EMR_ELLIPSE, {20, 10, 140, 90}); }},
        {"points drawn one by one",
         [=](TEmfScript& s) {
             s.Pen(1, kBlack, 3);
             TPayload p;
             p.Ints({0, 0, kWidth, kHeight, 7, 10, 50, 40, 5, 80, 95, 120, 5, 150, 50, 150, 90, 10, 90});
             p.Bytes({PT_MOVETO, PT_BEZIERTO, PT_BEZIERTO, PT_BEZIERTO, PT_LINETO, PT_LINETO, PT_LINETO | PT_CLOSEFIGURE, 0});
             s.Raw(EMR_POLYDRAW, p.Done());
         },
         [=](TEmfScript& s) {
             s.Pen(1, kBlack, 3).Add(EMR_MOVETOEX, {10, 50});
             s.Raw(EMR_POLYBEZIERTO, TPayload().Ints({0, 0, kWidth, kHeight, 3, 40, 5, 80, 95, 120, 5}).Done());
             s.Add(EMR_LINETO, {150, 50}).Add(EMR_LINETO, {150, 90}).Add(EMR_LINETO, {10, 90}).Add(EMR_LINETO, {10, 50});
         },
         TKind::Outline},
        {"several strings",
         [=](TEmfScript& s) {
             s.Font(3, -28, kBlue);
             // Two EMRTEXTs, then their characters.
             TPayload p;
             p.Ints({0, 0, -1, -1, 1});
             std::vector<uint8_t> scale;
             PutF32(scale, 1);
             PutF32(scale, 1);
             p.Bytes(scale).Ints({2});
             const int32_t text = 40 + 2 * 40;
             p.Ints({6, 6, 4, text, 0, 0, 0, -1, -1, 0});
             p.Ints({40, 50, 4, text + 8, 0, 0, 0, -1, -1, 0});
             for (const char16_t* word : {u"Poly", u"text"})
                 for (int i = 0; i < 4; ++i) p.Bytes({static_cast<uint8_t>(word[i]), 0});
             s.Raw(EMR_POLYTEXTOUTW, p.Done());
         },
         [=](TEmfScript& s) { s.Font(3, -28, kBlue).Text(6, 6, u"Poly").Text(40, 50, u"text"); },
         TKind::Text},
        {"pattern brush",
         [=](TEmfScript& s) {
             const TDib checks = MakeDib(8, 8, 24, [](int32_t x, int32_t y) { return (x / 4 + y / 4) % 2 ? 0xD02020u : 0xFFFFFFu; });
             s.Raw(EMR_CREATEDIBPATTERNBRUSHPT, TPayload().Ints({4, 0}).Bitmap(checks).Done());
             s.NoPen().Select(4).Add(EMR_ELLIPSE, {10, 10, 150, 90});
         }},
        // A two-colour pattern paints in the text and background colours.
        {"two-colour pattern brush",
         [=](TEmfScript& s) {
             const TDib stripes = MakeDib(8, 8, 1, [](int32_t x, int32_t) { return x < 4 ? 0u : 1u; });
             s.Add(EMR_SETTEXTCOLOR, {ref(0x2040C0)}).Add(EMR_SETBKCOLOR, {ref(0xFFFF00)});
             s.Raw(EMR_CREATEMONOBRUSH, TPayload().Ints({4, 0}).Bitmap(stripes).Done());
             s.NoPen().Select(4).Add(EMR_RECTANGLE, {10, 10, 150, 90});
         },
         [=](TEmfScript& s) {
             const TDib stripes = MakeDib(8, 8, 24, [](int32_t x, int32_t) { return x < 4 ? 0x2040C0u : 0xFFFF00u; });
             s.Raw(EMR_CREATEDIBPATTERNBRUSHPT, TPayload().Ints({4, 0}).Bitmap(stripes).Done());
             s.NoPen().Select(4).Add(EMR_RECTANGLE, {10, 10, 150, 90});
         },
         TKind::Filled, ColoursWithin(12, TRect{12, 12, 148, 88})},
    };
}

// Fills, gradients, blits with alpha, masks and transparent colours,
// regions, flood fills, point-by-point figures and several strings a record,
// which office pictures draw often, are drawn as Inkscape draws them (or,
// where it lacks a record, as it draws a twin of records it knows).
TEST(MetafileDrawing, ToolsFillsBlitsGradientsAndRegionsMatchInkscape) {
    REQUIRE_TOOL("inkscape");
    MatchInkscape(DrawnCases(), "metafile_fills", "metafile-fills.png");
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

// The Windows metafile's flood fills, regions (filled, framed, inverted),
// stretched device bitmaps, pixels set at their size and pattern brushes,
// against Inkscape's rendering of an enhanced twin of plain records.
TEST(MetafileDrawing, ToolsWindowsMetafileFillsRegionsAndBitmapsMatchInkscape) {
    REQUIRE_TOOL("inkscape");
    const auto folder = imaging_test::FixtureFolder("metafile_fills_wmf");
    constexpr int32_t width = 320, height = 200;
    auto words = TWmfScript::Words;
    // A region of rectangles lying one under the other, a scan each.
    auto region = [&](const std::vector<TRect>& rects) {
        std::vector<uint8_t> out = words({0, 6, 0, 0, static_cast<int32_t>(22 + rects.size() * 16),
                                          static_cast<int32_t>(rects.size()), 2, 0, 0, width, height});
        for (const TRect& r : rects) Append(out, words({2, r.Top, r.Bottom, r.Left, r.Right, 2}));
        return out;
    };
    const TDib three = MakeDib(40, 30, 24, [](int32_t x, int32_t) { return x < 20 ? 0xFF0000u : 0x00C000u; });
    const TDib checks = MakeDib(8, 8, 24, [](int32_t x, int32_t y) { return (x / 4 + y / 4) % 2 ? 0x2040C0u : 0xFFFFFFu; });
    auto packed = [](const TDib& dib) {
        std::vector<uint8_t> out = dib.Info;
        Append(out, dib.Bits);
        return out;
    };
    const uint32_t inverted = ~static_cast<uint32_t>(kRed) & 0xFFFFFF;

    TWmfScript wmf;
    wmf.Add(0x020B, {0, 0}).Add(0x020C, {height, width});
    wmf.Add(0x02FA, {PS_SOLID, 3, 0, 0, 0}).Add(0x012D, {0});                        // 0: black pen, 3 wide
    wmf.Add(0x02FC, {BS_NULL, 0, 0, 0}).Add(0x012D, {1});                            // 1: hollow brush
    wmf.Add(0x0418, {90, 110, 10, 10});                                               // ellipse
    wmf.Add(0x02FC, {BS_SOLID, kRed & 0xFFFF, kRed >> 16, 0}).Add(0x012D, {2});      // 2: red brush
    wmf.Add(0x0419, {0, 0, 50, 60});                                                  // flood to black
    wmf.Add(0x06FF, region({TRect{130, 10, 190, 50}, TRect{130, 60, 170, 90}}));      // 3
    wmf.Add(0x02FC, {BS_SOLID, kBlue & 0xFFFF, kBlue >> 16, 0});                      // 4: blue brush
    wmf.Add(0x0228, {3, 4});                                                          // FILLREGION
    wmf.Add(0x06FF, region({TRect{200, 10, 300, 90}}));                               // 5
    wmf.Add(0x02FC, {BS_SOLID, 0, 0, 0});                                             // 6: black brush
    wmf.Add(0x0429, {5, 6, 4, 5});                                                    // FRAMEREGION
    wmf.Add(0x06FF, region({TRect{40, 40, 80, 60}}));                                 // 7
    wmf.Add(0x012A, {7});                                                             // INVERTREGION
    // STRETCHBLT of a two-colour device bitmap, 8 x 8, black on the left.
    std::vector<uint8_t> mono = words({0x0020, 0x00CC, 8, 8, 0, 0, 80, 80, 110, 10, 0, 8, 8, 2});
    mono.insert(mono.end(), {1, 1});
    for (int row = 0; row < 8; ++row) mono.insert(mono.end(), {0x0F, 0});
    wmf.Add(0x0B23, mono);
    // SETDIBTODEV: usage, scans, first scan, the source's corner, height,
    // width, the destination's corner, the DIB.
    wmf.Add(0x0D33, words({0, 30, 0, 0, 0, 30, 40, 120, 110}), packed(three));
    wmf.Add(0x0142, words({5, 0}), packed(checks));                                   // 8: pattern brush
    wmf.Add(0x012D, {8}).Add(0x012D, {7 /* a region: the clip */});
    wmf.Add(0x012C, {0xFFFF});                                                        // no clip
    wmf.Add(0x02FA, {PS_NULL, 0, 0, 0, 0}).Add(0x012D, {9});                          // 9: no pen
    wmf.Add(0x041B, {190, 310, 110, 170});                                            // rectangle
    const auto bytes = wmf.Finish(width, height, 10);
    imaging_test::WriteBytes(folder / "fills.wmf", bytes.data(), bytes.size());

    TEmfScript twin(width, height);
    twin.Pen(1, kBlack, 3).Brush(2, kRed).Add(EMR_ELLIPSE, {10, 10, 110, 90});
    twin.NoPen().Brush(3, static_cast<int32_t>(inverted)).Add(EMR_RECTANGLE, {40, 40, 80, 60});
    twin.Brush(4, kBlue).Add(EMR_RECTANGLE, {130, 10, 190, 50}).Add(EMR_RECTANGLE, {130, 60, 170, 90});
    twin.Brush(5, kBlack);
    for (const TRect& r : {TRect{200, 10, 300, 14}, TRect{200, 86, 300, 90}, TRect{200, 10, 205, 90}, TRect{295, 10, 300, 90}})
        twin.Add(EMR_RECTANGLE, {r.Left, r.Top, r.Right, r.Bottom});
    twin.Add(EMR_RECTANGLE, {10, 110, 50, 190});
    twin.Raw(EMR_STRETCHDIBITS, StretchDib(TRect{110, 120, 150, 150}, three));
    twin.Raw(EMR_CREATEDIBPATTERNBRUSHPT, TPayload().Ints({6, 0}).Bitmap(checks).Done());
    twin.Select(6).Add(EMR_RECTANGLE, {170, 110, 310, 190});
    const auto twinBytes = twin.Finish();
    imaging_test::WriteBytes(folder / "twin.emf", twinBytes.data(), twinBytes.size());
    RunChecked("cd " + ShellQuoted(folder) + " && inkscape twin.emf --export-type=png");

    TPicture ours = Load(folder / "fills.wmf", true), theirs = Load(folder / "twin.png", false);
    ASSERT_EQ(ours.Width, width);
    ASSERT_EQ(ours.Height, height);
    ASSERT_GE(theirs.Width, width);
    const TAgreement agreement = Compare(ours, theirs, 1);
    std::printf("Windows metafile fills: overlap %.3f, near %.3f, %d inked\n", agreement.Overlap, agreement.Near,
                agreement.Inked);
    EXPECT_GE(agreement.Near, 0.95);
    EXPECT_GE(agreement.Overlap, 0.85);
    // The colours of the flood, the inversion, the region and the pixels.
    EXPECT_LE(MeanDifference(ours, theirs, TRect{25, 25, 40, 75}), 8);
    EXPECT_LE(MeanDifference(ours, theirs, TRect{44, 44, 76, 56}), 8);
    EXPECT_LE(MeanDifference(ours, theirs, TRect{134, 14, 186, 46}), 8);
    EXPECT_LE(MeanDifference(ours, theirs, TRect{112, 122, 148, 148}), 12);
    TPairs sheet;
    sheet.emplace_back("Windows metafile fills", std::make_pair(std::move(ours), std::move(theirs)));
    SaveContactSheet(sheet, "metafile-fills-wmf.png", 1);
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

    // A Windows metafile's blit of a device bitmap of palette indexes (no
    // colours of its own) is named by its conversion.
    TWmfScript wmf;
    wmf.Add(0x020B, {0, 0}).Add(0x020C, {100, 160});
    wmf.Add(0x02FC, {BS_SOLID, kRed & 0xFFFF, kRed >> 16, 0}).Add(0x012D, {0}).Add(0x0418, {100, 160, 0, 0});
    // BITBLT: the operation, the source's corner, height, width, the
    // destination's corner, then the bitmap (8 bits a pixel, 2 x 2).
    wmf.Add(0x0922, TWmfScript::Words({0x0020, 0x00CC, 0, 0, 2, 2, 10, 10, 0, 2, 2, 2}),
            {1, 8, 1, 2, 3, 4});
    const auto bytes = wmf.Finish(160, 100, 1);
    const auto file = folder / "palette.wmf";
    imaging_test::WriteBytes(file, bytes.data(), bytes.size());
    TVidurErIO io;
    io.LoadFromFile(file.string());
    ASSERT_FALSE(io.AbortFlag) << io.LastError();
    EXPECT_EQ(io.ImageParams.MetafileLeftOut, std::vector<std::string>{"META_BITBLT (a bitmap of palette indexes) x1"});
    EXPECT_EQ(io.Bitmap()->GetPixelRGB(80, 50), (TRGB{0x20, 0x20, 0xD0}));
}

// One record of each kind over a frame far larger than the record needs,
// an enhanced metafile 2 metres square (7899 pixels) and Windows metafiles
// 32767 units square (past the size cap): each is drawn no more finely than
// its own size needs, as a rectangle is, and still shows. Blits of the brush
// or of a bitmap, pixels, text, regions and pattern brushes kept the
// picture at full size, seconds and hundreds of megabytes for one record.
// The files seed the metafile fuzz targets.
TEST(MetafileDrawing, EveryRecordKindOverAHugeFrameIsDrawnNoFinerThanItNeeds) {
    const auto folder = imaging_test::FixtureFolder("metafile_record_kinds");
    constexpr int32_t side = 7899, units = 32767;
    const TRect all{0, 0, side, side};
    const TDib two = MakeDib(2, 2, 24, [](int32_t x, int32_t y) { return (x + y) % 2 ? 0x2040C0u : 0xC02020u; });
    const TDib checks = MakeDib(8, 8, 24, [](int32_t x, int32_t y) { return (x / 4 + y / 4) % 2 ? 0x2040C0u : 0xFFFFFFu; });
    const TDib mono = MakeDib(8, 8, 1, [](int32_t x, int32_t) { return x < 4 ? 0u : 1u; });
    auto red = [](TEmfScript& s) { s.NoPen().Brush(2, kRed); };
    auto font = [](TEmfScript& s) { s.Font(3, -2000, kBlue); };  // 2000 pixels tall
    // BITBLT over the frame: of the brush or the destination alone, or of
    // the bitmap (then the fields given after it).
    auto blit = [&](uint32_t rop) {
        return TPayload()
            .Ints({0, 0, side, side, 0, 0, side, side, static_cast<int32_t>(rop), 0, 0})
            .Identity()
            .Ints({0, 0, 0, 0, 0, 0})
            .Done();
    };
    auto bitmapBlit = [&](uint32_t rop, std::initializer_list<int32_t> after) {
        return TPayload()
            .Ints({0, 0, side, side, 0, 0, side, side, static_cast<int32_t>(rop), 0, 0})
            .Identity()
            .Ints({0, 0})
            .Bitmap(two)
            .Ints(after)
            .Done();
    };
    // POLYTEXTOUT of two strings of a character each (an 8-bit character
    // and a 16-bit one are the same bytes, padded).
    const std::vector<uint8_t> polyText = [] {
        TPayload payload;
        payload.Ints({0, 0, -1, -1, 1}).Bytes(std::vector<uint8_t>(8, 0)).Ints({2});
        for (int32_t i = 0; i < 2; ++i) payload.Ints({100 + 3000 * i, 100, 1, 120 + 4 * i, 0, 0, 0, -1, -1, 0});
        return payload.Bytes({'A', 0, 0, 0, 'B', 0, 0, 0}).Done();
    }();
    // POLYDRAW of a closed triangle.
    auto polyDraw = [&](bool small) {
        std::vector<uint8_t> points;
        for (const TPoint& p : {TPoint{0, 0}, TPoint{side, side}, TPoint{0, side}}) {
            if (small) {
                Append(points, TWmfScript::Words({p.X, p.Y}));
            } else {
                PutI32(points, p.X);
                PutI32(points, p.Y);
            }
        }
        points.insert(points.end(), {6 /* move */, 2 /* line */, 3 /* line, closed */, 0});
        return TPayload().Ints({0, 0, side, side, 3}).Bytes(points).Done();
    };
    const struct {
        const char* name;
        std::function<void(TEmfScript&)> draw;
    } enhanced[] = {
        {"rectangle", [&](TEmfScript& s) { red(s); s.Add(EMR_RECTANGLE, {0, 0, side, side}); }},
        {"bitblt-patcopy", [&](TEmfScript& s) { red(s); s.Raw(EMR_BITBLT, blit(0x00F00021)); }},
        {"bitblt-dstinvert", [&](TEmfScript& s) { s.Raw(EMR_BITBLT, blit(0x00550009)); }},
        {"bitblt-blackness", [&](TEmfScript& s) { s.Raw(EMR_BITBLT, blit(0x00000042)); }},
        {"bitblt-bitmap", [&](TEmfScript& s) { s.Raw(EMR_BITBLT, bitmapBlit(kSrcCopy, {})); }},
        {"stretchblt", [&](TEmfScript& s) { s.Raw(EMR_STRETCHBLT, Stretch(all, kSrcCopy, two)); }},
        {"alphablend", [&](TEmfScript& s) { s.Raw(EMR_ALPHABLEND, Stretch(all, 0x00FF0000, two)); }},
        {"transparentblt", [&](TEmfScript& s) { s.Raw(EMR_TRANSPARENTBLT, Stretch(all, 0x000000, two)); }},
        {"maskblt", [&](TEmfScript& s) { s.Raw(EMR_MASKBLT, bitmapBlit(0xCCCC0020, {0, 0, 0, 0, 0, 0, 0})); }},
        {"stretchdibits", [&](TEmfScript& s) { s.Raw(EMR_STRETCHDIBITS, StretchDib(all, two)); }},
        // Logical units 3950 pixels wide: the bitmap's pixels cover the frame.
        {"setdibitstodevice",
         [&](TEmfScript& s) {
             s.Add(EMR_SETMAPMODE, {8}).Add(EMR_SETWINDOWEXTEX, {2, 2}).Add(EMR_SETVIEWPORTEXTEX, {side, side});
             s.Raw(EMR_SETDIBITSTODEVICE,
                   TPayload().Ints({0, 0, side, side, 0, 0, 0, 0, 2, 2}).Bitmap(two).Ints({0, 0, 2}).Done());
         }},
        {"plgblt",
         [&](TEmfScript& s) {
             s.Raw(EMR_PLGBLT, TPayload()
                                   .Ints({0, 0, side, side, 0, 0, side, 0, 0, side, 0, 0, 2, 2})
                                   .Identity()
                                   .Ints({0, 0})
                                   .Bitmap(two)
                                   .Ints({0, 0, 0, 0, 0, 0, 0})
                                   .Done());
         }},
        {"setpixelv", [&](TEmfScript& s) { s.Add(EMR_SETPIXELV, {side / 2, side / 2, kRed}); }},
        {"exttextoutw", [&](TEmfScript& s) { font(s); s.Text(100, 100, u"A"); }},
        {"exttextouta", [&](TEmfScript& s) { font(s); s.TextA(100, 100, "A"); }},
        {"smalltextout", [&](TEmfScript& s) { font(s); s.SmallText(100, 100, u"A"); }},
        {"polytextoutw", [&](TEmfScript& s) { font(s); s.Raw(EMR_POLYTEXTOUTW, polyText); }},
        {"polytextouta", [&](TEmfScript& s) { font(s); s.Raw(EMR_POLYTEXTOUTA, polyText); }},
        {"fillrgn", [&](TEmfScript& s) { red(s); s.Raw(EMR_FILLRGN, RegionFields({all}, {2})); }},
        {"paintrgn", [&](TEmfScript& s) { red(s); s.Raw(EMR_PAINTRGN, RegionFields({all})); }},
        {"framergn", [&](TEmfScript& s) { red(s); s.Raw(EMR_FRAMERGN, RegionFields({all}, {2, 400, 400})); }},
        {"invertrgn", [&](TEmfScript& s) { s.Raw(EMR_INVERTRGN, RegionFields({all})); }},
        {"dib-pattern-brush",
         [&](TEmfScript& s) {
             s.Raw(EMR_CREATEDIBPATTERNBRUSHPT, TPayload().Ints({2, 0}).Bitmap(checks).Done()).Select(2);
             s.Add(EMR_RECTANGLE, {0, 0, side, side});
         }},
        {"mono-pattern-brush",
         [&](TEmfScript& s) {
             s.Raw(EMR_CREATEMONOBRUSH, TPayload().Ints({2, 0}).Bitmap(mono).Done()).Select(2);
             s.Raw(EMR_BITBLT, blit(0x00F00021));
         }},
        {"polydraw", [&](TEmfScript& s) { s.Raw(EMR_POLYDRAW, polyDraw(false)); }},
        {"polydraw16", [&](TEmfScript& s) { s.Raw(EMR_POLYDRAW16, polyDraw(true)); }},
        {"gradientfill",
         [&](TEmfScript& s) {
             s.Raw(EMR_GRADIENTFILL, TPayload()
                                         .Ints({0, 0, side, side, 2, 1, 0})
                                         .Bytes(Vertex(0, 0, 0xFF0000))
                                         .Bytes(Vertex(side, side, 0x0000FF))
                                         .Ints({0, 1})
                                         .Done());
         }},
    };
    struct TFile {
        std::string name;
        std::vector<uint8_t> bytes;
        bool seen = true;
    };
    std::vector<TFile> files;
    for (const auto& c : enhanced) {
        TEmfScript script(side, side);
        c.draw(script);
        files.push_back({std::string("huge-frame-") + c.name + ".emf", script.Finish()});
    }

    auto words = TWmfScript::Words;
    std::vector<uint8_t> bigFont = words({-8000, 0, 0, 0, 400, 0, 0, 0, 0});  // 1950 pixels at the cap
    Append(bigFont, TWmfScript::Chars(kFace, 32));
    std::vector<uint8_t> region = words({0, 6, 0, 0, 22 + 12, 1, 2, 0, 0, units, units});
    Append(region, words({2, 0, units, 0, units, 2}));
    auto packed = [](const TDib& dib) {
        std::vector<uint8_t> out = dib.Info;
        Append(out, dib.Bits);
        return out;
    };
    // A two-colour device bitmap of 8 x 8, black on the left: its header,
    // then its rows.
    std::vector<uint8_t> device = words({0, 8, 8, 2});
    device.insert(device.end(), {1, 1});
    std::vector<uint8_t> rows;
    for (int row = 0; row < 8; ++row) rows.insert(rows.end(), {0x0F, 0});
    auto redBrush = [](TWmfScript& w) { w.Add(0x02FC, {BS_SOLID, kRed & 0xFFFF, kRed >> 16, 0}).Add(0x012D, {0}); };
    auto withDevice = [&](std::initializer_list<int32_t> fields) {
        std::vector<uint8_t> params = words(fields);
        Append(params, device);
        Append(params, rows);
        return params;
    };
    const struct {
        const char* name;
        std::function<void(TWmfScript&)> draw;
        bool seen = true;
    } windows[] = {
        {"patblt", [&](TWmfScript& w) { redBrush(w); w.Add(0x061D, {0x0021, 0x00F0, units, units, 0, 0}); }},
        {"textout",
         [&](TWmfScript& w) {
             std::vector<uint8_t> text = TWmfScript::Chars("A");
             Append(text, words({100, 100}));
             w.Add(0x02FB, bigFont).Add(0x012D, {0}).Add(0x0521, words({1}), text);
         }},
        {"exttextout",
         [&](TWmfScript& w) {
             w.Add(0x02FB, bigFont).Add(0x012D, {0}).Add(0x0A32, words({100, 100, 1, 0}), TWmfScript::Chars("A"));
         }},
        {"setpixel", [&](TWmfScript& w) { w.Add(0x041F, {kRed & 0xFFFF, kRed >> 16, units / 2, units / 2}); }},
        {"bitblt", [&](TWmfScript& w) { w.Add(0x0922, withDevice({0x0020, 0x00CC, 0, 0, units, units, 0, 0})); }},
        {"stretchblt", [&](TWmfScript& w) { w.Add(0x0B23, withDevice({0x0020, 0x00CC, 8, 8, 0, 0, units, units, 0, 0})); }},
        {"dibbitblt", [&](TWmfScript& w) { w.Add(0x0940, words({0x0020, 0x00CC, 0, 0, units, units, 0, 0}), packed(two)); }},
        {"dibstretchblt",
         [&](TWmfScript& w) { w.Add(0x0B41, words({0x0020, 0x00CC, 2, 2, 0, 0, units, units, 0, 0}), packed(two)); }},
        {"stretchdib",
         [&](TWmfScript& w) { w.Add(0x0F43, words({0x0020, 0x00CC, 0, 2, 2, 0, 0, units, units, 0, 0}), packed(two)); }},
        // Two pixels at a unit each: a speck of the frame, not seen at its
        // full size either.
        {"setdibtodev",
         [&](TWmfScript& w) { w.Add(0x0D33, words({0, 2, 0, 0, 0, 2, 2, units / 2, units / 2}), packed(two)); }, false},
        {"fillregion", [&](TWmfScript& w) { redBrush(w); w.Add(0x06FF, region).Add(0x0228, {1, 0}); }},
        {"paintregion", [&](TWmfScript& w) { redBrush(w); w.Add(0x06FF, region).Add(0x012B, {1}); }},
        {"frameregion", [&](TWmfScript& w) { redBrush(w); w.Add(0x06FF, region).Add(0x0429, {1, 0, 1000, 1000}); }},
        {"invertregion", [&](TWmfScript& w) { w.Add(0x06FF, region).Add(0x012A, {0}); }},
        {"dibpatternbrush",
         [&](TWmfScript& w) {
             w.Add(0x0142, words({5, 0}), packed(checks)).Add(0x012D, {0}).Add(0x041B, {units, units, 0, 0});
         }},
        {"patternbrush",
         [&](TWmfScript& w) {
             std::vector<uint8_t> params = device;
             params.resize(32, 0);
             Append(params, rows);
             w.Add(0x01F9, params).Add(0x012D, {0}).Add(0x061D, {0x0021, 0x00F0, units, units, 0, 0});
         }},
    };
    for (const auto& c : windows) {
        TWmfScript script;
        c.draw(script);
        files.push_back({std::string("huge-frame-") + c.name + ".wmf", script.Finish(units, units, 2), c.seen});
    }
    // A frame of 32767 inches with a PATBLT of the brush over it, and one
    // with a letter in the stock font, a speck of 3 pixels at the cap.
    auto hex = [](const std::string& digits) {
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i + 1 < digits.size(); i += 2)
            bytes.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
        return bytes;
    };
    files.push_back({"huge-frame-inches-patblt.wmf",
                     hex("d7cdc69a000000000000ff7fff7f0100000000001057010009000003150000000000030000000000090000001d0621"
                         "00f000ff7fff7f00000000030000000000")});
    files.push_back({"huge-frame-inches-textout.wmf",
                     hex("d7cdc69a000000000000ff7fff7f01000000000010570100090000031300000000000300000000000700000021050100"
                         "410064006400030000000000"),
                     false});

    for (const TFile& f : files) {
        const auto file = folder / f.name;
        imaging_test::WriteBytes(file, f.bytes.data(), f.bytes.size());
        TVidurErIO io;
        io.SetBackground(0x00FF00);
        io.LoadFromFile(file.string());
        ASSERT_FALSE(io.AbortFlag) << f.name << ": " << io.LastError();
        TIEBitmap& bitmap = *io.Bitmap();
        EXPECT_EQ(bitmap.GetWidth(), 1024) << f.name;
        EXPECT_EQ(bitmap.GetHeight(), 1024) << f.name;
        if (!f.seen || bitmap.GetWidth() > 1024) continue;
        int64_t painted = 0;
        for (int32_t y = 0; y < bitmap.GetHeight(); ++y)
            for (int32_t x = 0; x < bitmap.GetWidth(); ++x) painted += bitmap.GetAlpha(x, y) == 255;
        EXPECT_GT(painted, 0) << f.name;
    }
}

// Detail a record brings keeps the picture as large as it needs: text large
// enough to read keeps its characters 8 pixels wide (about half its height),
// and a bitmap keeps a pixel of the picture for each of its own.
TEST(MetafileDrawing, TextAndBitmapsOverAHugeFrameKeepTheirDetail) {
    constexpr int32_t side = 7899;
    TEmfScript text(side, side);
    text.Font(3, -12, kBlue).Text(100, 100, u"Twelve pixels");
    TMetafile small;
    small.LoadFromBytes(text.Finish());
    const TDrawnMeasure measure = MeasureDrawing(small.Emf(), side, side);
    EXPECT_NEAR(measure.Finest, 6, 0.01);

    const TDib photo = MakeDib(1580, 1580, 24, [](int32_t x, int32_t y) { return (x + y) % 2 ? 0x2040C0u : 0xC02020u; });
    TEmfScript blit(side, side);
    blit.Raw(EMR_STRETCHDIBITS, StretchDib(TRect{0, 0, side, side}, photo));
    TMetafile metafile;
    metafile.LoadFromBytes(blit.Finish());
    EXPECT_NEAR(MeasureDrawing(metafile.Emf(), side, side).Pixel, 5, 0.01);
    TVidurErIO io;
    io.ImportMetafile(metafile, -1, -1, false);
    ASSERT_FALSE(io.AbortFlag) << io.LastError();
    EXPECT_EQ(io.Bitmap()->GetWidth(), 1580);
    EXPECT_EQ(io.Bitmap()->GetHeight(), 1580);
}

// A drawing of a few details over a huge frame is drawn no larger than its
// details need side by side, however fine one of them is: one rectangle
// 2.2 pixels wide at the cap (a file of 112 bytes), one word in the default
// font of 12 pixels, a few characters of 12-pixel text, a Windows metafile's
// TEXTOUT in a small font, one tiny rectangle or ellipse and a few tiny
// shapes far apart were each drawn at the cap, hundreds of megabytes. Each
// still shows. The files seed the metafile fuzz targets.
TEST(MetafileDrawing, AFewDetailsOverAHugeFrameAreDrawnNoLargerThanTheyNeedSideBySide) {
    const auto folder = imaging_test::FixtureFolder("metafile_few_details");
    constexpr int32_t side = 7899, units = 32767;
    auto emf = [&](const std::function<void(TEmfScript&)>& draw) {
        TEmfScript script(side, side);
        draw(script);
        return script.Finish();
    };
    auto red = [](TEmfScript& s) { s.NoPen().Brush(2, kRed); };
    std::vector<uint8_t> smallFont = TWmfScript::Words({-48, 0, 0, 0, 400, 0, 0, 0, 0});  // 12 pixels at the cap
    Append(smallFont, TWmfScript::Chars(kFace, 32));
    TWmfScript textOut;
    std::vector<uint8_t> text = TWmfScript::Chars("Note");
    Append(text, TWmfScript::Words({2000, 3000}));
    textOut.Add(0x02FB, smallFont).Add(0x012D, {0}).Add(0x0521, TWmfScript::Words({4}), text);
    const auto read = [](const char* relative) {
        std::ifstream in(TwSourcePath(relative), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    };
    const struct {
        std::string name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"small-rect-huge-frame.emf", read("fuzz/imaging_metafile/small-rect-huge-frame.emf")},
        {"huge-frame-default-font-text.emf", emf([](TEmfScript& s) { s.Text(3000, 3000, u"A"); })},
        {"huge-frame-12-pixel-text.emf", emf([](TEmfScript& s) { s.Font(3, -12, kBlue).Text(3000, 3000, u"Twelve"); })},
        {"huge-frame-small-font-textout.wmf", textOut.Finish(units, units, 1)},
        {"huge-frame-tiny-rectangle.emf",
         emf([&](TEmfScript& s) { red(s); s.Add(EMR_RECTANGLE, {3000, 3000, 3003, 3003}); })},
        {"huge-frame-tiny-ellipse.emf",
         emf([&](TEmfScript& s) { red(s); s.Add(EMR_ELLIPSE, {5000, 2000, 5004, 2004}); })},
        {"huge-frame-tiny-shapes-apart.emf", emf([&](TEmfScript& s) {
             red(s);
             s.Add(EMR_RECTANGLE, {100, 100, 103, 103}).Add(EMR_ELLIPSE, {7700, 200, 7704, 204});
             s.Add(EMR_RECTANGLE, {4000, 7700, 4003, 7703}).Add(EMR_ELLIPSE, {3900, 3900, 3904, 3904});
         })},
    };
    for (const auto& c : cases) {
        const auto file = folder / c.name;
        imaging_test::WriteBytes(file, c.bytes.data(), c.bytes.size());
        TVidurErIO io;
        io.SetBackground(0x00FF00);
        io.LoadFromFile(file.string());
        ASSERT_FALSE(io.AbortFlag) << c.name << ": " << io.LastError();
        TIEBitmap& bitmap = *io.Bitmap();
        std::printf("%s: %d x %d\n", c.name.c_str(), bitmap.GetWidth(), bitmap.GetHeight());
        EXPECT_GE(std::max(bitmap.GetWidth(), bitmap.GetHeight()), 1024) << c.name;
        EXPECT_LE(std::max(bitmap.GetWidth(), bitmap.GetHeight()), 2048) << c.name;
        if (std::max(bitmap.GetWidth(), bitmap.GetHeight()) > 2048) continue;
        int64_t drawn = 0;
        for (int32_t y = 0; y < bitmap.GetHeight(); ++y)
            for (int32_t x = 0; x < bitmap.GetWidth(); ++x) drawn += bitmap.GetPixelRGB(x, y) != TRGB{0, 255, 0};
        EXPECT_GT(drawn, 0) << c.name;
    }
}

// Real drawings of many details, made by LibreOffice Draw (see
// real_metafiles/make_drawings.py), keep their size however large their
// frame: thin lines over a technical drawing 2 metres wide, a page of small
// text and a poster of many words, as enhanced and as Windows metafiles.
TEST(MetafileDrawing, RealDrawingsOfManyDetailsKeepTheirSize) {
    const struct {
        const char* name;
        int32_t width, height;
    } cases[] = {
        {"technical-drawing.emf", 7068, 4045}, {"technical-drawing.wmf", 7057, 4038},
        {"small-text-page.emf", 2868, 4183},   {"small-text-page.wmf", 2868, 4183},
        {"poster.emf", 2396, 3730},            {"poster.wmf", 2396, 3729},
    };
    for (const auto& c : cases) {
        TVidurErIO io;
        io.LoadFromFile(TwSourcePath((std::string("imaging/io/tests/real_metafiles/") + c.name).c_str()));
        ASSERT_FALSE(io.AbortFlag) << c.name << ": " << io.LastError();
        std::printf("%s: %d x %d\n", c.name, io.Bitmap()->GetWidth(), io.Bitmap()->GetHeight());
        EXPECT_EQ(io.Bitmap()->GetWidth(), c.width) << c.name;
        EXPECT_EQ(io.Bitmap()->GetHeight(), c.height) << c.name;
    }
}

}  // namespace

// A bitmap counts as many pixels as its bits hold: one whose header claims
// more than its bits can back is refused (the bitmap reader refuses it
// too), so that a claim of 10240 x 2 pixels over 16 bytes no longer keeps
// a huge frame at full size. Every blit record kind, and every Windows
// metafile blit of a bitmap, with bits that back the header (the last
// row's padding may be left out; run-length data holds what its bytes
// can paint) and bits that fall short.
TEST(MetafileDrawing, BitmapsCountOnlyThePixelsTheirBitsHold) {
    constexpr int32_t side = 7899, units = 32767;
    const TRect all{0, 0, side, side};
    // 1579 pixels of 24 bits a row: rows of 4737 bytes padded to 4740.
    const TDib wide = MakeDib(1579, 2, 24, [](int32_t x, int32_t y) { return (x + y) % 2 ? 0x2040C0u : 0xC02020u; });
    auto cut = [](TDib dib, size_t bytes) {
        dib.Bits.resize(bytes);
        return dib;
    };
    // Run-length 8-bit bitmaps of two colours: height rows of data each
    // ending its row, under a claim of width x height pixels.
    auto runLength = [](int32_t width, int32_t height, int32_t dataRows) {
        TDib dib{width, height, {}, {}};
        for (int32_t v : {40, width, height}) PutI32(dib.Info, v);
        dib.Info.insert(dib.Info.end(), {1, 0, 8, 0});
        for (uint32_t v : {1u, 0u, 0u, 0u, 2u, 0u, 0x000000u, 0xFFFFFFu}) PutU32(dib.Info, v);
        for (int32_t y = 0; y < dataRows; ++y) dib.Bits.insert(dib.Bits.end(), {255, 1, 0, 0});
        dib.Bits.insert(dib.Bits.end(), {0, 1});
        return dib;
    };
    const struct Bitmap {
        const char* name;
        TDib dib;
        bool backed;
    } bitmaps[] = {
        {"every row", wide, true},
        {"the last row's padding left out", cut(wide, wide.Bits.size() - 3), true},
        {"a byte short", cut(wide, wide.Bits.size() - 4), false},
        {"16 bytes under 10240 x 2", cut(MakeDib(10240, 2, 24, [](int32_t, int32_t) { return 0u; }), 16), false},
        {"run-length data of a small picture", runLength(1579, 2, 1), true},
        {"run-length data under a vast claim", runLength(1579, 4000, 2), false},
    };
    // Whole words, as a Windows metafile record holds them: a byte of
    // padding goes with the bits.
    auto packed = [](const TDib& dib) {
        std::vector<uint8_t> out = dib.Info;
        Append(out, dib.Bits);
        out.resize((out.size() + 1) / 2 * 2, 0);
        return out;
    };
    auto words = TWmfScript::Words;
    const struct {
        const char* name;
        std::function<void(TEmfScript&, const TDib&)> enhanced = nullptr;
        std::function<void(TWmfScript&, const TDib&)> windows = nullptr;
    } records[] = {
        {"bitblt",
         [&](TEmfScript& s, const TDib& dib) {
             s.Raw(EMR_BITBLT, TPayload()
                                   .Ints({0, 0, side, side, 0, 0, side, side, static_cast<int32_t>(kSrcCopy), 0, 0})
                                   .Identity()
                                   .Ints({0, 0})
                                   .Bitmap(dib)
                                   .Done());
         }},
        {"stretchblt", [&](TEmfScript& s, const TDib& dib) { s.Raw(EMR_STRETCHBLT, Stretch(all, kSrcCopy, dib)); }},
        {"alphablend", [&](TEmfScript& s, const TDib& dib) { s.Raw(EMR_ALPHABLEND, Stretch(all, 0x00FF0000, dib)); }},
        {"transparentblt", [&](TEmfScript& s, const TDib& dib) { s.Raw(EMR_TRANSPARENTBLT, Stretch(all, 0, dib)); }},
        {"maskblt",
         [&](TEmfScript& s, const TDib& dib) {
             s.Raw(EMR_MASKBLT, TPayload()
                                    .Ints({0, 0, side, side, 0, 0, side, side, static_cast<int32_t>(0xCCCC0020), 0, 0})
                                    .Identity()
                                    .Ints({0, 0})
                                    .Bitmap(dib)
                                    .Ints({0, 0, 0, 0, 0, 0, 0})
                                    .Done());
         }},
        {"plgblt",
         [&](TEmfScript& s, const TDib& dib) {
             s.Raw(EMR_PLGBLT, TPayload()
                                   .Ints({0, 0, side, side, 0, 0, side, 0, 0, side, 0, 0, dib.Width, dib.Height})
                                   .Identity()
                                   .Ints({0, 0})
                                   .Bitmap(dib)
                                   .Ints({0, 0, 0, 0, 0, 0, 0})
                                   .Done());
         }},
        {"stretchdibits", [&](TEmfScript& s, const TDib& dib) { s.Raw(EMR_STRETCHDIBITS, StretchDib(all, dib)); }},
        {"setdibitstodevice",
         [&](TEmfScript& s, const TDib& dib) {
             s.Add(EMR_SETMAPMODE, {8}).Add(EMR_SETWINDOWEXTEX, {dib.Width, dib.Height}).Add(EMR_SETVIEWPORTEXTEX, {side, side});
             s.Raw(EMR_SETDIBITSTODEVICE, TPayload()
                                              .Ints({0, 0, side, side, 0, 0, 0, 0, dib.Width, dib.Height})
                                              .Bitmap(dib)
                                              .Ints({0, 0, dib.Height})
                                              .Done());
         }},
        {"dibbitblt", nullptr,
         [&](TWmfScript& w, const TDib& dib) {
             w.Add(0x0940, words({0x0020, 0x00CC, 0, 0, units, units, 0, 0}), packed(dib));
         }},
        {"dibstretchblt", nullptr,
         [&](TWmfScript& w, const TDib& dib) {
             w.Add(0x0B41, words({0x0020, 0x00CC, dib.Height, dib.Width, 0, 0, units, units, 0, 0}), packed(dib));
         }},
        {"stretchdib", nullptr,
         [&](TWmfScript& w, const TDib& dib) {
             w.Add(0x0F43, words({0x0020, 0x00CC, 0, dib.Height, dib.Width, 0, 0, units, units, 0, 0}), packed(dib));
         }},
        {"setdibtodev", nullptr,
         [&](TWmfScript& w, const TDib& dib) {
             w.Add(0x0D33, words({0, dib.Height, 0, 0, 0, dib.Height, dib.Width, 0, 0}), packed(dib));
         }},
    };
    for (const auto& record : records) {
        for (const Bitmap& bitmap : bitmaps) {
            SCOPED_TRACE(std::string(record.name) + ", " + bitmap.name);
            TMetafile metafile;
            if (record.enhanced) {
                TEmfScript script(side, side);
                record.enhanced(script, bitmap.dib);
                metafile.LoadFromBytes(script.Finish());
            } else {
                TWmfScript script;
                record.windows(script, bitmap.dib);
                metafile.LoadFromBytes(script.Finish(units, units, 2));
            }
            const TDrawnMeasure measure = MeasureDrawing(metafile.Emf(), side, side);
            EXPECT_EQ(std::isfinite(measure.Pixel), bitmap.backed) << measure.Pixel;
            if (bitmap.backed) continue;
            TVidurErIO io;
            io.ImportMetafile(metafile, -1, -1, false);
            ASSERT_FALSE(io.AbortFlag) << io.LastError();
            EXPECT_LE(std::max(io.Bitmap()->GetWidth(), io.Bitmap()->GetHeight()), 1024);
        }
    }
}

// Each record charges the load that draws it for what it paints, whatever
// kind it is: a record of each kind over a frame 512 pixels square costs at
// least the pixels it covers, beyond what the picture costs without it.
TEST(MetafileDrawing, EveryRecordChargesThePixelsItPaints) {
    constexpr int32_t kSide = 512;
    const TDib dib = MakeDib(2, 2, 24, [](int32_t x, int32_t y) { return (x + y) % 2 ? 0xFF0000u : 0x0000FFu; });
    const TRect whole{0, 0, kSide, kSide};
    const std::vector<std::pair<std::string, std::function<void(TEmfScript&)>>> records = {
        {"rectangle", [&](TEmfScript& s) { s.Brush(1, kRed).NoPen().Add(EMR_RECTANGLE, {0, 0, kSide, kSide}); }},
        {"ellipse", [&](TEmfScript& s) { s.Brush(1, kRed).Add(EMR_ELLIPSE, {0, 0, kSide, kSide}); }},
        {"polygon", [&](TEmfScript& s) {
             s.Brush(1, kBlue).Add(EMR_POLYGON, {0, 0, kSide, kSide, 3, 0, 0, kSide, 0, kSide, kSide});
         }},
        {"inverting blit", [&](TEmfScript& s) {
             s.Raw(EMR_BITBLT, TPayload().Ints({0, 0, kSide, kSide, 0, 0, kSide, kSide, 0x00550009, 0, 0}).Identity()
                                   .Ints({0, 0, 0, 0, 0, 0}).Done());
         }},
        {"stretched bitmap", [&](TEmfScript& s) { s.Raw(EMR_STRETCHDIBITS, StretchDib(whole, dib)); }},
        {"blended bitmap", [&](TEmfScript& s) { s.Raw(EMR_ALPHABLEND, Stretch(whole, 0x00800000, dib)); }},
        {"gradient", [&](TEmfScript& s) {
             std::vector<uint8_t> payload = TPayload().Ints({0, 0, kSide, kSide, 2, 1, 0}).Done();
             Append(payload, Vertex(0, 0, kRed));
             Append(payload, Vertex(kSide, kSide, kBlue));
             Append(payload, TPayload().Ints({0, 1}).Done());
             s.Raw(EMR_GRADIENTFILL, payload);
         }},
        {"region", [&](TEmfScript& s) {
             s.Brush(1, kGreen).Raw(EMR_PAINTRGN, RegionFields({TRect{0, 0, kSide, kSide}}));
         }},
        {"text", [&](TEmfScript& s) { s.Font(2, -200, kBlack).Text(0, 0, u"WMWM"); }},
    };
    auto cost = [&](const std::function<void(TEmfScript&)>& draw) {
        TEmfScript script(kSide, kSide);
        draw(script);
        TEnhMetafile metafile;
        metafile.LoadFromBytes(script.Finish());
        TWorkBudget budget("picture.emf", 0);
        TWorkBudgetScope scope(budget);
        TMetafileRaster raster(metafile, kSide, kSide, 0xFFFFFF);
        for (const TEmfRecord& record : metafile.Records()) raster.Play(record);
        return budget.Spent();
    };
    const int64_t blank = cost([](TEmfScript&) {});
    EXPECT_GE(blank, int64_t{kSide} * kSide) << "the picture itself";
    for (const auto& [name, draw] : records) {
        SCOPED_TRACE(name);
        EXPECT_GE(cost(draw) - blank, int64_t{kSide} * kSide / 4);
    }
}

// The records of a metafile draw against one budget of its bytes, and stop
// there with a refusal that names the file: a few hundred bytes of full-frame
// inversions took seconds a record at a large size. Loaded and drawn later
// (a picture kept, imported at another size) it is still its own bytes that
// back the drawing; the import is refused, says why, and keeps the picture it
// had.
TEST(MetafileDrawing, RecordsTogetherStopAtTheBudgetOfTheirBytes) {
    constexpr int32_t kSide = 1024;
    TEmfScript script(kSide, kSide);
    for (int i = 0; i < 64; ++i)
        script.Raw(EMR_BITBLT, TPayload().Ints({0, 0, kSide, kSide, 0, 0, kSide, kSide, 0x00550009, 0, 0}).Identity()
                                   .Ints({0, 0, 0, 0, 0, 0}).Done());
    const std::string path = (std::filesystem::path(TwBuildPath("")) / "many-inversions.emf").string();
    const std::vector<uint8_t> bytes = script.Finish();
    WriteFileBytes(path, bytes.data(), bytes.size());
    TEnhMetafile metafile;
    metafile.LoadFromFile(path);
    ASSERT_LT(metafile.GivenBytes(), 10000);
    try {
        TMetafileRaster raster(metafile, kSide, kSide, 0xFFFFFF);
        for (const TEmfRecord& record : metafile.Records()) raster.Play(record);
        ADD_FAILURE() << "drawn whole";
    } catch (const EWorkBudget& refusal) {
        EXPECT_NE(refusal.Message().find("many-inversions.emf"), std::string::npos) << refusal.Message();
    }

    TVidurErIO io;
    io.Bitmap()->Allocate(3, 2, ie24RGB);
    EXPECT_THROW(io.ImportMetafileFromFile(path, kSide, kSide, false), EWorkBudget);
    EXPECT_NE(io.LastError().find("many-inversions.emf"), std::string::npos) << io.LastError();
    // Its own size, not that of the picture's share its budget was given.
    EXPECT_NE(io.LastError().find("its " + std::to_string(bytes.size()) + " bytes"), std::string::npos)
        << io.LastError();
    EXPECT_EQ(io.Bitmap()->GetWidth(), 3);
    std::filesystem::remove(path);
}

// A clip region of megabytes saved a hundred times in 9 KB loads as one
// region: the playback's saved states share it.
TEST(MetafileDrawing, AClipRegionSavedAgainAndAgainIsKeptOnce) {
    const std::string path = TwSharedPath("reference-files/bad-input/kinds-11/emf-clip-region-saved-100-times.emf");
    TVidurErIO io;
    const TPeakMemory peak;
    io.LoadFromFileByContent(path);
    EXPECT_LT(peak.Bytes(), 128 << 20);
    EXPECT_GT(io.Bitmap()->GetWidth(), 0);
}
