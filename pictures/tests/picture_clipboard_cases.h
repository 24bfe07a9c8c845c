// Copy and paste of GIF and PNG pictures through the toolkit's clipboard,
// the same cases on every platform plugin the tests run on.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pictures/gif_image.h"
#include "pictures/picture_classes.h"
#include "pictures/png_object.h"
#include "platform/ui/dialogs.h"

namespace clipboard_cases {

inline std::vector<uint8_t> StreamOf(const TGraphic& graphic) {
    TMemoryStream stream;
    graphic.SaveToStream(stream);
    return stream.Bytes();
}

// An animation of two frames, the second with a transparent colour.
inline void MakeAnimation(TGIFImage& gif) {
    gif.SetWidth(12);
    gif.SetHeight(9);
    for (int f = 0; f < 2; ++f) {
        auto frame = std::make_unique<TGIFSubImage>(&gif);
        frame->SetWidth(12 - f * 4);
        frame->SetHeight(9 - f * 3);
        for (int i = 0; i < 6; ++i)
            frame->LocalTable().Add({static_cast<uint8_t>(i * 40 + f), static_cast<uint8_t>(200 - i * 30), static_cast<uint8_t>(i * 9)});
        for (size_t i = 0; i < frame->IndexData().size(); ++i) frame->IndexData()[i] = static_cast<uint8_t>((i * 7 + f) % 6);
        auto control = std::make_unique<TGIFGraphicControlExtension>(frame.get());
        control->SetDelayTime(7);
        if (f == 1) {
            control->SetTransparentFlag(true);
            control->SetTransparentIndex(2);
        }
        frame->AddExtension(std::move(control));
        gif.AddImage(std::move(frame));
    }
}

// A PNG with alpha, text and time chunks, made from a 24-bit picture.
inline void MakePng(TPNGObject& png) {
    TBitmap bitmap = MakeBitmap(10, 7, TPixelFormat::pf24bit);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 10; ++x) bitmap.SetPixelColor(bitmap.ScanLine(y), x, uint32_t(x * 25) << 16 | uint32_t(y * 36) << 8 | 0x40);
    png.LoadFromBitmap(bitmap, true, 0x004000);
}

inline void CopyAndPasteBackEqual() {
    RegisterPictureClasses();
    ASSERT_EQ(ClipboardFormatMime(kGIFClipboardFormat), "image/gif");

    // GIF: the stream under "GIF Image" and the first frame as a bitmap.
    TGIFImage gif;
    MakeAnimation(gif);
    gif.SaveToClipboardFormat();
    EXPECT_TRUE(Clipboard().HasFormat("image/gif"));
    EXPECT_TRUE(Clipboard().HasFormat("image/png"));
    TGIFImage pasted;
    pasted.LoadFromClipboardFormat();
    EXPECT_EQ(pasted.Count(), 2);
    EXPECT_EQ(StreamOf(pasted), StreamOf(gif));

    // The bitmap that went with it is the first frame on the screen.
    TPNGObject bitmapPng;
    {
        const std::string bytes = Clipboard().AsFormat("image/png");
        TMemoryStream stream(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        bitmapPng.LoadFromStream(stream);
    }
    TBitmap first, fromClipboard;
    gif.AssignTo(first);
    bitmapPng.AssignTo(fromClipboard);
    ASSERT_EQ(fromClipboard.Width(), first.Width());
    ASSERT_EQ(fromClipboard.Height(), first.Height());
    for (int y = 0; y < first.Height(); ++y)
        for (int x = 0; x < first.Width(); ++x)
            ASSERT_EQ(fromClipboard.PixelColor(fromClipboard.ScanLine(y), x), first.PixelColor(first.ScanLine(y), x)) << x << "," << y;

    // PNG: the stream itself, every chunk kept.
    TPNGObject png;
    MakePng(png);
    png.SaveToClipboardFormat();
    EXPECT_FALSE(Clipboard().HasFormat("image/gif")) << "a copy replaces what was there";
    TPNGObject pastedPng;
    pastedPng.LoadFromClipboardFormat();
    EXPECT_EQ(StreamOf(pastedPng), StreamOf(png));
    EXPECT_EQ(pastedPng.TransparencyKind(), png.TransparencyKind());

    // A GIF pasted from a bitmap only: one frame of its pixels.
    TGIFImage fromBitmap;
    fromBitmap.ReductionMethod = rdNone;
    fromBitmap.LoadFromClipboardFormat();
    ASSERT_EQ(fromBitmap.Count(), 1);
    TBitmap back, expected;
    fromBitmap.AssignTo(back);
    png.AssignTo(expected);
    ASSERT_EQ(back.Width(), 10);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ(back.PixelColor(back.ScanLine(y), x), expected.PixelColor(expected.ScanLine(y), x)) << x << "," << y;

    // A bitmap no frame of the picture may hold is refused, and the picture
    // stays as it was (it was cleared before the frame was made).
    pasted.MaxFramePixels = 10 * 7 - 1;
    EXPECT_THROW(pasted.LoadFromClipboardFormat(), GIFException);
    EXPECT_EQ(pasted.Count(), 2);
    EXPECT_EQ(StreamOf(pasted), StreamOf(gif));
    pasted.MaxFramePixels = TGIFImage().MaxFramePixels;

    // Anything else is refused, and the picture stays as it was.
    Clipboard().SetAsText(u"not a picture");
    try {
        pasted.LoadFromClipboardFormat();
        ADD_FAILURE() << "text pasted into a GIF";
    } catch (const GIFException& error) {
        EXPECT_STREQ(error.what(), "Unsupported clipboard format");
    }
    EXPECT_EQ(pasted.Count(), 2);
    EXPECT_THROW(pastedPng.LoadFromClipboardFormat(), EPngError);
    EXPECT_EQ(pastedPng.Width(), 10);

    // An empty picture puts nothing on the clipboard.
    TGIFImage empty;
    empty.SaveToClipboardFormat();
    EXPECT_EQ(Clipboard().AsText(), u"not a picture");
    Clipboard().Clear();
}

}  // namespace clipboard_cases
