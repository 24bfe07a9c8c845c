// A text stage written from its template read once for the movie gives the
// movie the same bytes as the stage's own movie built and embedded as a
// sprite: every shipped text effect, a stage that opens its link and one
// that replays the movie, after characters of the movie's own and after
// other stages (their identifiers numbered on).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/app_utils.h"
#include "app/composer.h"
#include "app/effect_builders.h"
#include "app/project.h"
#include "app/project_file.h"
#include "app/shared_template.h"
#include "app/templates.h"
#include "content/tests/content_test_support.h"
#include "controls/ucsystem.h"
#include "movie/external_movie.h"
#include "movie/flash_movie.h"
#include "movie/sprites.h"

namespace {


std::vector<uint8_t> Bytes(TFlashMovie& movie) {
    movie.MakeStream();
    TMemoryStream stream;
    movie.SaveToStream(stream);
    return std::vector<uint8_t>(stream.Memory(), stream.Memory() + stream.GetSize());
}

std::unique_ptr<TFlashMovie> EmptyMovie() {
    auto movie = std::make_unique<TFlashMovie>(0, 0, 320 * 20, 240 * 20, 24.0f, false);
    movie->SetVersion(8);
    movie->SetSystemCoord(true);
    // Characters of the movie's own come first.
    movie->SetNextCharacterId(23);
    return movie;
}

TEST(SharedStageTemplates, EachStageIsWrittenAsItsBuiltMovieEmbedded) {
    SetProgramFolder(UcSystem::Utf8ToWide(std::string(TW_PROGRAM_DIR) + "/"));
    std::vector<std::filesystem::path> shipped;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(TW_PROGRAM_DIR) + "/text"))
        if (entry.path().extension() == ".swf") shipped.push_back(entry.path());
    ASSERT_EQ(shipped.size(), 10u);
    FontStyleRecord style;
    style.Name = u"default";
    style.FontName = u"DejaVu Sans";
    for (const std::filesystem::path& file : shipped) {
        SCOPED_TRACE(file.string());
        ProjectRecord project;
        project.Width = 320;
        project.Height = 240;
        project.FrameRate = 24;
        project.FontStyles = {&style};
        project.FontXml = BuildFontXml(project.FontStyles);
        std::vector<std::unique_ptr<StageRecord>> stages;
        for (int i = 0; i < 3; ++i) {
            auto stage = std::make_unique<StageRecord>();
            stage->Effect = std::make_unique<EffectRecord>();
            stage->Effect->ThemeName = UcSystem::Utf8ToWide(file.parent_path().filename().string());
            stage->Effect->TemplateName = UcSystem::Utf8ToWide(file.filename().string());
            stage->FormattedText = u"<Txt.StrFormatedText><Txt.StrLine><StrText format=\"default\">Stage " +
                                   UcSystem::Utf8ToWide(std::to_string(i)) +
                                   u"</StrText></Txt.StrLine></Txt.StrFormatedText>";
            stage->EnterTime = float(i);
            project.Stages.push_back(stage.get());
            stages.push_back(std::move(stage));
        }
        // The second opens its link, the third replays the movie.
        stages[1]->HasUrl = true;
        stages[1]->UrlAddress = u"https://example.com/a?b=1&c=2";
        stages[1]->UrlTarget = u"_blank";
        stages[2]->UrlReplays = true;

        TBuildShare share(project);
        ASSERT_NE(share.Shared(StageTemplatePath(*stages[0])), nullptr) << "the template is not shared";
        std::unique_ptr<TFlashMovie> built = EmptyMovie(), written = EmptyMovie();
        for (int i = 0; i < 3; ++i) {
            std::unique_ptr<TFlashMovie> sub = BuildTextStageMovie(project, i, share);
            TMemoryStream bytes;
            sub->SaveToStream(bytes);
            built->PlaceObject(built->AddExternalMovie(bytes, kExternalSprite, true)->Sprite(), uint16_t(i + 1));
            built->ShowFrame();
            written->PlaceObject(AddSharedTextStage(project, i, share, *written), uint16_t(i + 1));
            written->ShowFrame();
        }
        EXPECT_EQ(written->GetNextCharacterId(), built->GetNextCharacterId());
        // The three stages write the one template: the movie holds none of
        // its tags, only a use of it for each stage and its placement.
        EXPECT_EQ(share.Shared(StageTemplatePath(*stages[0]))->Uses(), 3u);
        size_t tags = 0;
        for (const auto& object : written->GetObjectList()) tags += dynamic_cast<TSWFObject*>(object.get()) != nullptr;
        EXPECT_EQ(tags, 3u) << "only the three ShowFrame tags are the movie's own";
        const std::vector<uint8_t> expected = Bytes(*built), got = Bytes(*written);
        EXPECT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected) << "the movies differ";
    }
    SetProgramFolder(u"");
}

// The shipped projects composed into a file as they are made (each stage
// written out once placed, the body deflated as it is written) are the
// movies made whole and then written, byte for byte: compressed as they
// ship and plain, and with their stages many times over.
TEST(SharedStageTemplates, ShippedProjectsWrittenAsMadeAreTheMoviesMadeWhole) {
    TShippedProgramFolder folder;
    for (const std::string& name : ShippedProjects()) {
        TProjectState state;
        ScanTemplates(state);
        ReadProjectText(FileBytes(ShippedProgramFolder() + name), state);
        std::unique_ptr<ProjectRecord> project = GatherProject(state);
        const auto once = project->Stages;
        for (int times : {1, 6}) {
            project->Stages.clear();
            for (int i = 0; i < times; ++i) project->Stages.insert(project->Stages.end(), once.begin(), once.end());
            for (bool compressed : {true, false}) {
                SCOPED_TRACE(name + (compressed ? ", compressed, " : ", plain, ") + std::to_string(times) + " times");
                project->Compress = compressed;
                std::unique_ptr<TFlashMovie> whole = ComposeProjectMovie(*project);
                TMemoryStream expected;
                whole->SaveToStream(expected);
                const std::vector<uint8_t> made = ComposeMovieBytes(*project);
                EXPECT_EQ(made.size(), size_t(expected.GetSize()));
                EXPECT_TRUE(made == expected.Bytes()) << "the movies differ";
            }
        }
    }
}

}  // namespace
