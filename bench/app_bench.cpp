// The project file of a large project (200 stages with effects, 20 font
// styles) written and read, beside plain references in the same run:
// - writing: the same key=value lines joined into one string;
// - reading: the same bytes split into an unordered_map of keys and values.
// Each ratio is the project file's time over its reference's. Beside them,
// a file of a million stages (a line each, 34 MB) judged as Open judges it,
// refused before any stage is made, against the same split of its bytes,
// and the peak memory of the judging, in a process of its own; and 40,000
// one-letter text stages judged and read as Open takes them, against the
// same split of their bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <unordered_map>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/ratio_reporter.h"
#include "app/project_file.h"

namespace {

std::unique_ptr<EffectRecord> Effect(const WideString& theme, const WideString& name) {
    auto effect = std::make_unique<EffectRecord>();
    effect->ThemeName = theme;
    effect->TemplateName = name;
    for (int p = 0; p < 8; ++p)
        effect->Params.push_back({u"Txt.Param" + UcSystem::Utf8ToWide(std::to_string(p)), u"42", u"integer",
                                  u"Параметр", u"1", u"0", u"100", u""});
    return effect;
}

// A project state with its templates, built once.
TProjectState& LargeProject() {
    static std::unique_ptr<TProjectState> state = [] {
        auto s = std::make_unique<TProjectState>();
        s->TreeTextEffect.Themes.push_back({u"Basic", {}});
        s->TreeTextEffect.Themes[0].Templates.push_back({u"fade.swf", Effect(u"Basic", u"fade.swf")});
        for (int f = 0; f < 20; ++f) {
            s->CmbFontFormat.push_back(std::make_unique<FontStyleRecord>());
            s->CmbFontFormat.back()->Name = u"Стиль " + UcSystem::Utf8ToWide(std::to_string(f));
        }
        for (int i = 0; i < 200; ++i) {
            auto stage = NewStageEffect(*s, false);
            stage->FormattedText = u"<Txt.StrFormatedText><Line><StrText format=\"default\">Привет, мир number " +
                                   UcSystem::Utf8ToWide(std::to_string(i)) + u"</StrText></Line></Txt.StrFormatedText>";
            stage->EnterTime = 0.1f * static_cast<float>(i);
            s->LbxText.push_back(std::move(stage));
        }
        return s;
    }();
    return *state;
}

const std::string& LargeFile() {
    static const std::string text = ProjectFileText(*GatherProject(LargeProject()));
    return text;
}

std::vector<std::pair<std::string, std::string>> Lines(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        size_t equals = line.find('=');
        if (equals != std::string::npos) lines.emplace_back(line.substr(0, equals), line.substr(equals + 1));
        start = end + 1;
    }
    return lines;
}

void ProjectFileWrite(benchmark::State& st) {
    auto project = GatherProject(LargeProject());
    for (auto _ : st) benchmark::DoNotOptimize(ProjectFileText(*project));
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(LargeFile().size()));
}

void ReferenceJoinLines(benchmark::State& st) {
    auto lines = Lines(LargeFile());
    for (auto _ : st) {
        std::string text = "[OPTIONS]\r\n";
        for (const auto& [key, value] : lines) text += key + "=" + value + "\n";
        benchmark::DoNotOptimize(text);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(LargeFile().size()));
}

void ProjectFileRead(benchmark::State& st) {
    TProjectState& templates = LargeProject();
    for (auto _ : st) {
        TProjectState state;
        state.TreeTextEffect.Themes.push_back({u"Basic", {}});
        state.TreeTextEffect.Themes[0].Templates.push_back(
            {u"fade.swf", CopyEffectRecord(*templates.TreeTextEffect.Themes[0].Templates[0].Effect)});
        ReadProjectText(LargeFile(), state);
        benchmark::DoNotOptimize(state.LbxText.size());
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(LargeFile().size()));
}

// The reference a text parser sets: a project's lines split into a map.
void SplitIntoMap(benchmark::State& st, const std::string& text) {
    for (auto _ : st) {
        std::unordered_map<std::string, std::string> values;
        for (auto& [key, value] : Lines(text)) values.emplace(std::move(key), std::move(value));
        benchmark::DoNotOptimize(values.size());
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(text.size()));
}

void ReferenceSplitIntoMap(benchmark::State& st) { SplitIntoMap(st, LargeFile()); }

// A million stages of a line each, as the largest counts come.
const std::string& MillionStages() {
    static const std::string text = [] {
        std::string t = "[OPTIONS]\r\nI_DYNAMICSTAGES=1000000\r\n";
        for (int s = 0; s < 1000000; ++s) t += "DYNAMICTEXTS_B_IMAGE" + std::to_string(s) + "=0\r\n";
        return t;
    }();
    return text;
}

void ProjectFileRefuseMillionStages(benchmark::State& st) {
    for (auto _ : st) benchmark::DoNotOptimize(CheckProjectText(MillionStages()).Fault.size());
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(MillionStages().size()));
}

void ReferenceSplitMillionStages(benchmark::State& st) {
    for (auto _ : st) {
        std::unordered_map<std::string, std::string> values;
        for (auto& [key, value] : Lines(MillionStages())) values.emplace(std::move(key), std::move(value));
        benchmark::DoNotOptimize(values.size());
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(MillionStages().size()));
}

// Forty thousand one-letter stages, a line of formatted text each (5.7 MB),
// as a hand or another program writes a long list.
const std::string& ManyTextStages() {
    static const std::string text = [] {
        std::string t = "[OPTIONS]\r\nI_DYNAMICSTAGES=40000\r\n";
        for (int s = 0; s < 40000; ++s)
            t += "DYNAMICTEXTS_STR_FORMATEDTEXT" + std::to_string(s) +
                 "=<Txt.StrFormatedText><Txt.StrLine><StrText format=\"default\">a</StrText></Txt.StrLine>"
                 "</Txt.StrFormatedText>\r\n";
        return t;
    }();
    return text;
}

// Opened from its file: judged and read, as Open takes it.
void ProjectFileOpenManyStages(benchmark::State& st) {
    char path[] = "/tmp/many-stages-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0 || ::write(fd, ManyTextStages().data(), ManyTextStages().size()) != ssize_t(ManyTextStages().size())) {
        st.SkipWithError("cannot write the file");
        return;
    }
    ::close(fd);
    for (auto _ : st) {
        TProjectState state;
        benchmark::DoNotOptimize(OpenProjectFile(UcSystem::Utf8ToWide(path), state).Fault.size());
        benchmark::DoNotOptimize(state.LbxText.size());
    }
    ::unlink(path);
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(ManyTextStages().size()));
}

void ReferenceSplitManyStages(benchmark::State& st) { SplitIntoMap(st, ManyTextStages()); }

// What work adds to the peak memory of a child process of its own (in MB,
// beyond what the child starts with); -1 when it cannot be told.
double ChildPeakMegabytes(void (*work)()) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        long pages = 0, resident = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
            std::fclose(statm);
        }
        work();
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        const double added = double(usage.ru_maxrss) / 1024 - double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1 << 20);
        const bool written = ::write(pipeFds[1], &added, sizeof added) == ssize_t(sizeof added);
        ::_exit(written ? 0 : 1);
    }
    ::close(pipeFds[1]);
    double added = -1;
    if (child < 0 || ::read(pipeFds[0], &added, sizeof added) != ssize_t(sizeof added)) added = -1;
    ::close(pipeFds[0]);
    int status = 0;
    if (child > 0) ::waitpid(child, &status, 0);
    return added;
}

BENCHMARK(ProjectFileWrite);
BENCHMARK(ReferenceJoinLines);
BENCHMARK(ProjectFileRead);
BENCHMARK(ReferenceSplitIntoMap);
BENCHMARK(ProjectFileRefuseMillionStages)->Unit(benchmark::kMillisecond);
BENCHMARK(ReferenceSplitMillionStages)->Unit(benchmark::kMillisecond);
BENCHMARK(ProjectFileOpenManyStages)->Unit(benchmark::kMillisecond);
BENCHMARK(ReferenceSplitManyStages)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    LargeFile();  // fixtures before any timing
    MillionStages();
    ManyTextStages();
    TRealTimeCollector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::map<std::string, double>& times = reporter.Times();
    if (times.count("ProjectFileWrite") && times.count("ReferenceJoinLines"))
        std::printf("write: %.2f x the reference\n", times["ProjectFileWrite"] / times["ReferenceJoinLines"]);
    if (times.count("ProjectFileRead") && times.count("ReferenceSplitIntoMap"))
        std::printf("read: %.2f x the reference\n", times["ProjectFileRead"] / times["ReferenceSplitIntoMap"]);
    if (times.count("ProjectFileRefuseMillionStages") && times.count("ReferenceSplitMillionStages"))
        std::printf("a million stages (%zu bytes) refused: %.2f x the reference\n", MillionStages().size(),
                    times["ProjectFileRefuseMillionStages"] / times["ReferenceSplitMillionStages"]);
    if (times.count("ProjectFileOpenManyStages") && times.count("ReferenceSplitManyStages")) {
        std::printf("40000 text stages (%zu bytes) judged and read: %.2f x the reference\n", ManyTextStages().size(),
                    times["ProjectFileOpenManyStages"] / times["ReferenceSplitManyStages"]);
        const TProjectFileCheck check = CheckProjectText(ManyTextStages());
        std::printf("  what Open says of them: %s\n",
                    UcSystem::WideToUtf8(check.Fault.empty() ? u"(opened) " + check.Shortfall.substr(0, 100)
                                                             : u"(refused) " + check.Fault)
                        .c_str());
    }
    std::printf("memory added at the peak: judging a million stages %.0f MB, splitting them %.0f MB\n",
                ChildPeakMegabytes([] { benchmark::DoNotOptimize(CheckProjectText(MillionStages()).Fault.size()); }),
                ChildPeakMegabytes([] { benchmark::DoNotOptimize(Lines(MillionStages()).size()); }));
    return 0;
}
