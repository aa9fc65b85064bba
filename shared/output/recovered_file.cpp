/*
 * Turns names read from a volume into usable file names and creates, opens and writes files in a
 * chosen folder. SafeFileName and FitFileName shape a name within 255 bytes, and UniqueNamer picks
 * a free one by numbering. CreateRecoveredFile then makes the file relative to an open folder
 * descriptor without following links. The remaining functions resolve and split typed target paths
 * and write whole buffers, keeping the system's reason on failure.
 */
#include "shared/output/recovered_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw::output {

// create_directories does not treat an existing folder as an error, so success is judged by
// is_directory. When nothing failed but the path is not a folder (an existing file), the reason is
// ENOTDIR's text.
bool EnsureFolder(const std::string& folder, std::string* error) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!ec && std::filesystem::is_directory(folder, ec)) return true;
    if (error) *error = folder + ": " + (ec ? ec.message() : std::string(std::strerror(ENOTDIR)));
    return false;
}

namespace {

// The length of the longest prefix of `s` within `max` bytes that ends on a UTF-8 character boundary.
std::size_t Utf8Prefix(std::string_view s, std::size_t max) {
    // Here s[max] exists, and the loop backs up over continuation bytes so the cut falls before a
    // lead byte. For "ab" followed by C3 A9 and max 3, s[3] is A9, so n becomes 2 and the prefix
    // is "ab".
    if (s.size() <= max) return s.size();
    std::size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return n;
}

// Splits "stem.ext" at its last dot; a leading dot ("".profile"") is part of the stem.
void SplitExtension(std::string_view name, std::string_view* stem, std::string_view* ext) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        *stem = name;
        *ext = {};
    } else {
        *stem = name.substr(0, dot);
        *ext = name.substr(dot);
    }
}

}  // namespace

std::string FitFileName(std::string_view stem, std::string_view suffix, std::string_view ext) {
    // An extension that leaves no room is cut like the rest of the name.
    if (ext.size() + suffix.size() > kMaxFileNameBytes / 2) ext = {};
    // For a 300-byte stem, suffix " (2)" and ext ".txt", room is 255 - 4 - 4 = 247, so the result
    // is exactly 255 bytes.
    const std::size_t room = kMaxFileNameBytes - suffix.size() - ext.size();
    std::string out(stem.substr(0, Utf8Prefix(stem, room)));
    out += suffix;
    out += ext;
    return out;
}

std::string SafeFileName(std::string_view name) {
    if (name.empty()) return "_";
    if (name == ".") return "_";
    if (name == "..") return "__";
    std::string out(name);
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || u < 0x20 || u == 0x7F) c = '_';
    }
    if (out.size() > kMaxFileNameBytes) {
        std::string_view stem, ext;
        SplitExtension(out, &stem, &ext);
        out = FitFileName(stem, {}, ext);
    }
    return out;
}

bool EntryExists(const std::string& folder, const std::string& name) {
    struct stat st;
    return ::lstat((folder + "/" + name).c_str(), &st) == 0;
}

std::string UniqueFileName(const std::string& folder, const std::string& name) {
    UniqueNamer namer(folder);
    return namer.next(name);
}

std::string UniqueNamer::next(const std::string& name) {
    auto it = nextNumber_.find(name);
    // A name's first request checks the bare name. Later requests for the same name start at the
    // stored number without checking the bare name again.
    if (it == nextNumber_.end()) {
        if (!EntryExists(folder_, name)) {
            nextNumber_.emplace(name, 2);
            return name;
        }
        it = nextNumber_.emplace(name, 2).first;
    }
    std::string_view stem, ext;
    SplitExtension(name, &stem, &ext);
    // i refers to the stored counter, so failed candidates advance it, and the ++i on success
    // leaves it one past the number returned. With a.txt and a (2).txt taken, this returns a
    // (3).txt and stores 4.
    for (std::uint64_t& i = it->second;; ++i) {
        std::string candidate = FitFileName(stem, " (" + std::to_string(i) + ")", ext);
        if (!EntryExists(folder_, candidate)) {
            ++i;
            return candidate;
        }
    }
}

int CreateRecoveredFile(const std::string& folder, const std::string& name, bool replace) {
    // Any name SafeFileName would change is refused with EINVAL: an empty name, ".", "..", one
    // holding '/' or a control byte, or one over 255 bytes. So the name cannot reach outside the
    // folder.
    if (name.empty() || SafeFileName(name) != name) {
        errno = EINVAL;
        return -1;
    }
    // Both removal and creation resolve the name against this one folder descriptor; an empty
    // folder means the working folder.
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return -1;
    if (replace) {
        struct stat st;
        // The entry is examined without following a link, so a symbolic link is itself removed. A
        // folder is left in place, and the exclusive create below then fails with EEXIST.
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
            ::unlinkat(dir, name.c_str(), 0);
    }
    const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    const int err = errno;  // the caller reports why the file was not made
    ::close(dir);
    errno = err;
    return fd;
}

int OpenForAppend(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

// "b.txt" typed after "/data/x/a.txt" gives "/data/x/b.txt", and "../c.txt" gives "/data/c.txt"
// once normalised. A HOME that is unset, empty or relative is passed over for the root folder.
std::string TargetInFolder(const std::string& typed, const std::string& previous) {
    namespace fs = std::filesystem;
    if (typed.empty() || typed.front() == '/') return typed;
    fs::path folder = fs::path(previous).parent_path();
    if (previous.empty() || previous.front() != '/' || folder.empty()) {
        const char* home = std::getenv("HOME");
        folder = home && *home == '/' ? fs::path(home) : fs::path("/");
    }
    return (folder / typed).lexically_normal().string();
}

std::string FileErrorText(const std::string& what, const std::string& path, int err) {
    return what + " " + path + "\r\r" + std::strerror(err) + ".";
}

void SplitTargetPath(const std::string& path, std::string* folder, std::string* name) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        *folder = ".";
        *name = path;
    } else {
        *folder = slash == 0 ? "/" : path.substr(0, slash);
        *name = path.substr(slash + 1);
    }
}

bool WriteAll(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= std::size_t(n);
    }
    return true;
}

WriteFileResult WriteWholeFile(const std::string& path, std::string_view bytes, std::string* why) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (why) *why = std::strerror(errno);
        return WriteFileResult::NotCreated;
    }
    const bool written = WriteAll(fd, bytes.data(), bytes.size());
    // The write's errno is saved before close can change it, so why names the write's failure. A
    // failed close also counts as not written.
    const int writeErrno = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        if (why) *why = std::strerror(!written ? writeErrno : errno);
        return WriteFileResult::NotWritten;
    }
    return WriteFileResult::Written;
}

}  // namespace tw::output
