/*
 * Finds the desktop's default application for a list of MIME types by reading the freedesktop.org
 * files directly, and turns a desktop file's Exec value into an argument list. DefaultApplication
 * builds an ordered list of mimeapps.list paths from the XdgDirs folders and reads each type's ids
 * with ReadKey. It hands every id to Usable, which finds the desktop file, skips hidden entries
 * and empty Exec values, and keeps the entry only when its first Exec word resolves through
 * platform::FindProgram. The first id that passes wins, and nothing is cached, so every call reads
 * the files again.
 */
#include "shared/viewers/desktop_apps.h"

#include "platform/process_launch.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

namespace tw::viewers {
namespace {

// Empty pieces are dropped, so "a::b:" split at ':' gives {"a", "b"} and an empty string gives an
// empty vector. The loop runs while start <= size so that a piece after the last separator is
// still taken.
std::vector<std::string> SplitList(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= s.size()) {
        const std::size_t end = std::min(s.find(sep, start), s.size());
        if (end > start) out.push_back(s.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

bool IsFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The values of `key` in `group` of an ini-style file, with the key-value escapes undone.
std::optional<std::string> ReadKey(const std::string& path, const std::string& group, const std::string& key) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::string line;
    bool inGroup = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            // The header must equal "[group]" exactly. Any other header ends the group, and a
            // later repeat of the same header brings its keys back in.
            inGroup = line == "[" + group + "]";
            continue;
        }
        if (!inGroup) continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string k = line.substr(0, eq);
        while (!k.empty() && k.back() == ' ') k.pop_back();
        if (k != key) continue;
        // Only trailing spaces of the key are trimmed, so "Name[de]" never matches "Name". The
        // first matching line wins, and an empty value comes back as "" rather than nothing.
        std::string v = line.substr(eq + 1);
        while (!v.empty() && v.front() == ' ') v.erase(0, 1);
        return v;
    }
    return std::nullopt;
}

// Decodes \s \n \t \r and \\. Any other escape keeps both characters, and a lone trailing
// backslash stays, so "a\sb\\c\;" gives "a b\c\;".
std::string UnescapeValue(const std::string& v) {
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] != '\\' || i + 1 >= v.size()) {
            out += v[i];
            continue;
        }
        const char c = v[++i];
        switch (c) {
        case 's': out += ' '; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '\\': out += '\\'; break;
        default: out += '\\'; out += c; break;
        }
    }
    return out;
}

// The path of an installed desktop file by its id ("org.x.Viewer.desktop", where "-" may stand
// for a subfolder), or empty.
std::string FindDesktopFile(const std::string& id, const XdgDirs& dirs) {
    if (id.empty() || id.find('/') != std::string::npos) return {};
    for (const std::string& d : dirs.data) {
        std::string candidate = d + "/applications/" + id;
        if (IsFile(candidate)) return candidate;
        std::string nested = id;
        // Each dash becomes a slash on its own: "org-nested.desktop" also tries
        // "org/nested.desktop", and "a-b-c.desktop" tries "a/b-c.desktop" and "a-b/c.desktop" but
        // never "a/b/c.desktop".
        for (std::size_t p = nested.find('-'); p != std::string::npos; p = nested.find('-', p + 1)) {
            std::string n = nested;
            n[p] = '/';
            if (IsFile(d + "/applications/" + n)) return d + "/applications/" + n;
        }
    }
    return {};
}

std::optional<DesktopApplication> Usable(const std::string& id, const XdgDirs& dirs) {
    const std::string file = FindDesktopFile(id, dirs);
    if (file.empty()) return std::nullopt;
    if (ReadKey(file, "Desktop Entry", "Hidden").value_or("") == "true") return std::nullopt;
    const auto exec = ReadKey(file, "Desktop Entry", "Exec");
    if (!exec || exec->empty()) return std::nullopt;
    DesktopApplication app;
    app.desktopFile = file;
    app.exec = UnescapeValue(*exec);
    // The placeholder file only lets ExecArguments run. An unclosed quote, or an Exec made only of
    // dropped codes, gives no first word, and the id is rejected.
    const std::vector<std::string> args = ExecArguments(app.exec, "x");
    if (args.empty()) return std::nullopt;
    app.program = platform::FindProgram(args.front());
    if (app.program.empty()) return std::nullopt;
    return app;
}

}  // namespace

// The user's folder goes first in each list: XDG_CONFIG_HOME or $HOME/.config, then
// XDG_CONFIG_DIRS or /etc/xdg. The same holds for data. When both HOME and the home variable are
// empty, no user folder is added.
XdgDirs XdgDirs::FromEnvironment() {
    XdgDirs d;
    const std::string home = Env("HOME");
    std::string configHome = Env("XDG_CONFIG_HOME");
    if (configHome.empty() && !home.empty()) configHome = home + "/.config";
    if (!configHome.empty()) d.config.push_back(configHome);
    std::string configDirs = Env("XDG_CONFIG_DIRS");
    for (const std::string& p : SplitList(configDirs.empty() ? "/etc/xdg" : configDirs, ':')) d.config.push_back(p);
    std::string dataHome = Env("XDG_DATA_HOME");
    if (dataHome.empty() && !home.empty()) dataHome = home + "/.local/share";
    if (!dataHome.empty()) d.data.push_back(dataHome);
    std::string dataDirs = Env("XDG_DATA_DIRS");
    for (const std::string& p : SplitList(dataDirs.empty() ? "/usr/local/share:/usr/share" : dataDirs, ':'))
        d.data.push_back(p);
    return d;
}

std::optional<DesktopApplication> DefaultApplication(const std::vector<std::string>& mimeTypes, const XdgDirs& dirs) {
    std::vector<std::string> lists;
    const std::string desktop = Env("XDG_CURRENT_DESKTOP");
    // For config folders {A, B} and XDG_CURRENT_DESKTOP "ubuntu:GNOME" the order is
    // A/ubuntu-mimeapps.list, A/gnome-mimeapps.list, A/mimeapps.list, the same three under B, then
    // each data folder's applications/mimeapps.list.
    for (const std::string& c : dirs.config) {
        for (const std::string& name : SplitList(desktop, ':')) {
            std::string lower;
            for (char ch : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            lists.push_back(c + "/" + lower + "-mimeapps.list");
        }
        lists.push_back(c + "/mimeapps.list");
    }
    for (const std::string& d : dirs.data) lists.push_back(d + "/applications/mimeapps.list");

    // A later type is read only when the earlier one found no usable id in any list's default
    // group, in any list's added group or in any cache. Missing files give nothing from ReadKey
    // and are passed over.
    for (const std::string& mime : mimeTypes) {
        for (const char* group : {"Default Applications", "Added Associations"}) {
            for (const std::string& list : lists) {
                const auto ids = ReadKey(list, group, mime);
                if (!ids) continue;
                for (const std::string& id : SplitList(*ids, ';'))
                    if (auto app = Usable(id, dirs)) return app;
            }
        }
        for (const std::string& d : dirs.data) {
            const auto ids = ReadKey(d + "/applications/mimeinfo.cache", "MIME Cache", mime);
            if (!ids) continue;
            for (const std::string& id : SplitList(*ids, ';'))
                if (auto app = Usable(id, dirs)) return app;
        }
    }
    return std::nullopt;
}

std::vector<std::string> ExecArguments(const std::string& exec, const std::string& file) {
    std::vector<std::string> args;
    std::string current;
    bool inArg = false, quoted = false, hadFile = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < exec.size() && std::string("\"`$\\").find(exec[i + 1]) != std::string::npos) {
                current += exec[++i];
            } else {
                current += c;
            }
            continue;
        }
        if (c == ' ' || c == '\t') {
            if (inArg) args.push_back(current);
            current.clear();
            inArg = false;
            continue;
        }
        inArg = true;
        if (c == '"') {
            quoted = true;
        } else if (c == '%' && i + 1 < exec.size()) {
            const char code = exec[++i];
            switch (code) {
            // The file is inserted as text into the current word and never split again, so
            // "--file=%f" with "/m/a b" gives the single argument "--file=/m/a b".
            case 'f': case 'F': case 'u': case 'U':
                current += file;
                hadFile = true;
                break;
            case '%': current += '%'; break;
            default: break;  // %i %c %k and the deprecated codes stand for nothing here
            }
        } else {
            current += c;
        }
    }
    if (quoted) return {};
    if (inArg) args.push_back(current);
    // A code that stood alone and gave nothing ("%i") leaves no empty argument behind.
    std::vector<std::string> out;
    for (std::string& a : args)
        if (!a.empty()) out.push_back(std::move(a));
    if (out.empty()) return {};
    // The file goes last only when no %f %F %u %U placed it.
    if (!hadFile) out.push_back(file);
    return out;
}

}  // namespace tw::viewers
