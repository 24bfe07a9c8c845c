// Frame optimisation of GIF pictures: smaller files that show the same
// animation. Pixels that repeat what the previous frame left on the screen
// become transparent, transparent borders are cut away, colour tables are
// sorted by use and blocks that change nothing are dropped.
#include "pictures/gif_image.h"

#include <algorithm>

namespace {

struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
    bool Empty() const { return right <= left || bottom <= top; }
    bool operator==(const Box&) const = default;
};

Box FrameBox(const TGIFSubImage& frame) {
    return {frame.Left(), frame.Top(), frame.Left() + frame.Width(), frame.Top() + frame.Height()};
}

Box Intersect(const Box& a, const Box& b) {
    Box box{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    return box.Empty() ? Box{} : box;
}

int Disposal(const TGIFSubImage& frame) {
    return frame.GraphicControl() != nullptr ? frame.GraphicControl()->DisposalMethod() : 0;
}

bool UsesIndex(const TGIFSubImage& frame, int index) {
    const std::vector<uint8_t>& pixels = frame.IndexData();
    return std::find(pixels.begin(), pixels.end(), static_cast<uint8_t>(index)) != pixels.end();
}

TGIFGraphicControlExtension& EnsureGraphicControl(TGIFSubImage& frame) {
    if (frame.GraphicControl() == nullptr)
        frame.AddExtension(std::make_unique<TGIFGraphicControlExtension>(&frame));
    return *frame.GraphicControl();
}

// Runs of repeated pixels shorter than this are not worth a transparent
// index among changed pixels.
constexpr int kShortRun = 16;

int Delay(const TGIFSubImage& frame) { return frame.GraphicControl() != nullptr ? frame.GraphicControl()->DelayTime() : 0; }

// The bytes the frame takes in the file, its extension blocks included.
size_t EncodedSize(TGIFSubImage& frame) {
    TMemoryStream stream;
    frame.SaveBlocksToStream(stream);
    return stream.Bytes().size();
}

}  // namespace

void TGIFSubImage::MergeWithPrevious(TGIFSubImage& previous) {
    if (Empty() || previous.Empty()) return;
    // A previous frame that is disposed of leaves nothing to repeat.
    if (Disposal(previous) == 2 || Disposal(previous) == 3) return;
    Box overlap = Intersect(FrameBox(*this), FrameBox(previous));
    if (overlap.Empty()) return;

    const TGIFColorMap& table = ActiveColorMap();
    const TGIFColorMap& previousTable = previous.ActiveColorMap();
    bool ownTable = localTable_.Count() > 0;
    int target = TransparentIndex();
    bool newIndex = false;
    if (target < 0) {
        int entries = ownTable ? localTable_.Count() : (image_ != nullptr ? image_->GlobalColorMap().Count() : 0);
        if (entries < 1 || entries > 255) return;
        // Pixels past the table that index the new entry show black now,
        // and would turn transparent.
        if (UsesIndex(*this, entries)) return;
    }
    // The transparent index is only taken once a pixel needs it: a frame
    // whose pixels all differ keeps its table as it was.
    auto takeTarget = [&]() {
        if (target >= 0) return;
        if (!ownTable && image_ != nullptr) {
            // Another frame on the global table may already have made a
            // transparent entry; it serves only where this frame does not
            // paint that index as a colour.
            for (const auto& other : image_->Frames()) {
                if (other.get() == this || other->LocalTable().Count() > 0) continue;
                int index = other->TransparentIndex();
                if (index >= 0 && index < image_->GlobalColorMap().Count() && !UsesIndex(*this, index)) {
                    target = index;
                    break;
                }
            }
            if (target < 0) target = image_->GlobalColorMap().Add({0, 0, 0});
        } else {
            target = localTable_.Add({0, 0, 0});
        }
        newIndex = true;
    };

    int previousTransparent = previous.TransparentIndex();
    bool sameTable = &table == &previousTable;
    for (int y = overlap.top; y < overlap.bottom; ++y) {
        uint8_t* row = indexData_.data() + static_cast<size_t>(y - top_) * width_;
        const uint8_t* under = previous.indexData_.data() + static_cast<size_t>(y - previous.top_) * previous.width_;
        for (int x = overlap.left; x < overlap.right; ++x) {
            uint8_t& pixel = row[x - left_];
            int below = under[x - previous.left_];
            if (pixel == target || below == previousTransparent) continue;
            bool same = sameTable ? pixel == below
                                  : pixel < table.Count() && below < previousTable.Count() && table[pixel] == previousTable[below];
            if (!same) continue;
            takeTarget();
            pixel = static_cast<uint8_t>(target);
        }
    }
    if (newIndex) {
        TGIFGraphicControlExtension& control = EnsureGraphicControl(*this);
        control.SetTransparentIndex(target);
        control.SetTransparentFlag(true);
    }
    DropRendered();
}

void TGIFSubImage::CropTransparent() {
    if (Empty() || !HasTransparency) return;
    int transparent = TransparentIndex();
    int left = width_, right = -1, top = height_, bottom = -1;
    for (int y = 0; y < height_; ++y) {
        const uint8_t* row = indexData_.data() + static_cast<size_t>(y) * width_;
        for (int x = 0; x < width_; ++x) {
            if (row[x] == transparent) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0) {
        indexData_.clear();
        PixelsChanged();
        width_ = height_ = 0;
        DropRendered();
        return;
    }
    CutTo(left, top, right - left + 1, bottom - top + 1);
}

void TGIFSubImage::CutTo(int left, int top, int width, int height) {
    if (width == width_ && height == height_) return;
    std::vector<uint8_t> cropped(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        std::copy_n(indexData_.data() + static_cast<size_t>(top + y) * width_ + left, width,
                    cropped.data() + static_cast<size_t>(y) * width);
    indexData_ = std::move(cropped);
    PixelsChanged();
    left_ = static_cast<uint16_t>(left_ + left);
    top_ = static_cast<uint16_t>(top_ + top);
    width_ = static_cast<uint16_t>(width);
    height_ = static_cast<uint16_t>(height);
    DropRendered();
}

void TGIFImage::OptimizeFrames(int options, int reductionMethod, int, int) {
    if (Empty()) return;
    StopDraw();
    DropRendered();
    const std::string message = "Optimizing...";
    int steps = std::max(Count() * 6, 1), done = 0;
    auto step = [&]() { Progress(psRunning, std::min(100, ++done * 100 / steps), message); };
    Progress(psStarting, 0, message);
    try {
        if (options & ooColorMap) {
            if (header_.GlobalTable.Count() > 0) header_.GlobalTable.SortByUse();
            for (const auto& frame : frames_) {
                if (!frame->Empty() && frame->LocalTable().Count() > 0) frame->LocalTable().SortByUse();
                step();
            }
        }

        if (options & ooCleanup) {
            // A transparent colour that no pixel uses changes nothing.
            for (const auto& frame : frames_) {
                int index = frame->TransparentIndex();
                if (index >= 0 && !UsesIndex(*frame, index)) frame->GraphicControl()->SetTransparentFlag(false);
                step();
            }
            // Disposing of a frame that the next one covers whole with opaque
            // pixels cannot show, unless the next one restores the previous
            // picture when it goes: that brings back what the disposal left.
            for (int i = 0; i + 1 < Count(); ++i) {
                TGIFSubImage& frame = *frames_[static_cast<size_t>(i)];
                TGIFSubImage& next = *frames_[static_cast<size_t>(i) + 1];
                int disposal = Disposal(frame);
                if ((disposal == 2 || disposal == 3) && !next.HasTransparency && !next.Empty() && Disposal(next) != 3 &&
                    Intersect(FrameBox(frame), FrameBox(next)) == FrameBox(frame))
                    frame.GraphicControl()->SetDisposalMethod(0);
            }
        }

        if (options & (ooMerge | ooCrop)) {
            // Merging adds a transparent entry, which may double the global
            // table for a few pixels: when the file grows, the frames go back
            // to what they were and are only cropped.
            std::vector<std::unique_ptr<TGIFSubImage>> before;
            std::vector<TGIFColor> beforeGlobal;
            size_t beforeSize = 0;
            if (options & ooMerge) {
                for (const auto& frame : frames_) {
                    before.push_back(std::make_unique<TGIFSubImage>(this));
                    before.back()->Assign(*frame);
                }
                beforeGlobal = header_.GlobalTable.Colors();
                beforeSize = FileSize();
            }
            MergeAndCrop(options, step);
            if ((options & ooMerge) && FileSize() > beforeSize) {
                const bool sorted = header_.GlobalTable.Optimized();
                header_.GlobalTable.Import(beforeGlobal);
                header_.GlobalTable.SetOptimized(sorted);
                frames_ = std::move(before);
                if (options & ooCrop) MergeAndCrop(ooCrop, step);
            }
        }

        if (options & ooCleanup) {
            bool single = Count() == 1;
            for (int i = Count() - 1; i >= 0; --i) {
                TGIFSubImage& frame = *frames_[static_cast<size_t>(i)];
                std::vector<const TGIFExtension*> drop;
                for (const auto& extension : frame.ExtensionBlocks()) {
                    const TGIFExtension* block = extension.get();
                    if (dynamic_cast<const TGIFCommentExtension*>(block) != nullptr ||
                        dynamic_cast<const TGIFTextExtension*>(block) != nullptr ||
                        dynamic_cast<const TGIFUnknownAppExtension*>(block) != nullptr)
                        drop.push_back(block);
                    else if (dynamic_cast<const TGIFAppExtNSLoop*>(block) != nullptr && (i > 0 || single))
                        drop.push_back(block);
                }
                if (const TGIFGraphicControlExtension* control = frame.GraphicControl()) {
                    if ((control->DelayTime() == 0 || single) && !frame.HasTransparency && !control->UserInputFlag() &&
                        (control->DisposalMethod() < 2 || single))
                        drop.push_back(control);
                }
                for (const TGIFExtension* block : drop) frame.DeleteExtension(block);
                if (frame.Empty() && frame.ExtensionBlocks().empty()) frames_.erase(frames_.begin() + i);
                step();
            }
        } else if ((options & ooReduceColors) && reductionMethod == rdCustomPalette) {
            throw GIFException("Invalid reduction method");
        }
    } catch (...) {
        Progress(psEnding, 0, message);
        throw;
    }
    Progress(psEnding, 100, message);
}

void TGIFImage::MergeAndCrop(int options, const std::function<void()>& step) {
    // Each frame as it was before merging. Merging pays where repeated
    // pixels come in areas; on dithered pictures it leaves a speckle of
    // transparent pixels that compresses worse than the colours it
    // replaces, so every frame keeps whichever form is smallest.
    std::vector<std::unique_ptr<TGIFSubImage>> unmerged;
    const int globalCount = header_.GlobalTable.Count();
    if (options & ooMerge) {
        for (const auto& frame : frames_) {
            unmerged.push_back(std::make_unique<TGIFSubImage>(this));
            unmerged.back()->Assign(*frame);
        }
        // From the last frame down, so that each merges with its
        // predecessor's pixels as they are shown.
        for (int b = Count() - 1; b >= 1; --b) {
            int previous = b - 1;
            while (previous > 0 && frames_[static_cast<size_t>(previous)]->GraphicControl() != nullptr &&
                   Disposal(*frames_[static_cast<size_t>(previous)]) == 3)
                --previous;
            frames_[static_cast<size_t>(b)]->MergeWithPrevious(*frames_[static_cast<size_t>(previous)]);
            step();
        }
    }

    if (options & ooCrop) {
        for (int i = Count() - 1; i >= 0; --i) {
            TGIFSubImage& frame = *frames_[static_cast<size_t>(i)];
            // Restoring the background clears the frame's whole area: a
            // smaller frame would clear less.
            if (frame.Empty() || !frame.HasTransparency || Disposal(frame) == 2) continue;
            // A frame with nothing to show goes, its time joining the
            // previous frame's; that is only the same animation when the
            // previous frame stays on the screen meanwhile. Otherwise one
            // transparent pixel keeps the frame's place.
            TGIFSubImage* previous = i > 0 ? frames_[static_cast<size_t>(i) - 1].get() : nullptr;
            bool canGo = previous != nullptr && Disposal(*previous) < 2 && Disposal(frame) < 2;
            int left = frame.Left(), top = frame.Top();
            frame.CropTransparent();
            if (!frame.Empty()) continue;
            if (canGo) {
                int delay = frame.GraphicControl() != nullptr ? frame.GraphicControl()->DelayTime() : 0;
                if (delay > 0) {
                    TGIFGraphicControlExtension& control = EnsureGraphicControl(*previous);
                    control.SetDelayTime(std::min(control.DelayTime() + delay, 65535));
                }
                frames_.erase(frames_.begin() + i);
                if (!unmerged.empty()) unmerged.erase(unmerged.begin() + i);
            } else {
                frame.left_ = static_cast<uint16_t>(left);
                frame.top_ = static_cast<uint16_t>(top);
                frame.width_ = frame.height_ = 1;
                frame.indexData_.assign(1, static_cast<uint8_t>(frame.TransparentIndex()));
                frame.PixelsChanged();
            }
            step();
        }
    }

    if (!unmerged.empty()) {
        for (size_t i = 0; i < frames_.size(); ++i) {
            KeepSmallestForm(frames_[i], std::move(unmerged[i]));
            step();
        }
        DropUnusedGlobalEntries(globalCount);
    }
}

size_t TGIFImage::FileSize() {
    TMemoryStream stream;
    SaveHeader(stream);
    for (const auto& frame : frames_) frame->SaveBlocksToStream(stream);
    return static_cast<size_t>(stream.GetSize()) + 1;
}

void TGIFImage::KeepSmallestForm(std::unique_ptr<TGIFSubImage>& merged, std::unique_ptr<TGIFSubImage> plain) {
    // The time of frames dropped after it was added to the merged frame.
    if (Delay(*plain) != Delay(*merged)) EnsureGraphicControl(*plain).SetDelayTime(Delay(*merged));
    size_t best = EncodedSize(*merged);
    size_t plainSize = EncodedSize(*plain);
    const Box kept = FrameBox(*merged), whole = FrameBox(*plain);
    const bool inside = !merged->Empty() && !plain->Empty() && Intersect(kept, whole) == kept;
    // Repeated pixels scattered among changed ones (a dither's noise) cost
    // more as transparency than as their colours: short runs of them take
    // their colours back, long runs stay transparent.
    const int target = merged->TransparentIndex();
    if (inside && target >= 0) {
        auto despeckled = std::make_unique<TGIFSubImage>(this);
        despeckled->Assign(*merged);
        const int width = kept.right - kept.left;
        bool changed = false;
        for (int y = kept.top; y < kept.bottom; ++y) {
            uint8_t* row = despeckled->indexData_.data() + static_cast<size_t>(y - kept.top) * width;
            const uint8_t* was = plain->indexData_.data() + static_cast<size_t>(y - whole.top) * plain->width_ +
                                 (kept.left - whole.left);
            for (int x = 0; x < width;) {
                if (row[x] != target) {
                    ++x;
                    continue;
                }
                int end = x;
                while (end < width && row[end] == target) ++end;
                if (end - x < kShortRun)
                    for (int i = x; i < end; ++i) {
                        changed = changed || row[i] != was[i];
                        row[i] = was[i];
                    }
                x = end;
            }
        }
        if (changed) {
            despeckled->DropRendered();
            const size_t size = EncodedSize(*despeckled);
            if (size < best) {
                merged = std::move(despeckled);
                best = size;
            }
        }
    }
    // Outside the merged frame's rectangle nothing changes on the screen:
    // the frame as it was, cut to that rectangle, shows the same with no
    // transparent speckle and no new colour. A frame that restores the
    // background must keep its whole area.
    if (inside && Disposal(*plain) != 2 && !(kept == whole)) {
        auto cut = std::make_unique<TGIFSubImage>(this);
        cut->Assign(*plain);
        cut->CutTo(kept.left - whole.left, kept.top - whole.top, kept.right - kept.left, kept.bottom - kept.top);
        size_t cutSize = EncodedSize(*cut);
        if (cutSize < plainSize) {
            plain = std::move(cut);
            plainSize = cutSize;
        }
    }
    if (plainSize < best) merged = std::move(plain);
}

void TGIFImage::DropUnusedGlobalEntries(int count) {
    TGIFColorMap& table = header_.GlobalTable;
    if (table.Count() <= count) return;
    for (const auto& frame : frames_) {
        if (frame->Empty() || frame->LocalTable().Count() > 0) continue;
        if (frame->TransparentIndex() >= count) return;
        const std::vector<uint8_t>& pixels = frame->IndexData();
        if (*std::max_element(pixels.begin(), pixels.end()) >= count) return;
    }
    bool sorted = table.Optimized();
    while (table.Count() > count) table.Delete(table.Count() - 1);
    table.SetOptimized(sorted);
}
