// Per-user settings: sections of string values, stored in an INI file under
// $XDG_CONFIG_HOME/Vendrake/ (default ~/.config/Vendrake/Tarnwick.ini). Value names are compared
// without regard to case; integers are kept as decimal text, booleans as "0" or "1".
// Section names are the registry-style paths below the base key, e.g. "Tarnwick 5" or
// "Tarnwick 5\Filters".
#pragma once

#include <map>
#include <string>
#include <vector>

namespace tw::shared {

inline constexpr const char* kMainSection = "Tarnwick 5";
inline constexpr const char* kFatViewersSection = "Tarnwick 5\\Viewers";
inline constexpr const char* kNtfsViewersSection = "Tarnwick 5\\NTFSViewers";
inline constexpr const char* kFatFiltersSection = "Tarnwick 5\\Filters";
inline constexpr const char* kNtfsFiltersSection = "Tarnwick 5\\NTFSFilters";
inline constexpr const char* kDrivesSection = "Tarnwick 5\\Drives";
inline constexpr const char* kMountsSection = "Tarnwick 5\\Mounts";

class SettingsStore {
public:
    // Opens the store at `file`; an empty path means the default location, which the environment
    // variable TARNWICK_CONFIG_DIR redirects (used by tests).
    explicit SettingsStore(std::string file = {});

    static std::string defaultPath();
    const std::string& path() const { return file_; }

    int ReadInteger(const std::string& section, const std::string& name, int def) const;
    bool ReadBool(const std::string& section, const std::string& name, bool def) const;
    std::string ReadString(const std::string& section, const std::string& name) const;
    bool ValueExists(const std::string& section, const std::string& name) const;
    // All values of a section in file order, names as stored.
    std::vector<std::pair<std::string, std::string>> ReadSection(const std::string& section) const;

    void WriteInteger(const std::string& section, const std::string& name, int value);
    void WriteBool(const std::string& section, const std::string& name, bool value);
    void WriteString(const std::string& section, const std::string& name, const std::string& value);
    void EraseSection(const std::string& section);

    // Writes change the values in memory; save() stores them (atomically: a new file renamed over
    // the old one). Failures to write are not reported to the user, only returned. The destructor
    // saves unsaved changes.
    bool save();
    bool dirty() const { return dirty_; }
    // Rereads the file, dropping unsaved changes.
    void reload();
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

private:
    struct Value { std::string name; std::string text; };
    struct Section { std::string name; std::vector<Value> values; };
    Section* findSection(const std::string& name);
    const Section* findSection(const std::string& name) const;
    Section& sectionForWrite(const std::string& name);
    std::string file_;
    std::vector<Section> sections_;
    bool dirty_ = false;
};

// The 16 colours that the FAT module's colour values index (0x00BBGGRR, names as in its
// Preferences dialog).
struct NamedColor { const char* name; unsigned bgr; };
inline constexpr NamedColor kFatColorTable[16] = {
    {"Black", 0x000000},  {"Maroon", 0x000080}, {"Green", 0x008000}, {"Olive", 0x008080},
    {"Navy", 0x800000},   {"Purple", 0x800080}, {"Teal", 0x808000},  {"Gray", 0x808080},
    {"Silver", 0xC0C0C0}, {"Red", 0x0000FF},    {"Lime", 0x00FF00},  {"Yellow", 0x00FFFF},
    {"Blue", 0xFF0000},   {"Fuchsia", 0xFF00FF}, {"Aqua", 0xFFFF00}, {"White", 0xFFFFFF},
};

// Column widths kept as 4 upper-case hexadecimal digits per column. Reading gives `count` widths;
// a column whose 4 characters are missing or not hexadecimal gets 5. An empty text gives an empty
// list (the caller keeps its design widths). Writing stores widths below 5 as 5.
std::vector<int> DecodeColumnWidths(const std::string& text, int count);
std::string EncodeColumnWidths(const std::vector<int>& widths);

// The FAT module's values in the main section, with their defaults.
struct FatSettings {
    int MainWidth = 0;
    int MainHeight = 0;
    bool MainMaximized = false;
    int ErasedColor = 9;
    int SlackColor = 8;
    int FontSize = 8;
    int FATSelect = 0;
    int ClusterPanelHeight = 180;
    bool DisableUneraseTip = false;
    bool DisableClusterWipeTip = false;
    bool DisableFreeSpaceWipeTip = false;
    int ChainWidth = 0;
    int FATWidth = 0;
    std::vector<int> TreeColumns;  // empty: design widths
    std::string UnDeleteDir;
    std::vector<std::string> Viewers;  // section "Tarnwick 5\Viewers"
    // Deleted FAT32 entries whose high cluster word was cleared on deletion (as Windows NT and
    // later do): offer the starting-cluster dialog. On by default.
    bool NtFamilyStartCluster = true;
    int SectorWidth = 0;
    int SectorHeight = 0;
    bool SectorMaximized = false;
    int DirFormatWidth = 0;
    int DirFormatHeight = 0;
    bool DirFormatMaximized = false;
    int ViewerWidth = 0;  // the internal text viewer
    int ViewerHeight = 0;
    bool ViewerMaximized = false;
};

// The NTFS module's values in the main section, with their defaults.
struct NtfsSettings {
    int NTFSWidth = 0;
    int NTFSHeight = 0;
    bool NTFSMaximized = false;
    std::vector<int> NTFSTreeColumns;
    int NTFSClusterHeight = 0;
    int NTFSAttrChainWidth = 0;
    int NTFSClusterMapWidth = 0;
    int NTFSDeletedColor = 255;
    int NTFSSlackColor = 12632256;
    int NTFSFontSize = 8;
    std::string NTFSUnDeleteDir;
    bool NTFSUndeleteTip = true;
    bool NTFSAttrWipeTip = true;
    bool NTFSClusterWipeTip = true;
    bool NTFSFreeWipeTip = true;
    int NTFSTVBufferSize = 64;
    // The attribute text viewer's size (0: its designed size).
    int NTFSTextViewerWidth = 0;
    int NTFSTextViewerHeight = 0;
    bool NTFSTextViewerMaximized = false;
    // The search results window's size (0: its designed size).
    int NTFSSearchWidth = 0;
    int NTFSSearchHeight = 0;
    bool NTFSSearchMaximized = false;
    std::string NTFSTargetFile;
    std::vector<std::string> Viewers;  // section "Tarnwick 5\NTFSViewers"
};

inline constexpr int kFatTreeColumnCount = 12;

FatSettings ReadFatSettings(const SettingsStore& store);
// Stores every value; `programPath` goes to "ProgramPath". The viewer section is rewritten whole.
void WriteFatSettings(SettingsStore& store, const FatSettings& s, const std::string& programPath);

NtfsSettings ReadNtfsSettings(const SettingsStore& store, int treeColumnCount);
// The viewer section is written over as it is, not erased first.
void WriteNtfsSettings(SettingsStore& store, const NtfsSettings& s, const std::string& programPath);

// Drive assignments and explicit mount points kept in the settings ("Tarnwick 5\Drives" and
// "Tarnwick 5\Mounts": value name = letter, value = path).
std::vector<std::pair<char, std::string>> ReadLetterPaths(const SettingsStore& store, const std::string& section);

}  // namespace tw::shared
