// The navigation bar's layout file: any ini text loaded into a bar that
// already holds styles, items and groups, then saved again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "controls/ucinifiles.h"
#include "fuzz/fuzz_input.h"
#include "navbar/nb_bar.h"
#include "navbar/nb_layout_file.h"
#include "platform/work_budget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzUnit unit(size);
    TMemoryStream stream(std::vector<uint8_t>(data, data + size));
    TUcStringList lines;
    lines.LoadFromStream(stream);
    TUcMemIniFile ini(u"");
    ini.SetStrings(lines);

    TkrCustomNavBar bar(nullptr);
    bar.Styles()->Add();
    TkrNavBarItem* item = bar.Items()->Add();
    item->Name = "ItemText";
    item->SetCaption("Text");
    TkrNavBarGroup* group = bar.Groups()->Add();
    group->SetCaption("Pages");
    group->CreateLink(item);
    for (bool styles : {true, false}) {
        try {
            bar.LoadFromIniFile(ini, styles);
        } catch (const EWorkBudget&) {
            // Refused for what it costs: any allocation of the load may say so.
        } catch (const EkrNavBarLayoutError&) {
        }
    }
    TUcMemIniFile out(u"");
    bar.SaveToIniFile(out, true);
    TkrCustomNavBar again(nullptr);
    again.LoadFromIniFile(out, true);
    return 0;
}
