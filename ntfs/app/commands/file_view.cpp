#include "ntfs/app/commands/file_view.h"

#include "platform/case_fold.h"

#include <algorithm>
#include <numeric>
#include <string_view>
#include <unordered_map>

namespace tw::ntfs {

namespace {

// The stand-in entry of a record that keeps no file name (shown as "<none>").
bool IsNameless(const tfileinfo& e) { return e.Namespace == kNoNamespace && e.nameOffset == 0; }

char Fold(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

std::string_view Extension(std::string_view name) {
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

// The first 8 folded bytes of a text as one big-endian number: most comparisons end there.
std::uint64_t FoldedPrefix(std::string_view t) {
    std::uint64_t k = 0;
    for (std::size_t i = 0; i < 8; ++i)
        k = (k << 8) | (i < t.size() ? static_cast<unsigned char>(Fold(t[i])) : 0u);
    return k;
}

// Byte order of two texts with ASCII letters folded: the order of their code points once folded,
// for texts whose other letters are folded already.
int CompareAsciiFolded(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(Fold(a[i]));
        const auto y = static_cast<unsigned char>(Fold(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// Ranks of `keys[i]` in folded order; equal texts share a rank. A text with letters beyond ASCII
// is ranked by its folded form (made once here); an ASCII one folds byte by byte as it is compared.
std::vector<std::int32_t> RankTexts(const std::vector<std::string_view>& keys) {
    std::size_t wide = 0;
    for (const std::string_view k : keys) wide += !platform::IsAscii(k);
    std::vector<std::string> folded;
    folded.reserve(wide);
    std::vector<std::string_view> cmpKeys(keys);
    for (std::string_view& k : cmpKeys)
        if (!platform::IsAscii(k)) k = folded.emplace_back(platform::Folded(k));
    struct Item { std::uint64_t prefix; std::int32_t index; };
    std::vector<Item> items(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) items[i] = {FoldedPrefix(cmpKeys[i]), std::int32_t(i)};
    auto cmp = [&](const Item& a, const Item& b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix ? -1 : 1;
        return CompareAsciiFolded(cmpKeys[std::size_t(a.index)], cmpKeys[std::size_t(b.index)]);
    };
    std::sort(items.begin(), items.end(), [&](const Item& a, const Item& b) { return cmp(a, b) < 0; });
    std::vector<std::int32_t> rank(keys.size());
    std::int32_t r = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0 && cmp(items[i - 1], items[i]) != 0) ++r;
        rank[std::size_t(items[i].index)] = r;
    }
    return rank;
}

}  // namespace

NtfsFilterRecord::NtfsFilterRecord(const MftModel& model, const tfileinfo& e)
    : model_(model), e_(e), r_(model.RecordOf(e)) {}

void FileViewLayout::reset() {
    tree_ = false;
    for (auto* v : {&order_, &nodeEntry_, &nodeParent_, &nodeRow_, &childStart_, &childCount_, &childList_,
                    &entryNode_, &rows_, &entryRow_, &nameRank_, &extRank_, &pathRank_})
        v->clear();
    preorder_.clear();
}

const tmftrec& FileViewLayout::recordOf(std::int32_t entry) const {
    static const tmftrec kNone;
    const auto& infos = model_.FileInfoList();
    if (entry < 0 || std::size_t(entry) >= infos.size()) return kNone;
    return model_.RecordOf(infos[std::size_t(entry)]);
}

void FileViewLayout::ensureNameKeys() {
    const auto& infos = model_.FileInfoList();
    if (nameRank_.size() == infos.size() && !infos.empty()) return;
    std::vector<std::string_view> names(infos.size());
    for (std::size_t i = 0; i < infos.size(); ++i) names[i] = model_.Name(infos[i]);
    nameRank_ = RankTexts(names);
    extRank_.clear();
}

void FileViewLayout::ensureExtKeys() {
    const auto& infos = model_.FileInfoList();
    if (extRank_.size() == infos.size() && !infos.empty()) return;
    std::vector<std::string_view> exts(infos.size());
    for (std::size_t i = 0; i < infos.size(); ++i) exts[i] = Extension(model_.Name(infos[i]));
    extRank_ = RankTexts(exts);
}

void FileViewLayout::ensurePathRank() {
    const auto& infos = model_.FileInfoList();
    if (pathRank_.size() == infos.size() && !infos.empty()) return;
    // Every entry under the same parent has the same path: only the distinct parents are ranked.
    std::unordered_map<std::int64_t, std::int32_t> slot;
    std::vector<std::string> paths{std::string()};  // slot 0: no path
    std::vector<std::int32_t> entrySlot(infos.size(), 0);
    for (std::size_t i = 0; i < infos.size(); ++i) {
        const tfileinfo& e = infos[i];
        if (!e.hasPath) continue;
        auto [it, fresh] = slot.try_emplace(e.Parent, std::int32_t(paths.size()));
        if (fresh) paths.push_back(model_.Path(e));
        entrySlot[i] = it->second;
    }
    const std::vector<std::string_view> views(paths.begin(), paths.end());
    const std::vector<std::int32_t> slotRank = RankTexts(views);
    pathRank_.resize(infos.size());
    for (std::size_t i = 0; i < infos.size(); ++i) pathRank_[i] = slotRank[std::size_t(entrySlot[i])];
}

std::int32_t FileViewLayout::firstNameEntry(std::int32_t record) const {
    const tmftrec& r = model_.RecordAt(record);
    return r.nameCount == 0 ? -1 : static_cast<std::int32_t>(r.firstName);
}

void FileViewLayout::buildTree() {
    const auto& infos = model_.FileInfoList();
    ensureNameKeys();
    if (order_.size() != infos.size()) {
        order_.resize(infos.size());
        std::iota(order_.begin(), order_.end(), 0);
    }
    // `CompareTreeOrder`: by depth, directories first, then by name; as one number per entry.
    std::vector<std::uint64_t> key(infos.size());
    for (std::size_t i = 0; i < infos.size(); ++i)
        key[i] = std::uint64_t(infos[i].Depth) << 40 | std::uint64_t(!recordOf(std::int32_t(i)).Directory) << 32 |
                 std::uint32_t(nameRank_[i]);
    std::sort(order_.begin(), order_.end(), [&](std::int32_t a, std::int32_t b) {
        const std::uint64_t ka = key[std::size_t(a)], kb = key[std::size_t(b)];
        return ka != kb ? ka < kb : a < b;
    });
    tree_ = true;
    rows_.clear();
    entryRow_.clear();
    preorder_.clear();
    nodeEntry_.assign(1, -1);
    nodeParent_.assign(1, -1);
    nodeRow_.assign(1, 0);
    entryNode_.assign(infos.size(), -1);
    std::vector<std::int32_t> count(1, 0);
    for (const std::int32_t i : order_) {
        const tfileinfo& e = infos[std::size_t(i)];
        if (!e.hasPath) continue;
        if (e.Record == 5) {
            nodeEntry_[0] = i;
            entryNode_[std::size_t(i)] = 0;
            continue;
        }
        const std::int32_t x = model_.RecordIndex(e.Parent);
        if (x < 5) continue;
        std::int32_t parent = 0;
        if (x != 5) {
            const std::int32_t fe = firstNameEntry(x);
            parent = fe < 0 ? -1 : entryNode_[std::size_t(fe)];
            if (parent < 0) continue;
        }
        const auto node = static_cast<std::int32_t>(nodeEntry_.size());
        nodeEntry_.push_back(i);
        nodeParent_.push_back(parent);
        nodeRow_.push_back(count[std::size_t(parent)]++);
        count.push_back(0);
        entryNode_[std::size_t(i)] = node;
    }
    childCount_ = count;
    childStart_.assign(count.size(), 0);
    for (std::size_t n = 1; n < count.size(); ++n) childStart_[n] = childStart_[n - 1] + count[n - 1];
    childList_.assign(nodeEntry_.size() > 0 ? nodeEntry_.size() - 1 : 0, 0);
    for (std::size_t n = 1; n < nodeEntry_.size(); ++n) {
        const std::int32_t p = nodeParent_[n];
        childList_[std::size_t(childStart_[std::size_t(p)] + nodeRow_[n])] = std::int32_t(n);
    }
}

void FileViewLayout::buildList(const std::function<bool(std::int32_t)>& accept) {
    const auto& infos = model_.FileInfoList();
    if (order_.size() != infos.size()) {
        order_.resize(infos.size());
        std::iota(order_.begin(), order_.end(), 0);
    }
    tree_ = false;
    preorder_.clear();
    nodeEntry_.clear();
    entryNode_.clear();
    rows_.clear();
    rows_.reserve(infos.size());
    for (const std::int32_t i : order_)
        if (!accept || accept(i)) rows_.push_back(i);
    entryRow_.assign(infos.size(), -1);
    for (std::size_t r = 0; r < rows_.size(); ++r) entryRow_[std::size_t(rows_[r])] = std::int32_t(r);
}

void FileViewLayout::sortList(int column, bool ascending, bool extensionSort) {
    const auto& infos = model_.FileInfoList();
    ensureNameKeys();
    ensurePathRank();
    if (extensionSort) ensureExtKeys();
    // Each row gets its column key as one number (what the zero-padded hexadecimal key texts
    // order by) and, for equal keys, the rank of its path and name; the sort then compares
    // integers only.
    struct Row { std::uint64_t key; std::uint64_t tie; std::int32_t entry; bool nameless; };
    auto columnKey = [&](std::int32_t i) -> std::uint64_t {
        const tfileinfo& e = infos[std::size_t(i)];
        const tmftrec& r = recordOf(i);
        switch (column) {
            case kColPath: return std::uint32_t(pathRank_[std::size_t(i)]);
            case kColName:
                return extensionSort ? std::uint64_t(std::uint32_t(extRank_[std::size_t(i)])) << 32 | std::uint32_t(nameRank_[std::size_t(i)])
                                     : std::uint32_t(nameRank_[std::size_t(i)]);
            case kColDel: return r.Deleted ? 0 : 1;
            // A directory's key is empty: directories come before every file.
            case kColSize: return r.Directory ? 0 : std::uint64_t(std::max<std::int64_t>(r.Size, 0)) + 1;
            case kColModified: return r.hasTimes ? r.ModifiedTime + 1 : 0;
            case kColAccessed: return r.hasTimes ? r.AccessedTime + 1 : 0;
            case kColCreated: return r.hasTimes ? r.CreatedTime + 1 : 0;
            case kColRecord: return std::uint32_t(e.Record);
            case kColParent: return std::uint64_t(e.Parent);
            case kColFlags: return r.DosAttributes;
            case kColNs: return std::uint32_t((e.Namespace + 1) & 0xFF);
            case kColAttr: return r.attrCount;
            default: return 0;
        }
    };
    std::vector<Row> rows(rows_.size());
    for (std::size_t k = 0; k < rows_.size(); ++k) {
        const std::int32_t i = rows_[k];
        rows[k] = {columnKey(i),
                   std::uint64_t(std::uint32_t(pathRank_[std::size_t(i)])) << 32 | std::uint32_t(nameRank_[std::size_t(i)]), i,
                   IsNameless(infos[std::size_t(i)])};
    }
    // Records that keep no name (on a fresh volume most of the reserved and never used ones) come
    // after the named entries in either direction: by path or name they have nothing to be
    // ordered by, and among equal keys (every deleted entry, every empty file) they would bury
    // the files the user looks for. They stay in the list: the Ns column shows them first, the
    // Record column in their places.
    const bool byName = column == kColPath || column == kColName;
    auto before = [&](const Row& a, const Row& b) {
        if (byName && a.nameless != b.nameless) return b.nameless;
        if (a.key != b.key) return (a.key < b.key) == ascending;
        if (a.nameless != b.nameless) return b.nameless;
        if (a.tie != b.tie) return (a.tie < b.tie) == ascending;
        return a.entry != b.entry && (a.entry < b.entry) == ascending;  // load order makes the order total
    };
    std::sort(rows.begin(), rows.end(), before);
    for (std::size_t k = 0; k < rows.size(); ++k) rows_[k] = rows[k].entry;
    entryRow_.assign(infos.size(), -1);
    for (std::size_t r = 0; r < rows_.size(); ++r) entryRow_[std::size_t(rows_[r])] = std::int32_t(r);
}

std::int32_t FileViewLayout::listRowOfEntry(std::int32_t entry) const {
    return entry >= 0 && std::size_t(entry) < entryRow_.size() ? entryRow_[std::size_t(entry)] : -1;
}

std::int32_t FileViewLayout::nodeOfEntry(std::int32_t entry) const {
    return entry >= 0 && std::size_t(entry) < entryNode_.size() ? entryNode_[std::size_t(entry)] : -1;
}

std::vector<std::int32_t> FileViewLayout::entriesInDisplayOrder() const {
    std::vector<std::int32_t> out;
    if (!tree_) return rows_;
    if (nodeEntry_.empty()) return out;
    std::vector<std::int32_t> stack{0};
    while (!stack.empty()) {
        const std::int32_t n = stack.back();
        stack.pop_back();
        if (nodeEntry_[std::size_t(n)] >= 0) out.push_back(nodeEntry_[std::size_t(n)]);
        for (std::int32_t r = childCount(n) - 1; r >= 0; --r) stack.push_back(child(n, r));
    }
    return out;
}

std::int64_t FileViewLayout::displayRank(std::int32_t entry) const {
    if (!tree_) return listRowOfEntry(entry);
    if (preorder_.empty()) {
        preorder_.assign(model_.FileInfoList().size(), -1);
        std::int64_t k = 0;
        for (const std::int32_t e : entriesInDisplayOrder()) preorder_[std::size_t(e)] = k++;
    }
    return entry >= 0 && std::size_t(entry) < preorder_.size() ? preorder_[std::size_t(entry)] : -1;
}

}  // namespace tw::ntfs
