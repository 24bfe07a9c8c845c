/*
 * Turns a formatted text's XML into lines of runs and back, leaving the match between style names
 * and indices to the caller's functions. Reading keeps the runs as the document divides them; only
 * writing joins neighbours, so runs that a renumbering brought to one style share an element in
 * the next document.
 */
#include "app/style_runs.h"

#include "app/app_utils.h"
#include "app/xml_document.h"

std::optional<TStyledLines> ReadStyledLines(const WideString& xml,
                                            const std::function<int(const WideString&)>& styleIndex) {
    std::optional<TAppXmlDocument> document;
    try {
        document.emplace(xml);
    } catch (const EConvertError&) {
        return std::nullopt;
    }
    TXmlNode root = document->DocumentElement();
    if (!WideSameText(XmlNodeName(root), u"Txt.StrFormatedText")) return std::nullopt;
    TStyledLines lines;
    for (const TXmlNode& line : XmlItems(root)) {
        std::vector<TStyledRun>& runs = lines.emplace_back();
        for (const TXmlNode& run : XmlItems(line)) {
            std::optional<WideString> text = XmlNodeValue(run);
            if (!text) continue;
            const std::optional<WideString> format = XmlAttribute(run, "format");
            runs.push_back({format ? styleIndex(*format) : 0, std::move(*text)});
        }
    }
    return lines;
}

WideString WriteStyledLines(const TStyledLines& lines, const std::function<WideString(int)>& styleName) {
    WideString xml = u"<Txt.StrFormatedText>";
    for (const std::vector<TStyledRun>& line : lines) {
        xml += u"<Txt.StrLine>";
        // The inner loop takes at least the run at i, so j moves on each time: styles 0, 0, 2 give
        // one group of two and one of one.
        for (size_t i = 0; i < line.size();) {
            WideString text;
            size_t j = i;
            for (; j < line.size() && line[j].Style == line[i].Style; ++j) text += line[j].Text;
            // An empty run of another style still parts its neighbours: styles 1, 2, 1 with the
            // middle one empty write two elements of style 1.
            if (!text.empty())
                xml += u"<StrText format=\"" + XmlEscape(styleName(line[i].Style)) + u"\">" + XmlEscape(text) +
                       u"</StrText>";
            i = j;
        }
        xml += u"</Txt.StrLine>";
    }
    return xml + u"</Txt.StrFormatedText>";
}

void RenumberAfterDeletedStyle(TStyledLines& lines, int deleted) {
    for (std::vector<TStyledRun>& line : lines)
        for (TStyledRun& run : line) {
            // With 2 deleted, styles 1, 2, 3 become 1, 0, 2.
            if (run.Style == deleted)
                run.Style = 0;
            else if (run.Style > deleted)
                --run.Style;
        }
}
