/*
 * Keeps one private temporary folder per process and hands out new files inside it. A
 * function-local static Folder holds the folder's path and a counter under one mutex. The folder
 * is made by the first caller that needs it, and each file gets a numbered subfolder of its own.
 * The folder and its contents are removed on request or when the static is destroyed at program
 * end.
 */
#include "platform/private_temp.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace tw::platform {
namespace {

struct Folder {
    std::mutex lock;
    std::string path;
    unsigned next = 0;
    ~Folder() { remove(); }
    void remove() {
        if (path.empty()) return;
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
        path.clear();
    }
};

Folder& TheFolder() {
    static Folder folder;
    return folder;
}

std::string MakeFolder(std::string* error) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string base = runtime && *runtime ? runtime : "";
    struct stat st {};
    // XDG_RUNTIME_DIR is used only when it names an existing directory; otherwise TMPDIR is used,
    // then /tmp.
    if (base.empty() || ::stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        const char* tmp = std::getenv("TMPDIR");
        base = tmp && *tmp ? tmp : "/tmp";
    }
    std::string tmpl = base + "/tarnwick-view-XXXXXX";
    // mkdtemp rewrites the six X's in place, so the template must be a writable string.
    if (!::mkdtemp(tmpl.data())) {
        if (error) *error = tmpl + ": " + std::strerror(errno);
        return {};
    }
    ::chmod(tmpl.c_str(), 0700);  // mkdtemp makes it 0700 already; umask cannot widen it
    return tmpl;
}

}  // namespace

std::string PrivateTempFolder(std::string* error) {
    Folder& f = TheFolder();
    std::lock_guard<std::mutex> guard(f.lock);
    // A failed attempt leaves the path empty, so the next call tries again.
    if (f.path.empty()) f.path = MakeFolder(error);
    return f.path;
}

int CreatePrivateTempFile(const std::string& name, std::string* path, std::string* error) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        if (error) *error = std::strerror(EINVAL);
        return -1;
    }
    const std::string folder = PrivateTempFolder(error);
    if (folder.empty()) return -1;
    Folder& f = TheFolder();
    std::string sub;
    {
        std::lock_guard<std::mutex> guard(f.lock);
        // Numbered subfolders let files with the same name coexist: "a.txt" twice gives
        // .../1/a.txt and .../2/a.txt. A number is used up even if its mkdir fails.
        sub = folder + "/" + std::to_string(++f.next);
    }
    if (::mkdir(sub.c_str(), 0700) != 0) {
        if (error) *error = sub + ": " + std::strerror(errno);
        return -1;
    }
    const std::string full = sub + "/" + name;
    // O_EXCL and O_NOFOLLOW refuse a file or symbolic link already at the path.
    const int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error) *error = full + ": " + std::strerror(errno);
        return -1;
    }
    if (path) *path = full;
    return fd;
}

void RemovePrivateTempFolder() {
    Folder& f = TheFolder();
    std::lock_guard<std::mutex> guard(f.lock);
    // With the path cleared, the next call makes a new folder.
    f.remove();
}

}  // namespace tw::platform
