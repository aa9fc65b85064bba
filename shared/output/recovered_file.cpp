#include "shared/output/recovered_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw::output {

bool EnsureFolder(const std::string& folder, std::string* error) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!ec && std::filesystem::is_directory(folder, ec)) return true;
    if (error) *error = folder + ": " + (ec ? ec.message() : std::string(std::strerror(ENOTDIR)));
    return false;
}

std::optional<std::string> SafeFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    std::string out(name);
    for (char& c : out)
        if (c == '/' || c == '\0') c = '_';
    return out;
}

bool EntryExists(const std::string& folder, const std::string& name) {
    struct stat st;
    return ::lstat((folder + "/" + name).c_str(), &st) == 0;
}

std::string UniqueFileName(const std::string& folder, const std::string& name) {
    if (!EntryExists(folder, name)) return name;
    const auto dot = name.rfind('.');
    const bool hasExt = dot != std::string::npos && dot > 0;
    const std::string stem = hasExt ? name.substr(0, dot) : name;
    const std::string ext = hasExt ? name.substr(dot) : std::string();
    for (int i = 2;; ++i) {
        std::string candidate = stem + " (" + std::to_string(i) + ")" + ext;
        if (!EntryExists(folder, candidate)) return candidate;
    }
}

int CreateRecoveredFile(const std::string& folder, const std::string& name, bool replace) {
    const auto safe = SafeFileName(name);
    if (!safe || *safe != name) return -1;
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return -1;
    if (replace) {
        struct stat st;
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
            ::unlinkat(dir, name.c_str(), 0);
    }
    const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    ::close(dir);
    return fd;
}

int OpenForAppend(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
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
    const int writeErrno = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        if (why) *why = std::strerror(!written ? writeErrno : errno);
        return WriteFileResult::NotWritten;
    }
    return WriteFileResult::Written;
}

}  // namespace tw::output
