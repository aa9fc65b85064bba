// An ntfs-3g FUSE mount of an image for the tests of the file-level wipes (needs root), unmounted
// when it goes out of scope; and the checks made on an image after a mounted write.
#pragma once

#include "app_test_support.h"

#include "platform/volume_users.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tw::ntfs::apptest {

class Ntfs3gMount {
public:
    Ntfs3gMount(const std::string& image, const std::string& dir, const std::string& options = {})
        : image_(image), point_(dir + "/mnt") {
        if (!haveTool("ntfs-3g")) {
            ADD_FAILURE() << "ntfs-3g is missing: apt-get install ntfs-3g";
            return;
        }
        if (::getuid() != 0) {
            ADD_FAILURE() << "mounting with ntfs-3g needs root";
            return;
        }
        std::filesystem::create_directories(point_);
        int status = -1;
        const std::string out = run("ntfs-3g " + (options.empty() ? "" : "-o " + options + " ") + "'" + image + "' '" + point_ + "' 2>&1", &status);
        ok_ = status == 0;
        EXPECT_TRUE(ok_) << "ntfs-3g did not mount " << image << ": " << out;
    }
    ~Ntfs3gMount() { unmount(); }
    Ntfs3gMount(const Ntfs3gMount&) = delete;
    Ntfs3gMount& operator=(const Ntfs3gMount&) = delete;
    bool ok() const { return ok_; }
    const std::string& point() const { return point_; }
    // Unmounts (done at the end of the scope as well); false when the mount would not go.
    bool unmount() {
        if (!ok_) return true;
        int status = -1;
        for (int i = 0; i < 50; ++i) {
            run("umount '" + point_ + "' 2>&1", &status);
            if (status == 0) break;
            ::usleep(100000);
        }
        EXPECT_EQ(status, 0) << "umount " << point_;
        ok_ = false;
        if (status == 0) {
            // ntfs-3g writes its last state to the image after the unmount returns: wait until it
            // has let go of the image (at most 10 s), so that the checks that follow read it whole.
            for (int i = 0; i < 100; ++i) {
                struct stat st {};
                if (::stat(image_.c_str(), &st) != 0 || platform::FindVolumeUser(st, image_) == platform::VolumeUse::None)
                    break;
                ::usleep(100000);
            }
            return true;
        }
        // Never leave a mount behind a scratch folder that a later test empties.
        run("umount -l '" + point_ + "' 2>/dev/null");
        return false;
    }

private:
    std::string image_;
    std::string point_;
    bool ok_ = false;
};

// Whether ntfs-3g mounts the image and lists every folder of it without an error.
inline bool MountsAndListsEverything(const std::string& image, const std::string& dir) {
    Ntfs3gMount m(image, dir, "ro");
    if (!m.ok()) return false;
    int status = -1;
    const std::string out = run("find '" + m.point() + "' >/dev/null 2>&1; echo $?", &status);
    return status == 0 && out == "0\n";
}

}  // namespace tw::ntfs::apptest
