/*
 * Keeps the user's viewer entries and the view dialog's choice among them, and starts the chosen
 * viewer. ViewerChoice holds a reference to the caller's entry vector and an index: 0 is the
 * default association, 1 the internal viewer when enabled, and the rest map to entries in order.
 * add, edit and remove change that vector through the UI port's dialogs, re-sort it and reset the
 * index to 0. ViewThroughMountOrCopy turns a volume path into a local one, and StartChosenViewer
 * launches either the default application's Exec command or the chosen program on it.
 */
#include "shared/viewers/viewer_list.h"

#include "platform/mount_files.h"
#include "platform/process_launch.h"

#include <algorithm>
#include <cctype>

namespace tw::viewers {
namespace {

std::string Lower(const std::string& s) {
    std::string out = s;
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

ui::FileChoice ProgramChoice(const std::string& preset) {
    ui::FileChoice c;
    c.title = "Select Program File";
    c.filter = "Program files (*.exe)|*.exe|All files (*.*)|*.*";
    c.defaultExt = "exe";
    c.fileName = preset;
    return c;
}

}  // namespace

// Without "=", the whole entry is the description, and EntryProgram gives "".
std::string EntryDescription(const std::string& entry) { return entry.substr(0, entry.find('=')); }

std::string EntryProgram(const std::string& entry) {
    const std::size_t eq = entry.find('=');
    return eq == std::string::npos ? std::string() : entry.substr(eq + 1);
}

std::string MakeEntry(std::string description, const std::string& program) {
    std::replace(description.begin(), description.end(), '=', '-');
    return description + "=" + program;
}

// A stable sort keeps entries that differ only in case in their previous order.
void SortEntries(std::vector<std::string>& entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const std::string& a, const std::string& b) { return Lower(a) < Lower(b); });
}

ViewerChoice::ViewerChoice(std::vector<std::string>& entries, bool internalViewer, ui::UiPort& port,
                           DefaultProgram defaultProgram)
    : entries_(entries), internal_(internalViewer), port_(port), defaultProgram_(std::move(defaultProgram)) {}

std::vector<std::string> ViewerChoice::choices() const {
    std::vector<std::string> out{kDefaultAssociation};
    if (internal_) out.emplace_back(kInternalViewer);
    for (const std::string& e : entries_) out.push_back(EntryDescription(e));
    return out;
}

// Example with the internal viewer: chosen 3 gives entry 1. With two entries, chosen 4 gives -1.
int ViewerChoice::entryIndex() const {
    const int first = internal_ ? 2 : 1;
    const int i = chosen_ - first;
    return i >= 0 && i < static_cast<int>(entries_.size()) ? i : -1;
}

std::string ViewerChoice::viewerPath(const std::string& filePath) const {
    if (chosen_ == 0) {
        const auto program = defaultProgram_ ? defaultProgram_(filePath) : std::nullopt;
        return program ? *program : std::string(kNoApplication);
    }
    if (internal_ && chosen_ == 1) return kInternalPath;
    const int i = entryIndex();
    return i < 0 ? std::string() : EntryProgram(entries_[static_cast<std::size_t>(i)]);
}

bool ViewerChoice::add() {
    const auto program = port_.chooseOpenFile(ProgramChoice({}));
    if (!program) return false;
    const auto description = port_.inputText("Add Viewer", "Program description:", "");
    if (!description) return false;
    entries_.push_back(MakeEntry(*description, *program));
    SortEntries(entries_);
    // The sort may move entries, so any earlier index could now name another one.
    chosen_ = 0;
    return true;
}

// A negative choice and an index past the list give errors. The fixed choices only give
// information.
int ViewerChoice::entryFor(const char* verb) {
    if (chosen_ < 0) {
        port_.error("No viewer selected in list");
        return -1;
    }
    if (chosen_ == 0) {
        port_.information(std::string("Default viewer cannot be ") + verb);
        return -1;
    }
    if (internal_ && chosen_ == 1) {
        port_.information(std::string("Internal viewer cannot be ") + verb);
        return -1;
    }
    const int i = entryIndex();
    if (i < 0) port_.error("No viewer selected in list");
    return i;
}

bool ViewerChoice::remove() {
    const int i = entryFor("removed");
    if (i < 0) return false;
    const std::string& entry = entries_[static_cast<std::size_t>(i)];
    if (!port_.confirm("Remove " + EntryDescription(entry) + " from viewer list?")) return false;
    entries_.erase(entries_.begin() + i);
    chosen_ = 0;
    return true;
}

bool ViewerChoice::edit() {
    const int i = entryFor("edited");
    if (i < 0) return false;
    // Copied, because the slot is overwritten below.
    const std::string old = entries_[static_cast<std::size_t>(i)];
    const auto program = port_.chooseOpenFile(ProgramChoice(EntryProgram(old)));
    if (!program) return false;
    const auto description = port_.inputText("Edit Viewer", "Program description:", EntryDescription(old));
    if (!description) return false;
    entries_[static_cast<std::size_t>(i)] = MakeEntry(*description, *program);
    SortEntries(entries_);
    chosen_ = 0;
    return true;
}

bool StartChosenViewer(const ViewerChoice& choice, const std::string& program, const std::string& fileName,
                       const std::string& localPath, const DefaultApplicationLookup& lookup, ui::UiPort& port) {
    std::vector<std::string> args;
    // For choice 0, `program` is not run. A null lookup, no application or a malformed Exec leaves
    // args empty, and the error still names `program`.
    if (choice.chosen() == 0) {
        const auto app = lookup ? lookup(fileName) : std::nullopt;
        if (app) args = ExecArguments(app->exec, localPath);
    } else {
        args = {program, localPath};
    }
    std::string why;
    if (args.empty() || !platform::StartDetached(args, &why)) {
        port.error("Error loading " + program);
        return false;
    }
    return true;
}

bool ViewThroughMountOrCopy(const ViewerChoice& choice, const std::string& program, const std::string& fileName,
                            const std::string& mountPoint, const std::string& volumePath,
                            const std::function<std::optional<std::string>()>& privateCopy,
                            const DefaultApplicationLookup& lookup, ui::UiPort& port) {
    // These are the values viewerPath gives for choice 0 without an application and for a missing
    // entry.
    if (program == kNoApplication || program.empty()) {
        port.error("No default application for this file type");
        return false;
    }
    std::string local;
    if (!mountPoint.empty()) {
        local = platform::PathBelowMountPoint(mountPoint, volumePath);
        if (local.empty()) {
            port.error("Unable to open " + volumePath);
            return false;
        }
    } else {
        const auto copy = privateCopy();
        // A failed copy returns false with no message of its own here.
        if (!copy) return false;
        local = *copy;
    }
    return StartChosenViewer(choice, program, fileName, local, lookup, port);
}

}  // namespace tw::viewers
