// A block device that the user may not open, opened through the system's disk service: after the
// permission refusal the window offers the service; accepted, the service's descriptor serves the
// drive (its files list) and a writing command asks again, for a read-write opening. Declined,
// refused by the service, or without the service, the refusal's advice stands as before.
//
// The device is a loop device over a copy of a fixture, reached through a node of mode 0600 in a
// folder of the test's own; the window acts as the user "nobody" (this thread's file access only),
// so the refusal is the kernel's own. The service is fake_udisks.py on a private bus.
#include "fat/app/tests/wipe_test_support.h"
#include "fat/app/window/fat_drive_loading.h"
#include "fat/app/window/fat_main_window.h"
#include "platform/device_grants.h"
#include "platform/tests/system_tools.h"
#include "shared/desktop/disk_service.h"
#include "shared/settings_store.h"
#include "shared/testing/fake_disk_service.h"
#include "shared/ui/drive_bar.h"

#include <QAction>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tw::fat {
namespace {

using namespace test;
using platform::test::AsNobody;
using ui::MessageResult;
using ui::ScriptedUiPort;

const std::string kPurged = "C:\\DOCS\\?ELME.TXT";

class DiskServiceWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(HaveTool("losetup"));
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        ASSERT_EQ(::chmod(config.path().c_str(), 0777), 0);
    }
    void TearDown() override {
        window.reset();
        for (const std::string& loop : loops) RunCommand("losetup -d " + loop);
    }
    // A loop device over a fresh copy of fat16.img (`image`, its bytes in `before`), reached
    // through a node `name` that only root may open.
    std::string device(const std::string& name) {
        image = CopyImage(Fixture("fat16.img"), dir, name + ".img");
        before = ReadFile(image);
        std::string loop = RunCommand("losetup -f --show " + Quote(image));
        loop = loop.substr(0, loop.find('\n'));
        EXPECT_EQ(loop.rfind("/dev/loop", 0), 0u) << "losetup could not attach a loop device (these tests run as root)";
        loops.push_back(loop);
        struct stat st {};
        EXPECT_EQ(::stat(loop.c_str(), &st), 0);
        const std::string path = dir.path() + "/" + name;
        EXPECT_EQ(::mknod(path.c_str(), S_IFBLK | 0600, st.st_rdev), 0) << path;
        return path;
    }
    void open(const std::vector<std::string>& sources) {
        store = std::make_unique<shared::SettingsStore>(config.path() + "/Tarnwick.ini");
        platform::DriveTableInput in;
        in.commandLineSources = sources;
        in.scanBlockDevices = false;
        in.partitionsFor = platform::FsHint::Fat;
        AsNobody nobody;
        window = std::make_unique<TForm1>(port, *store, in);
        window->show();
    }
    void loadC() {
        AsNobody nobody;
        window->driveBar()->driveAction('C')->trigger();
    }
    bool loaded() { return window->volume().Geometry().DriveLetter == 'C'; }
    void purge() {
        window->selectRecord(FindRecord(window->volume().Files(), kPurged)->Index);
        AsNobody nobody;
        window->action("PopupPurge1")->trigger();
    }
    bool shows(const std::string& text) const {
        for (const auto& s : port.texts())
            if (s.find(text) != std::string::npos) return true;
        return false;
    }

    TempDir dir, config;
    std::vector<std::string> loops;
    std::string image, before;
    ScriptedUiPort port;
    std::unique_ptr<shared::SettingsStore> store;
    std::unique_ptr<TForm1> window;
};

// Through each way a device reaches the window, and with a service that must be found by the
// device's kernel name: opened read-only, the files listed, and the purge opens it read-write.
TEST_F(DiskServiceWindowTest, TheServiceOpensTheRefusedDeviceAndAWritingCommandAsksAgain) {
    struct Case {
        const char* name;
        const char* node;
        bool resolve;
        bool fromMenu;
    } cases[] = {
        {"given at start", "sdz1", true, false},
        {"Open Image", "sdy1", true, true},
        {"service without ResolveDevice", "dm-7", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string device = this->device(c.node);
        testing::FakeDiskService service({{device}, {}, c.resolve});
        ASSERT_TRUE(service.ready());
        port.answerOffer(0, "You may not open \"" + device + "\" (permission denied)");
        if (c.fromMenu) {
            open({});
            AsNobody nobody;
            window->openImages({device});
        } else {
            open({device});
            loadC();
        }
        ASSERT_TRUE(loaded()) << ::testing::PrintToString(port.texts());
        ASSERT_NE(FindRecord(window->volume().Files(), kPurged), nullptr);
        ASSERT_NE(FindRecord(window->volume().Files(), "C:\\DOCS\\Deleted long name document.txt"), nullptr);
        EXPECT_EQ(service.calls(), std::vector<std::string>{"r -"});

        port.answer(MessageResult::Ok, "Erased items selected: 1")
            .answerOffer(0, "Writing to \"" + device + "\" needs it opened for writing")
            .answer(MessageResult::Cancel, "Wipe the directory slack of those directories now?");
        purge();
        EXPECT_TRUE(port.allAnswered());
        ASSERT_GE(port.texts().size(), 2u);
        EXPECT_EQ(port.texts()[port.texts().size() - 2], "Erased items purged: 1");
        EXPECT_EQ(service.calls(), (std::vector<std::string>{"r -", "rw -"}));
        EXPECT_NE(ReadFile(image), before) << "the purge wrote nothing";
        window.reset();
    }
}

// Declined by the user or refused by the service: the refusal and its advice as before, nothing
// opened.
TEST_F(DiskServiceWindowTest, DecliningOrARefusalLeavesTheAdvice) {
    const std::string device = this->device("sdz1");
    const std::string advice = "Permission denied opening \"" + device + "\". Run the program as root to read it.";
    struct Case {
        const char* name;
        std::vector<std::string> refuse;
        std::optional<int> choice;
        std::vector<std::string> calls;
        std::string refusal;
    } cases[] = {
        {"declined", {}, std::nullopt, {}, ""},
        {"refused", {"r"}, 0, {"r -"}, "udisks2 could not open \"" + device + "\": Not authorized to perform operation."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::FakeDiskService service({{device}, c.refuse});
        ASSERT_TRUE(service.ready());
        port.answerOffer(c.choice, "udisks2");
        open({device});
        loadC();
        EXPECT_TRUE(port.allAnswered());
        EXPECT_FALSE(loaded());
        EXPECT_TRUE(shows(advice)) << ::testing::PrintToString(port.texts());
        EXPECT_EQ(c.refusal.empty(), !shows("udisks2 could not open"));
        if (!c.refusal.empty()) {
            EXPECT_TRUE(shows(c.refusal)) << ::testing::PrintToString(port.texts());
        }
        EXPECT_EQ(service.calls(), c.calls);
        EXPECT_FALSE(platform::IsGrantedDevice(device));
        window.reset();
    }
}

// Read through the service, but the read-write opening declined or refused: the purge is refused
// as a lock is, and nothing is written.
TEST_F(DiskServiceWindowTest, WithoutTheReadWriteOpeningNothingIsWritten) {
    const std::string device = this->device("sdz1");
    struct Case {
        const char* name;
        std::vector<std::string> refuse;
        std::optional<int> choice;
        std::vector<std::string> calls;
        std::string why;
    } cases[] = {
        {"declined", {}, std::nullopt, {"r -"},
         "Permission denied opening the drive for writing. Run the program as root to write to it."},
        {"refused", {"rw"}, 0, {"r -", "rw -"},
         "udisks2 could not open \"" + device + "\": Not authorized to perform operation."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::FakeDiskService service({{device}, c.refuse});
        ASSERT_TRUE(service.ready());
        port.answerOffer(0, "udisks2");
        open({device});
        loadC();
        ASSERT_TRUE(loaded());
        port.answer(MessageResult::Ok, "Erased items selected: 1").answerOffer(c.choice, "opened for writing");
        purge();
        EXPECT_TRUE(port.allAnswered());
        EXPECT_TRUE(shows(c.why)) << ::testing::PrintToString(port.texts());
        EXPECT_FALSE(shows("Erased items purged"));
        EXPECT_EQ(service.calls(), c.calls);
        EXPECT_EQ(ReadFile(image), before);
        window.reset();
    }
}

// No disk service on the bus, or no bus at all: no offer, the advice as before.
TEST_F(DiskServiceWindowTest, WithoutTheServiceNothingIsOffered) {
    const std::string device = this->device("sdz1");
    for (const bool bus : {true, false}) {
        SCOPED_TRACE(bus ? "a bus without the service" : "no bus");
        std::optional<testing::FakeDiskService> service;
        if (bus) {
            service.emplace(testing::FakeDiskService::Options{{device}, {}, true, false});
            ASSERT_TRUE(service->ready());
        } else {
            ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + dir.path() + "/no-bus").c_str(), 1);
        }
        EXPECT_FALSE(desktop::DiskServiceAvailable());
        port.answerOffer(0);  // left unused: no offer is made
        open({device});
        loadC();
        EXPECT_FALSE(port.allAnswered()) << "an offer was made";
        EXPECT_FALSE(loaded());
        EXPECT_TRUE(shows("Permission denied opening \"" + device + "\". Run the program as root to read it."));
        window.reset();
        port = ScriptedUiPort();
        if (!bus) ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
}

}  // namespace
}  // namespace tw::fat
