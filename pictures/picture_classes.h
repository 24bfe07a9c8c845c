// The picture classes as graphics of the toolkit: GIF and PNG pictures
// registered by file extension (for pictures, the image control and the
// open and save dialogs' filters), and their clipboard formats.
#pragma once

#include <string>

// Clipboard format names and their MIME types on the desktop.
inline constexpr char kGIFClipboardFormat[] = "GIF Image";
inline constexpr char kGIFClipboardMime[] = "image/gif";
// The desktop's format of bitmaps, and of PNG pictures.
inline constexpr char kBitmapClipboardFormat[] = "Bitmap";
inline constexpr char kPNGClipboardMime[] = "image/png";

// Registers TGIFImage (".gif", "GIF Image") and TPNGObject (".png",
// "Portable Network Graphics") as graphics and picture loaders, and the
// clipboard formats. The program calls it when it starts; a second call
// does nothing.
void RegisterPictureClasses();
// Takes the classes out of the registries again.
void UnregisterPictureClasses();
