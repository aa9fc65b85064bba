// A private message bus standing in for the system bus (DBUS_SYSTEM_BUS_ADDRESS points at it while
// this lives), with the fake disk service of fake_udisks.py on it serving the given device nodes.
// A missing dbus-daemon, python3-dbus or python3-gi fails the test that asked for it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tw::testing {

// Starts its own bus daemon in a fresh folder under /tmp, points DBUS_SYSTEM_BUS_ADDRESS at it,
// then optionally starts the fake service on it. ready() is true only if every step worked. The
// destructor stops whatever was started, restores the variable and deletes the folder, so one
// instance should live for the whole test.
class FakeDiskService {
public:
    struct Options {
        std::vector<std::string> devices{};
        std::vector<std::string> refuse{};  // modes answered "not authorized"
        bool resolve = true;              // false: a service without Manager.ResolveDevice
        bool serve = true;                // false: the bus has no disk service at all
    };

    // Each failure reports and returns early with ready_ still false. The destructor still cleans
    // up whatever was started before the failure.
    explicit FakeDiskService(const Options& options) {
        char tmpl[] = "/tmp/tw-bus-XXXXXX";
        if (!::mkdtemp(tmpl)) {
            ADD_FAILURE() << "no folder for the private bus";
            return;
        }
        dir_ = tmpl;
        // Entered by the tests' own user as well as by root (a test may act as another user).
        ::chmod(dir_.c_str(), 0755);
        // Saved before the setenv below, so the destructor can restore the earlier value, or unset
        // the variable if there was none.
        if (const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) oldAddress_ = old;
        const std::string daemon = Find({"dbus-daemon"}, "");
        if (daemon.empty()) {
            ADD_FAILURE() << "dbus-daemon is missing: install dbus-daemon (scripts/setup.sh lists it)";
            return;
        }
        const std::string config = dir_ + "/bus.conf";
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                 "<busconfig><listen>unix:path="
                              << dir_
                              << "/bus</listen><auth>EXTERNAL</auth>"
                                 "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
                                 "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/></policy>"
                                 "</busconfig>\n";
        // --nofork keeps the daemon as the spawned child itself, so the destructor's kill and
        // waitpid reach it. Its output goes to daemon.log, which is shown if the start fails.
        daemon_ = Spawn({daemon, "--config-file=" + config, "--nofork", "--nopidfile"}, dir_ + "/daemon.log");
        address_ = "unix:path=" + dir_ + "/bus";
        // The socket file appearing is taken as the bus being up.
        if (!WaitFor(dir_ + "/bus")) {
            ADD_FAILURE() << "the private bus did not start: " << Text(dir_ + "/daemon.log");
            return;
        }
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
        if (!options.serve) {
            ready_ = true;
            return;
        }
        // The probe runs "python3 -c 'import dbus, gi' ", so an interpreter lacking either module
        // is passed over for the next candidate.
        const std::string python = Find({"python3", "/usr/bin/python3"}, " -c 'import dbus, gi' ");
        if (python.empty()) {
            ADD_FAILURE() << "python3 with python3-dbus and python3-gi is missing (scripts/setup.sh lists them)";
            return;
        }
        // The service logs answered calls to calls.log and creates the --ready file, whose
        // appearance is awaited below. Each device and refused mode becomes its own repeated flag.
        std::vector<std::string> args = {python, TW_FAKE_UDISKS, "--log", log(), "--ready", dir_ + "/ready"};
        for (const auto& d : options.devices) args.insert(args.end(), {"--device", d});
        for (const auto& m : options.refuse) args.insert(args.end(), {"--refuse", m});
        if (!options.resolve) args.push_back("--no-resolve");
        service_ = Spawn(args, dir_ + "/service.log");
        if (!WaitFor(dir_ + "/ready")) {
            ADD_FAILURE() << "the fake disk service did not start: " << Text(dir_ + "/service.log");
            return;
        }
        ready_ = true;
    }
    ~FakeDiskService() {
        // The service is stopped before the bus it is on. Pids of -1 (never spawned, or spawn
        // failed) are skipped; waitpid reaps each child.
        for (pid_t pid : {service_, daemon_})
            if (pid > 0) {
                ::kill(pid, SIGTERM);
                ::waitpid(pid, nullptr, 0);
            }
        if (oldAddress_) ::setenv("DBUS_SYSTEM_BUS_ADDRESS", oldAddress_->c_str(), 1);
        else ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    FakeDiskService(const FakeDiskService&) = delete;
    FakeDiskService& operator=(const FakeDiskService&) = delete;

    bool ready() const { return ready_; }
    // The OpenDevice calls the service answered, "MODE OPTIONS" each ("r -": read-only, no options).
    std::vector<std::string> calls() const {
        // One entry per line of calls.log; empty when the file does not exist, as with serve false
        // or a service that answered nothing.
        std::vector<std::string> out;
        std::ifstream f(log());
        for (std::string line; std::getline(f, line);) out.push_back(line);
        return out;
    }

private:
    std::string log() const { return dir_ + "/calls.log"; }

    static std::string Text(const std::string& file) {
        std::ifstream f(file);
        return {std::istreambuf_iterator<char>(f), {}};
    }
    // The first candidate that runs (`check` given: that runs the check successfully).
    static std::string Find(const std::vector<std::string>& candidates, const std::string& check) {
        for (const auto& c : candidates) {
            // With no check, the shell's "command -v" tests whether the name is on PATH. Otherwise
            // the candidate runs with the check appended. Only exit status 0 counts.
            const std::string probe = check.empty() ? "command -v " + c : c + check;
            if (std::system((probe + " >/dev/null 2>&1").c_str()) == 0) return c;
        }
        return {};
    }
    static pid_t Spawn(const std::vector<std::string>& args, const std::string& output) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Descriptor 1 is opened on the file first and then copied onto 2, so stdout and stderr
        // share the truncated file; reversing the two actions would leave stderr unredirected.
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_t pid = -1;
        // posix_spawnp searches PATH for argv[0]. A failed spawn yields -1, which the destructor
        // skips.
        if (::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }
    static bool WaitFor(const std::string& file) {
        // 200 tries of 50 ms give a limit of about 10 seconds.
        for (int i = 0; i < 200; ++i) {
            if (std::filesystem::exists(file)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    std::string dir_, address_;
    std::optional<std::string> oldAddress_;
    pid_t daemon_ = -1, service_ = -1;
    bool ready_ = false;
};

}  // namespace tw::testing
