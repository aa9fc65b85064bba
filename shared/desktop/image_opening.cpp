/*
 * Turns paths chosen in a file dialog or dropped on the window into opened drives. Each path is
 * made absolute and probed for reading. When the probe fails, the disk service is offered before
 * an error is shown. A readable path gets a drive letter and is recorded once in `opened`.
 */
#include "shared/desktop/image_opening.h"

#include "platform/device_grants.h"
#include "platform/volume_problem.h"
#include "shared/desktop/disk_service.h"

#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace tw::desktop {

ui::FileChoice OpenImageChoice(const std::string& folder) {
    ui::FileChoice c;
    c.title = "Open Image";
    c.folder = folder;
    const std::string patterns = "*.img *.IMG *.dd *.raw *.bin *.ima *.vfd *.iso *.001 *.E01 *.e01";
    c.filter = "Disk images (" + patterns + ")|" + patterns + "|All files (*)|*";
    c.overwritePrompt = false;
    return c;
}

char AddOpenedImages(platform::DriveTable& drives, const std::vector<std::string>& paths, platform::FsHint fs,
                     ui::UiPort& port, std::vector<std::string>& opened) {
    char first = 0;
    for (const std::string& given : paths) {
        std::error_code ec;
        // A path that cannot be made absolute is used exactly as given.
        std::string path = std::filesystem::absolute(given, ec).lexically_normal().string();
        if (ec) path = given;
        const int fd = platform::OpenForReading(path);
        if (fd < 0) {
            // errno is saved before the offer, whose bus calls may change it, so the message
            // reports the failed open.
            const int error = errno;
            if (!OfferDiskServiceOpening(port, path)) {
                const std::string advice = platform::DeviceAccessAdvice(path, error);
                port.error("Unable to open " + path + "\r\r" + std::strerror(error) + "." + (advice.empty() ? "" : " " + advice));
                continue;
            }
        } else {
            ::close(fd);
        }
        // A zero letter means none from C: to Z: was free.
        const char letter = drives.addOpenedSource(path, fs);
        if (!letter) {
            port.error("Unable to open " + path + "\r\rEvery drive letter from C: to Z: is taken.");
            continue;
        }
        // Opening the same image twice gives it another letter but lists it only once in `opened`.
        if (std::find(opened.begin(), opened.end(), path) == opened.end()) opened.push_back(path);
        if (!first) first = letter;
    }
    // The letter of the first image opened in this call, or 0 when none opened.
    return first;
}

std::vector<std::string> DroppedFiles(const QMimeData* data) {
    std::vector<std::string> files;
    if (!data || !data->hasUrls()) return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) files.push_back(url.toLocalFile().toStdString());
    return files;
}

std::vector<std::string> ToStdPaths(const QStringList& paths) {
    std::vector<std::string> out;
    for (const QString& p : paths) out.push_back(p.toStdString());
    return out;
}

}  // namespace tw::desktop
