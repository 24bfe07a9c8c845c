/*
 * Keeps one process-wide list of picture formats and loads and saves pictures by way of it.
 * Registration puts a format at the front and the lookups walk from the front, so the newest
 * registration of an extension or a class name wins. LoadPicture finds the format by the file
 * name's extension, has it make an empty graphic and lets that graphic read the file. The lookups
 * return pointers into the list, which hold only until the next registration or unregistration.
 */
#include "platform/picture.h"

#include <algorithm>
#include <cctype>

#include "platform/errors.h"
#include "platform/work_budget.h"

namespace {

// Built at the first call, so static initialisers in other files can register formats whatever
// order they run in.
std::vector<TGraphicFormat>& Formats() {
    static std::vector<TGraphicFormat> formats;
    return formats;
}

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return text;
}

}  // namespace

void TGraphic::LoadFromFile(const std::string& path) {
    TFileStream stream(path, TFileMode::OpenRead);
    // The load the file's bytes back, named by the file.
    TWorkBudgetScope budget(path, stream.GetSize());
    LoadFromStream(stream);
}

void TGraphic::SaveToFile(const std::string& path) const {
    // Written beside the file and put in its place whole: a save refused
    // or failed leaves the file that was there as it was.
    WriteFileReplacing(path, [this](TStream& stream) { SaveToStream(stream); });
}

void RegisterFileFormat(const std::string& extension, const std::string& description, const std::string& className,
                        TGraphicMaker maker) {
    Formats().insert(Formats().begin(), TGraphicFormat{Upper(extension), description, className, std::move(maker)});
}

void UnregisterGraphicClass(const std::string& className) {
    auto& formats = Formats();
    formats.erase(std::remove_if(formats.begin(), formats.end(),
                                 [&](const TGraphicFormat& f) { return f.ClassName == className; }),
                  formats.end());
}

const TGraphicFormat* GraphicClassOf(const std::string& className) {
    for (const TGraphicFormat& format : Formats())
        if (format.ClassName == className) return &format;
    return nullptr;
}

// The text after the last dot is compared in upper case: "photo.Gif" looks for "GIF".
const TGraphicFormat* GraphicFormatOf(const std::string& fileName) {
    const size_t dot = fileName.find_last_of('.');
    if (dot == std::string::npos) return nullptr;
    const std::string extension = Upper(fileName.substr(dot + 1));
    for (const TGraphicFormat& format : Formats())
        if (format.Extension == extension) return &format;
    return nullptr;
}

std::unique_ptr<TGraphic> LoadPicture(const std::string& fileName) {
    const TGraphicFormat* format = GraphicFormatOf(fileName);
    if (!format) throw Exception("Unknown picture file extension (." + fileName.substr(fileName.find_last_of('.') + 1) + ")");
    std::unique_ptr<TGraphic> graphic = format->Make();
    graphic->LoadFromFile(fileName);
    return graphic;
}

// An extension seen before is skipped, so only its newest registration is offered. With GIF in
// front of PNG the result starts "All pictures (*.gif;*.png)|*.gif;*.png|" and the single entries
// follow in the same order.
std::string GraphicFilter() {
    std::string all, each;
    std::vector<std::string> seen;
    for (const TGraphicFormat& format : Formats()) {
        if (std::find(seen.begin(), seen.end(), format.Extension) != seen.end()) continue;
        seen.push_back(format.Extension);
        std::string pattern = "*." + format.Extension;
        std::transform(pattern.begin(), pattern.end(), pattern.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        all += (all.empty() ? "" : ";") + pattern;
        each += "|" + format.Description + " (" + pattern + ")|" + pattern;
    }
    return all.empty() ? std::string() : "All pictures (" + all + ")|" + all + each;
}
