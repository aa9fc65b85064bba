/*
 * Finds programs on PATH and starts them detached from the caller. StartDetached resolves the
 * program with FindProgram, then forks twice. The middle process starts a new session, forks the
 * program and exits, so the caller waits only for the middle process and the program is never its
 * child. A close-on-exec pipe carries errno back when the second fork or execve fails; success
 * shows as end of file on the pipe.
 */
#include "platform/process_launch.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#if __has_include(<linux/close_range.h>)
#include <linux/close_range.h>
#endif

extern char** environ;

namespace tw::platform {

std::string FindProgram(const std::string& name) {
    if (name.empty()) return {};
    auto runnable = [](const std::string& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
    };
    // A name containing a slash is checked as given and never searched for.
    if (name.find('/') != std::string::npos) return runnable(name) ? name : std::string();
    const char* path = std::getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    // The <= lets a trailing colon yield a final empty entry, which like any empty entry means the
    // current folder: "/bin:" searches /bin, then ".".
    while (start <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        std::string dir = dirs.substr(start, end - start);
        if (dir.empty()) dir = ".";
        const std::string candidate = dir + "/" + name;
        if (runnable(candidate)) return candidate;
        start = end + 1;
    }
    return {};
}

bool StartDetached(const std::vector<std::string>& argv, std::string* error) {
    if (argv.empty()) {
        if (error) *error = std::strerror(ENOENT);
        return false;
    }
    const std::string program = FindProgram(argv[0]);
    if (program.empty()) {
        if (error) *error = std::strerror(ENOENT);
        return false;
    }
    // Everything the children need is made here: after fork only plain system calls run.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int report[2];
    // O_CLOEXEC makes a successful execve close the program's copy of the write end.
    if (::pipe2(report, O_CLOEXEC) != 0) {
        if (error) *error = std::strerror(errno);
        return false;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        if (error) *error = std::strerror(errno);
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    if (child == 0) {
        // The middle process only detaches the viewer, so that nobody has to wait for it.
        ::setsid();
        const pid_t viewer = ::fork();
        if (viewer == 0) {
#ifdef CLOSE_RANGE_CLOEXEC
            ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
#endif
            ::execve(program.c_str(), args.data(), environ);
            // execve returns only on failure, so its errno is sent to the caller.
            const int e = errno;
            (void)!::write(report[1], &e, sizeof e);
            ::_exit(127);
        }
        if (viewer < 0) {
            const int e = errno;
            (void)!::write(report[1], &e, sizeof e);
        }
        ::_exit(0);
    }
    ::close(report[1]);
    int status = 0;
    // The middle process exits right after its fork, so this wait is short.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int e = 0;
    ssize_t n;
    do {
        // The read returns 0 once every write end is closed: the parent's just above, the middle
        // process's at its exit, and the program's at exec.
        n = ::read(report[0], &e, sizeof e);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    // A full errno means a failure; zero bytes means execve succeeded.
    if (n == static_cast<ssize_t>(sizeof e)) {
        if (error) *error = std::strerror(e);
        return false;
    }
    return true;
}

}  // namespace tw::platform
