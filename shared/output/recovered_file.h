// Creating recovered and copied files safely, for both modules: a name taken from a volume never
// leaves the chosen folder, never follows a symbolic link and never writes through an existing
// link or special file.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <string>
#include <string_view>

namespace tw::output {

// The longest file name, in bytes, that Linux file systems take.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// A name from the volume made usable as one file name here, always: "/", NUL, the other control
// characters (C0 and DEL) become "_"; "." and ".." (which name folders) and an empty name become
// "_", "__" and "_"; a name longer than 255 bytes is shortened at a character boundary, keeping
// its extension.
std::string SafeFileName(std::string_view name);
// `stem` + `suffix` + `ext` within 255 bytes: the stem is cut at a character boundary as needed.
std::string FitFileName(std::string_view stem, std::string_view suffix, std::string_view ext);

// True when `folder`/`name` exists in any form (a dangling symbolic link counts).
bool EntryExists(const std::string& folder, const std::string& name);

// `name` itself when free in `folder`, else "stem (2).ext", "stem (3).ext", ...
std::string UniqueFileName(const std::string& folder, const std::string& name);

// The same choice for a run of many files into one folder: each name's numbering goes on from
// where it stopped, so thousands of files of one name cost linear time, not quadratic.
class UniqueNamer {
public:
    explicit UniqueNamer(std::string folder) : folder_(std::move(folder)) {}
    std::string next(const std::string& name);

private:
    std::string folder_;
    std::unordered_map<std::string, std::uint64_t> nextNumber_;
};

// Creates `name` in `folder` for writing and returns its descriptor, or -1. `name` must already be
// safe. An existing entry is replaced only when `replace` is set: it is removed first (a symbolic
// link is removed, not followed; a folder is never removed) and the file is then created
// exclusively, without following links.
int CreateRecoveredFile(const std::string& folder, const std::string& name, bool replace);

// Opens an existing regular file for appending without following a symbolic link; -1 otherwise.
int OpenForAppend(const std::string& path);

// Where a typed target name goes: an absolute path as it is, a relative one into the folder of
// `previous` (the target chosen before; the home folder when that is none), never into the
// program's working folder, which a program started from a desktop menu does not show.
std::string TargetInFolder(const std::string& typed, const std::string& previous);

// `what` and the path, then the system's reason for the failed call after a blank line:
// "Error creating /tmp/x/a.txt\r\rNo such file or directory." (`err` is the errno it left).
std::string FileErrorText(const std::string& what, const std::string& path, int err);

// Makes sure `folder` is a folder, creating it and its parents when missing. On failure `error`
// says why ("/x/y: Not a directory").
bool EnsureFolder(const std::string& folder, std::string* error);

// Splits a chosen target path into folder and file name ("/a/b.txt" -> "/a", "b.txt").
void SplitTargetPath(const std::string& path, std::string* folder, std::string* name);

// Writes all of `size` bytes, retrying short writes; false on an error.
bool WriteAll(int fd, const void* data, std::size_t size);

// A file the user chose (a saved list, an export) created anew, or replaced, with `bytes` in it.
// On failure `why` holds the system's reason.
enum class WriteFileResult { Written, NotCreated, NotWritten };
WriteFileResult WriteWholeFile(const std::string& path, std::string_view bytes, std::string* why = nullptr);

}  // namespace tw::output
