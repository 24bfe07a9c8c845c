// Thumbnails of clip-art files, painted from the files: a picture through
// the image library, stretched to the thumbnail (exact fit); an SWF movie
// as its first frame from the stepping player, stretched the same way and
// kept in the per-user cache ($XDG_CACHE_HOME/Orvu Software/Tamblewick/
// clipart/), so that a movie is played only the first time it is shown and
// again after it changed. A file that neither can show gives no picture.
#pragma once

#include <functional>

#include "controls/ucsystem.h"
#include "platform/bitmap.h"

// The picture of the file at width x height, 24 bits; false (and an empty
// picture) when the file cannot be shown.
bool LoadClipartThumbnail(const WideString& file, int width, int height, TBitmap& picture);

// Whether the thumbnail comes at once: a picture, or a movie whose frame
// ClipartSwfFrameQuick says comes at once; a movie the stepping player must
// play first takes seconds.
bool ClipartThumbnailQuick(const WideString& file, int width, int height);
// Whether a movie's frame comes at once: by default, when the cache holds
// it or the frames come from another source than the player. Tests put
// their own answer here.
using TSwfFrameQuick = std::function<bool(const WideString& file, int width, int height)>;
TSwfFrameQuick& ClipartSwfFrameQuick();

// Where the first frame of SWF clip art comes from: the stepping player by
// default (through the cache). Tests put their own source here.
using TSwfFrameSource = std::function<bool(const WideString& file, int width, int height, TBitmap& frame)>;
TSwfFrameSource& ClipartSwfFrameSource();
// The stepping player's first frame of the movie at width x height, taken
// from the cache when it holds one for the file as it is now.
bool PlayerFirstFrame(const WideString& file, int width, int height, TBitmap& frame);
// The cache file of the movie's frame at that size ("" when the file is
// missing).
std::string ClipartFrameCacheFile(const WideString& file, int width, int height);
