/*
 * Keeps INI-style settings in memory as ordered sections of name/value pairs. Section and value
 * names are matched without regard to letter case. The file is loaded at construction, and save
 * writes it back through a temporary file; the destructor saves only when something changed.
 * Integer and bool reads fall back to a given default when a value is missing or not a whole
 * integer, and every write marks the store changed. On top of the store sit readers and writers
 * for the FAT and NTFS settings, a four-hex-digit packing of column widths, and a reader for
 * drive-letter path entries.
 */
#include "shared/settings_store.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace tw::shared {

namespace {

// Names of different lengths never match. Otherwise each byte is compared after std::tolower.
bool equalNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Values are kept on one line: backslash, CR and LF are escaped.
std::string escapeValue(const std::string& v) {
    std::string out;
    for (char c : v) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out;
}

std::string unescapeValue(const std::string& v) {
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\' && i + 1 < v.size()) {
            char n = v[++i];
            out += n == 'n' ? '\n' : n == 'r' ? '\r' : n;
        } else {
            out += v[i];
        }
    }
    return out;
}

// Blanks around the number are trimmed and one leading '+' is skipped, which std::from_chars would
// not accept. The rest must parse whole as an int. Examples: " +42 " gives 42; "42x", "" and
// values outside the int range give false.
bool parseInt(const std::string& text, int* out) {
    std::string t = text;
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.pop_back();
    std::size_t b = 0;
    while (b < t.size() && std::isspace(static_cast<unsigned char>(t[b]))) ++b;
    if (b < t.size() && t[b] == '+') ++b;
    const char* first = t.data() + b;
    const char* last = t.data() + t.size();
    if (first == last) return false;
    auto [p, ec] = std::from_chars(first, last, *out);
    return ec == std::errc() && p == last;
}

}  // namespace

std::string SettingsStore::defaultPath() {
    // An empty environment value counts as unset. This variable names the folder that settings.ini
    // lies in directly; the fallbacks add a fixed subfolder under XDG_CONFIG_HOME, HOME/.config or
    // the current folder.
    if (const char* d = std::getenv("TARNWICK_CONFIG_DIR"); d && *d) return std::string(d) + "/settings.ini";
    std::string base;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) base = x;
    else if (const char* h = std::getenv("HOME"); h && *h) base = std::string(h) + "/.config";
    else base = ".";
    return base + "/Vendrake/settings.ini";
}

// An empty name selects the default path. If the file cannot be opened, reload finds no lines and
// the store starts empty.
SettingsStore::SettingsStore(std::string file) : file_(file.empty() ? defaultPath() : std::move(file)) { reload(); }

SettingsStore::~SettingsStore() {
    if (dirty_) save();
}

// Changes not yet saved are thrown away here.
void SettingsStore::reload() {
    sections_.clear();
    dirty_ = false;
    std::ifstream in(file_);
    std::string line;
    Section* cur = nullptr;
    while (std::getline(in, line)) {
        // Lines from CR LF files lose their CR, so section brackets and values compare as in LF
        // files.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        // A header whose name matches an earlier section in any letter case continues that section
        // rather than starting a new one.
        if (line[0] == '[' && line.back() == ']') {
            std::string name = line.substr(1, line.size() - 2);
            cur = findSection(name);
            if (!cur) {
                sections_.push_back({name, {}});
                cur = &sections_.back();
            }
            continue;
        }
        auto eq = line.find('=');
        // Lines before the first header and lines without '=' are skipped.
        if (!cur || eq == std::string::npos) continue;
        // The name is everything before the first '=', untrimmed. The value is the rest, which may
        // itself contain '='.
        std::string name = line.substr(0, eq);
        std::string text = unescapeValue(line.substr(eq + 1));
        auto it = std::find_if(cur->values.begin(), cur->values.end(),
                               [&](const Value& v) { return equalNoCase(v.name, name); });
        // When a name appears twice in a section, the later value wins and the first spelling of
        // the name is kept.
        if (it != cur->values.end()) it->text = text;
        else cur->values.push_back({name, text});
    }
}

bool SettingsStore::save() {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path target(file_);
    // The error code is ignored; if the folder cannot be made, opening the temporary file fails
    // below.
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
    // Writing to a process-specific temporary name and renaming it over the target means a failed
    // write leaves the old file as it was.
    std::string tmp = file_ + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(tmp, std::ios::trunc);
        if (!out) return false;
        for (const auto& s : sections_) {
            out << '[' << s.name << "]\n";
            for (const auto& v : s.values) out << v.name << '=' << escapeValue(v.text) << '\n';
            // A blank line follows each section, and reload skips it.
            out << '\n';
        }
        // Flushing before the state check catches a failed write while the temporary file can
        // still be removed.
        out.flush();
        if (!out) {
            fs::remove(tmp, ec);
            return false;
        }
    }
    fs::rename(tmp, target, ec);
    // On a failed rename the temporary file is removed, and dirty_ stays set so the destructor
    // will try again.
    if (ec) {
        fs::remove(tmp, ec);
        return false;
    }
    dirty_ = false;
    return true;
}

// Returns the first section whose name matches in any letter case. reload and sectionForWrite both
// go through this, so names stay unique regardless of case.
SettingsStore::Section* SettingsStore::findSection(const std::string& name) {
    for (auto& s : sections_)
        if (equalNoCase(s.name, name)) return &s;
    return nullptr;
}

const SettingsStore::Section* SettingsStore::findSection(const std::string& name) const {
    for (const auto& s : sections_)
        if (equalNoCase(s.name, name)) return &s;
    return nullptr;
}

SettingsStore::Section& SettingsStore::sectionForWrite(const std::string& name) {
    if (Section* s = findSection(name)) return *s;
    // A new section goes at the end, spelled as given, and is written in that order.
    sections_.push_back({name, {}});
    return sections_.back();
}

bool SettingsStore::ValueExists(const std::string& section, const std::string& name) const {
    const Section* s = findSection(section);
    if (!s) return false;
    return std::any_of(s->values.begin(), s->values.end(), [&](const Value& v) { return equalNoCase(v.name, name); });
}

std::string SettingsStore::ReadString(const std::string& section, const std::string& name) const {
    if (const Section* s = findSection(section))
        for (const auto& v : s->values)
            if (equalNoCase(v.name, name)) return v.text;
    return {};
}

int SettingsStore::ReadInteger(const std::string& section, const std::string& name, int def) const {
    // A missing value gives the default without parsing. A present value that does not parse, such
    // as "0x10" or "", gives it too.
    if (!ValueExists(section, name)) return def;
    int v = 0;
    return parseInt(ReadString(section, name), &v) ? v : def;
}

bool SettingsStore::ReadBool(const std::string& section, const std::string& name, bool def) const {
    // Any non-zero integer reads as true. Text such as "yes" does not parse and so gives the
    // default.
    return ReadInteger(section, name, def ? 1 : 0) != 0;
}

// Pairs come in file or write order, with the stored spelling of each name.
std::vector<std::pair<std::string, std::string>> SettingsStore::ReadSection(const std::string& section) const {
    std::vector<std::pair<std::string, std::string>> out;
    if (const Section* s = findSection(section))
        for (const auto& v : s->values) out.emplace_back(v.name, v.text);
    return out;
}

void SettingsStore::WriteString(const std::string& section, const std::string& name, const std::string& value) {
    Section& s = sectionForWrite(section);
    // The store is marked changed even when the value written equals the stored one.
    dirty_ = true;
    // Like the registry, an existing value keeps the letter case of its name.
    for (auto& v : s.values)
        if (equalNoCase(v.name, name)) {
            v.text = value;
            return;
        }
    s.values.push_back({name, value});
}

void SettingsStore::WriteInteger(const std::string& section, const std::string& name, int value) {
    WriteString(section, name, std::to_string(value));
}

void SettingsStore::WriteBool(const std::string& section, const std::string& name, bool value) {
    WriteString(section, name, value ? "1" : "0");
}

void SettingsStore::EraseSection(const std::string& section) {
    // Every section matching in any letter case is removed. The store counts as changed only when
    // something was actually removed.
    auto it = std::remove_if(sections_.begin(), sections_.end(),
                             [&](const Section& s) { return equalNoCase(s.name, section); });
    if (it != sections_.end()) {
        sections_.erase(it, sections_.end());
        dirty_ = true;
    }
}

// Empty text gives an empty list. Otherwise the result has exactly `count` entries, each read from
// four hex digits at i * 4. A missing or invalid group gives 5, and values are not clamped on
// reading. Example: "0064" with count 2 gives {100, 5}.
std::vector<int> DecodeColumnWidths(const std::string& text, int count) {
    std::vector<int> out;
    if (text.empty()) return out;
    for (int i = 0; i < count; ++i) {
        std::size_t pos = static_cast<std::size_t>(i) * 4;
        int w = 5;
        if (pos + 4 <= text.size()) {
            int v = 0;
            bool ok = true;
            for (std::size_t k = pos; k < pos + 4; ++k) {
                char c = text[k];
                int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                        : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                        : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                                 : -1;
                if (d < 0) {
                    ok = false;
                    break;
                }
                v = v * 16 + d;
            }
            if (ok) w = v;
        }
        out.push_back(w);
    }
    return out;
}

std::string EncodeColumnWidths(const std::vector<int>& widths) {
    std::string out;
    for (int w : widths) {
        // Widths are clamped to 5..0xFFFF so each one fits four hex digits. Examples: 100 gives
        // "0064" and 3 gives "0005".
        w = std::clamp(w, 5, 0xFFFF);
        char buf[8];
        std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(w));
        out += buf;
    }
    return out;
}

namespace {

std::vector<std::string> readViewers(const SettingsStore& st, const std::string& section) {
    std::vector<std::string> out;
    // A missing or negative count reads no viewers, and at most 1000 are read. A missing ViewerN
    // entry reads as an empty string.
    int n = st.ReadInteger(section, "ViewerCount", 0);
    for (int i = 0; i < n && i < 1000; ++i) out.push_back(st.ReadString(section, "Viewer" + std::to_string(i)));
    return out;
}

// The FAT module rewrites its section whole; the NTFS module writes its values over the section as
// it is (entries past ViewerCount from a longer list stay, unread).
void writeViewers(SettingsStore& st, const std::string& section, const std::vector<std::string>& viewers, bool eraseFirst) {
    // Erasing first drops any Viewer entries left over from a longer earlier list.
    if (eraseFirst) st.EraseSection(section);
    st.WriteInteger(section, "ViewerCount", static_cast<int>(viewers.size()));
    for (std::size_t i = 0; i < viewers.size(); ++i) st.WriteString(section, "Viewer" + std::to_string(i), viewers[i]);
}

}  // namespace

FatSettings ReadFatSettings(const SettingsStore& st) {
    const std::string m = kMainSection;
    FatSettings s;
    s.MainWidth = st.ReadInteger(m, "MainWidth", 0);
    s.MainHeight = st.ReadInteger(m, "MainHeight", 0);
    s.MainMaximized = st.ReadBool(m, "MainMaximized", false);
    s.ErasedColor = st.ReadInteger(m, "ErasedColor", 9);
    s.SlackColor = st.ReadInteger(m, "SlackColor", 8);
    // An index outside the colour table would pick no colour at all: fall back to the defaults.
    if (s.ErasedColor < 0 || s.ErasedColor > 15) s.ErasedColor = 9;
    if (s.SlackColor < 0 || s.SlackColor > 15) s.SlackColor = 8;
    s.FontSize = st.ReadInteger(m, "FontSize", 8);
    s.FATSelect = st.ReadInteger(m, "FATSelect", 0);
    s.Viewers = readViewers(st, kFatViewersSection);
    s.ClusterPanelHeight = st.ReadInteger(m, "ClusterPanelHeight", 180);
    s.DisableUneraseTip = st.ReadBool(m, "DisableUneraseTip", false);
    s.DisableClusterWipeTip = st.ReadBool(m, "DisableClusterWipeTip", false);
    s.DisableFreeSpaceWipeTip = st.ReadBool(m, "DisableFreeSpaceWipeTip", false);
    s.ChainWidth = st.ReadInteger(m, "ChainWidth", 0);
    s.FATWidth = st.ReadInteger(m, "FATWidth", 0);
    // A missing TreeColumns value gives an empty list.
    s.TreeColumns = DecodeColumnWidths(st.ReadString(m, "TreeColumns"), kFatTreeColumnCount);
    s.UnDeleteDir = st.ReadString(m, "UnDeleteDir");
    s.NtFamilyStartCluster = st.ReadBool(m, "NtFamilyStartCluster", true);
    s.SectorWidth = st.ReadInteger(m, "SectorWidth", 0);
    s.SectorHeight = st.ReadInteger(m, "SectorHeight", 0);
    s.SectorMaximized = st.ReadBool(m, "SectorMaximized", false);
    s.DirFormatWidth = st.ReadInteger(m, "DirFormatWidth", 0);
    s.DirFormatHeight = st.ReadInteger(m, "DirFormatHeight", 0);
    s.DirFormatMaximized = st.ReadBool(m, "DirFormatMaximized", false);
    s.ViewerWidth = st.ReadInteger(m, "ViewerWidth", 0);
    s.ViewerHeight = st.ReadInteger(m, "ViewerHeight", 0);
    s.ViewerMaximized = st.ReadBool(m, "ViewerMaximized", false);
    return s;
}

void WriteFatSettings(SettingsStore& st, const FatSettings& s, const std::string& programPath) {
    const std::string m = kMainSection;
    // ProgramPath is written here but not read back by ReadFatSettings.
    st.WriteString(m, "ProgramPath", programPath);
    st.WriteInteger(m, "MainWidth", s.MainWidth);
    st.WriteInteger(m, "MainHeight", s.MainHeight);
    st.WriteBool(m, "MainMaximized", s.MainMaximized);
    st.WriteInteger(m, "ErasedColor", s.ErasedColor);
    st.WriteInteger(m, "SlackColor", s.SlackColor);
    st.WriteInteger(m, "FontSize", s.FontSize);
    st.WriteInteger(m, "FATSelect", s.FATSelect);
    // The FAT viewer section is erased and rewritten whole.
    writeViewers(st, kFatViewersSection, s.Viewers, true);
    st.WriteInteger(m, "ClusterPanelHeight", s.ClusterPanelHeight);
    st.WriteBool(m, "DisableUneraseTip", s.DisableUneraseTip);
    st.WriteBool(m, "DisableClusterWipeTip", s.DisableClusterWipeTip);
    st.WriteBool(m, "DisableFreeSpaceWipeTip", s.DisableFreeSpaceWipeTip);
    st.WriteInteger(m, "ChainWidth", s.ChainWidth);
    st.WriteInteger(m, "FATWidth", s.FATWidth);
    // An empty list writes nothing, so the stored TreeColumns value stays as it was.
    if (!s.TreeColumns.empty()) st.WriteString(m, "TreeColumns", EncodeColumnWidths(s.TreeColumns));
    st.WriteString(m, "UnDeleteDir", s.UnDeleteDir);
    st.WriteBool(m, "NtFamilyStartCluster", s.NtFamilyStartCluster);
    st.WriteInteger(m, "SectorWidth", s.SectorWidth);
    st.WriteInteger(m, "SectorHeight", s.SectorHeight);
    st.WriteBool(m, "SectorMaximized", s.SectorMaximized);
    st.WriteInteger(m, "DirFormatWidth", s.DirFormatWidth);
    st.WriteInteger(m, "DirFormatHeight", s.DirFormatHeight);
    st.WriteBool(m, "DirFormatMaximized", s.DirFormatMaximized);
    st.WriteInteger(m, "ViewerWidth", s.ViewerWidth);
    st.WriteInteger(m, "ViewerHeight", s.ViewerHeight);
    st.WriteBool(m, "ViewerMaximized", s.ViewerMaximized);
}

NtfsSettings ReadNtfsSettings(const SettingsStore& st, int treeColumnCount) {
    const std::string m = kMainSection;
    NtfsSettings s;
    s.NTFSWidth = st.ReadInteger(m, "NTFSWidth", 0);
    s.NTFSHeight = st.ReadInteger(m, "NTFSHeight", 0);
    s.NTFSMaximized = st.ReadBool(m, "NTFSMaximized", false);
    s.NTFSTreeColumns = DecodeColumnWidths(st.ReadString(m, "NTFSTreeColumns"), treeColumnCount);
    s.NTFSClusterHeight = st.ReadInteger(m, "NTFSClusterHeight", 0);
    s.NTFSAttrChainWidth = st.ReadInteger(m, "NTFSAttrChainWidth", 0);
    s.NTFSClusterMapWidth = st.ReadInteger(m, "NTFSClusterMapWidth", 0);
    s.NTFSDeletedColor = st.ReadInteger(m, "NTFSDeletedColor", 255);
    s.NTFSSlackColor = st.ReadInteger(m, "NTFSSlackColor", 12632256);
    s.NTFSFontSize = st.ReadInteger(m, "NTFSFontSize", 8);
    // The value is read as NTFSUnDeleteDir but written as NTFSUndeleteDir. Names match regardless
    // of letter case, so the write updates the existing entry, which keeps the spelling it was
    // stored with.
    s.NTFSUnDeleteDir = st.ReadString(m, "NTFSUnDeleteDir");
    s.NTFSUndeleteTip = st.ReadBool(m, "NTFSUndeleteTip", true);
    s.NTFSAttrWipeTip = st.ReadBool(m, "NTFSAttrWipeTip", true);
    s.NTFSClusterWipeTip = st.ReadBool(m, "NTFSClusterWipeTip", true);
    s.NTFSFreeWipeTip = st.ReadBool(m, "NTFSFreeWipeTip", true);
    s.NTFSTVBufferSize = st.ReadInteger(m, "NTFSTVBufferSize", 64);
    s.NTFSTextViewerWidth = st.ReadInteger(m, "NTFSTextViewerWidth", 0);
    s.NTFSTextViewerHeight = st.ReadInteger(m, "NTFSTextViewerHeight", 0);
    s.NTFSTextViewerMaximized = st.ReadBool(m, "NTFSTextViewerMaximized", false);
    s.NTFSSearchWidth = st.ReadInteger(m, "NTFSSearchWidth", 0);
    s.NTFSSearchHeight = st.ReadInteger(m, "NTFSSearchHeight", 0);
    s.NTFSSearchMaximized = st.ReadBool(m, "NTFSSearchMaximized", false);
    s.NTFSTargetFile = st.ReadString(m, "NTFSTargetFile");
    s.Viewers = readViewers(st, kNtfsViewersSection);
    return s;
}

void WriteNtfsSettings(SettingsStore& st, const NtfsSettings& s, const std::string& programPath) {
    const std::string m = kMainSection;
    st.WriteString(m, "NTFSProgramPath", programPath);
    st.WriteInteger(m, "NTFSWidth", s.NTFSWidth);
    st.WriteInteger(m, "NTFSHeight", s.NTFSHeight);
    st.WriteBool(m, "NTFSMaximized", s.NTFSMaximized);
    if (!s.NTFSTreeColumns.empty()) st.WriteString(m, "NTFSTreeColumns", EncodeColumnWidths(s.NTFSTreeColumns));
    st.WriteInteger(m, "NTFSClusterHeight", s.NTFSClusterHeight);
    st.WriteInteger(m, "NTFSAttrChainWidth", s.NTFSAttrChainWidth);
    st.WriteInteger(m, "NTFSClusterMapWidth", s.NTFSClusterMapWidth);
    st.WriteInteger(m, "NTFSDeletedColor", s.NTFSDeletedColor);
    st.WriteInteger(m, "NTFSSlackColor", s.NTFSSlackColor);
    st.WriteInteger(m, "NTFSFontSize", s.NTFSFontSize);
    st.WriteString(m, "NTFSUndeleteDir", s.NTFSUnDeleteDir);
    st.WriteBool(m, "NTFSUndeleteTip", s.NTFSUndeleteTip);
    st.WriteBool(m, "NTFSAttrWipeTip", s.NTFSAttrWipeTip);
    st.WriteBool(m, "NTFSClusterWipeTip", s.NTFSClusterWipeTip);
    st.WriteBool(m, "NTFSFreeWipeTip", s.NTFSFreeWipeTip);
    st.WriteInteger(m, "NTFSTVBufferSize", s.NTFSTVBufferSize);
    st.WriteInteger(m, "NTFSTextViewerWidth", s.NTFSTextViewerWidth);
    st.WriteInteger(m, "NTFSTextViewerHeight", s.NTFSTextViewerHeight);
    st.WriteBool(m, "NTFSTextViewerMaximized", s.NTFSTextViewerMaximized);
    st.WriteInteger(m, "NTFSSearchWidth", s.NTFSSearchWidth);
    st.WriteInteger(m, "NTFSSearchHeight", s.NTFSSearchHeight);
    st.WriteBool(m, "NTFSSearchMaximized", s.NTFSSearchMaximized);
    st.WriteString(m, "NTFSTargetFile", s.NTFSTargetFile);
    // The section is not erased here, so Viewer entries past the new count stay in the file.
    writeViewers(st, kNtfsViewersSection, s.Viewers, false);
}

std::vector<std::pair<char, std::string>> ReadLetterPaths(const SettingsStore& st, const std::string& section) {
    std::vector<std::pair<char, std::string>> out;
    for (const auto& [name, text] : st.ReadSection(section)) {
        std::string n = name;
        // A name may be a bare letter or a letter followed by a colon, in either case. Other names
        // and empty paths are skipped. Example: "d:" with text X gives ('D', X). If both "D" and
        // "D:" are present, both are returned, in section order.
        if (n.size() == 2 && n[1] == ':') n.pop_back();
        if (n.size() != 1 || text.empty()) continue;
        char c = static_cast<char>(std::toupper(static_cast<unsigned char>(n[0])));
        if (c >= 'A' && c <= 'Z') out.emplace_back(c, text);
    }
    return out;
}

}  // namespace tw::shared
