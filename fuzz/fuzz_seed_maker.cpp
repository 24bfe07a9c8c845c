// Seeds for the fuzz targets that a fuzz build makes itself, so that a
// build without a test run (whose fixtures seed most targets) has them too:
// small files in each format the libraries write, through their own
// writers. Usage: fuzz_seed_maker <folder>. Each file is named so that the
// targets' seed lists (fuzz/<target>.seeds) find it.
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "controls/ucinifiles.h"
#include "imaging/core/ie_meta_tags.h"
#include "imaging/core/ie_view.h"
#include "imaging/extra/ie_vect.h"
#include "imaging/io/ie_vidurer_io.h"
#include "navbar/nb_bar.h"
#include "navbar/nb_items.h"
#include "platform/emf.h"
#include "platform/errors.h"
#include "platform/stream.h"

namespace fs = std::filesystem;

namespace {

void Write(const fs::path& path, const std::vector<uint8_t>& bytes) {
    WriteFileBytes(path.string(), bytes.data(), bytes.size());
}

void Write(const fs::path& path, TMemoryStream& stream) { Write(path, stream.Bytes()); }

// A picture with a gradient, a few colours and a corner of its own.
void Paint(TIEBitmap& bitmap, int32_t width, int32_t height) {
    bitmap.Allocate(width, height, ie24RGB);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            bitmap.SetPixelTRGB(x, y, TRGB{uint8_t(x * 255 / width), uint8_t(y * 255 / height), uint8_t(x < 4 ? 255 : 40)});
}

void Images(const fs::path& folder) {
    TIEBitmap bitmap;
    Paint(bitmap, 24, 16);
    for (const char* extension : {"bmp", "png", "gif", "tif", "pcx", "tga", "ppm", "pgm", "pbm", "psd", "ico", "wbmp",
                                  "jpg", "jp2", "j2k", "dcm", "dcx"}) {
        try {
            TVidurErIO io;
            io.SetAttachedIEBitmap(&bitmap);
            io.SaveToFile((folder / (std::string("made.") + extension)).string());
        } catch (const Exception& error) {
            std::fprintf(stderr, "fuzz_seed_maker: no .%s seed: %s\n", extension, error.what());
        }
    }
}

// A metafile of what the import draws beyond lines and boxes: rounded
// rectangles, arcs, chords, pies, an angle arc, spaced and clipped text, and
// a clip kept by a saved state.
void Metafiles(const fs::path& folder) {
    TEmfRecorder recorder(TRect{0, 0, 2116, 1322});  // 80 x 50 pixels
    recorder.UseHandle(4);
    auto add = [&recorder](uint32_t type, std::initializer_list<int32_t> values) {
        std::vector<uint8_t> payload;
        for (int32_t v : values) PutI32(payload, v);
        recorder.Add(type, payload);
    };
    add(EMR_CREATEPEN, {1, 0, 2, 0, 0x000000});
    add(EMR_SELECTOBJECT, {1});
    add(EMR_CREATEBRUSHINDIRECT, {2, 0, 0x2020D0, 0});
    add(EMR_SELECTOBJECT, {2});
    add(EMR_ROUNDRECT, {2, 2, 40, 24, 10, 8});
    add(EMR_PIE, {42, 2, 78, 24, 78, 12, 60, 2});
    add(EMR_SAVEDC, {});
    add(EMR_INTERSECTCLIPRECT, {0, 26, 40, 50});
    add(EMR_CHORD, {2, 26, 40, 48, 40, 26, 2, 48});
    add(EMR_RESTOREDC, {-1});
    add(EMR_MOVETOEX, {42, 48});
    add(EMR_ARCTO, {42, 26, 60, 48, 60, 37, 42, 37});
    add(EMR_ANGLEARC, {70, 40, 6, 0, 0x43340000});  // a half turn (a float)
    TLogFont font;
    font.lfHeight = -10;
    font.lfFaceName = "DejaVu Sans";
    recorder.Add(EMR_EXTCREATEFONTINDIRECTW, WriteLogFontW(3, font));
    add(EMR_SELECTOBJECT, {3});
    TEmfText text;
    text.Reference = TPoint{44, 28};
    text.Text = u"Seed";
    text.Options = 4;  // clipped to its box
    text.Box = TRect{42, 26, 78, 40};
    text.Spacing = {8, 8, 8, 8};
    recorder.Add(EMR_EXTTEXTOUTW, WriteTextRecord(text, TRect{0, 0, -1, -1}));
    Write(folder / "made.emf", recorder.Finish());
}

void Annotations(const fs::path& folder) {
    TIEImagingAnnot annot;
    auto attributes = [](int32_t type) {
        std::array<uint8_t, 164> record{};
        std::memcpy(record.data(), &type, 4);
        const int32_t height = 12;
        std::memcpy(record.data() + 48, &height, 4);
        return record;
    };
    auto line = std::make_unique<TIEImagingObject>();
    line->Attributes = attributes(3);
    line->Points = {{10, 20}, {-30, 40}, {5, 5}};
    annot.Objects().push_back(std::move(line));
    auto text = std::make_unique<TIEImagingObject>();
    text->Attributes = attributes(7);
    text->Text = "A note";
    annot.Objects().push_back(std::move(text));
    auto image = std::make_unique<TIEImagingObject>();
    image->Attributes = attributes(1);
    image->Image = std::make_unique<TIEBitmap>();
    Paint(*image->Image, 5, 3);
    annot.Objects().push_back(std::move(image));
    Write(folder / "made.annot", annot.SaveToBuffer());
}

void Layers(const fs::path& folder) {
    TVidurErView view(nullptr);
    Paint(*view.GetLayer(0)->GetBitmap(), 20, 12);
    const int32_t top = view.LayersAdd();
    TIELayer& layer = *view.GetLayer(top);
    Paint(*layer.GetBitmap(), 6, 4);
    layer.PosX = 3;
    layer.PosY = -2;
    layer.Transparency = 128;
    layer.Name = "top";
    TMemoryStream out;
    view.LayersSaveToStream(out);
    Write(folder / "made.layers", out);
}

void VectorObjects(const fs::path& folder) {
    TVidurErVect layer;
    for (TIEVKind kind : {iekLine, iekBox, iekEllipse, iekArc, iekText, iekRuler, iekPolyline, iekAngle, iekMemo,
                          iekLabelLine}) {
        const hobj handle = layer.AddNewObject(kind, TRect{2 + kind, 3, 30 + 2 * kind, 20 + kind});
        if (TIEVObjRecord* record = layer.GetObjRecord(handle); record && (kind == iekText || kind == iekMemo))
            record->Text = u"Text of kind " + std::u16string(1, static_cast<char16_t>(u'0' + kind % 10));
    }
    TMemoryStream out;
    layer.SaveToStreamIEV(out);
    Write(folder / "made.iev", out);
}

void MemoClipboard(const fs::path& folder) {
    const std::string text = "Ab c\n1";
    std::string block = text + '\0';
    for (size_t i = 0; i < text.size(); ++i) {
        TIECharFormat format;
        format.FontName = i % 2 ? "Arial" : "DejaVu Sans";
        format.FontHeight = 10 + static_cast<int32_t>(i);
        format.FontColor = 0x102030 * static_cast<TColor>(i);
        format.Align = static_cast<uint8_t>(i % 3);
        uint8_t record[TIECharFormat::kSize];
        format.Write(record);
        block.append(reinterpret_cast<const char*>(record), sizeof record);
    }
    Write(folder / "made.memoclip", std::vector<uint8_t>(block.begin(), block.end()));
}

void NavBarLayout(const fs::path& folder) {
    TkrCustomNavBar bar(nullptr);
    bar.Styles()->Add();
    for (int i = 0; i < 3; ++i) {
        TkrNavBarItem* item = bar.Items()->Add();
        item->Name = "Item" + std::to_string(i);
        item->SetCaption("Item " + std::to_string(i));
    }
    for (int g = 0; g < 2; ++g) {
        TkrNavBarGroup* group = bar.Groups()->Add();
        group->SetCaption("Group " + std::to_string(g));
        for (int i = 0; i < 3; ++i) group->CreateLink(bar.Items()->GetItem(i));
    }
    TUcMemIniFile ini(u"");
    bar.SaveToIniFile(ini, true);
    TUcStringList lines;
    ini.GetStrings(lines);
    TMemoryStream out;
    lines.SaveToStream(out);
    Write(folder / "navbar-layout-made.ini", out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seed_maker <folder>\n");
        return 2;
    }
    const fs::path folder = argv[1];
    fs::create_directories(folder);
    for (auto make : {Images, Metafiles, Annotations, Layers, VectorObjects, MemoClipboard, NavBarLayout}) {
        try {
            make(folder);
        } catch (const std::exception& error) {
            // Said, not fatal: the build goes on with the other seeds.
            std::fprintf(stderr, "fuzz_seed_maker: %s\n", error.what());
        }
    }
    return 0;
}
