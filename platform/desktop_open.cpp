/*
 * Starts the opener as a child process, polls it every 10 ms until the deadline, and leaves one
 * still running to a detached thread that waits for its end.
 */
#include "platform/desktop_open.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

extern char** environ;

bool OpenWithDesktop(const std::string& address, int waitMilliseconds, std::function<void(bool opened)> lateAnswer) {
    if (address.empty()) return false;
    const char* configured = std::getenv("TW_URL_OPENER");
    const std::string opener = configured && *configured ? configured : "xdg-open";
    // The pointers refer to opener and address, which outlive the spawn. No shell is involved, so
    // the address needs no quoting.
    std::vector<char*> argv{const_cast<char*>(opener.c_str()), const_cast<char*>(address.c_str()), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, opener.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMilliseconds);
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(child, &status, WNOHANG);
        // The child is reaped here and lateAnswer is not called. Death by a signal counts as
        // failure, like a nonzero exit code.
        if (done == child) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (done < 0 && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Still running: the browser itself, most likely, or an opener slow to
    // fail. This thread waits for it (it leaves no zombie behind) and hands
    // on its answer.
    std::thread([child, lateAnswer = std::move(lateAnswer)] {
        // lateAnswer runs on this thread, possibly long after the caller has returned, so whatever
        // it captures must live that long.
        int status = 0;
        pid_t done;
        while ((done = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
        }
        if (lateAnswer) lateAnswer(done == child && WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }).detach();
    return true;
}
