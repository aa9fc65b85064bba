// The wipe dialogs answered from the command line's options, for the writing commands of both
// programs: the method, the verification and the file wipe's options as given.
#pragma once

#include "shared/cli/command_line.h"
#include "shared/wipe/wipe_dialogs.h"

#include <cstdio>
#include <string>
#include <vector>

namespace tw::cli {

// The console of the writing commands answers every question OK, except the ones whose OK would
// do something other than what the command line asked for (wiping without the requested purge,
// wiping every unused cluster in place of the free space): those it declines, printing their
// first sentence.
class WriteConsolePort : public ui::ConsoleUiPort {
public:
    WriteConsolePort() : ConsoleUiPort(true, true) {}
    bool wipeWithoutPurge(const std::string& text) override { return decline(text); }
    bool wipeUnusedInstead(const std::string& text) override { return decline(text); }
    bool declined = false;

private:
    bool decline(const std::string& text) {
        declined = true;
        std::fprintf(stderr, "%s\n", ui::DisplayText(text.substr(0, text.find("\r\r"))).c_str());
        return false;
    }
};

inline void AnswerWipeDialogs(ui::ConsoleUiPort& port, const WriteOptions& o) {
    port.setDialogHandler(wipe::kFileWipeDialog, [&o](ui::DialogData& d) {
        auto& f = static_cast<wipe::FileWipeData&>(d);
        f.method = o.method;
        f.verify = o.verify;
        f.wipeReadOnly = o.wipeReadOnly;
        f.purge = o.purge;
        return true;
    });
    port.setDialogHandler(wipe::kSlackWipeDialog, [&o](ui::DialogData& d) {
        auto& f = static_cast<wipe::SlackWipeData&>(d);
        f.method = o.method;
        f.verify = o.verify;
        return true;
    });
    port.setDialogHandler(wipe::kWipeMethodDialog, [&o](ui::DialogData& d) {
        auto& m = static_cast<wipe::WipeMethodData&>(d);
        m.method = o.method;
        m.verify = o.verify && m.verifyEnabled;
        return true;
    });
    port.setDialogHandler(wipe::kFreeSpaceMethodDialog, [&o](ui::DialogData& d) {
        static_cast<wipe::FreeSpaceMethodData&>(d).method = o.method;
        return true;
    });
}

}  // namespace tw::cli
