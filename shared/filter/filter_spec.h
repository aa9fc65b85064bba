// File list filters shared by both modules: the saved one-line form (`FilterSpec`), the active
// filter built from the thirteen field texts, and the test of one record against it
// (`RecordPassesFilter`). Plain C++: the records of either engine are seen through `FilterRecord`.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::shared {
class SettingsStore;
}

namespace tw::filter {

enum class FilterModule { Fat, Ntfs };

inline constexpr int kFilterFieldCount = 13;

// Field positions (tag - 1). The two modules share the first eight; the last five differ.
enum FilterField : int {
    kPath = 0, kName, kType, kStatus, kSize, kModified, kAccessed, kCreated,
    kFirstRecord = 8, kNumRecords, kAttributes, kFirstCluster, kDosAlias,   // FAT
    kRecord = 8, kParent, kFlags, kNamespace, kAttrCount,                    // NTFS
};

using FilterValues = std::array<std::string, kFilterFieldCount>;

// The key written for a field ("path", "frec", "namespace", ...) and the caption of its row.
const char* FilterKey(FilterModule module, int field);
const char* FilterCaption(FilterModule module, int field);
// Settings section holding the saved filters of a module.
const char* FilterSection(FilterModule module);

// The separator between the two bounds of a range value.
inline constexpr std::string_view kRangeSeparator = "  to  ";

struct FilterSpec {
    std::string description;
    FilterValues values;

    // description + "|key=value" for every key in tag order + "|".
    std::string Write(FilterModule module) const;
    // Splits at every "|"; each key is the item beginning with key + "=" (ignoring letter case);
    // a missing key reads as empty. The first item is the description.
    static FilterSpec Read(FilterModule module, std::string_view line);
};

// The text before the first "|" of a saved line.
std::string FilterDescription(std::string_view line);

struct NumberRange { std::int64_t low = 0; std::int64_t high = 0; };
struct TextRange { std::string low; std::string high; };

// What the criteria mean once the dialog's OK has turned the field texts into values.
struct ActiveFilter {
    FilterModule module = FilterModule::Fat;
    std::string path;       // case folded, stars removed
    int pathMode = 0;       // bit 0: leading star (ends with), bit 1: trailing star (begins with)
    std::string nameMask;
    std::string type;       // "File", "Directory" or empty
    std::string status;     // "Normal", "Deleted" or empty
    NumberRange size;
    TextRange modified, accessed, created;
    NumberRange record1;    // FAT FRec, NTFS Record
    NumberRange record2;    // FAT NRec, NTFS Parent
    std::string attrText;   // FAT attribute tokens
    std::uint16_t onMask = 0, offMask = 0;  // NTFS flags
    NumberRange cluster;    // FAT first cluster
    std::string nsText;     // NTFS namespace tokens
    std::string aliasMask;  // FAT DOS alias
    NumberRange attrCount;  // NTFS number of attributes

    // The filter that every record passes: all fields empty.
    static ActiveFilter Defaults(FilterModule module);
};

// Builds the active filter from the 13 field texts. Returns nothing and sets `error` to the text
// for the user when a range bound is not a number.
std::optional<ActiveFilter> BuildActiveFilter(FilterModule module, const FilterValues& values,
                                              std::string* error = nullptr);

// One record as the filter sees it. Each engine's record is adapted by overriding the getters of
// its module; the others keep their neutral defaults.
class FilterRecord {
public:
    virtual ~FilterRecord() = default;
    // Directory path with its trailing delimiter.
    virtual std::string Path() const = 0;
    virtual std::string Name() const = 0;
    virtual bool IsDirectory() const = 0;
    virtual bool Deleted() const = 0;
    virtual std::uint64_t Size() const = 0;
    virtual std::string Modified() const = 0;
    virtual std::string Accessed() const = 0;
    virtual std::string Created() const = 0;
    // FAT
    virtual std::int64_t FRec() const { return 0; }
    virtual std::int64_t NRec() const { return 0; }
    virtual std::string Attr() const { return {}; }  // attribute letters "adsvhr"
    virtual std::int64_t FirstCluster() const { return 0; }
    virtual std::string DosAlias() const { return {}; }
    // NTFS
    virtual std::int64_t Record() const { return 0; }
    virtual std::int64_t Parent() const { return 0; }
    virtual std::uint16_t DosAttributes() const { return 0; }
    virtual int Namespace() const { return 255; }  // 0..3, 255 for none
    virtual std::int64_t AttrCount() const { return 0; }
};

bool RecordPassesFilter(const ActiveFilter& filter, const FilterRecord& record);

// "*", "*.*" and empty match everything; otherwise base and extension (split at the last ".")
// are matched separately, ignoring letter case in every script; a mask without "." accepts any
// extension.
bool MatchNameMask(std::string_view mask, std::string_view name);
// "*" and "?" wildcards over UTF-8 texts ("?" is one character); a trailing "?" may stand for
// nothing. Letter case counts.
bool MatchWildcard(std::string_view pattern, std::string_view text);

// --- Field value helpers shared by the dialogs ---

// Splits a range value at "  to  ". An empty value gives two empty bounds.
TextRange SplitRange(std::string_view value);
std::string JoinRange(std::string_view low, std::string_view high);

// Checks the two bounds typed into a number range editor. On success `value` gets the field text
// and `warning` is set ("Impossible number range set") when low > high. On failure `error` holds
// the message for the user and the field must keep its old value.
struct RangeCheck {
    bool ok = false;
    std::string value;
    std::string error;
    std::string warning;
};
RangeCheck CheckNumberRange(std::string_view low, std::string_view high);
RangeCheck CheckDateRange(std::string_view low, std::string_view high);

// Default bounds of an empty range field, as texts for the range editor to start with.
TextRange DefaultRange(FilterModule module, int field);
// The date format of a date field ("yyyy-mm-dd  hh:mm:ss" ...).
const char* DateFormat(FilterModule module, int field);

// FAT attribute criteria: one state per letter in the order a, d, v, s, h, r.
enum class TriState { Both, On, Off };
inline constexpr char kFatAttrLetters[6] = {'a', 'd', 'v', 's', 'h', 'r'};
std::array<TriState, 6> ParseAttrTokens(std::string_view text);
std::string FormatAttrTokens(const std::array<TriState, 6>& states);

// NTFS flags: "onmask=XXXX offmask=XXXX" or empty when both are 0.
struct FlagMasks { std::uint16_t on = 0; std::uint16_t off = 0; };
FlagMasks ParseFlagMasks(std::string_view text);
std::string FormatFlagMasks(FlagMasks masks);
// The thirteen flag bits of the flags editor, in row order, with their row captions.
struct FlagRow { std::uint16_t bit; const char* caption; };
extern const FlagRow kNtfsFlagRows[13];

// NTFS namespace: excluded namespaces 0..3 and "none" (index 4).
inline constexpr const char* kNamespaceTokens[5] = {"-0", "-1", "-2", "-3", "-none"};
std::array<bool, 5> ParseNamespaceExcluded(std::string_view text);
std::string FormatNamespaceExcluded(const std::array<bool, 5>& excluded);

// The saved filter lines of a module: kept sorted ignoring letter case, written back only when
// changed (or when the section did not exist).
class SavedFilterList {
public:
    explicit SavedFilterList(FilterModule module) : module_(module) {}
    void Load(const tw::shared::SettingsStore& store);
    void Store(tw::shared::SettingsStore& store);  // only when modified
    const std::vector<std::string>& lines() const { return lines_; }
    std::vector<std::string> Descriptions() const;
    // Index of the line whose text begins with description + "|" (exact letter case), or -1.
    int Find(std::string_view description) const;
    // Replaces the line at `existing` (from Find) or appends; sorts; returns the new index.
    int Save(const FilterSpec& spec, int existing);
    void Remove(int index);
    bool modified() const { return modified_; }
    FilterModule module() const { return module_; }

private:
    void Sort();
    FilterModule module_;
    std::vector<std::string> lines_;
    bool modified_ = false;
};

}  // namespace tw::filter
