// The files of captures (their movies in the per-user data folder, their
// work files beside their targets): those of a capture that was killed are
// removed as the program starts and at the next capture; a file another
// running program holds, and every file of the user's, stay.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <vector>

#include "app/publish.h"
#include "app/tests/app_fixture.h"
#include "platform/paths.h"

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

// The work files a capture writes beside its target (a GIF's, an AVI's
// frames and video), wherever the target is: those of a killed capture are
// removed as the program starts; a running capture's stay, and so does
// every file of the user's beside them, one named like them included.
TEST_F(CaptureFiles, AKilledCapturesWorkFilesBesideItsTargetAreRemovedAndNoOtherFile) {
    const fs::path folder = fs::path(root_) / "Desktop";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const auto names = [&folder] {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder)) found.insert(entry.path().filename().string());
        return found;
    };
    const std::set<std::string> users = {"intro.gif", "~intro.gif.notes.gif", "~intro.gif.0123456789ab.gif"};
    for (const std::string& name : users) std::ofstream(folder / name) << "bytes of " << name;
    // A capture in another process, killed while it writes; one in this
    // process, running.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t killed = fork();
    if (killed == 0) {
        close(ready[0]);
        std::vector<std::unique_ptr<TCaptureWorkFile>> held;
        std::string made;
        for (const char* suffix : {".gif", ".frames", ".avi"}) {
            const std::string work = CreateWorkFileBeside((folder / "intro.gif").string(), suffix);
            held.push_back(std::make_unique<TCaptureWorkFile>(work));
            made += fs::path(work).filename().string() + "\n";
        }
        if (write(ready[1], made.data(), made.size()) != ssize_t(made.size())) _exit(1);
        close(ready[1]);
        for (;;) pause();
    }
    close(ready[1]);
    std::string made;
    char buffer[512];
    for (ssize_t n; (n = read(ready[0], buffer, sizeof buffer)) > 0;) made.append(buffer, size_t(n));
    close(ready[0]);
    std::set<std::string> theirs;
    for (size_t at = 0, end; (end = made.find('\n', at)) != std::string::npos; at = end + 1) theirs.insert(made.substr(at, end - at));
    ASSERT_EQ(theirs.size(), 3u) << made;
    const std::string own = CreateWorkFileBeside((folder / "intro.gif").string(), ".gif");
    auto running = std::make_unique<TCaptureWorkFile>(own);

    // A start while both write: nothing goes.
    RemoveStaleCaptureFiles();
    std::set<std::string> expected = users;
    expected.insert(theirs.begin(), theirs.end());
    expected.insert(fs::path(own).filename().string());
    EXPECT_EQ(names(), expected);

    // The other is killed: the next start removes what it left.
    kill(killed, SIGKILL);
    waitpid(killed, nullptr, 0);
    RemoveStaleCaptureFiles();
    for (const std::string& name : theirs) expected.erase(name);
    EXPECT_EQ(names(), expected);
    for (const std::string& name : users) {
        std::ifstream in(folder / name);
        std::string text;
        std::getline(in, text);
        EXPECT_EQ(text, "bytes of " + name);
    }

    // The running one ends (its file put in place); nothing of it is
    // listed after, and a start touches no file that now has its name.
    fs::rename(own, folder / "intro.gif");
    running.reset();
    std::ofstream(own) << "the user's";
    RemoveStaleCaptureFiles();
    expected.insert(fs::path(own).filename().string());
    EXPECT_EQ(names(), expected);
}
