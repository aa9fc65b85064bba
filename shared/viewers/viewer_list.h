// The user's viewer programs and the choice among them in the view dialog (`TViewForm`), without
// widgets: the list entries "description=program", the choice list `AppList` (the desktop's
// default application first, the FAT module's internal text viewer next, then the entries), the
// "Viewer path" of a choice, and the "+", "-" and "?" buttons, which talk to the user through
// the UI port.
#pragma once

#include "shared/ui/user_interface_port.h"
#include "shared/viewers/desktop_apps.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tw::viewers {

inline constexpr const char* kDefaultAssociation = "Default Windows Association";
inline constexpr const char* kInternalViewer = "Internal Text Viewer";
inline constexpr const char* kInternalPath = "<internal>";
inline constexpr const char* kNoApplication = "<none>";

// Splits "description=program" at the first "=".
std::string EntryDescription(const std::string& entry);
std::string EntryProgram(const std::string& entry);
// An entry from a typed description ("=" becomes "-") and a program path.
std::string MakeEntry(std::string description, const std::string& program);
// Sorts by the whole entry text without regard to case.
void SortEntries(std::vector<std::string>& entries);

class ViewerChoice {
public:
    // The program of the desktop's default application for a file, or nothing.
    using DefaultProgram = std::function<std::optional<std::string>(const std::string& filePath)>;

    // `entries` is the module's viewer list, changed in place by the buttons. `internalViewer`:
    // the FAT module offers its text viewer as the second choice.
    ViewerChoice(std::vector<std::string>& entries, bool internalViewer, ui::UiPort& port, DefaultProgram defaultProgram);

    // The texts of `AppList`, in order.
    std::vector<std::string> choices() const;
    int chosen() const { return chosen_; }
    void choose(int index) { chosen_ = index; }
    // "Viewer path" of the current choice for `filePath`: a program path, "<internal>" or "<none>".
    std::string viewerPath(const std::string& filePath) const;

    // The buttons. Each returns true when the list changed (the choice then goes back to 0).
    bool add();
    bool remove();
    bool edit();

private:
    // Index of the chosen list entry, or -1 (default, internal, none).
    int entryIndex() const;
    // The chosen entry for "-" or "?" (`verb`: "removed", "edited"), or -1 after the message
    // that says why there is none.
    int entryFor(const char* verb);

    std::vector<std::string>& entries_;
    bool internal_;
    ui::UiPort& port_;
    DefaultProgram defaultProgram_;
    int chosen_ = 0;
};

}  // namespace tw::viewers

namespace tw::viewers {

// `TViewForm` ("View File"): the file's name and path (for its type and the default
// application), and the choice among the viewers, which stays for the next view.
struct ViewDialogData : ui::DialogData {
    std::string fileName;
    std::string filePath;
    ViewerChoice* choice = nullptr;
};
inline constexpr const char* kViewDialog = "ViewFile";

// The desktop's default application for a file (by its name); nothing when there is none.
using DefaultApplicationLookup = std::function<std::optional<DesktopApplication>(const std::string& fileName)>;

// Starts the viewer chosen in `choice` on `localPath` (the file `fileName` as a path of this
// system): the desktop's default application (choice 0, found by `lookup`, may be null) or
// `program`. False after "Error loading " + program.
bool StartChosenViewer(const ViewerChoice& choice, const std::string& program, const std::string& fileName,
                       const std::string& localPath, const DefaultApplicationLookup& lookup, ui::UiPort& port);

// The end of View in both modules once the program is chosen: "No default application for this file
// type" when there is none; else the file `volumePath` ("C:\\DOCS\\A.TXT") is opened through the
// drive's mount point when it has one ("Unable to open ..." when it cannot be found there), or through
// the private copy `privateCopy` makes (which says why when it fails), in the chosen viewer.
bool ViewThroughMountOrCopy(const ViewerChoice& choice, const std::string& program, const std::string& fileName,
                            const std::string& mountPoint, const std::string& volumePath,
                            const std::function<std::optional<std::string>()>& privateCopy,
                            const DefaultApplicationLookup& lookup, ui::UiPort& port);

// The end of View in both modules once the program is chosen: "No default application for this file
// type" when there is none; else the file `volumePath` ("C:\\DOCS\\A.TXT") is opened through the
// drive's mount point when it has one ("Unable to open ..." when it cannot be found there), or through
// the private copy `privateCopy` makes (which says why when it fails), in the chosen viewer.
bool ViewThroughMountOrCopy(const ViewerChoice& choice, const std::string& program, const std::string& fileName,
                            const std::string& mountPoint, const std::string& volumePath,
                            const std::function<std::optional<std::string>()>& privateCopy,
                            const DefaultApplicationLookup& lookup, ui::UiPort& port);

}  // namespace tw::viewers
