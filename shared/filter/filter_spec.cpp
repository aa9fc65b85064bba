/*
 * Reads, writes, stores and applies file-list filters for the FAT and NTFS modules. A FilterSpec
 * holds one text per field and travels as a line "description|key=value|...|" whose keys come from
 * the module's field table; SavedFilterList keeps such lines sorted and moves them to and from a
 * settings section. BuildActiveFilter turns the texts into an ActiveFilter with parsed number
 * ranges, date ranges and masks, failing on the first number that is not an integer.
 * RecordPassesFilter then tests a record against each criterion in turn, and the first mismatch
 * rejects it. Wildcards are matched byte by byte for ASCII text and code point by code point for
 * any other UTF-8.
 */
#include "shared/filter/filter_spec.h"

#include "platform/case_fold.h"
#include "shared/settings_store.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

namespace tw::filter {
namespace {

// `key` names the field inside a saved line; `caption` is the label text for the field.
struct FieldNames { const char* key; const char* caption; };

// Indexed by the field constants. The two tables share slots 8 to 12 with different meanings: the
// slot read as kFirstRecord is "frec" here and "record" for NTFS, and so on.
constexpr FieldNames kFatFields[kFilterFieldCount] = {
    {"path", "Path:"},         {"name", "Name:"},          {"type", "Type:"},
    {"status", "Status:"},     {"size", "Size:"},          {"modified", "Modified:"},
    {"accessed", "Accessed:"}, {"created", "Created:"},    {"frec", "First Record:"},
    {"nrec", "Num Records:"},  {"attr", "Attributes:"},    {"cluster", "1st Cluster:"},
    {"alias", "DOS Alias:"},
};

constexpr FieldNames kNtfsFields[kFilterFieldCount] = {
    {"path", "Path:"},         {"name", "Name:"},          {"type", "Type:"},
    {"status", "Status:"},     {"size", "Size:"},          {"modified", "Modified:"},
    {"accessed", "Accessed:"}, {"created", "Created:"},    {"record", "Record:"},
    {"parent", "Parent:"},     {"flags", "Flags:"},        {"namespace", "Namespace:"},
    {"attrs", "Attributes:"},
};

const FieldNames& Names(FilterModule module, int field) {
    // An out-of-range field is clamped to the first or last entry rather than read outside the
    // table, so -1 gives "path".
    const int i = std::clamp(field, 0, kFilterFieldCount - 1);
    return module == FilterModule::Fat ? kFatFields[i] : kNtfsFields[i];
}

// The cast avoids passing a negative char to tolower, which is undefined for values other than
// EOF.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// The code points of a UTF-8 text, folded when asked.
std::u32string CodePoints(std::string_view s, bool fold) {
    std::u32string out;
    // A UTF-8 text never has more code points than bytes, so this reserve is enough.
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const char32_t c = platform::NextCodePoint(s, i);
        out.push_back(fold ? platform::FoldCase(c) : c);
    }
    return out;
}

// `MatchWildcard` over any sequence of characters (bytes of ASCII texts, code points of others).
template <typename Text>
bool MatchWildcardIn(const Text& pattern, const Text& text) {
    // Backtracking over the last star: a star is retried at every later text position, so
    // "*E" matches "EYE" (a search for the first occurrence only would stop at the first E).
    std::size_t p = 0, t = 0;
    // npos means no star seen yet, so a mismatch fails at once.
    std::size_t starP = Text::npos, starT = 0;
    for (;;) {
        if (p < pattern.size()) {
            const auto c = pattern[p];
            if (c == '*') {
                // The star first stands for nothing; starT records where a retry resumes.
                starP = p++;
                starT = t;
                continue;
            }
            if (t < text.size() && (c == '?' || c == text[t])) {
                ++p;
                ++t;
                continue;
            }
            // Past the end of the text a "?" stands for nothing ("A?" matches "A").
            if (t >= text.size() && c == '?') {
                ++p;
                continue;
            }
        } else if (t >= text.size()) {
            return true;
        }
        // On a retry the last star takes one more character. Trace of "*E" against "EYE": E
        // matches at 0 and the pattern ends at text 1, so the star retries from 1; E fails on Y,
        // the star retries from 2, E matches, and both ends meet.
        if (starP == Text::npos || starT >= text.size()) return false;
        p = starP + 1;
        t = ++starT;
    }
}

// Pattern and text compared character by character, case folded or not; "?" stands for one
// character (not one byte) of a UTF-8 text.
bool MatchText(std::string_view pattern, std::string_view text, bool fold) {
    // ASCII folding is only tolower; any other text is decoded and folded per code point.
    if (platform::IsAscii(pattern) && platform::IsAscii(text)) {
        if (!fold) return MatchWildcardIn(pattern, text);
        std::string p(pattern), t(text);
        std::transform(p.begin(), p.end(), p.begin(), Lower);
        std::transform(t.begin(), t.end(), t.begin(), Lower);
        return MatchWildcardIn(std::string_view(p), std::string_view(t));
    }
    return MatchWildcardIn(CodePoints(pattern, fold), CodePoints(text, fold));
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    // Only ASCII letters are folded here; the keys it is used with are ASCII.
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (Lower(text[i]) != Lower(prefix[i])) return false;
    return true;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// A signed 64-bit decimal; negative numbers are refused because no range criterion has one.
std::optional<std::int64_t> ParseCount(std::string_view text) {
    const std::string_view t = Trim(text);
    std::int64_t v = 0;
    const char* first = t.data();
    const char* last = t.data() + t.size();
    // from_chars takes no leading '+', so it is skipped: " +12 " gives 12, "-3" and "12a" give
    // nothing, and a value beyond int64 sets ec.
    if (!t.empty() && *first == '+') ++first;
    auto [ptr, ec] = std::from_chars(first, last, v);
    if (t.empty() || ec != std::errc() || ptr != last || v < 0) return std::nullopt;
    return v;
}

std::string NotAnInteger(std::string_view text) {
    return "\"" + std::string(text) + "\" is not a valid integer";
}

// The largest unsigned 32-bit value.
constexpr std::int64_t kU32Max = 4294967295LL;

struct RangeDefaults { std::int64_t low, high; };

// FAT size and first cluster run from 0 to 4294967295, other FAT numbers to 99999; NTFS size runs
// to 999999999999 and its other numbers to 999999999.
RangeDefaults NumberDefaults(FilterModule module, int field) {
    if (module == FilterModule::Fat) {
        switch (field) {
        case kSize: case kFirstCluster: return {0, kU32Max};
        default: return {0, 99999};
        }
    }
    if (field == kSize) return {0, 999999999999LL};
    return {0, 999999999};
}

bool ReadNumberRange(FilterModule module, int field, std::string_view value, NumberRange& out,
                     std::string* error) {
    const RangeDefaults d = NumberDefaults(module, field);
    // Only a wholly empty value takes the defaults; "5" with no high part is refused, because the
    // empty high part is not an integer.
    if (value.empty()) {
        out = {d.low, d.high};
        return true;
    }
    // A low above the high is accepted here and simply matches no record.
    const TextRange parts = SplitRange(value);
    const auto low = ParseCount(parts.low);
    if (!low) {
        if (error) *error = NotAnInteger(parts.low);
        return false;
    }
    const auto high = ParseCount(parts.high);
    if (!high) {
        if (error) *error = NotAnInteger(parts.high);
        return false;
    }
    out = {*low, *high};
    return true;
}

TextRange ReadDateRange(FilterModule module, int field, std::string_view value) {
    // Dates stay text and are compared as text, so an empty value takes the format-derived bounds.
    if (value.empty()) return DefaultRange(module, field);
    return SplitRange(value);
}

bool InRange(std::int64_t v, const NumberRange& r) { return v >= r.low && v <= r.high; }
// Texts compare byte by byte, so date order holds only for the fixed-width digit form of the
// format.
bool InRange(const std::string& v, const TextRange& r) { return v >= r.low && v <= r.high; }

std::uint16_t ParseHex4(std::string_view s) {
    unsigned v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
    // Bad digits, trailing text or a value above 0xFFFF all give 0, the mask that requires or
    // forbids nothing.
    if (ec != std::errc() || ptr != s.data() + s.size() || v > 0xFFFF) return 0;
    return static_cast<std::uint16_t>(v);
}

std::string Hex4(std::uint16_t v) {
    char buf[8];
    // Always four upper-case digits: 0x20 gives "0020".
    std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(v));
    return buf;
}

}  // namespace

const FlagRow kNtfsFlagRows[13] = {
    {0x0001, " Read-only (0001):"},  {0x0002, " Hidden (0002):"},
    {0x0004, " System (0004):"},     {0x0020, " Archive (0020):"},
    {0x0040, " Device (0040):"},     {0x0080, " Normal (0080):"},
    {0x0100, " Temporary (0100):"},  {0x0200, " Sparse file (0200):"},
    {0x0400, " Reparse point (0400):"}, {0x0800, " Compressed (0800):"},
    {0x1000, " Offline (1000):"},    {0x2000, " Not Content Indexed (2000):"},
    {0x4000, " Encrypted (4000):"},
};

const char* FilterKey(FilterModule module, int field) { return Names(module, field).key; }
const char* FilterCaption(FilterModule module, int field) { return Names(module, field).caption; }
const char* FilterSection(FilterModule module) {
    return module == FilterModule::Fat ? tw::shared::kFatFiltersSection
                                       : tw::shared::kNtfsFiltersSection;
}

// Every key is written, even with an empty value, and the line ends with a bar:
// "Big|path=|name=*.txt|...|alias=|".
std::string FilterSpec::Write(FilterModule module) const {
    std::string line = description;
    for (int i = 0; i < kFilterFieldCount; ++i) {
        line += '|';
        line += FilterKey(module, i);
        line += '=';
        line += values[i];
    }
    line += '|';
    return line;
}

FilterSpec FilterSpec::Read(FilterModule module, std::string_view line) {
    std::vector<std::string_view> items;
    size_t start = 0;
    for (;;) {
        const size_t bar = line.find('|', start);
        // The last piece runs to the end; an empty line still gives one empty item, so
        // items.front() below exists.
        items.push_back(line.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
        if (bar == std::string_view::npos) break;
        start = bar + 1;
    }
    FilterSpec spec;
    spec.description = std::string(items.front());
    // Keys match without case and in any order; the first match wins, items with unknown keys are
    // ignored, and a missing key leaves that value empty.
    for (int i = 0; i < kFilterFieldCount; ++i) {
        const std::string prefix = std::string(FilterKey(module, i)) + "=";
        for (size_t k = 1; k < items.size(); ++k) {
            if (StartsWithNoCase(items[k], prefix)) {
                spec.values[i] = std::string(items[k].substr(prefix.size()));
                break;
            }
        }
    }
    return spec;
}

std::string FilterDescription(std::string_view line) {
    // A line without a bar is all description.
    return std::string(line.substr(0, line.find('|')));
}

ActiveFilter ActiveFilter::Defaults(FilterModule module) {
    // The dereference holds because empty number values always take their defaults and never fail.
    return *BuildActiveFilter(module, FilterValues{});
}

std::optional<ActiveFilter> BuildActiveFilter(FilterModule module, const FilterValues& v,
                                              std::string* error) {
    ActiveFilter f;
    f.module = module;

    f.path = platform::Folded(v[kPath]);
    // Bit 1 marks a leading star (ends-with) and bit 2 a trailing one (starts-with); with both,
    // mode 3 means contains, so "*temp*" finds "temp" anywhere in the folded path.
    if (!f.path.empty() && f.path.front() == '*') {
        f.path.erase(0, 1);
        f.pathMode |= 1;
    }
    if (!f.path.empty() && f.path.back() == '*') {
        f.path.pop_back();
        f.pathMode |= 2;
    }
    f.nameMask = v[kName];
    f.type = v[kType];
    f.status = v[kStatus];
    // Number fields are read in order, and the first one that fails ends the build with its error.
    if (!ReadNumberRange(module, kSize, v[kSize], f.size, error)) return std::nullopt;
    f.modified = ReadDateRange(module, kModified, v[kModified]);
    f.accessed = ReadDateRange(module, kAccessed, v[kAccessed]);
    f.created = ReadDateRange(module, kCreated, v[kCreated]);
    if (!ReadNumberRange(module, kFirstRecord, v[kFirstRecord], f.record1, error)) return std::nullopt;
    if (!ReadNumberRange(module, kNumRecords, v[kNumRecords], f.record2, error)) return std::nullopt;
    // Slots from kAttributes on mean different things per module, so each module reads only its
    // own.
    if (module == FilterModule::Fat) {
        f.attrText = v[kAttributes];
        if (!ReadNumberRange(module, kFirstCluster, v[kFirstCluster], f.cluster, error)) return std::nullopt;
        f.aliasMask = v[kDosAlias];
    } else {
        const FlagMasks m = ParseFlagMasks(v[kFlags]);
        f.onMask = m.on;
        f.offMask = m.off;
        f.nsText = v[kNamespace];
        if (!ReadNumberRange(module, kAttrCount, v[kAttrCount], f.attrCount, error)) return std::nullopt;
    }
    return f;
}

bool RecordPassesFilter(const ActiveFilter& f, const FilterRecord& r) {
    if (!f.path.empty()) {
        const std::string path = platform::Folded(r.Path());
        bool ok = false;
        switch (f.pathMode) {
        case 0: ok = path == f.path; break;
        case 1: ok = path.ends_with(f.path); break;
        case 2: ok = path.starts_with(f.path); break;
        // Mode 3, both stars.
        default: ok = path.find(f.path) != std::string::npos; break;
        }
        if (!ok) return false;
    }
    if (!MatchNameMask(f.nameMask, r.Name())) return false;
    // Type and status act only on these exact texts; any other text, empty included, lets both
    // kinds through.
    if (f.type == "File" && r.IsDirectory()) return false;
    if (f.type == "Directory" && !r.IsDirectory()) return false;
    if (f.status == "Normal" && r.Deleted()) return false;
    if (f.status == "Deleted" && !r.Deleted()) return false;
    const std::uint64_t size = r.Size();
    // A size above INT64_MAX cannot fall in any range here, so it is rejected before the cast.
    if (size > static_cast<std::uint64_t>(INT64_MAX) || !InRange(static_cast<std::int64_t>(size), f.size))
        return false;
    if (!InRange(r.Modified(), f.modified)) return false;
    if (!InRange(r.Accessed(), f.accessed)) return false;
    if (!InRange(r.Created(), f.created)) return false;

    if (f.module == FilterModule::Fat) {
        if (!InRange(r.FRec(), f.record1)) return false;
        if (!InRange(r.NRec(), f.record2)) return false;
        if (!f.attrText.empty()) {
            const std::string attr = r.Attr();
            const auto states = ParseAttrTokens(f.attrText);
            // "+" with a letter requires the attribute, "-" forbids it, and no token accepts
            // either.
            for (int i = 0; i < 6; ++i) {
                const bool has = attr.find(kFatAttrLetters[i]) != std::string::npos;
                if (states[i] == TriState::On && !has) return false;
                if (states[i] == TriState::Off && has) return false;
            }
        }
        if (!InRange(r.FirstCluster(), f.cluster)) return false;
        return MatchNameMask(f.aliasMask, r.DosAlias());
    }

    if (!InRange(r.Record(), f.record1)) return false;
    if (!InRange(r.Parent(), f.record2)) return false;
    const std::uint16_t attrs = r.DosAttributes();
    // Every onMask bit must be set and no offMask bit: with onMask 0002 and offMask 0004, a hidden
    // file passes unless it is also a system file.
    if ((attrs & f.onMask) != f.onMask || (attrs & f.offMask) != 0) return false;
    const int ns = r.Namespace();
    // Namespaces 0 to 3 are rejected when their token is in the text; 255 is rejected on "-none",
    // and any other value passes.
    if (ns >= 0 && ns <= 3) {
        if (f.nsText.find(kNamespaceTokens[ns]) != std::string::npos) return false;
    } else if (ns == 255 && f.nsText.find("-none") != std::string::npos) {
        return false;
    }
    return InRange(r.AttrCount(), f.attrCount);
}

bool MatchWildcard(std::string_view pattern, std::string_view text) { return MatchText(pattern, text, false); }

bool MatchNameMask(std::string_view mask, std::string_view name) {
    // These masks accept any name and skip the split.
    if (mask.empty() || mask == "*" || mask == "*.*") return true;
    std::string_view maskBase = mask, maskExt = "*";
    // Split at the last dot; a mask with no dot takes "*" as its extension, so "abc" matches "abc"
    // and "abc.txt".
    if (const size_t dot = mask.rfind('.'); dot != std::string_view::npos) {
        maskBase = mask.substr(0, dot);
        maskExt = mask.substr(dot + 1);
    }
    std::string_view nameBase = name, nameExt;
    if (const size_t dot = name.rfind('.'); dot != std::string_view::npos) {
        nameBase = name.substr(0, dot);
        nameExt = name.substr(dot + 1);
    }
    return MatchText(maskBase, nameBase, true) && MatchText(maskExt, nameExt, true);
}

TextRange SplitRange(std::string_view value) {
    if (value.empty()) return {};
    const size_t at = value.find(kRangeSeparator);
    // Without the separator the whole value is the low part and the high part is empty.
    if (at == std::string_view::npos) return {std::string(value), {}};
    return {std::string(value.substr(0, at)), std::string(value.substr(at + kRangeSeparator.size()))};
}

std::string JoinRange(std::string_view low, std::string_view high) {
    return std::string(low) + std::string(kRangeSeparator) + std::string(high);
}

// Unlike ReadNumberRange, an empty part is an error here too; a low above the high is accepted
// with a warning.
RangeCheck CheckNumberRange(std::string_view low, std::string_view high) {
    RangeCheck r;
    const auto lo = ParseCount(low);
    if (!lo) {
        r.error = NotAnInteger(low);
        return r;
    }
    const auto hi = ParseCount(high);
    if (!hi) {
        r.error = NotAnInteger(high);
        return r;
    }
    r.ok = true;
    // Trimmed so that the stored value carries no surrounding spaces.
    r.value = JoinRange(Trim(low), Trim(high));
    if (*lo > *hi) r.warning = "Impossible number range set";
    return r;
}

RangeCheck CheckDateRange(std::string_view low, std::string_view high) {
    RangeCheck r;
    // A bar would split the saved filter line that Read takes apart.
    if (low.find('|') != std::string_view::npos || high.find('|') != std::string_view::npos) {
        r.error = "Illegal character: |";
        return r;
    }
    r.ok = true;
    r.value = JoinRange(low, high);
    if (low > high) r.warning = "Impossible date range set";
    return r;
}

const char* DateFormat(FilterModule module, int field) {
    if (module == FilterModule::Ntfs) return "yyyy-mm-dd  hh:mm:ss.ss";
    switch (field) {
    case kModified: return "yyyy-mm-dd  hh:mm:ss";
    case kAccessed: return "yyyy-mm-dd";
    default: return "yyyy-mm-dd  hh:mm:ss.ss";
    }
}

// The bounds come from the format with letters replaced: FAT Accessed gives "0000-00-00" to
// "9999-99-99"; NTFS has an empty low, below every text.
TextRange DefaultRange(FilterModule module, int field) {
    if (field == kModified || field == kAccessed || field == kCreated) {
        std::string high = DateFormat(module, field);
        std::string low = high;
        for (char& c : high) if (std::isalpha(static_cast<unsigned char>(c))) c = '9';
        for (char& c : low) if (std::isalpha(static_cast<unsigned char>(c))) c = '0';
        if (module == FilterModule::Ntfs) low.clear();  // no lower limit
        return {low, high};
    }
    const RangeDefaults d = NumberDefaults(module, field);
    return {std::to_string(d.low), std::to_string(d.high)};
}

std::array<TriState, 6> ParseAttrTokens(std::string_view text) {
    std::array<TriState, 6> states{};
    for (int i = 0; i < 6; ++i) {
        const std::string plus = std::string("+") + kFatAttrLetters[i];
        const std::string minus = std::string("-") + kFatAttrLetters[i];
        // When a letter appears with both signs, the "+" token wins.
        if (text.find(plus) != std::string_view::npos) states[i] = TriState::On;
        else if (text.find(minus) != std::string_view::npos) states[i] = TriState::Off;
    }
    return states;
}

std::string FormatAttrTokens(const std::array<TriState, 6>& states) {
    std::string text;
    for (int i = 0; i < 6; ++i) {
        // Both writes nothing, so ParseAttrTokens reads it back as Both; each token is followed by
        // a space.
        if (states[i] == TriState::Both) continue;
        text += states[i] == TriState::On ? '+' : '-';
        text += kFatAttrLetters[i];
        text += ' ';
    }
    return text;
}

FlagMasks ParseFlagMasks(std::string_view text) {
    FlagMasks m;
    // The value is taken as up to four hex digits after the key; substr clamps when fewer remain.
    if (const size_t at = text.find("onmask="); at != std::string_view::npos)
        m.on = ParseHex4(text.substr(at + 7, 4));
    if (const size_t at = text.find("offmask="); at != std::string_view::npos)
        m.off = ParseHex4(text.substr(at + 8, 4));
    return m;
}

std::string FormatFlagMasks(FlagMasks m) {
    // All-zero masks give empty text, which ParseFlagMasks reads back as zeros.
    if (m.on == 0 && m.off == 0) return {};
    return "onmask=" + Hex4(m.on) + " offmask=" + Hex4(m.off);
}

std::array<bool, 5> ParseNamespaceExcluded(std::string_view text) {
    std::array<bool, 5> excluded{};
    for (int i = 0; i < 5; ++i) excluded[i] = text.find(kNamespaceTokens[i]) != std::string_view::npos;
    return excluded;
}

std::string FormatNamespaceExcluded(const std::array<bool, 5>& excluded) {
    std::string text;
    for (int i = 0; i < 5; ++i)
        if (excluded[i]) text += std::string(kNamespaceTokens[i]) + " ";
    return text;
}

void SavedFilterList::Load(const tw::shared::SettingsStore& store) {
    const char* section = FilterSection(module_);
    lines_.clear();
    modified_ = false;
    // A missing count reads as -1 and marks the list modified, so Store writes the section even
    // when the list is empty.
    const int count = store.ReadInteger(section, "FilterCount", -1);
    if (count < 0) modified_ = true;  // creates the section at the end of the run
    for (int i = 0; i < count; ++i) {
        std::string line = store.ReadString(section, "Filter" + std::to_string(i));
        // Empty entries are skipped, so positions after a load may differ from the stored numbers.
        if (!line.empty()) lines_.push_back(std::move(line));
    }
}

void SavedFilterList::Store(tw::shared::SettingsStore& store) {
    if (!modified_) return;
    const char* section = FilterSection(module_);
    // Erasing first drops entries above the new count that a longer list left behind.
    store.EraseSection(section);
    store.WriteInteger(section, "FilterCount", static_cast<int>(lines_.size()));
    for (size_t i = 0; i < lines_.size(); ++i) store.WriteString(section, "Filter" + std::to_string(i), lines_[i]);
    modified_ = false;
}

std::vector<std::string> SavedFilterList::Descriptions() const {
    std::vector<std::string> d;
    for (const auto& line : lines_) d.push_back(FilterDescription(line));
    return d;
}

int SavedFilterList::Find(std::string_view description) const {
    // The bar keeps "Big" from matching "Bigger|..."; this match is case-sensitive, unlike the
    // sort.
    const std::string prefix = std::string(description) + "|";
    for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].starts_with(prefix)) return static_cast<int>(i);
    return -1;
}

int SavedFilterList::Save(const FilterSpec& spec, int existing) {
    const std::string line = spec.Write(module_);
    // An index out of range, such as -1, appends the line instead of replacing one.
    if (existing >= 0 && existing < static_cast<int>(lines_.size())) lines_[existing] = line;
    else lines_.push_back(line);
    modified_ = true;
    Sort();
    // The position is looked up again after sorting; with a repeated description, the first line
    // wins.
    return Find(spec.description);
}

void SavedFilterList::Remove(int index) {
    if (index < 0 || index >= static_cast<int>(lines_.size())) return;
    lines_.erase(lines_.begin() + index);
    // Removing keeps the rest in order, so no sort is needed.
    modified_ = true;
}

void SavedFilterList::Sort() {
    // The stable sort leaves lines that compare equal under folding in their present order.
    std::stable_sort(lines_.begin(), lines_.end(),
                     [](const std::string& a, const std::string& b) { return platform::CompareFolded(a, b) < 0; });
}

}  // namespace tw::filter
