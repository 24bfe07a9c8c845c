// The movie files of captures in the per-user data folder: the files of a
// capture that was killed are removed as the program starts and at the
// next capture; a file another running program holds, and every file of
// the user's, stay.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "app/publish.h"
#include "app/tests/app_fixture.h"

namespace fs = std::filesystem;

namespace {

class CaptureFiles : public AppFixture {
protected:
    // The names in the data folder.
    std::set<std::string> Names() {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(UcSystem::WideToUtf8(GetProgramDataFolder())))
            names.insert(entry.path().filename().string());
        return names;
    }
};

// A process that holds the file as a running capture does, until it is
// killed.
pid_t HoldInAnotherProcess(const std::string& path) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        const int file = open(path.c_str(), O_RDWR | O_CREAT, 0644);
        const bool held = file >= 0 && flock(file, LOCK_EX) == 0;
        if (write(ready[1], held ? "y" : "n", 1) != 1) _exit(1);
        for (;;) pause();
    }
    close(ready[1]);
    char answer = 'n';
    if (read(ready[0], &answer, 1) != 1) answer = 'n';
    close(ready[0]);
    return answer == 'y' ? child : -1;
}

}  // namespace

TEST_F(CaptureFiles, AKilledCapturesMovieIsRemovedAndNoOtherFile) {
    const std::string folder = UcSystem::WideToUtf8(GetProgramDataFolder());
    fs::create_directories(folder);
    const auto make = [&folder](const std::string& name) { std::ofstream(folder + name) << "bytes of " << name; };
    const std::string killed = "~capture.swf.0123456789ab.swf", held = "~capture.swf.ba9876543210.swf";
    const std::set<std::string> users = {"capture.swf", "~capture.swf.notes.swf", "~capture.swf.0123456789ab.swf.bak",
                                         "~capture.swf.0123456789AB.swf.txt", "~preview.swf.0123456789ab.swf",
                                         "~capture.swf.abcdefabcdef.swf"};
    for (const std::string& name : users) make(name);
    // A link of such a name is none of our files either.
    fs::remove(folder + "~capture.swf.abcdefabcdef.swf");
    fs::create_symlink(folder + "capture.swf", folder + "~capture.swf.abcdefabcdef.swf");
    make(killed);
    const pid_t other = HoldInAnotherProcess(folder + held);
    ASSERT_GT(other, 0);

    // As the program starts.
    RemoveStaleCaptureFiles();
    std::set<std::string> expected = users;
    expected.insert(held);
    EXPECT_EQ(Names(), expected);
    for (const std::string& name : {std::string("capture.swf"), std::string("~capture.swf.notes.swf")}) {
        std::ifstream in(folder + name);
        std::string text;
        std::getline(in, text);
        EXPECT_EQ(text, "bytes of " + name);
    }

    // The other program's capture is killed: the next capture removes its
    // file, and its own is held until it goes.
    kill(other, SIGKILL);
    waitpid(other, nullptr, 0);
    {
        TCaptureMovieFile capture;
        capture.Write({'F', 'W', 'S'});
        const std::string own = fs::path(capture.Path()).filename().string();
        expected.erase(held);
        expected.insert(own);
        EXPECT_EQ(Names(), expected);
        // A second program's start leaves it alone.
        const std::string path = capture.Path();
        const pid_t child = fork();
        if (child == 0) {
            RemoveStaleCaptureFiles();
            _exit(0);
        }
        waitpid(child, nullptr, 0);
        EXPECT_TRUE(fs::exists(path));
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes, "FWS");
        expected.erase(own);
    }
    EXPECT_EQ(Names(), expected);
}
