// Support of the view benchmarks that put a window's drive load beside the command line's `--list`
// of the same volume: the time of a child program, and a Qt port that keeps apart the time the
// window spends in its deliberate pauses.
#pragma once

#include "shared/ui/qt_ui_port.h"

#include <QApplication>

#include <algorithm>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tw::ui::bench {

struct Timing {
    double wall = -1;  // seconds, -1 when the run failed
    double cpu = 0;    // user + system seconds
};

inline double CpuSeconds(const rusage& u) {
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

inline double ProcessCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return CpuSeconds(u);
}

// Runs `argv` with its standard output going to /dev/null; wall and processor time of the child.
inline Timing TimeChild(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    Timing t;
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return t;
    int status = 0;
    rusage u{};
    if (wait4(pid, &status, 0, &u) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return t;
    t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    t.cpu = CpuSeconds(u);
    return t;
}

// The window's own port, with the seconds spent in `pause` counted.
class PauseTimingPort : public QtUiPort {
public:
    void pause(int milliseconds) override {
        const auto t0 = std::chrono::steady_clock::now();
        QtUiPort::pause(milliseconds);
        paused += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    double paused = 0;
};

inline void PrintSideBySide(const char* what, const Timing& window, double windowPauses, const Timing& cli) {
    std::printf("%-34s %8s %8s\n", what, "wall s", "cpu s");
    std::printf("%-34s %8.3f %8.3f\n", "window load (drive click to tree)", window.wall, window.cpu);
    std::printf("%-34s %8.3f %8s\n", "  of which the 500 ms pauses", windowPauses, "");
    std::printf("%-34s %8.3f %8.3f\n", "  window load without the pauses", window.wall - windowPauses, window.cpu);
    std::printf("%-34s %8.3f %8.3f\n", "command line --list", cli.wall, cli.cpu);
    if (cli.wall > 0)
        std::printf("ratio window/--list: %.2f (with the pauses %.2f)\n", (window.wall - windowPauses) / cli.wall,
                    window.wall / cli.wall);
}

// Best of `runs` of the window's load and of `CLI --list VOLUME`, printed side by side.
// `loadOnce(port, timed)` makes a window on `port` and calls `timed(load)` with the function that
// loads the drive as a drive click does; it returns the number of entries loaded (0: failed).
template <typename LoadOnce>
int CompareWithCommandLine(const char* module, const std::string& volume, const char* cli, int runs, LoadOnce loadOnce) {
    Timing window{1e9, 1e9}, best{1e9, 1e9};
    double pauses = 0;
    std::size_t entries = 0;
    for (int run = 0; run < runs; ++run) {
        PauseTimingPort port;
        Timing t;
        entries = loadOnce(port, [&t](const std::function<void()>& load) {
            QApplication::processEvents();
            const double cpu0 = ProcessCpuSeconds();
            const auto t0 = std::chrono::steady_clock::now();
            load();
            QApplication::processEvents();
            t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            t.cpu = ProcessCpuSeconds() - cpu0;
        });
        if (entries == 0) {
            std::fprintf(stderr, "%s does not load in the window\n", volume.c_str());
            return 2;
        }
        if (t.wall < window.wall) {
            window.wall = t.wall;
            pauses = port.paused;
        }
        window.cpu = std::min(window.cpu, t.cpu);
        const Timing c = TimeChild({cli, "--list", volume});
        if (c.wall < 0) {
            std::fprintf(stderr, "%s --list %s failed\n", cli, volume.c_str());
            return 2;
        }
        best.wall = std::min(best.wall, c.wall);
        best.cpu = std::min(best.cpu, c.cpu);
    }
    std::printf("%s: %zu entries, best of %d runs\n", volume.c_str(), entries, runs);
    PrintSideBySide(module, window, pauses, best);
    return 0;
}

}  // namespace tw::ui::bench
