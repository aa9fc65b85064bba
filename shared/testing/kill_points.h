// Crash tests of the writing commands: a command run again and again, ended by SIGKILL right after
// its 1st, 2nd, 3rd ... raw write (the write session's kill point, TARNWICK_KILL_AFTER_WRITE), as a
// crash or a pulled plug would end it, until a run gets to its end by itself.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>

namespace tw::testing {

// The environment assignment, to put in front of a command line, that kills the program after its
// n-th raw write.
inline std::string KillAfterWrite(int n) { return "TARNWICK_KILL_AFTER_WRITE=" + std::to_string(n) + " "; }

struct KilledRun {
    int status = -1;     // the shell's exit status: 128 + SIGKILL for a killed run
    std::string output;  // for the failure message
};

// Runs `run(n)` for n = 1, 2, ... until a run is not killed, at most `limit` times, and calls
// `check(n, killed)` on the volume each run left behind (the last run's too). Returns the number of
// runs that were killed; the run that got to its end must have succeeded, and a command that never
// gets to its end fails the test.
inline int KillAfterEachWrite(const std::function<KilledRun(int)>& run, const std::function<void(int, bool)>& check,
                              int limit = 400) {
    int killed = 0;
    for (int n = 1; n <= limit; ++n) {
        const KilledRun r = run(n);
        const bool finished = r.status != 128 + SIGKILL;
        if (finished)
            EXPECT_EQ(r.status, 0) << "not killed after write " << n << ", and failed: " << r.output;
        else
            ++killed;
        SCOPED_TRACE("killed after write " + std::to_string(n));
        check(n, !finished);
        if (finished) return killed;
    }
    ADD_FAILURE() << "the command did not get to its end in " << limit << " writes";
    return killed;
}

}  // namespace tw::testing
