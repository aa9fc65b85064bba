#include "shared/cli/command_line.h"

#include "platform/drive_table.h"

#include <cstdlib>
#include <string_view>

namespace tw::cli {

CommandLine ParseCommandLine(int argc, char** argv, bool dosNamesOption) {
    CommandLine cl;
    auto fail = [&](std::string problem) {
        cl.mode = CommandLine::Mode::UsageError;
        cl.problem = std::move(problem);
        return cl;
    };
    bool list = false, undelete = false, verify = false;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        auto value = [&](std::string* into) {
            if (i + 1 >= argc) return false;
            *into = argv[++i];
            return true;
        };
        if (a == "--help" || a == "-h") {
            cl.mode = CommandLine::Mode::Help;
            return cl;
        } else if (a == "--list") {
            list = true;
        } else if (a == "--undelete") {
            undelete = true;
        } else if (a == "--dos-names" && dosNamesOption) {
            cl.dosNames = true;
        } else if (a == "--partition") {
            std::string v;
            if (!value(&v) || v.empty() || v.size() > 4 || v.find_first_not_of("0123456789") != std::string::npos ||
                std::stoul(v) == 0)
                return fail("--partition needs a partition number from 1");
            cl.partition = static_cast<unsigned>(std::stoul(v));
        } else if (a == "--verify-image") {
            if (!value(&cl.verifyImage) || cl.verifyImage.empty()) return fail("--verify-image needs an image");
            verify = true;
        } else if (a == "--out") {
            if (!value(&cl.outDir) || cl.outDir.empty()) return fail("--out needs a folder");
        } else if (a == "--drive" || a == "--mount") {
            std::string v, path;
            char letter = 0;
            if (!value(&v) || !platform::parseLetterAssignment(v, &letter, &path))
                return fail(std::string(a) + " needs L=PATH");
            (a == "--drive" ? cl.drives : cl.mounts).emplace_back(letter, path);
        } else if (a == "--") {
            for (++i; i < argc; ++i) positional.emplace_back(argv[i]);
        } else if (a.size() > 1 && a[0] == '-') {
            return fail("unknown option " + std::string(a));
        } else {
            positional.emplace_back(a);
        }
    }
    if (list && undelete) return fail("--list and --undelete cannot be combined");
    if (verify) {
        if (list || undelete || !positional.empty() || cl.partition || !cl.outDir.empty())
            return fail("--verify-image is a command of its own");
        cl.mode = CommandLine::Mode::VerifyImage;
        return cl;
    }
    if (cl.partition && !list && !undelete) return fail("--partition belongs to --list or --undelete");
    if (!list && !undelete) {
        if (cl.dosNames) return fail("--dos-names belongs to --list");
        if (!cl.outDir.empty()) return fail("--out belongs to --undelete");
        cl.sources = std::move(positional);
        return cl;
    }
    if (positional.empty()) return fail(std::string(list ? "--list" : "--undelete") + " needs a volume");
    cl.volume = positional.front();
    if (list) {
        if (positional.size() > 1) return fail("more than one volume given: " + positional[1]);
        if (!cl.outDir.empty()) return fail("--out belongs to --undelete");
        cl.mode = CommandLine::Mode::List;
        return cl;
    }
    if (cl.dosNames) return fail("--dos-names belongs to --list");
    if (cl.outDir.empty()) return fail("--undelete needs --out DIR");
    cl.paths.assign(positional.begin() + 1, positional.end());
    cl.mode = CommandLine::Mode::Undelete;
    return cl;
}

bool DisplayAvailable() {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* v = std::getenv(name);
        if (v && *v) return true;
    }
    return false;
}

}  // namespace tw::cli
