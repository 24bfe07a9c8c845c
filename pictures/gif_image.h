// GIF pictures: an object model of GIF87a/GIF89a files that converts bitmaps
// into frames (through colour reduction and dithering), reads GIF streams
// tolerantly and writes them with LZW or run-length coding.
//
// A TGIFImage owns a header (logical screen and global colour table) and a
// list of frames; a TGIFSubImage owns its local colour table, its extension
// blocks (graphic control, comment, plain text, application) and one
// colour-index byte per pixel. Recoverable problems of a stream go to the
// image's warning event and reading goes on; everything else raises
// GIFException. Stands on platform/ (streams, errors and the toolkit's
// bitmap).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pictures/color_reduction.h"
#include "pictures/dithering.h"
#include "platform/bitmap.h"
#include "platform/picture.h"
#include "platform/stream.h"

class GIFException : public Exception {
    using Exception::Exception;
};

class TGIFImage;
class TGIFSubImage;

// What every save of the picture classes says of a GIF picture of no size.
std::string GifEmptyRefusal(int width, int height);

enum TGIFVersion { gvUnknown = 0, gv87a = 1, gv89a = 2 };
enum TGIFCompression { cmLZW = 0, cmRLE = 1 };
enum TGIFProgressStage { psStarting, psRunning, psEnding };
// What TGIFImage::OptimizeFrames does (bits of its options).
enum TGIFOptimizeOption : int {
    ooCrop = 1,
    ooMerge = 2,
    ooCleanup = 4,
    ooColorMap = 8,
    ooReduceColors = 16,
};
// How a picture is drawn and animated (TGIFImage::PaintOptions).
enum TGIFPaintOption : uint16_t {
    poThreaded = 1,
    poTransparent = 2,
    poAnimate = 4,
    poRepeat = 8,
    poRepeatForever = 16,
    poCheckCanvas = 32,
    poDirectPaint = 64,
    poClearOnRestart = 128,
    poTile = 256,
    poDither = 512,
    poAutoDither = 1024,
};
class TGIFPainter;
class TCanvas;
struct TRect;

// Image, list and colour-table items report through their owning image.
class TGIFItem {
public:
    explicit TGIFItem(TGIFImage* image) : image_(image) {}
    virtual ~TGIFItem() = default;
    TGIFItem(const TGIFItem&) = delete;
    TGIFItem& operator=(const TGIFItem&) = delete;

    virtual TGIFVersion GetVersion() const { return gv87a; }
    virtual void Warning(int severity, const std::string& message) const;
    virtual void SaveToStream(TStream& stream) = 0;
    virtual void LoadFromStream(TStream& stream) = 0;
    void SaveToFile(const std::string& fileName);
    void LoadFromFile(const std::string& fileName);
    TGIFImage* Image() const { return image_; }

protected:
    TGIFImage* image_;
};

// Up to 256 colours; the global table belongs to the header, a local one to
// a frame.
class TGIFColorMap {
public:
    TGIFColorMap(TGIFImage* image, TGIFSubImage* frame) : image_(image), frame_(frame) {}

    int Count() const { return static_cast<int>(colors_.size()); }
    int Capacity() const { return capacity_; }
    bool Optimized() const { return sorted_; }
    void SetOptimized(bool sorted) { sorted_ = sorted; }
    const TGIFColor& operator[](int index) const { return colors_[static_cast<size_t>(index)]; }
    const std::vector<TGIFColor>& Colors() const { return colors_; }

    int Add(const TGIFColor& color);
    int AddUnique(const TGIFColor& color);
    int IndexOf(const TGIFColor& color) const;
    void Delete(int index);
    void Clear();
    // Replaces the table (up to 256 entries).
    void Import(const std::vector<TGIFColor>& colors);
    void Assign(const TGIFColorMap& source);
    // A toolkit colour (0x00BBGGRR); an index outside the table warns and
    // uses entry 0.
    uint32_t GetEntryColor(int index) const;
    // Bits per pixel of the table: the smallest b >= 1 with 2^b >= count
    // (0 for an empty table).
    int BitsPerPixel() const;

    // Sorts the entries by use (most used first), remaps the pixels of the
    // frames that use the table and drops unused entries (the global
    // table keeps the screen's background entry, its index remapped); true
    // when the table had more than one entry.
    bool SortByUse();

    // Writes the entries padded with black to 2^bits (at least the table's
    // own bits): indices past the table show black, as readers show them.
    void SaveToStream(TStream& stream, int bits = 0) const;
    void LoadFromStream(TStream& stream, int count);

private:
    void Reserve(int count);

    TGIFImage* image_;
    TGIFSubImage* frame_;  // null for the global table
    std::vector<TGIFColor> colors_;
    int capacity_ = 0;
    bool sorted_ = false;
};

// ---------------------------------------------------------------- extensions

class TGIFExtension : public TGIFItem {
public:
    explicit TGIFExtension(TGIFSubImage* frame);
    TGIFVersion GetVersion() const override { return gv89a; }
    virtual uint8_t ExtensionType() const = 0;
    TGIFSubImage* SubImage() const { return frame_; }
    // Writes 0x21 and the label, then the body.
    void SaveToStream(TStream& stream) override;
    // Reads and checks 0x21 and the label, then the body.
    void LoadFromStream(TStream& stream) override;

protected:
    virtual void SaveBody(TStream& stream) = 0;
    virtual void LoadBody(TStream& stream) = 0;
    TGIFSubImage* frame_;
};

class TGIFGraphicControlExtension : public TGIFExtension {
public:
    // Becomes the frame's GraphicControl when the frame has none; the caller
    // adds it to the frame's extension list.
    explicit TGIFGraphicControlExtension(TGIFSubImage* frame);
    ~TGIFGraphicControlExtension() override;
    uint8_t ExtensionType() const override { return 0xF9; }

    bool TransparentFlag() const { return (packed_ & 1) != 0; }
    void SetTransparentFlag(bool value);
    bool UserInputFlag() const { return (packed_ & 2) != 0; }
    void SetUserInputFlag(bool value);
    int DisposalMethod() const { return (packed_ >> 2) & 7; }
    void SetDisposalMethod(int value) { packed_ = static_cast<uint8_t>((packed_ & ~0x1C) | ((value * 4) & 0x1C)); }
    int DelayTime() const { return delay_; }
    void SetDelayTime(int value) { delay_ = static_cast<uint16_t>(value); }
    int TransparentIndex() const { return transparentIndex_; }
    void SetTransparentIndex(int value);

protected:
    void SaveBody(TStream& stream) override;
    void LoadBody(TStream& stream) override;

private:
    uint8_t packed_ = 0;
    uint16_t delay_ = 0;
    uint8_t transparentIndex_ = 0;
};

// Text of comment and plain-text extensions: one line per data sub-block.
class TGIFTextExtension : public TGIFExtension {
public:
    explicit TGIFTextExtension(TGIFSubImage* frame) : TGIFExtension(frame) {}
    uint8_t ExtensionType() const override { return 0x01; }
    // Grid left, top, width, height (16-bit), cell width, cell height,
    // foreground and background index (bytes).
    std::array<uint8_t, 12> Grid{};
    std::vector<std::string> Text;

protected:
    void SaveBody(TStream& stream) override;
    void LoadBody(TStream& stream) override;
};

class TGIFCommentExtension : public TGIFExtension {
public:
    explicit TGIFCommentExtension(TGIFSubImage* frame) : TGIFExtension(frame) {}
    uint8_t ExtensionType() const override { return 0xFE; }
    std::vector<std::string> Text;

protected:
    void SaveBody(TStream& stream) override;
    void LoadBody(TStream& stream) override;
};

class TGIFApplicationExtension : public TGIFExtension {
public:
    explicit TGIFApplicationExtension(TGIFSubImage* frame) : TGIFExtension(frame) {}
    uint8_t ExtensionType() const override { return 0xFF; }
    // Application name (8 bytes) and authentication code (3 bytes).
    std::array<uint8_t, 11> Identifier{};
    std::string IdentifierText() const { return std::string(Identifier.begin(), Identifier.end()); }

protected:
    void SaveBody(TStream& stream) override;
    void LoadBody(TStream& stream) override;
    virtual void SaveData(TStream& stream);
    virtual void LoadData(TStream& stream);
};

class TGIFUnknownAppExtension : public TGIFApplicationExtension {
public:
    explicit TGIFUnknownAppExtension(TGIFSubImage* frame) : TGIFApplicationExtension(frame) {}
    // The data sub-blocks as read, written back unchanged.
    std::vector<std::vector<uint8_t>> Blocks;

protected:
    void SaveData(TStream& stream) override;
    void LoadData(TStream& stream) override;
};

// The looping extension ("NETSCAPE2.0", also read as "ANIMEXTS1.0").
class TGIFAppExtNSLoop : public TGIFApplicationExtension {
public:
    explicit TGIFAppExtNSLoop(TGIFSubImage* frame);
    int LoopCount = 0;  // 0 = forever
    uint32_t BufferSizeHint = 0;

protected:
    void SaveData(TStream& stream) override;
    void LoadData(TStream& stream) override;
};

// ---------------------------------------------------------------- frames

class TGIFSubImage : public TGIFItem {
public:
    explicit TGIFSubImage(TGIFImage* image);
    ~TGIFSubImage() override;

    TGIFVersion GetVersion() const override;
    // The extensions, then the picture; a frame of no size is refused.
    void SaveToStream(TStream& stream) override;
    // The same as the frame's image writes it: a frame of no size (one read
    // so, or cropped to nothing) gives its extensions alone.
    void SaveBlocksToStream(TStream& stream);
    // The picture alone: its descriptor, its colour table and its pixels
    // (nothing for a frame of no size). A frame reaching past the 16-bit
    // fields is refused, naming the field.
    void SaveImageToStream(TStream& stream);
    // Raises why the frame cannot be written: a frame read from a file may
    // reach past the fields, and is not written so.
    void RequireWritable() const;
    void LoadFromStream(TStream& stream) override;

    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    // Positions and sides are 16-bit fields: a value past them is refused
    // with the most they hold, not cut to its low 16 bits; so is a side of
    // no pixels, and a position and side that together reach past 65535.
    void SetLeft(int value);
    void SetTop(int value);
    void SetWidth(int value);
    void SetHeight(int value);
    // 1 left, 2 top, 3 width, 4 height; 0 for anything else.
    int GetBoundsPart(int part) const;
    bool Interlaced() const { return (packed_ & 0x40) != 0; }
    void SetInterlaced(bool value) { packed_ = static_cast<uint8_t>(value ? packed_ | 0x40 : packed_ & ~0x40); }
    bool Empty() const { return indexData_.empty() || width_ == 0 || height_ == 0; }
    // The pixels the data the frame was read from filled, whatever size
    // it claims; its own size for a frame made here.
    int64_t PixelsItsDataHolds() const { return loadedPixels_ < 0 ? int64_t{width_} * height_ : loadedPixels_; }

    TGIFColorMap& LocalTable() { return localTable_; }
    const TGIFColorMap& LocalTable() const { return localTable_; }
    // The local table when it has entries, else the global one when it has
    // entries, else the (empty) local table.
    const TGIFColorMap& ActiveColorMap() const;
    std::vector<std::unique_ptr<TGIFExtension>>& ExtensionBlocks() { return extensions_; }
    const std::vector<std::unique_ptr<TGIFExtension>>& ExtensionBlocks() const { return extensions_; }
    int AddExtension(std::unique_ptr<TGIFExtension> extension);
    void DeleteExtension(const TGIFExtension* extension);
    TGIFGraphicControlExtension* GraphicControl() const { return graphicControl_; }
    bool HasTransparency = false;

    // width x height colour indices, row by row.
    std::vector<uint8_t>& IndexData() { return indexData_; }
    const std::vector<uint8_t>& IndexData() const { return indexData_; }
    uint8_t* ScanLine(int row);
    int GetPixelIndex(int x, int y);

    void Clear();
    // Converts a bitmap into this frame: 1, 4 and 8-bit bitmaps keep their
    // indices and colour table, others go through the image's colour
    // reduction and dithering. A bitmap wider or taller than the fields
    // hold is refused, the frame as it was.
    void Assign(const TBitmap& bitmap);
    void Assign(const TGIFSubImage& source);
    // Marks the pixels of a mask (one byte per pixel, row by row; non-zero
    // marks a transparent pixel) with a new transparent colour index.
    void AddMask(const std::vector<uint8_t>& mask);
    // The pixels through the active colour table as a 24-bit bitmap.
    TBitmap ToBitmap() const;
    // The transparent colour index, or -1 when the frame has none.
    int TransparentIndex() const;
    // Bits per pixel that the frame's indices need: pixels may index past
    // their table (readers show those black), and are written as they are.
    int IndexBits() const;

    void DecodePixels(TStream& stream);
    void EncodePixels(TStream& stream);

    // The frame rendered into an 8-bit bitmap with the active colour table
    // (cached; null for an empty frame).
    const TBitmap* RenderBitmap();
    // One byte per pixel, 1 where the pixel is transparent; empty when the
    // frame has no transparent pixel.
    const std::vector<uint8_t>& RenderMask();
    void DropRendered();
    // Draws the frame into rect, which stands for the logical screen: the
    // frame lands at its place, scaled; with tile, tiles of the frame repeat
    // across rect at the screen's size; with transparent, masked pixels keep
    // the canvas.
    void Draw(TCanvas& canvas, const TRect& rect, bool tile, bool transparent);

    // Makes transparent the pixels that show what the previous frame already
    // left on the screen; nothing happens when the previous frame is
    // disposed of (disposal 2 or 3) or the two do not overlap.
    void MergeWithPrevious(TGIFSubImage& previous);
    // Cuts the transparent border away from a transparent frame; a frame with
    // no visible pixel is cleared.
    void CropTransparent();

private:
    friend class TGIFGraphicControlExtension;
    friend class TGIFImage;
    void AllocatePixels();
    // Tells the image what the frame's pixels take now (after any change
    // of their number made here).
    void PixelsChanged();
    void LoadExtensions(TStream& stream);
    // Keeps the pixels of the given part (in frame coordinates) and moves
    // the frame there.
    void CutTo(int left, int top, int width, int height);

    uint16_t left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    uint8_t packed_ = 0;
    TGIFColorMap localTable_;
    std::vector<std::unique_ptr<TGIFExtension>> extensions_;
    TGIFGraphicControlExtension* graphicControl_ = nullptr;
    std::vector<uint8_t> indexData_;
    // The pixels this frame adds to its image's running total.
    int64_t countedPixels_ = 0;
    std::unique_ptr<TBitmap> rendered_;
    std::vector<uint8_t> mask_;
    int64_t loadedPixels_ = -1;  // -1: not read from a file
};

// ---------------------------------------------------------------- header and image

struct TGIFHeader {
    explicit TGIFHeader(TGIFImage* image) : GlobalTable(image, nullptr) {}
    uint16_t ScreenWidth = 0;
    uint16_t ScreenHeight = 0;
    uint8_t Packed = 0;
    uint8_t BackgroundColorIndex = 0;
    uint8_t AspectRatio = 0;
    TGIFColorMap GlobalTable;
};

// A graphic of the toolkit: pictures load ".gif" files through it once the
// picture classes are registered (RegisterPictureClasses).
class TGIFImage : public TGraphic {
public:
    using TWarningEvent = std::function<void(TGIFImage& sender, int severity, const std::string& message)>;
    using TProgressEvent =
        std::function<void(TGIFImage& sender, TGIFProgressStage stage, int percent, const std::string& message)>;

    TGIFImage();
    ~TGIFImage() override;
    TGIFImage(const TGIFImage&) = delete;
    TGIFImage& operator=(const TGIFImage&) = delete;

    // Frames.
    int Count() const { return static_cast<int>(frames_.size()); }
    TGIFSubImage& GetSubImage(int index) { return *frames_.at(static_cast<size_t>(index)); }
    const TGIFSubImage& GetSubImage(int index) const { return *frames_.at(static_cast<size_t>(index)); }
    const std::vector<std::unique_ptr<TGIFSubImage>>& Frames() const { return frames_; }
    bool Empty() const override { return frames_.empty(); }
    // Converts a bitmap into a new frame; returns its index. The frame is
    // dropped again when the conversion fails; a bitmap of no size is
    // refused, as is a frame of no size made here (not read from a file).
    int AddImage(const TBitmap& bitmap);
    int AddImage(std::unique_ptr<TGIFSubImage> frame);
    void DeleteFrame(int index);
    void Clear();

    // Logical screen.
    TGIFHeader& Header() { return header_; }
    const TGIFHeader& Header() const { return header_; }
    TGIFColorMap& GlobalColorMap() { return header_.GlobalTable; }
    const TGIFColorMap& GlobalColorMap() const { return header_.GlobalTable; }
    int Width() const override { return header_.ScreenWidth; }
    int Height() const override { return header_.ScreenHeight; }
    // Some frame has a transparent colour.
    bool Transparent() const override;
    // The logical screen's sides, 16-bit fields as a frame's.
    void SetWidth(int value);
    void SetHeight(int value);
    TGIFVersion Version() const;
    // The most bits of any colour table.
    int BitsPerPixel() const;
    // Bits of the global table as written: enough for its entries and for
    // the indices of the frames that use it.
    int GlobalBits() const;
    int ColorResolution() const { return BitsPerPixel() - 1; }
    uint32_t BackgroundColor() const { return header_.GlobalTable.GetEntryColor(header_.BackgroundColorIndex); }

    // Conversion and coding settings.
    int ReductionMethod = rdNetscape;
    int ReductionColorBits = 8;
    int DitherMethod = 0;
    int CompressionMethod = cmLZW;
    // Colour the painter uses for background areas (toolkit colour); clNone
    // means the header's background colour.
    static constexpr uint32_t clNone = 0x1FFFFFFF;
    uint32_t BackgroundFillColor = clNone;

    // Bounds on what a stream may make us allocate: pixels of one frame and
    // of all frames together.
    int64_t MaxFramePixels = int64_t{1} << 26;
    int64_t MaxImagePixels = int64_t{1} << 29;

    // Drawing and animation.
    uint16_t PaintOptions = poThreaded | poTransparent | poAnimate | poRepeat | poClearOnRestart | poDither | poAutoDither;
    // Priority of painter threads: 0 normal, negative lower, positive higher.
    int PainterPriority = 0;
    // Percent of the frames' own timing; at 0 a threaded painter waits to
    // be woken and an unthreaded one 12 seconds a frame, below 0 a threaded
    // painter does not wait at all.
    int PlaybackSpeed = 100;
    // The frame drawn when the picture is not animated (-1: the first).
    int ForcedFrame = -1;
    std::function<void(TGIFPainter&)> OnPainterStart, OnFramePaint, OnFramePainted, OnLoopRestart, OnPainterEnd;
    // The window Draw animates in: painters tell it when a frame is due.
    uint32_t PaintWindow = 0;
    // Draws the picture stretched into rect; an animation starts a painter
    // (kept until the picture, its rectangle or its frames change) and shows
    // its current picture.
    void Draw(TCanvas& canvas, const TRect& rect);
    void Draw(TCanvas& canvas, const TRect& rect) const override { const_cast<TGIFImage*>(this)->Draw(canvas, rect); }
    TGIFPainter* DrawPainter() const { return drawPainter_.get(); }
    void StopDraw();
    // Dithering is in force: poDither, and poAutoDither only on screens of
    // fewer than 9 bits a pixel.
    bool Dithering() const;
    // The picture's palette: the rendered bitmap's, else the cached global
    // one, else the web palette when dithering, else the global table, else
    // frame 0's table.
    std::vector<TPaletteEntry> GetPalette();
    void SetPalette(const std::vector<TPaletteEntry>& palette);
    // The first frame on the logical screen as a bitmap (cached).
    void AssignTo(TBitmap& bitmap);
    void DropRendered();

    TWarningEvent OnGIFWarning;
    TProgressEvent OnProgress;
    void Warning(int severity, const std::string& message);
    void Progress(TGIFProgressStage stage, int percent, const std::string& message);

    // A load that fails in any way leaves the picture as it was and raises
    // why. A file cut short (its data end before the trailer) loads the
    // frames it holds, the last one as far as its data go, warns "Premature
    // end of data" and is marked CutShort.
    void LoadFromStream(TStream& stream) override;
    // Whether the file last loaded ended before its trailer.
    bool CutShort() const { return cutShort_; }
    void SaveToStream(TStream& stream);
    void SaveToStream(TStream& stream) const override { const_cast<TGIFImage*>(this)->SaveToStream(stream); }
    void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName);

    // The clipboard: saving puts the GIF stream under the "GIF Image"
    // format and the first frame as a bitmap (image/png); loading takes the
    // GIF stream, else a bitmap, and raises "Unsupported clipboard format"
    // for anything else.
    void SaveToClipboardFormat();
    void LoadFromClipboardFormat();

    // Makes the picture smaller without changing what it shows (options: a
    // combination of TGIFOptimizeOption). The reduction method is only
    // checked; bits and dither method are not used.
    void OptimizeFrames(int options, int reductionMethod = rdNone, int bits = 8, int ditherMethod = 0);

    // Pixels allocated over all frames (checked against MaxImagePixels).
    int64_t AllocatedPixels() const;

    // The signature, the logical screen and the global table as the frames
    // so far make them: the start of a file that is written frame by frame
    // (TGIFFrameWriter).
    void SaveHeader(TStream& stream);
    // Frames there are, but none with a pixel, on a screen of a size:
    // readers refuse a file without an image, so such a picture is written
    // as one transparent pixel. A picture of no size is refused, as every
    // save of the library refuses one.
    bool ShowsNothing() const;

private:
    // What a load replaces, set aside (the picture left empty) until the
    // load is whole; PutBack when it fails, however it fails.
    class TSetAside {
    public:
        explicit TSetAside(TGIFImage& image);
        void PutBack();

    private:
        TGIFImage& image_;
        TGIFHeader header_;
        std::vector<std::unique_ptr<TGIFSubImage>> frames_;
        std::vector<TPaletteEntry> palette_;
        int64_t readPixels_, filledPixels_;
        bool cutShort_;
    };
    void LoadHeader(TStream& stream);
    void LoadFrames(TStream& stream);
    // Of a frame after merging and cropping, the same with its short runs of
    // repeated pixels given their colours back, the frame before, and that
    // cut to the merged frame's rectangle, keeps whichever takes fewest
    // bytes in the file.
    void KeepSmallestForm(std::unique_ptr<TGIFSubImage>& merged, std::unique_ptr<TGIFSubImage> plain);
    // Takes back the global entries past count that merging added and no
    // frame uses any more.
    void DropUnusedGlobalEntries(int count);
    // Merging and cropping (ooMerge, ooCrop) of OptimizeFrames.
    void MergeAndCrop(int options, const std::function<void()>& step);
    // The bytes the picture takes in a file, written without progress.
    size_t FileSize();

    friend class TGIFSubImage;
    TGIFHeader header_;
    // The pixels of every frame made for this image that still exists, kept
    // as they change (before the frames: frames leave it as they go). The
    // frames in the list hold no more than that, so the bound on all of
    // them is checked at once while the total is below it, and frame by
    // frame only when it is not (a copy kept beside the list counts too).
    int64_t livePixels_ = 0;
    // Pixels of the frames read since the last Clear, and how many of them
    // their data filled.
    int64_t readPixels_ = 0;
    int64_t filledPixels_ = 0;
    // While SaveToStream writes the frames: BitsPerPixel (0 otherwise).
    int savingBits_ = 0;
    bool cutShort_ = false;
    std::vector<std::unique_ptr<TGIFSubImage>> frames_;
    std::vector<TPaletteEntry> globalPalette_;
    std::unique_ptr<TBitmap> rendered_;
    bool drawing_ = false;
    bool paletteLookup_ = false;
    // Last: a painter refers to the image and goes first.
    std::unique_ptr<TGIFPainter> drawPainter_;
};
