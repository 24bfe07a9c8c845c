// The codec private data of a Matroska (or WebM) file's tracks, judged
// before the format library opens the file. A track may say its private
// data are compressed (deflated, bzip2, LZO or with a header stripped), and
// the demuxer unpacks every track's while it reads the file's header, with
// the C heap, past any count of the program's: megabytes from a few
// kilobytes, forty times over. The tracks are found here first by a walk of
// the file's elements (bounded reads, a bounded count of elements, nothing
// allocated by a size the file declares), their data unpacked as a stream
// and counted without keeping them, and the total judged against the load.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/video/container_bytes.h"

// How a track's private data are compressed (ContentCompAlgo).
enum class TMatroskaCompression { Deflate = 0, Bzip2 = 1, Lzo = 2, StrippedHeader = 3 };

struct TMatroskaPackedPrivate {
    uint64_t track = 0;  // its TrackNumber (0 when the entry gives none)
    TMatroskaCompression compression = TMatroskaCompression::Deflate;
    // Where the CodecPrivate element's bytes lie, and the stripped header's
    // size (ContentCompSettings) that unpacking puts back before them.
    int64_t offset = 0, size = 0;
    int64_t settings = 0;
};

// Whether the bytes start as a Matroska file does (its EBML header's magic).
bool IsMatroska(TContainerBytes& source);

// The tracks whose codec private data the demuxer unpacks: the Tracks
// element of the Segment before its first Cluster, else where the
// SeekHead says it lies; in a damaged file (the demuxer then searches the
// bytes for an element it knows) every Tracks element found in the first
// kSearchedPrefix bytes.
std::vector<TMatroskaPackedPrivate> FindPackedPrivateData(TContainerBytes& source);
constexpr int64_t kSearchedPrefix = int64_t{16} << 20;

// What the demuxer holds of the tracks' private data once it has unpacked
// them, judged against the running load before the file is opened: each
// deflated one inflated through the program's inflater, nothing of it
// kept; bzip2 and LZO at the most the demuxer unpacks of them.
// Raises EWorkBudget naming the file and the track when the load cannot
// afford them. Returns the bytes to hold while the file is opened and its
// streams probed (0 outside any load, where nothing is judged).
int64_t JudgeMatroskaPrivateData(TContainerBytes& source);
