// The desktop's default application for a file type, as the freedesktop.org specifications
// define it: the "[Default Applications]" of the mimeapps.list files (user's first), then the
// "[Added Associations]", then the mimeinfo.cache of the installed applications; the desktop
// file's Exec line gives the command, with the file as one argument in place of its field code.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tw::viewers {

// The folders the lookup reads, from the XDG environment variables (with their defaults).
struct XdgDirs {
    std::vector<std::string> config;  // XDG_CONFIG_HOME, then XDG_CONFIG_DIRS
    std::vector<std::string> data;    // XDG_DATA_HOME, then XDG_DATA_DIRS
    static XdgDirs FromEnvironment();
};

struct DesktopApplication {
    std::string desktopFile;   // the desktop file's path
    std::string exec;          // its Exec value (unescaped)
    std::string program;       // the program the command starts (full path when found)
};

// The first installed application for the first of `mimeTypes` (the file's type, then the types
// it is a kind of) that has one.
std::optional<DesktopApplication> DefaultApplication(const std::vector<std::string>& mimeTypes, const XdgDirs& dirs);

// The arguments that an Exec value gives for one file: quoting and escapes per the desktop entry
// rules; %f %F %u %U become the file (one argument), %i %c %k are dropped, %% is "%". When the
// value has no file code the file is added as the last argument. Empty for a malformed value.
std::vector<std::string> ExecArguments(const std::string& exec, const std::string& file);

}  // namespace tw::viewers
