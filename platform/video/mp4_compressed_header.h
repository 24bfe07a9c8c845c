// A QuickTime or MP4 file's compressed movie header ('cmov': a deflated
// 'moov'), judged before the format library opens the file. The demuxer
// takes a block of the size the header declares, inflates into it and
// reads the movie from there; a header inside another is read the same
// way, every block held while the inner ones are read. The headers are
// found by a search of the file's top-level boxes other than its media
// data (a bounded count of them, and of the bytes searched), each inflated
// through the program's inflater without keeping it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/video/container_bytes.h"

// Bytes of top-level boxes searched for compressed headers: a film's
// movie header is far smaller.
constexpr int64_t kMostSearchedHeaderBytes = int64_t{64} << 20;

// What the demuxer takes for the compressed movie headers found, judged
// against the running load: raises EWorkBudget naming the file when the
// load cannot afford them, or when one holds another (no writer nests
// them). Returns the bytes to hold while the demuxer reads the header (0
// outside any load, where nothing is judged, and for any other file).
int64_t JudgeCompressedMovieHeaders(TContainerBytes& source);
