// The tree view's model beside a plain reference in the same run: a tree of
// 40 themes with 50 templates each is filled, every node is visited by its
// absolute index, and 100 templates are Ctrl-selected one after another
// (each selection keeps the order the user made). The reference builds the
// same nodes as vectors of structs, walks them and appends the 100 picks to
// a vector after a linear search, as the simplest code would.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "platform/ui/comctrls.h"

namespace {

const int kThemes = 40;
const int kTemplates = 50;
const int kPicks = 100;

const std::vector<std::u16string>& Names() {
    static const std::vector<std::u16string> names = [] {
        std::vector<std::u16string> n;
        for (int i = 0; i < kTemplates; ++i) {
            const std::string s = "template-" + std::to_string(i) + ".swf";
            n.emplace_back(s.begin(), s.end());
        }
        return n;
    }();
    return names;
}

void BM_TreeFillVisitAndCtrlSelect(benchmark::State& state) {
    const auto& names = Names();
    for (auto _ : state) {
        TTreeView view(nullptr);
        view.SetMultiSelect(true);
        TTreeNodes& items = view.Items();
        items.BeginUpdate();
        for (int t = 0; t < kThemes; ++t) {
            TTreeNode* theme = items.AddChild(nullptr, u"Theme");
            for (const auto& name : names) items.AddChild(theme, name);
        }
        view.FullExpand();
        items.EndUpdate();
        int64_t sum = 0;
        for (int i = 0; i < items.Count(); ++i) sum += static_cast<int64_t>(items[i]->Text().size());
        benchmark::DoNotOptimize(sum);
        for (int p = 0; p < kPicks; ++p) view.Select(items[1 + (p * 37) % (items.Count() - 1)], ssCtrl);
        benchmark::DoNotOptimize(view.SelectionCount());
    }
}
BENCHMARK(BM_TreeFillVisitAndCtrlSelect)->Unit(benchmark::kMicrosecond);

struct TPlainNode {
    std::u16string Text;
    std::vector<TPlainNode> Children;
    bool Expanded = false;
};

void BM_TreeFillVisitAndCtrlSelectReference(benchmark::State& state) {
    const auto& names = Names();
    for (auto _ : state) {
        std::vector<TPlainNode> roots;
        for (int t = 0; t < kThemes; ++t) {
            TPlainNode theme{u"Theme", {}, true};
            for (const auto& name : names) theme.Children.push_back(TPlainNode{name, {}, true});
            roots.push_back(std::move(theme));
        }
        std::vector<const TPlainNode*> flat;
        for (const auto& root : roots) {
            flat.push_back(&root);
            for (const auto& child : root.Children) flat.push_back(&child);
        }
        int64_t sum = 0;
        for (const TPlainNode* node : flat) sum += static_cast<int64_t>(node->Text.size());
        benchmark::DoNotOptimize(sum);
        std::vector<const TPlainNode*> picked;
        for (int p = 0; p < kPicks; ++p) {
            const TPlainNode* node = flat[static_cast<size_t>(1 + (p * 37) % (static_cast<int>(flat.size()) - 1))];
            const auto it = std::find(picked.begin(), picked.end(), node);
            if (it == picked.end()) picked.push_back(node);
            else picked.erase(it);
        }
        benchmark::DoNotOptimize(picked.size());
    }
}
BENCHMARK(BM_TreeFillVisitAndCtrlSelectReference)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    TRatioReporter reporter(std::vector<std::pair<std::string, std::string>>{
        {"BM_TreeFillVisitAndCtrlSelect", "BM_TreeFillVisitAndCtrlSelectReference"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
