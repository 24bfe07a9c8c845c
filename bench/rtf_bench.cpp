// Reading rich text: a document of a million paragraph marks (some 5 MB),
// and one of a million paragraphs of a character each, beside a document
// LibreOffice wrote (fonts, colours, lists, styles), in the same run. Each
// read runs inside a load's budget, whose count of the heap gives the most
// the read and its result held at once; the figures are per byte read, so
// the two compare: the long document should cost no more a byte than the
// ordinary one does. What the run ran on is printed after the table.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "machine_state.h"
#include "platform/rtf.h"
#include "platform/work_budget.h"

namespace {

constexpr int kMarks = 1'000'000;
const std::string kOrdinary = TW_SOURCE_DIR "/platform/tests/rtf/libreoffice-from-written-here.rtf";

std::string LongDocument(const char* paragraph) {
    std::string out = "{\\rtf1 ";
    for (int i = 0; i < kMarks; ++i) out += paragraph;
    return out + "}";
}

// The paragraphs of a long document: "\\par " alone, or after a character.
const std::string& Marks(bool text) {
    static const std::string documents[2] = {LongDocument("\\par "), LongDocument("x\\par ")};
    return documents[text];
}

const std::string& Ordinary() {
    static const std::string text = [] {
        std::ifstream in(kOrdinary, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    return text;
}

// Argument 0: the ordinary document; 1: the paragraph marks; 2: the
// paragraphs of a character.
const std::string& Document(int64_t which) { return which == 0 ? Ordinary() : Marks(which == 2); }

struct TFigures {
    double PeakPerByte = 0;
    double SecondsPerByte = 0;
};
TFigures figures[3];

void BM_ReadRtf(benchmark::State& state) {
    const int64_t which = state.range(0);
    const std::string& text = Document(which);
    if (text.empty()) {
        state.SkipWithError(("cannot read " + kOrdinary).c_str());
        return;
    }
    int64_t peak = 0;
    size_t paragraphs = 0;
    for (auto _ : state) {
        TWorkBudgetScope scope("bench", static_cast<int64_t>(text.size()));
        const TRtfDocument doc = ReadRtf(text);
        paragraphs = doc.Paragraphs.size();
        peak = std::max(peak, scope.Budget().PeakHeld());
    }
    const double bytes = static_cast<double>(text.size());
    state.counters["peak_MB"] = static_cast<double>(peak) / (1 << 20);
    state.counters["peak_per_byte"] = static_cast<double>(peak) / bytes;
    state.counters["bytes_per_paragraph"] = static_cast<double>(peak) / static_cast<double>(paragraphs);
    state.counters["paragraphs"] = static_cast<double>(paragraphs);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
    figures[which].PeakPerByte = static_cast<double>(peak) / bytes;
}

class TReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                const int64_t which = std::stoi(run.benchmark_name().substr(run.benchmark_name().find('/') + 1));
                figures[which].SecondsPerByte = run.GetAdjustedCPUTime() / static_cast<double>(Document(which).size());
            }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        if (figures[0].PeakPerByte > 0 && figures[0].SecondsPerByte > 0)
            for (int which : {1, 2})
                if (figures[which].PeakPerByte > 0)
                    std::printf("%s / ordinary document, a byte read: CPU time %.2f, peak memory held %.2f\n",
                                which == 1 ? "paragraph marks" : "paragraphs of a character",
                                figures[which].SecondsPerByte / figures[0].SecondsPerByte,
                                figures[which].PeakPerByte / figures[0].PeakPerByte);
        std::printf("ran on: compiler %s, %s\n", __VERSION__, AllowedCpusAndLoad().c_str());
    }
};

}  // namespace

BENCHMARK(BM_ReadRtf)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::printf("rich text: {\\rtf1 + \\par x %d + } (%zu bytes), {\\rtf1 + x\\par x %d + } (%zu bytes), beside %s "
                "(%zu bytes); %u hardware threads\n",
                kMarks, Marks(false).size(), kMarks, Marks(true).size(), kOrdinary.c_str(), Ordinary().size(),
                std::thread::hardware_concurrency());
    TReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
