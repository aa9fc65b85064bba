// The wipe dialogs answered from the command line's options, for the writing commands of both
// programs: the method, the verification and the file wipe's options as given.
#pragma once

#include "shared/cli/command_line.h"
#include "shared/wipe/wipe_dialogs.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace tw::cli {

// The console of the writing commands answers every question OK, except the ones whose OK would
// do something other than what the command line asked for (wiping without the requested purge,
// say): those it declines, printing their first sentence.
class WriteConsolePort : public ui::ConsoleUiPort {
public:
    explicit WriteConsolePort(std::vector<std::string> questions) : ConsoleUiPort(true, true), decline_(std::move(questions)) {}
    ui::MessageResult message(const std::string& caption, const std::string& text, ui::MessageIcon icon,
                              ui::MessageButtons buttons) override {
        if (std::find(decline_.begin(), decline_.end(), text) != decline_.end()) {
            declined = true;
            std::fprintf(stderr, "%s\n", ui::DisplayText(text.substr(0, text.find("\r\r"))).c_str());
            return ui::MessageResult::Cancel;
        }
        return ConsoleUiPort::message(caption, text, icon, buttons);
    }
    bool declined = false;

private:
    std::vector<std::string> decline_;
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
