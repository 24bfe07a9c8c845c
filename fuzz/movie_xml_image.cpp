// The pictures the movie's XML form names: the input is the file an
// <Image File=...> element names (a JPEG, or a BMP when it starts with
// "BM", which also serves as the alpha of a second picture), loaded through
// the XML form with the element's options, placed and the movie written.
#include <filesystem>
#include <string>

#include "fuzz/fuzz_input.h"
#include "movie/flash_movie.h"
#include "platform/xml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzUnit unit(size);
    const bool bitmap = size >= 2 && data[0] == 'B' && data[1] == 'M';
    const std::string file = InputFile(data, size, bitmap ? ".bmp" : ".jpg");
    const std::string name = std::filesystem::path(file).filename().string();
    std::string xml = "<Flash><Image ID='1' File='" + name + "' ConvertProgressive='" + (size % 2 ? "True" : "False") +
                      "'/>";
    if (bitmap) xml += "<Image ID='3' File='" + name + "' AlphaFile='" + name + "'/>";
    xml += "</Flash>";
    try {
        TXmlDocument doc;
        doc.LoadFromString(xml);
        TFlashMovie movie(0, 0, 320, 240, 12, true);
        movie.Settings.BaseFolder = std::filesystem::path(file).parent_path().string();
        movie.Settings.Options = 0;
        movie.LoadFromXml(doc.Root(), false);
        movie.MakeStream();
        TMemoryStream out;
        movie.SaveToStream(out);
    } catch (const Exception&) {
    }
    return 0;
}
