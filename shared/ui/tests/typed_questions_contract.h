// The contract every UI port keeps for the writing commands' typed questions: each question is
// asked by its own method, shows its text, and its answer is the one the port was given (OK or
// Cancel), whatever the text says. One run per port: the scripted test port, the console port and
// the Qt port (in the Qt tests) each give a `PortUnderTest`.
#pragma once

#include "shared/ui/user_interface_port.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace tw::ui::test {

struct PortUnderTest {
    // A port whose next question is answered OK (`ok`) or Cancel.
    std::function<std::unique_ptr<UiPort>(bool ok)> make;
    // What the port showed last (empty when it cannot tell).
    std::function<std::string(UiPort&)> lastShown;
};

inline void CheckTypedQuestions(const PortUnderTest& p) {
    using Ask = bool (UiPort::*)(const std::string&);
    struct Case {
        const char* name;
        Ask ask;
        std::string text;
    } cases[] = {
        {"wipe without purge", &UiPort::wipeWithoutPurge,
         "Directory entries of drive F: cannot be purged while it is mounted.\r\rWipe without purging?"},
        {"unused clusters instead", &UiPort::wipeUnusedInstead,
         "Drive F: is not mounted.\r\rWipe every unused cluster instead?"},
        // The answer never comes from the words: a text that reads like a refusal is answered as given.
        {"a text like a refusal", &UiPort::wipeWithoutPurge, "Cancel"},
    };
    for (const Case& c : cases)
        for (const bool ok : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (ok ? ", OK" : ", Cancel"));
            std::unique_ptr<UiPort> port = p.make(ok);
            EXPECT_EQ(((*port).*c.ask)(c.text), ok);
            if (p.lastShown) {
                const std::string shown = p.lastShown(*port);
                EXPECT_NE(shown.find(c.text.substr(0, c.text.find('\r'))), std::string::npos) << shown;
            }
        }
}

}  // namespace tw::ui::test
