/*
 * Fits a picture to a movie frame in place and stores it as a JPEG image of the movie. The stage
 * path works out the scaled and turned size, finds the rectangle the frame shows, scales that
 * part, turns it, cuts away the surplus and returns where the remainder stands. The cover path
 * does the same for a centred crop without a turn. Sizes stay 64-bit until they are known to fit,
 * and a bitmap a movie cannot hold raises an error worded from the TPictureUse passed along. The
 * functions share no state beyond the bitmap handed from step to step.
 */
#include "app/movie_pictures.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <filesystem>
#include <memory>
#include <numbers>

#include "app/app_utils.h"
#include "app/wording.h"
#include "imaging/core/ie_proc.h"
#include "imaging/core/ie_resample.h"
#include "imaging/core/ie_rotate.h"
#include "platform/dib_reader.h"
#include "platform/mathutil.h"
#include "movie/flash_movie.h"
#include "movie/images.h"
#include "movie/jpeg_probe.h"
#include "platform/jpeg.h"
#include "platform/stream.h"
#include "platform/work_budget.h"

namespace {

// All three channels are full, so the order of red and blue does not matter.
constexpr TColor kWhite = 0xFFFFFF;

// The processor works on a bare bitmap handed to it, without undo.
struct TBitmapProcessor {
    // The processor gets the bitmap's address, so its work lands in the caller's bitmap, which
    // must outlive this object.
    explicit TBitmapProcessor(TIEBitmap& bitmap) { proc.SetAttachedIEBitmap(&bitmap); }
    TVidurErProc proc;
};

WideString Decimal(int64_t value) { return AppNumber(value); }

// The part of the picture, its alpha too.
void CutPicture(TIEBitmap& bitmap, const TRect& part) {
    const int32_t w = part.Right - part.Left, h = part.Bottom - part.Top;
    // A part that is the whole picture leaves the bitmap as it is, without a copy.
    if (part.Left == 0 && part.Top == 0 && w == bitmap.GetWidth() && h == bitmap.GetHeight()) return;
    TIEBitmap cut(w, h, bitmap.GetPixelFormat());
    bitmap.CopyRectTo(cut, part.Left, part.Top, 0, 0, w, h);
    if (bitmap.GetHasAlphaChannel()) {
        TIEBitmap& alpha = *bitmap.GetAlphaChannel();
        alpha.CopyRectTo(*cut.GetAlphaChannel(), part.Left, part.Top, 0, 0, w, h);
        // The flag is set apart from the alpha pixels and comes from the source as a whole, so a
        // fully opaque cut from a partly transparent picture still carries the source's value.
        cut.GetAlphaChannel()->SetFullOpacity(alpha.FullOpacity());
    }
    bitmap.Assign(cut);
}

// The size a turn by degrees gives a picture of width x height, as
// RotatePicture turns it: quarter turns exactly, other angles anti-aliased.
void TurnedSize(int64_t width, int64_t height, int32_t degrees, int64_t& turnedWidth, int64_t& turnedHeight) {
    turnedWidth = width;
    turnedHeight = height;
    if (degrees % 360 == 0) return;
    // A 300 x 200 picture becomes 200 x 300 at 90 or -90 degrees and stays 300 x 200 at 180. These
    // sizes are exact, so they skip the anti-aliased calculation below.
    if (degrees % 90 == 0) {
        if (degrees % 180 != 0) std::swap(turnedWidth, turnedHeight);
        return;
    }
    int32_t w = 0, h = 0;
    IEAntialiasTurnedSize(int32_t(width), int32_t(height), degrees, w, h);
    turnedWidth = w;
    turnedHeight = h;
}

}  // namespace

// Strips colons, spaces and no-break spaces from the end of the translated label, in whatever
// order they stand. The unit is appended without a space, so it must bring its own: "Scale:", 50
// and " %" give "Scale 50 %".
WideString PictureSetting(const WideString& label, int64_t value, const WideString& unit) {
    WideString name = AppText(label);
    while (!name.empty() && (name.back() == u':' || name.back() == u' ' || name.back() == u'\u00A0')) name.pop_back();
    return name + u" " + Decimal(value) + unit;
}

WideString CoverSetting(int32_t width, int32_t height) {
    return AppText(u"Stretch") + u", " + AppText(u"movie size %s x %s", {Decimal(width), Decimal(height)});
}

// With 8-byte pointers, 100 x 50 pixels take 50 * (400 + 8) = 20400 bytes. A negative side counts
// as zero.
int64_t MovieBitmapBytes(int64_t width, int64_t height) {
    // Four bytes a pixel and a row pointer, as the movie's bitmaps count it.
    return std::max<int64_t>(height, 0) * (4 * std::max<int64_t>(width, 0) + int64_t(sizeof(void*)));
}

bool MovieBitmapHolds(int64_t width, int64_t height) {
    // Testing the sides first also keeps the byte count below far from overflowing.
    if (width > kMaxBitmapSide || height > kMaxBitmapSide) return false;
    return MovieBitmapBytes(width, height) <= TBMPReader::kMaxImageBytes;
}

// Tests a side that is too long before the memory, as each has its own wording. An empty result
// means the bitmap fits, and CheckPictureBitmap relies on that.
WideString PictureBitmapFault(const TPictureUse& use, int64_t width, int64_t height) {
    if (MovieBitmapHolds(width, height)) return {};
    // The settings follow the place after a comma, and without settings no stray comma is left.
    const WideString what = use.Where + (use.Settings.empty() ? WideString() : u", " + use.Settings);
    if (width > kMaxBitmapSide || height > kMaxBitmapSide)
        return AppText(u"The picture \"%s\" (%s) needs a bitmap of %s x %s pixels for what the movie shows of it, and "
                       u"a side of a movie's bitmap holds at most %s pixels. Choose a smaller setting or a smaller "
                       u"movie.",
                       {use.File, what, Decimal(width), Decimal(height), Decimal(kMaxBitmapSide)});
    // The largest square that fits, as a size the user can take.
    int64_t side = int64_t(std::sqrt(double(TBMPReader::kMaxImageBytes) / 4));
    while (!MovieBitmapHolds(side, side)) --side;
    const double megabytes =
        double(MovieBitmapBytes(std::min<int64_t>(width, INT32_MAX), std::min<int64_t>(height, INT32_MAX))) / double(1 << 20);
    // The need is rounded up and the limit down, so the message cannot show the same number of
    // megabytes for both. The suggested side starts from the pixels alone and steps down until the
    // row pointers and the side limit are met too.
    return AppText(
        u"The picture \"%s\" (%s) needs a bitmap of %s x %s pixels (%s MB) for what the movie shows of it, and a "
        u"movie's bitmap holds at most %s MB (%s x %s pixels, or as many in another shape). Choose a smaller setting "
        u"or a smaller movie.",
        {use.File, what, Decimal(width), Decimal(height), Decimal(int64_t(std::ceil(megabytes))),
         Decimal(TBMPReader::kMaxImageBytes >> 20), Decimal(side), Decimal(side)});
}

void CheckPictureBitmap(const TPictureUse& use, int64_t width, int64_t height) {
    const WideString fault = PictureBitmapFault(use, width, height);
    if (!fault.empty()) throw EConvertError(UcSystem::WideToUtf8(fault));
}

// Maps the frame's four corners back through the inverse of toFrame and takes the box around them,
// rounded outwards. For example, a picture 100 wide placed at x = -30 on a frame 50 wide shows
// columns 30 to 80, or 26 to 84 with a margin of 4. Width and height must be at least 1, or the
// clamps at the end get crossed bounds.
TRect PicturePartShown(int32_t width, int32_t height, const TPictureMap& toFrame, int32_t frameWidth,
                       int32_t frameHeight, int32_t margin) {
    const TPictureMap& m = toFrame;
    // A zero determinant means the map flattens the picture and has no inverse; the whole picture
    // is then kept.
    const double det = m.A * m.D - m.B * m.C;
    double left = 0, top = 0, right = width, bottom = height;
    if (det != 0) {
        // The frame's corners in the picture's pixels.
        double xs[4], ys[4];
        const double fx[4] = {0, double(frameWidth), 0, double(frameWidth)};
        const double fy[4] = {0, 0, double(frameHeight), double(frameHeight)};
        for (int i = 0; i < 4; ++i) {
            const double x = fx[i] - m.E, y = fy[i] - m.F;
            // The inverse of the 2 x 2 part, applied after the shift by E and F is taken off.
            xs[i] = (m.D * x - m.C * y) / det;
            ys[i] = (m.A * y - m.B * x) / det;
        }
        // Under a turn the frame is a slanted rectangle in the picture's pixels, so any of its
        // corners can be the outermost one.
        left = std::floor(*std::min_element(xs, xs + 4)) - margin;
        right = std::ceil(*std::max_element(xs, xs + 4)) + margin;
        top = std::floor(*std::min_element(ys, ys + 4)) - margin;
        bottom = std::ceil(*std::max_element(ys, ys + 4)) + margin;
    }
    TRect part;
    // Clamping happens before the conversion to int32_t, so corners far away do not overflow it.
    // Right and bottom are held at least one past left and top: a picture lying wholly to the
    // right of the frame yields its column 0 to 1, one wholly to the left its last column.
    part.Left = int32_t(std::clamp(left, 0.0, double(width - 1)));
    part.Top = int32_t(std::clamp(top, 0.0, double(height - 1)));
    part.Right = int32_t(std::clamp(right, double(part.Left + 1), double(width)));
    part.Bottom = int32_t(std::clamp(bottom, double(part.Top + 1), double(height)));
    return part;
}

void ResamplePicture(TIEBitmap& bitmap, int32_t width, int32_t height) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    // At an unchanged size the filter is skipped and the pixels stay exactly as they were.
    if (width == bitmap.GetWidth() && height == bitmap.GetHeight()) return;
    TBitmapProcessor(bitmap).proc.Resample(width, height, rfLanczos3);
}

void ResamplePicturePart(TIEBitmap& bitmap, int64_t wholeWidth, int64_t wholeHeight, const TRect& part,
                         const TPictureUse& use) {
    // Only the part has to fit a movie's bitmap; the whole it belongs to may be far larger.
    CheckPictureBitmap(use, part.Right - part.Left, part.Bottom - part.Top);
    wholeWidth = std::max<int64_t>(wholeWidth, 1);
    wholeHeight = std::max<int64_t>(wholeHeight, 1);
    // Sides beyond what the filter's arithmetic reaches are a whole no
    // bitmap could hold either.
    if (wholeWidth > INT32_MAX / 4 || wholeHeight > INT32_MAX / 4) CheckPictureBitmap(use, wholeWidth, wholeHeight);
    // The narrowing holds because the check above throws for larger sides: they are far beyond
    // kMaxBitmapSide.
    const int32_t w = int32_t(wholeWidth), h = int32_t(wholeHeight);
    if (part == TRect{0, 0, w, h}) {
        ResamplePicture(bitmap, w, h);
    } else if (w == bitmap.GetWidth() && h == bitmap.GetHeight()) {
        // The scale is 1 here, so the pixels are copied without filtering.
        CutPicture(bitmap, part);
    } else {
        // The filter reads the source while it fills the result, so the two are separate bitmaps
        // until the end.
        TIEBitmap result;
        IEResamplePart(bitmap, result, rfLanczos3, w, h, part);
        bitmap.Assign(result);
    }
}

void RotatePicture(TIEBitmap& bitmap, int32_t degrees) {
    // Full turns such as 360 or -720 leave the picture and its canvas alone.
    if (degrees % 360 == 0) return;
    // A grey picture turns as its colour form would, on black: smoothed,
    // or by quarter turns.
    if (bitmap.GetPixelFormat() == ie8g && !bitmap.GetHasAlphaChannel()) {
        if (IEIsMultipleOf90(degrees))
            IERotateGray8(bitmap, true, 0, nullptr, TIEProgressEvent(), degrees);
        else
            IERotateAntialias8(bitmap, 0, 2, degrees);
        return;
    }
    // Colour pictures come here, and grey ones that carry an alpha channel.
    TBitmapProcessor(bitmap).proc.Rotate(degrees, true, 2, -1);
}

void ResizePictureCanvas(TIEBitmap& bitmap, int32_t width, int32_t height, uint8_t horizontalAlign,
                         uint8_t verticalAlign) {
    bitmap.Resize(std::max(width, 1), std::max(height, 1), kWhite, 0, horizontalAlign, verticalAlign);
}

// For example, a 400 x 200 picture covering 100 x 100 has ratios 0.25 and 0.5. The larger makes
// the whole 200 x 100, and only its columns 50 to 150 are scaled.
void CoverPicture(TIEBitmap& bitmap, int32_t width, int32_t height, const TPictureUse& use) {
    double scale = std::max(double(height) / bitmap.GetHeight(), double(width) / bitmap.GetWidth());
    // Rounded up, so that a fraction of a pixel does not leave the whole short of the canvas.
    const int64_t wholeWidth = std::max<int64_t>(int64_t(std::ceil(bitmap.GetWidth() * scale)), 1);
    const int64_t wholeHeight = std::max<int64_t>(int64_t(std::ceil(bitmap.GetHeight() * scale)), 1);
    // The centred part the canvas change keeps, as it centres.
    const auto span = [](int64_t whole, int32_t side, int32_t& from, int32_t& to) {
        // An odd surplus leaves its extra pixel on the right or bottom: a whole of 201 over a side
        // of 100 keeps 50 to 150. A whole no larger than the side is kept entire.
        from = whole > side ? int32_t((whole - side) / 2) : 0;
        to = from + int32_t(std::min<int64_t>(whole, side));
    };
    TRect part;
    span(wholeWidth, width, part.Left, part.Right);
    span(wholeHeight, height, part.Top, part.Bottom);
    // The canvas is checked as well as the part, before any scaling is done.
    CheckPictureBitmap(use, width, height);
    ResamplePicturePart(bitmap, wholeWidth, wholeHeight, part, use);
    // The part normally has the canvas's size already; a shorter one is centred on white.
    ResizePictureCanvas(bitmap, width, height, 1, 1);
}

// For Whole, three sizes are kept apart: the source's, the scaled size w x h that the movie shows,
// and the bitmap size bw x bh, which may be smaller. The position and the returned size follow the
// scaled size, so the movie stretches the bitmap back over it.
TStagePicture PrepareStagePicture(TIEBitmap& bitmap, int32_t scale, int32_t degrees, bool centred, int32_t left,
                                  int32_t top, int32_t frameWidth, int32_t frameHeight, const TPictureUse& use,
                                  TPictureReach reach) {
    if (reach == TPictureReach::Rest) {
        // This call replaces the bitmap, so its size can only be read afterwards.
        const TPoint at = PrepareStagePicturePart(bitmap, scale, degrees, centred, left, top, frameWidth, frameHeight, use);
        return {at, bitmap.GetWidth(), bitmap.GetHeight(), 100};
    }
    // Taken now because the bitmap is resampled below, and the resolution at the end is measured
    // against the source.
    const int64_t sourceWidth = bitmap.GetWidth(), sourceHeight = bitmap.GetHeight();
    // Halves go to the even number: 25 pixels at 50 percent are 12.5 and become 12.
    const int64_t w = std::max<int64_t>(RoundHalfEven(sourceWidth * (scale / 100.0)), 1);
    const int64_t h = std::max<int64_t>(RoundHalfEven(sourceHeight * (scale / 100.0)), 1);
    // Scaling up past the picture's own pixels adds none the movie could
    // not add by scaling the bitmap itself; a picture smaller than the frame
    // may still be scaled up to the frame's worth of pixels, which is cheap.
    const double sourcePixels = double(sourceWidth) * double(sourceHeight);
    const double framePixels = double(std::max(frameWidth, 1)) * double(std::max(frameHeight, 1));
    int64_t bw = w, bh = h;
    // With a 640 x 480 frame, a 4000 x 3000 picture at 200 percent keeps its own 4000 x 3000
    // pixels. A 100 x 100 picture at 1000 percent would be 1000 x 1000, above the frame's 307200
    // pixels, so the factor sqrt(0.3072) makes its bitmap 554 x 554.
    if (double(w) * double(h) > std::max(sourcePixels, framePixels)) {
        if (sourcePixels >= framePixels) {
            bw = sourceWidth;
            bh = sourceHeight;
        } else {
            const double r = std::sqrt(framePixels / (double(w) * double(h)));
            bw = std::max<int64_t>(int64_t(double(w) * r), 1);
            bh = std::max<int64_t>(int64_t(double(h) * r), 1);
        }
    }
    // Fewer pixels still where no movie's bitmap holds the picture turned.
    bool capped = false;
    // The limit applies to the turned bitmap, whose box can be larger than the unturned one, so
    // the turned size is worked out anew in each round.
    for (;;) {
        int64_t tw = 0, th = 0;
        TurnedSize(bw, bh, degrees, tw, th);
        if (MovieBitmapHolds(tw, th)) break;
        capped = true;
        // Memory grows with the area, hence the square root, while the side limits act directly.
        // The 0.999 aims slightly below the limit, so that rounding seldom costs another round.
        const double k = 0.999 * std::min({std::sqrt(double(TBMPReader::kMaxImageBytes) / double(MovieBitmapBytes(tw, th))),
                                           double(kMaxBitmapSide) / double(tw), double(kMaxBitmapSide) / double(th)});
        // Each side loses at least one pixel per round until it reaches 1, so the loop ends even
        // when the factor rounds to no change.
        const int64_t nw = std::max<int64_t>(std::min<int64_t>(int64_t(double(bw) * k), bw - 1), 1);
        const int64_t nh = std::max<int64_t>(std::min<int64_t>(int64_t(double(bh) * k), bh - 1), 1);
        bw = nw;
        bh = nh;
    }
    ResamplePicture(bitmap, int32_t(bw), int32_t(bh));
    RotatePicture(bitmap, degrees);
    // Shown at the whole's own size, turned: the movie stretches the
    // bitmap over it.
    int64_t shownWidth = 0, shownHeight = 0;
    // Uses w and h, not the bitmap's reduced sides, because this is the size on the frame.
    TurnedSize(w, h, degrees, shownWidth, shownHeight);
    TStagePicture result;
    result.Width = int32_t(std::clamp<int64_t>(shownWidth, 1, INT32_MAX / 4));
    result.Height = int32_t(std::clamp<int64_t>(shownHeight, 1, INT32_MAX / 4));
    // What the bitmap keeps of the picture's own pixels along its longer
    // side (a picture scaled up has no more than its own to lose).
    const double kept = w >= h ? double(bw) / double(std::min(w, sourceWidth)) : double(bh) / double(std::min(h, sourceHeight));
    // Only a reduction forced by the movie's limits is reported. A source 16000 wide at 100
    // percent, cut to 8183 by the side limit alone, reads 51. The clamp keeps a reduced picture
    // from reading 0 or 100.
    if (capped && kept < 1) result.Resolution = int32_t(std::clamp<int64_t>(int64_t(100.0 * kept), 1, 99));
    result.At = StagePictureAt(result.Width, result.Height, centred, left, top, frameWidth, frameHeight);
    return result;
}

TPoint StagePictureAt(int32_t width, int32_t height, bool centred, int32_t left, int32_t top, int32_t frameWidth,
                      int32_t frameHeight) {
    // The halves are taken separately: a frame of 640 and a picture of 333 give 320 - 166 = 154,
    // where halving the difference would give 153. PrepareStagePicturePart centres by the same
    // formula, so both agree to the pixel. A picture larger than the frame gets a negative
    // position.
    return centred ? TPoint{frameWidth / 2 - width / 2, frameHeight / 2 - height / 2} : TPoint{left, top};
}

// Works in three coordinate systems: the scaled picture, that picture turned, and the frame. The
// visible rectangle is found in the turned one, mapped back to choose what to scale, and cut
// exactly after the turn.
TPoint PrepareStagePicturePart(TIEBitmap& bitmap, int32_t scale, int32_t degrees, bool centred, int32_t left, int32_t top,
                               int32_t frameWidth, int32_t frameHeight, const TPictureUse& use) {
    const int64_t w = std::max<int64_t>(RoundHalfEven(bitmap.GetWidth() * (scale / 100.0)), 1);
    const int64_t h = std::max<int64_t>(RoundHalfEven(bitmap.GetHeight() * (scale / 100.0)), 1);
    // Larger sides throw here, before they are narrowed to int32_t below.
    if (w > INT32_MAX / 4 || h > INT32_MAX / 4) CheckPictureBitmap(use, w, h);
    int64_t turnedWidth, turnedHeight;
    TurnedSize(w, h, degrees, turnedWidth, turnedHeight);
    const TPoint place = centred ? TPoint{int32_t(frameWidth / 2 - turnedWidth / 2), int32_t(frameHeight / 2 - turnedHeight / 2)}
                                 : TPoint{left, top};
    // The map is a plain shift, so the result is the overlap of the frame and the turned picture,
    // in the turned picture's pixels.
    const TRect shown = PicturePartShown(int32_t(turnedWidth), int32_t(turnedHeight), {1, 0, 0, 1, double(place.X), double(place.Y)},
                                         frameWidth, frameHeight, 0);
    const bool turned = degrees % 360 != 0;
    if (!turned) {
        ResamplePicturePart(bitmap, w, h, shown, use);
        // For example, a 2000 x 1000 picture centred on 640 x 480 stands at (-680, -260). Columns
        // 680 to 1320 and rows 260 to 740 are kept, and their corner lands at (0, 0).
        return {place.X + shown.Left, place.Y + shown.Top};
    }
    // The turn maps the scaled picture's pixels about its centre onto the
    // turned one's (the pixel grids' centres meet).
    const double a = degrees * std::numbers::pi / 180, cs = std::cos(a), sn = std::sin(a);
    // With y pointing down, positive degrees turn anticlockwise. At 90 degrees a 300 x 200 picture
    // gets E = 0 and F = 300, so its top-right corner (300, 0) lands on (0, 0).
    const TPictureMap turn{cs, -sn, sn, cs, turnedWidth / 2.0 - (cs * w / 2.0 + sn * h / 2.0),
                           turnedHeight / 2.0 - (-sn * w / 2.0 + cs * h / 2.0)};
    const TRect whole{0, 0, int32_t(w), int32_t(h)};
    const bool showsAll = shown == TRect{0, 0, int32_t(turnedWidth), int32_t(turnedHeight)};
    TRect part = whole;
    if (!showsAll) {
        // Wide enough for the turn's bicubic reach and the rounding of where
        // the turned part lands.
        TPictureMap toFrame = turn;
        // Adding the place extends the turn's map from the turned picture to the frame, which is
        // the form PicturePartShown takes.
        toFrame.E += place.X;
        toFrame.F += place.Y;
        part = PicturePartShown(int32_t(w), int32_t(h), toFrame, frameWidth, frameHeight, 4);
    }
    int64_t partWidth, partHeight;
    TurnedSize(part.Right - part.Left, part.Bottom - part.Top, degrees, partWidth, partHeight);
    CheckPictureBitmap(use, part.Right - part.Left, part.Bottom - part.Top);
    // A slanted part needs a larger box than the part itself, so both are checked before the
    // costly scaling.
    CheckPictureBitmap(use, partWidth, partHeight);
    // The part is measured in scaled pixels, so scaling has to come before the turn.
    ResamplePicturePart(bitmap, w, h, part, use);
    RotatePicture(bitmap, degrees);
    // Nothing lies outside the frame, so there is nothing to cut and the whole's position stands.
    if (showsAll) return place;
    // Where the turned part lies in the whole turned: its centre is the
    // part's centre turned.
    int32_t x0 = 0, y0 = 0;
    // When the whole was turned, the bitmap's origin is already the turned picture's origin and
    // the offset stays zero.
    if (part != whole) {
        const double cx = (part.Left + part.Right) / 2.0, cy = (part.Top + part.Bottom) / 2.0;
        // Half the bitmap's actual size is taken off, since the turn decides its rounding. In the
        // 90 degree example, the part from (100, 50) to (200, 150) has its centre (150, 100) land
        // on (100, 150), so its 100 x 100 bitmap starts at (50, 100).
        x0 = int32_t(RoundHalfEven(turn.A * cx + turn.C * cy + turn.E - bitmap.GetWidth() / 2.0));
        y0 = int32_t(RoundHalfEven(turn.B * cx + turn.D * cy + turn.F - bitmap.GetHeight() / 2.0));
    }
    // What is shown of it, in its own pixels; at least one.
    TRect keep;
    // Subtracting the offset moves the visible rectangle into the bitmap's own pixels. The clamps
    // absorb a pixel of rounding at the edges and keep the cut inside the bitmap.
    keep.Left = std::clamp(shown.Left - x0, 0, bitmap.GetWidth() - 1);
    keep.Top = std::clamp(shown.Top - y0, 0, bitmap.GetHeight() - 1);
    keep.Right = std::clamp(shown.Right - x0, keep.Left + 1, bitmap.GetWidth());
    keep.Bottom = std::clamp(shown.Bottom - y0, keep.Top + 1, bitmap.GetHeight());
    CutPicture(bitmap, keep);
    // The whole's place, the part's offset in it and the cut's offset in the part add up to the
    // frame position.
    return {place.X + x0 + keep.Left, place.Y + y0 + keep.Top};
}

bool HasSeeThroughPixels(TIEBitmap& bitmap) {
    if (!bitmap.GetHasAlphaChannel()) return false;
    TIEBitmap& alpha = *bitmap.GetAlphaChannel();
    const int32_t width = bitmap.GetWidth();
    for (int32_t y = 0; y < bitmap.GetHeight(); ++y) {
        const uint8_t* row = alpha.GetScanline(y);
        // Stops at the first pixel below full opacity, so only a wholly opaque alpha channel is
        // read to its end.
        if (std::any_of(row, row + width, [](uint8_t a) { return a != 255; })) return true;
    }
    return false;
}

// Goes from cheap to costly: first the size from the file's markers, then the decoder's header; no
// pixels are decoded. A failure on the way answers false, which sends AddPictureImage to coding
// from pixels.
bool JpegStandsAsLoaded(const WideString& path, int32_t width, int32_t height) {
    const std::string file = UcSystem::WideToUtf8(path);
    std::error_code unknown;
    // The error-code form does not throw for a file it cannot measure; the budget is then given -1
    // as the size.
    const std::uintmax_t bytes = std::filesystem::file_size(file, unknown);
    // The scope lasts until the function returns, so it spans the header reading below.
    const TWorkBudgetScope budget(file, unknown ? -1 : static_cast<int64_t>(bytes));
    uint16_t w = 0, h = 0;
    // The size of a baseline or extended sequential frame: Huffman-coded.
    if (!GetJPEGSize(file, w, h) || w != width || h != height) return false;
    try {
        TFileStream stream(file, TFileMode::OpenRead);
        bool failed = false;
        // The decoder is given the flag's address, so the flag is declared first and outlives it.
        TJpegDecoder decoder(&failed);
        if (!decoder.ReadHeader(stream, false) || failed) return false;
        const TJpegHeader header = decoder.Header();
        // The component count alone is not enough: three components may also be RGB, which is
        // refused.
        return !header.progressive && ((header.components == 3 && header.colorSpace == TJpegColorSpace::YCbCr) ||
                                       (header.components == 1 && header.colorSpace == TJpegColorSpace::Gray));
    } catch (const std::exception&) {
        return false;
    }
}

TFlashImage* AddPictureImage(TFlashMovie& movie, TIEBitmap& bitmap, bool withAlpha, const TPictureUse& use,
                             bool asLoaded) {
    const int32_t width = bitmap.GetWidth(), height = bitmap.GetHeight();
    // Checked before the image is added, so a refused picture leaves no empty image in the movie.
    CheckPictureBitmap(use, width, height);
    TFlashImage* image = movie.AddImage();
    // The cheap conditions come first, so the file is opened only for an opaque JPEG still as
    // loaded.
    if (asLoaded && !bitmap.GetHasAlphaChannel() && GetMediaKind(use.File) == mkJpeg &&
        JpegStandsAsLoaded(use.File, width, height)) {
        try {
            // Decoded once more as the movie's pictures are, to be sure of
            // the bytes that go in.
            image->LoadFromFile(UcSystem::WideToUtf8(use.File));
            // On another size, as after an exception, control falls through and the same image
            // object is filled from the pixels.
            if (image->GetWidth() == width && image->GetHeight() == height) return image;
        } catch (const Exception&) {
            // Coded from the pixels below, as any picture.
        }
    }
    // Top-down rows: memory row y is picture row y.
    TBMPReader pixels;
    pixels.SetSize(width, -height, 24);
    const bool grey = bitmap.GetPixelFormat() == ie8g;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* from = bitmap.GetScanline(y);
        uint8_t* to = pixels.Rows[size_t(y)];
        if (grey) {
            // A grey value is written to all three channels: 120 becomes 120, 120, 120.
            for (int32_t x = 0; x < width; ++x) std::fill_n(to + size_t(x) * 3, 3, from[x]);
        } else {
            // Only the pixels' bytes are copied, not any padding at the end of a row.
            std::copy(from, from + size_t(width) * 3, to);  // both blue, green, red
        }
    }
    image->LoadFromBitmap(pixels);
    image->SetAsJPEG(true);
    // Without withAlpha the transparency is dropped and the colours go in as they are.
    if (withAlpha && bitmap.GetHasAlphaChannel()) {
        TIEBitmap& alpha = *bitmap.GetAlphaChannel();
        TBMPReader plane;
        // The plane has one byte per pixel and the picture's own size, top-down like the colour
        // rows, so both line up.
        plane.SetSize(width, -height, 8);
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* from = alpha.GetScanline(y);
            std::copy(from, from + width, plane.Rows[size_t(y)]);
        }
        image->SetAlphaFromBitmap(plane);
    }
    return image;
}
