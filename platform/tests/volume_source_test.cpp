// One contract for every volume source (memory, image file, block device, a partition of a disk
// image or disk device, an Expert Witness image), then the write lock against real users of a
// volume: another process, a loop device, fusefat and ntfs-3g mounts.
#include "platform/disk_layout.h"
#include "platform/drive_handles.h"
#include "platform/ewf_source.h"
#include "platform/partition_source.h"
#include "platform/volume_source.h"
#include "platform/volume_users.h"
#include "platform/tests/system_tools.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace tw::platform;
using tw::platform::test::RunCommand;
using tw::platform::test::RequireTool;
using tw::platform::test::TempDir;

namespace {

// Every contract volume and each partition of the disk image hold this many bytes (1 MiB); the
// bounds cases below are all measured against it.
constexpr std::size_t kSize = 1 << 20;

// Byte i is (i * 7 + i / 4096) mod 256, so neighbouring bytes differ and each 4 KiB block is
// shifted by one against the block before it: a read from the wrong block shows. Example: i = 4097
// gives 28679 + 1 = 28680, and 28680 mod 256 = 8.
std::vector<std::uint8_t> Pattern() {
    std::vector<std::uint8_t> v(kSize);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
    return v;
}

// The file is truncated, then the whole vector is written; the stream closes when `f` leaves
// scope, so the bytes are in the file before the caller goes on.
void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Reads the whole file; a file that cannot be opened gives an empty vector, which then differs
// from any expected content.
std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// A 4 MiB disk image whose MBR holds two partitions: 1 at 1 MiB holding the pattern, 2 at 2 MiB
// (1 MiB each); every other byte is 0xD5, so that a stray write shows.
constexpr std::uint64_t kPartOffset = 1 << 20;
// Partition 2 starts at 2 MiB, right after partition 1 ends, so a write running past partition 1
// lands in partition 2.
constexpr std::uint64_t kPart2Offset = 2 << 20;
// The last 2 MiB of the disk belong to no partition and keep their 0xD5 filler.
constexpr std::uint64_t kDiskSize = 4 << 20;

// Sector 0 is zeroed and then given two partition entries and the MBR signature; partition 1 gets
// the pattern, and partition 2 and the tail stay 0xD5.
std::vector<std::uint8_t> DiskWithPattern() {
    std::vector<std::uint8_t> disk(kDiskSize, 0xD5);
    std::fill(disk.begin(), disk.begin() + 512, 0);
    for (int i = 0; i < 2; ++i) {
        // Entry i starts at the table's offset plus i entry sizes.
        std::uint8_t* e = disk.data() + layout::mbr::kEntries + i * layout::mbr::kEntrySize;
        e[layout::mbr::kType] = 0x0C;
        // First sectors are counted in 512-byte sectors: 1 MiB / 512 = 2048 for partition 1 and 2
        // MiB / 512 = 4096 for partition 2; each entry holds 2048 sectors.
        layout::PutLe32(e + layout::mbr::kFirstSector, static_cast<std::uint32_t>((i ? kPart2Offset : kPartOffset) / 512));
        layout::PutLe32(e + layout::mbr::kSectorCount, kSize / 512);
    }
    // The two signature bytes that close a standard MBR sector.
    disk[510] = 0x55;
    disk[511] = 0xAA;
    const auto pattern = Pattern();
    // Partition 1 holds the same pattern as the whole-volume kinds, so the contract compares every
    // kind against Pattern().
    std::copy(pattern.begin(), pattern.end(), disk.begin() + kPartOffset);
    return disk;
}

// Works on a file and on a block device alike; if fewer than `len` bytes can be read, the rest of
// the vector stays zero.
std::vector<std::uint8_t> ReadPart(const std::string& path, std::uint64_t offset, std::size_t len) {
    std::ifstream f(path, std::ios::binary);
    f.seekg(static_cast<std::streamoff>(offset));
    std::vector<std::uint8_t> v(len);
    f.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(v.size()));
    return v;
}

// ---- The contract ---------------------------------------------------------------------------

// One kind of source over the 1 MiB pattern; `reopen` opens the same volume a second time (null
// where a second opening means nothing, as for memory); `stored` reads the volume's bytes as they
// are on the medium, bypassing the source. A read-only kind refuses every write session with
// `refusal`.
//
// `changeMedium` changes one byte of the volume on the medium behind the source's cache (through
// the file that holds it, with a direct write); `user` is what another program would open to use
// the volume (the image, the device, the whole disk).
struct Harness {
    // Each call makes a new, independent source; several tests call it more than once.
    std::function<std::unique_ptr<VolumeSource>()> open;
    // Left empty for memory; the tests that need two openings skip when it is empty.
    std::function<std::unique_ptr<VolumeSource>()> reopen;
    // Empty for the evidence image; only tests that skip or return early for a read-only kind call
    // it.
    std::function<std::vector<std::uint8_t>()> stored;
    // Run by TearDown; the loop-device kinds use it to detach their device.
    std::function<void()> cleanup;
    // `offset` is relative to the volume; partition kinds add the partition's start.
    std::function<void(std::uint64_t offset, std::uint8_t value)> changeMedium;
    // Empty where no other program can open the volume (memory, the evidence image), which skips
    // the test of a stop by another program.
    std::string user;
    // Non-null marks a read-only kind; each writing test returns or skips on it.
    const char* refusal = nullptr;
};

// One byte of `file` changed past the system's cache, as another writer of the medium would.
void ChangeBehindCache(const std::string& file, std::uint64_t offset, std::uint8_t value) {
    // O_DIRECT needs the buffer, the file offset and the length aligned; one 4096-byte block meets
    // that.
    constexpr std::size_t kBlock = 4096;
    // O_DIRECT goes past the page cache, so cache pages already read through the source keep the
    // old byte.
    const int fd = ::open(file.c_str(), O_RDWR | O_DIRECT | O_CLOEXEC);
    ASSERT_GE(fd, 0) << file << ": " << std::strerror(errno);
    // An aligned buffer, as O_DIRECT requires; a plain allocation may not be.
    auto* block = static_cast<std::uint8_t*>(std::aligned_alloc(kBlock, kBlock));
    // Rounds down to the block start: offset 8195 gives at = 8192 and the byte at index 3.
    const off_t at = static_cast<off_t>(offset / kBlock * kBlock);
    // The comma operator sets the byte only after a full block was read, and && skips the write
    // when the read came up short, so a partial block is never written back.
    const bool ok = ::pread(fd, block, kBlock, at) == static_cast<ssize_t>(kBlock) &&
                    (block[offset % kBlock] = value, ::pwrite(fd, block, kBlock, at) == static_cast<ssize_t>(kBlock));
    // Freed and closed before the assertion, because a failing ASSERT returns from this function.
    std::free(block);
    ::close(fd);
    // A failing ASSERT here only leaves this helper; callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop the test as well.
    ASSERT_TRUE(ok) << "direct write to " << file;
}

// The read-write descriptor a disk service hands over for a session: `path` opened with `flags`
// (O_EXCL on a device, which the kernel refuses while another exclusive user holds it).
WriteOpener HandedWriter(const std::string& path, int flags) {
    // Captures by value, so the opener outlives this call; it opens nothing until a session asks
    // for a descriptor.
    return [path, flags](std::string* why) {
        // O_CLOEXEC keeps the descriptor out of the commands the tests start through the shell.
        const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
        // EBUSY becomes the same sentence every other kind gives for a volume in use; any other
        // error gives the system's text. `why` may be null.
        if (fd < 0 && why) *why = errno == EBUSY ? kVolumeInUse : std::strerror(errno);
        return fd;
    };
}

// `make` builds the harness in the fixture's own folder, so every test gets fresh files and
// devices.
struct SourceKindCase {
    const char* name;
    std::function<Harness(const TempDir&)> make;
};
// A case prints as its name (in test listings), not as a dump of its bytes.
void PrintTo(const SourceKindCase& c, std::ostream* os) { *os << c.name; }

// Every contract test below runs once for each entry; `make` runs in SetUp, before each test.
std::vector<SourceKindCase> Kinds() {
    return {
        {"Memory",
         [](const TempDir&) {
             // A non-owning pointer to the newest memory source, shared by the lambdas, so
             // `stored` and `changeMedium` reach the bytes of whichever source `open` made last;
             // it is valid only while that source lives.
             auto keep = std::make_shared<MemoryVolumeSource*>(nullptr);
             Harness h;
             h.open = [keep] {
                 // Holds its own copy of the pattern: for memory, the vector is the medium itself.
                 auto m = std::make_unique<MemoryVolumeSource>(Pattern());
                 *keep = m.get();
                 return std::unique_ptr<VolumeSource>(std::move(m));
             };
             // The vector itself is the stored state; there is nothing else to read back.
             h.stored = [keep] { return (*keep)->bytes(); };
             // A change to the vector is a change of the medium, with no cache in between.
             h.changeMedium = [keep](std::uint64_t at, std::uint8_t v) { (*keep)->bytes()[at] = v; };
             return h;
         }},
        {"ImageFile",
         [](const TempDir& dir) {
             const std::string path = dir.path("volume.img");
             WriteFile(path, Pattern());
             Harness h;
             // Each call opens the image anew, so `reopen` gives a second, independent opening of
             // the same file.
             h.open = [path] { return openVolumeSource(path); };
             h.reopen = h.open;
             h.stored = [path] { return ReadFile(path); };
             h.changeMedium = [path](std::uint64_t at, std::uint8_t v) { ChangeBehindCache(path, at, v); };
             h.user = path;
             return h;
         }},
        {"BlockDevice",
         [](const TempDir& dir) {
             const std::string path = dir.path("backing.img");
             WriteFile(path, Pattern());
             // `-f --show` attaches the first free loop device and prints its name; attaching
             // needs root.
             const auto loop = RunCommand("losetup -f --show " + path);
             // ADD_FAILURE rather than ASSERT, since this lambda must return a harness; the test
             // then fails again when it cannot open the empty device name.
             if (loop.status != 0 || loop.out.empty())
                 ADD_FAILURE() << "losetup could not attach a loop device (these tests run as root): " << loop.out;
             // The first line is the device name, without the newline.
             const std::string dev = loop.firstLine();
             Harness h;
             h.open = [dev] { return openVolumeSource(dev); };
             h.reopen = h.open;
             // Reads exactly kSize bytes: the device is as long as its backing file.
             h.stored = [dev] {
                 std::ifstream f(dev, std::ios::binary);
                 std::vector<std::uint8_t> v(kSize);
                 f.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(v.size()));
                 return v;
             };
             // Detaches the loop device, so it is not left attached once the test's folder is
             // gone.
             h.cleanup = [dev] { RunCommand("losetup -d " + dev); };
             // The loop device's backing file: the device's own pages do not see the change.
             h.changeMedium = [path](std::uint64_t at, std::uint8_t v) { ChangeBehindCache(path, at, v); };
             // Another program uses this volume by opening the device, not its backing file.
             h.user = dev;
             return h;
         }},
        // Opened by another party and handed over (as the system's disk service does for a device
        // that the user may not open): the read descriptor at once, a read-write one per session.
        {"DescriptorOfImageFile",
         [](const TempDir& dir) {
             const std::string path = dir.path("volume.img");
             WriteFile(path, Pattern());
             Harness h;
             h.open = [path] {
                 // The read-only descriptor is opened here and passed in with the path for
                 // messages; the writer opens the read-write descriptor only when a write session
                 // begins.
                 return openVolumeSourceOnDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC), path,
                                                     HandedWriter(path, O_RDWR));
             };
             h.reopen = h.open;
             h.stored = [path] { return ReadFile(path); };
             h.changeMedium = [path](std::uint64_t at, std::uint8_t v) { ChangeBehindCache(path, at, v); };
             h.user = path;
             return h;
         }},
        {"DescriptorOfLoopDevice",
         [](const TempDir& dir) {
             const std::string path = dir.path("backing.img");
             WriteFile(path, Pattern());
             const std::string dev = RunCommand("losetup -f --show " + path).firstLine();
             // rfind(prefix, 0) == 0 is a prefix check: anything other than a loop device name
             // means losetup failed.
             if (dev.rfind("/dev/loop", 0) != 0) ADD_FAILURE() << "losetup could not attach a loop device: " << dev;
             Harness h;
             h.open = [dev] {
                 return openVolumeSourceOnDescriptor(::open(dev.c_str(), O_RDONLY | O_CLOEXEC), dev,
                                                     HandedWriter(dev, O_RDWR | O_EXCL));
             };
             h.reopen = h.open;
             // The device holds exactly kSize bytes, the whole of the backing file.
             h.stored = [dev] { return ReadPart(dev, 0, kSize); };
             h.cleanup = [dev] { RunCommand("losetup -d " + dev); };
             h.changeMedium = [path](std::uint64_t at, std::uint8_t v) { ChangeBehindCache(path, at, v); };
             h.user = dev;
             return h;
         }},
        {"PartitionOfDiskImage",
         [](const TempDir& dir) {
             const std::string disk = dir.path("disk.img");
             WriteFile(disk, DiskWithPattern());
             Harness h;
             // Partition 1 of the image: offsets given to the source are relative to its start at
             // 1 MiB.
             h.open = [disk] { return OpenPartition(disk, 1, kPartOffset, kSize); };
             h.reopen = h.open;
             h.stored = [disk] { return ReadPart(disk, kPartOffset, kSize); };
             // The direct change goes into the disk image at the partition's start plus the
             // offset.
             h.changeMedium = [disk](std::uint64_t at, std::uint8_t v) { ChangeBehindCache(disk, kPartOffset + at, v); };
             // A program using the partition opens the whole disk image.
             h.user = disk;
             return h;
         }},
        {"PartitionOfDiskDevice",
         [](const TempDir& dir) {
             const std::string disk = dir.path("disk.img");
             WriteFile(disk, DiskWithPattern());
             // The loop device covers the whole disk image, MBR included, so the partition sits 1
             // MiB into the device.
             const std::string dev = RunCommand("losetup -f --show " + disk).firstLine();
             if (dev.rfind("/dev/loop", 0) != 0) ADD_FAILURE() << "losetup could not attach a loop device: " << dev;
             Harness h;
             // Partition 1 of the loop device, at the same 1 MiB offset as in the image.
             h.open = [dev] { return OpenPartition(dev, 1, kPartOffset, kSize); };
             h.reopen = h.open;
             // The stored bytes are read back through the device at the partition's offset.
             h.stored = [dev] { return ReadPart(dev, kPartOffset, kSize); };
             h.cleanup = [dev] { RunCommand("losetup -d " + dev); };
             // The medium behind the device is the disk image file, changed at the partition's
             // offset.
             h.changeMedium = [disk](std::uint64_t at, std::uint8_t v) { ChangeBehindCache(disk, kPartOffset + at, v); };
             // Another program would open the whole loop device to use the partition.
             h.user = dev;
             return h;
         }},
        {"ExpertWitness",
         [](const TempDir& dir) {
             const std::string raw = dir.path("volume.raw");
             WriteFile(raw, Pattern());
             // Builds volume.E01 from the raw copy without asking questions; only the E01 is
             // opened afterwards.
             const auto made = RunCommand("ewfacquire -u -q -t " + dir.path("volume") + " " + raw);
             if (made.status != 0) ADD_FAILURE() << "ewfacquire (ewf-tools) failed: " << made.out;
             const std::string e01 = dir.path("volume.E01");
             Harness h;
             h.open = [e01] { return openVolumeSource(e01); };
             h.reopen = h.open;
             // No `stored`, `changeMedium` or `user`: every test that would need them returns or
             // skips first on the refusal.
             h.refusal = kEvidenceImageReadOnly;
             return h;
         }},
    };
}

// `dir` is built before SetUp runs, and TearDown detaches any loop device before the members are
// destroyed and the folder with the backing files is removed.
class VolumeSourceContract : public ::testing::TestWithParam<SourceKindCase> {
protected:
    // The harness's lambdas capture paths inside `dir`, which lives as long as the test.
    void SetUp() override { h = GetParam().make(dir); }
    void TearDown() override {
        if (h.cleanup) h.cleanup();
    }
    TempDir dir;
    Harness h;
};

// Reads only, so every kind runs it, the evidence image too.
TEST_P(VolumeSourceContract, ReadsInsideAndRefusesOutside) {
    auto src = h.open();
    ASSERT_TRUE(src);
    EXPECT_EQ(src->size(), kSize);
    const auto expect = Pattern();
    std::vector<std::uint8_t> buf(8192);
    // Cases: the first and the last full sector; one starting a byte later, so it runs one byte
    // past the end; a read at the end; an offset where offset + length would wrap past 2^64; and 8
    // KiB across block boundaries three blocks in.
    struct Case {
        std::uint64_t off;
        std::size_t len;
        bool ok;
    } cases[] = {
        {0, 512, true}, {kSize - 512, 512, true}, {kSize - 511, 512, false}, {kSize, 1, false},
        {UINT64_MAX - 10, 512, false}, {4096 * 3, 8192, true},
    };
    for (const auto& c : cases) {
        // ASSERT stops at the first wrong answer, before the byte comparison of a read that
        // failed.
        ASSERT_EQ(src->read(c.off, buf.data(), c.len), c.ok) << c.off << "+" << c.len;
        if (c.ok) {
            // The bytes must come from the same offset of the pattern, not merely be read.
            EXPECT_EQ(0, std::memcmp(buf.data(), expect.data() + c.off, c.len)) << c.off;
        }
    }
}

TEST_P(VolumeSourceContract, WritesOnlyInsideOneSessionAndFlushesAtItsEnd) {
    auto src = h.open();
    ASSERT_TRUE(src);
    std::string why;
    // A read-only kind must name why, and must not be left in a half-begun session.
    if (h.refusal) {
        EXPECT_FALSE(src->beginWriteSession(&why));
        EXPECT_EQ(why, h.refusal);
        EXPECT_FALSE(src->inWriteSession());
        return;
    }
    auto session = src->beginWriteSession(&why);
    ASSERT_TRUE(session) << why;
    EXPECT_TRUE(src->inWriteSession());
    // A second session on the same source is refused while the first one lives.
    EXPECT_FALSE(src->beginWriteSession(&why)) << "one session at a time";
    const std::uint8_t data[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    EXPECT_TRUE(session->write(4096, data, 4));
    // kSize - 2 plus 4 bytes runs 2 bytes past the end; the whole write is refused, none of it
    // written, as the full comparison below shows.
    EXPECT_FALSE(session->write(kSize - 2, data, 4)) << "a write past the end must not grow the volume";
    // UINT64_MAX - 1 plus 4 would wrap round to offset 2 if added unchecked.
    EXPECT_FALSE(session->write(UINT64_MAX - 1, data, 4));
    // Only accepted writes count: 4 bytes, the two refused writes add nothing.
    EXPECT_EQ(session->bytesWritten(), 4u);
    std::uint8_t back[4] = {};
    ASSERT_TRUE(src->read(4096, back, 4));
    EXPECT_EQ(0, std::memcmp(back, data, 4)) << "reads see the session's writes";
    // A refused write makes end() report failure, yet the session ends and its accepted write
    // still reaches the medium, as checked below.
    EXPECT_FALSE(session->end()) << "a session with a refused write does not end clean";
    EXPECT_FALSE(src->inWriteSession());
    // The session object still exists, but its writes are refused once it has ended.
    EXPECT_FALSE(session->write(0, data, 4)) << "no write after the session ended";

    // Read after end(): the end must have flushed the write to the medium.
    auto stored = h.stored();
    ASSERT_EQ(stored.size(), kSize);
    EXPECT_EQ(0, std::memcmp(stored.data() + 4096, data, 4));
    auto expect = Pattern();
    std::memcpy(expect.data() + 4096, data, 4);
    // The refused writes left the last two bytes, and every other byte, as they were.
    EXPECT_TRUE(stored == expect) << "nothing but the four bytes changed";

    // end() releases the lock even though it reported failure.
    auto clean = src->beginWriteSession(&why);
    ASSERT_TRUE(clean) << "the lock is free again after the session";
    EXPECT_TRUE(clean->write(0, data, 4));
    EXPECT_TRUE(clean->end());
}

// Large page-aligned runs (a wipe's) may go past the system's cache: reads before and after them,
// a small write inside such a run and the medium all agree, and a run that is not aligned in
// memory is written as well.
TEST_P(VolumeSourceContract, LargeAlignedRunsAndSmallWritesAgreeWithReadsAndTheMedium) {
    // Nothing can be written to a read-only kind; returning leaves the test passed.
    if (h.refusal) return;
    auto src = h.open();
    ASSERT_TRUE(src);
    auto expect = Pattern();
    std::vector<std::uint8_t> seen(256 << 10);
    // The range is read first so the cache holds the old bytes; reads after the run must see the
    // run, not those stale pages.
    ASSERT_TRUE(src->read(64 << 10, seen.data(), seen.size()));  // now in the cache
    std::string why;
    auto session = src->beginWriteSession(&why);
    ASSERT_TRUE(session) << why;
    constexpr std::size_t kRun = 256 << 10;
    // 256 KiB in page-aligned memory: the aligned run whose offset, length and address are all
    // multiples of 4096.
    auto* run = static_cast<std::uint8_t*>(std::aligned_alloc(4096, kRun));
    ASSERT_NE(run, nullptr);
    // Values repeat every 13 bytes, so no page of the run equals another page at the same offset.
    for (std::size_t i = 0; i < kRun; ++i) run[i] = static_cast<std::uint8_t>(0xA0 + i % 13);
    const std::uint8_t small[3] = {1, 2, 3};
    // odd.data() + 1 starts one byte past the vector's start, so the run is never page-aligned in
    // memory.
    std::vector<std::uint8_t> odd(kRun + 1, 0x3C);  // +1: a run that starts off a page boundary
    EXPECT_TRUE(session->write(64 << 10, run, kRun));
    // 5000 bytes into the aligned run: the small write must land over the run's bytes, not be lost
    // under them.
    EXPECT_TRUE(session->write((64 << 10) + 5000, small, 3));
    // 512 KiB plus 256 KiB ends at 768 KiB, inside the 1 MiB volume.
    EXPECT_TRUE(session->write(512 << 10, odd.data() + 1, kRun));
    // Applied in the order of the writes, so the small write wins over the run where they overlap.
    std::memcpy(expect.data() + (64 << 10), run, kRun);
    std::memcpy(expect.data() + (64 << 10) + 5000, small, 3);
    std::memset(expect.data() + (512 << 10), 0x3C, kRun);
    // The run's bytes were already copied into `expect`.
    std::free(run);
    std::vector<std::uint8_t> all(kSize);
    // Read back before end(), through the same source that wrote.
    ASSERT_TRUE(src->read(0, all.data(), all.size()));
    EXPECT_TRUE(all == expect) << "reads see every write";
    EXPECT_TRUE(session->end());
    // After end() every write must be on the medium, not only in the source's view.
    EXPECT_TRUE(h.stored() == expect) << "the medium holds every write";
}

TEST_P(VolumeSourceContract, ASecondOpeningCannotLockWhileTheFirstHoldsTheLock) {
    // Memory has no second opening; both skips come before anything is opened.
    if (!h.reopen) GTEST_SKIP() << "memory has no second opening";
    if (h.refusal) GTEST_SKIP() << "a read-only kind never holds the lock (its refusal is checked above)";
    auto a = h.open();
    auto b = h.reopen();
    ASSERT_TRUE(a && b);
    std::string why;
    auto held = a->beginWriteSession(&why);
    ASSERT_TRUE(held) << why;
    // The second opening is refused with the in-use sentence while the first holds the lock.
    EXPECT_FALSE(b->beginWriteSession(&why));
    EXPECT_EQ(why, kVolumeInUse);
    // No end() is called: the session's destructor alone must free the lock.
    held.reset();  // destroying the session releases the lock
    EXPECT_TRUE(b->beginWriteSession(&why)) << why;
}

// Runs for memory as well, since only the read-only kind skips.
TEST_P(VolumeSourceContract, ASessionOutlivingItsSourceWritesNothing) {
    if (h.refusal) GTEST_SKIP() << "a read-only kind has no session";
    auto src = h.open();
    std::string why;
    auto session = src->beginWriteSession(&why);
    ASSERT_TRUE(session) << why;
    // The source is destroyed while its session still lives.
    src.reset();
    const std::uint8_t data[1] = {1};
    // With its source gone, the session must refuse to write and cannot end clean.
    EXPECT_FALSE(session->write(0, data, 1));
    EXPECT_FALSE(session->end());
}

// A verification compares what was written with what the medium gives back: a byte that the
// medium holds otherwise than the cache must show, both through `readFromMedium` and through a
// dropped cache and a plain read.
TEST_P(VolumeSourceContract, ReadsFromTheMediumSeeWhatTheCacheHides) {
    if (h.refusal) GTEST_SKIP() << "a read-only kind is never written, so its cache never differs from its medium";
    auto src = h.open();
    ASSERT_TRUE(src);
    std::vector<std::uint8_t> seen(64 << 10);
    // Fills the cache with the range that is written and then changed behind it.
    ASSERT_TRUE(src->read(0, seen.data(), seen.size()));  // now in the cache
    std::string why;
    auto session = src->beginWriteSession(&why);
    ASSERT_TRUE(session) << why;
    // 8292 lies off any sector boundary, inside the third 4 KiB block.
    constexpr std::uint64_t kAt = 8192 + 100;
    std::vector<std::uint8_t> data(16, 0x42);
    ASSERT_TRUE(session->write(kAt, data.data(), data.size()));
    // flush() puts the write on the medium without ending the session, so the lock is still held
    // for the checks below.
    ASSERT_TRUE(session->flush());
    std::vector<std::uint8_t> back(16);
    ASSERT_TRUE(src->readFromMedium(kAt, back.data(), back.size()));
    EXPECT_TRUE(back == data) << "the medium holds what was written";

    // kAt + 3 = 8195: the direct write rewrites block 8192 with byte 3 changed; the wrapper stops
    // the test if that direct write failed.
    ASSERT_NO_FATAL_FAILURE(h.changeMedium(kAt + 3, 0x77));
    ASSERT_TRUE(src->readFromMedium(kAt, back.data(), back.size()));
    // readFromMedium must go past the cache, which still holds 0x42 at that byte.
    EXPECT_EQ(back[3], 0x77) << "a read from the medium gave the cache's copy";
    // The byte beside it still holds the session's write, so only the one byte changed.
    EXPECT_EQ(back[2], 0x42);
    // After dropCache a plain read must also see the medium's byte.
    src->dropCache();
    ASSERT_TRUE(src->read(kAt, back.data(), back.size()));
    EXPECT_EQ(back[3], 0x77) << "a read after dropping the cache gave the cache's copy";

    // Unaligned pieces, the last bytes of the volume, and the bounds.
    std::vector<std::uint8_t> tail(777);
    // 777 bytes, not a multiple of a sector, ending exactly at the volume's last byte.
    ASSERT_TRUE(src->readFromMedium(kSize - tail.size(), tail.data(), tail.size()));
    // The tail holds the untouched pattern: the only writes were at 8292.
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), Pattern().end() - static_cast<std::ptrdiff_t>(tail.size())));
    // kSize - 10 plus 11 bytes runs one byte past the end.
    EXPECT_FALSE(src->readFromMedium(kSize - 10, tail.data(), 11));
    // UINT64_MAX - 5 plus 10 would wrap if added unchecked.
    EXPECT_FALSE(src->readFromMedium(UINT64_MAX - 5, tail.data(), 10));
    // No write was refused in this session, so it ends clean.
    EXPECT_TRUE(session->end());
}

// The lock holds for the whole session: a program that opens the volume while it is written stops
// the session before its next write, and nothing more reaches the medium. This process opening the
// volume again does not.
TEST_P(VolumeSourceContract, AnotherProgramOpeningTheVolumeStopsTheSession) {
    // Needs a path that another program can open, and a kind that can be written.
    if (h.refusal || h.user.empty()) GTEST_SKIP() << "no other program can open this kind";
    auto src = h.open();
    ASSERT_TRUE(src);
    std::string why;
    auto session = src->beginWriteSession(&why);
    ASSERT_TRUE(session) << why;
    const std::vector<std::uint8_t> block(4096, 0xE7);
    // Four blocks, 16 KiB from the start, written while no other user exists.
    for (std::uint64_t i = 0; i < 4; ++i) ASSERT_TRUE(session->write(i * 4096, block.data(), block.size())) << i;
    // Opening the volume again from this process must not count as another program.
    auto again = h.reopen();
    ASSERT_TRUE(again);
    // The fifth block is written, so 5 * 4096 bytes of 0xE7 are expected on the medium.
    EXPECT_TRUE(session->write(4 * 4096, block.data(), block.size())) << "stopped by this process's own opening";

    // The pipe makes the parent wait until the child has opened the volume.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child holds the volume open until it is killed.
        const int fd = ::open(h.user.c_str(), O_RDONLY);
        const char c = fd >= 0 ? 'y' : 'n';
        // _exit leaves the child without running the test program's exit handlers or destructors.
        if (::write(ready[1], &c, 1) != 1) ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    char c = 0;
    // Blocks until the child reports whether its open worked.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_EQ(c, 'y');
    // Both writes are tried while the child still holds the volume: once stopped, the session
    // stays stopped.
    const bool refused = !session->write(5 * 4096, block.data(), block.size());
    const bool stillRefused = !session->write(6 * 4096, block.data(), block.size());
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_TRUE(refused) << "a write went on after another program opened the volume";
    EXPECT_TRUE(stillRefused) << "the session went on once that program was gone";
    // The stop reason names an opening by another program during the writes.
    EXPECT_EQ(session->stopReason(), kOpenedWhileWriting);
    // A stopped session does not end clean.
    EXPECT_FALSE(session->end());
    auto expect = Pattern();
    // Only the five accepted blocks changed; the refused sixth and seventh blocks left the pattern
    // in place.
    std::fill(expect.begin(), expect.begin() + 5 * 4096, 0xE7);
    EXPECT_TRUE(h.stored() == expect) << "bytes reached the medium after the stop";
}

// Names each instance after its kind, so a test reads as e.g.
// …/ReadsInsideAndRefusesOutside/ImageFile.
INSTANTIATE_TEST_SUITE_P(Kinds, VolumeSourceContract, ::testing::ValuesIn(Kinds()),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- Partitions of a disk ---------------------------------------------------------------------

TEST(PartitionSource, WritesNeverLeaveThePartition) {
    TempDir dir;
    const std::string disk = dir.path("disk.img");
    auto expect = DiskWithPattern();
    WriteFile(disk, expect);
    // Partition 1: offsets are relative to 1 MiB into the disk.
    auto part = OpenPartition(disk, 1, kPartOffset, kSize);
    ASSERT_TRUE(part);
    std::string why;
    auto session = part->beginWriteSession(&why);
    ASSERT_TRUE(session) << why;
    // 1024 bytes cover the longest write in the cases.
    const std::vector<std::uint8_t> ones(1024, 0x11);
    // The last case: (2^64 - 1 - 2^20 + 1) + 2^20 = 2^64, which wraps to 0, the MBR sector, if the
    // partition's start were added unchecked.
    struct Case {
        std::uint64_t offset;
        std::size_t len;
        bool ok;
    } cases[] = {
        {0, 512, true},           {kSize - 512, 512, true}, {kSize - 511, 512, false},
        {kSize, 1, false},        {kSize + 512, 512, false}, {UINT64_MAX - 100, 512, false},
        {UINT64_MAX - kPartOffset + 1, 512, false},  // would wrap onto the disk's first bytes
    };
    for (const auto& c : cases) {
        EXPECT_EQ(session->write(c.offset, ones.data(), c.len), c.ok) << c.offset << "+" << c.len;
        // Accepted writes are marked at the partition's start plus their offset in the expected
        // disk.
        if (c.ok) std::fill_n(expect.begin() + static_cast<std::ptrdiff_t>(kPartOffset + c.offset), c.len, 0x11);
    }
    // The refused writes keep end() from reporting success.
    EXPECT_FALSE(session->end()) << "the refused writes mark the session";
    // The whole disk is compared: the MBR, partition 2's 0xD5 bytes and the unused tail must be
    // unchanged.
    EXPECT_TRUE(ReadFile(disk) == expect) << "a byte outside the partition (or not written) changed";
}

TEST(PartitionSource, ThePartitionsOfOneDiskShareItsLock) {
    TempDir dir;
    const std::string disk = dir.path("disk.img");
    WriteFile(disk, DiskWithPattern());
    // Three separate openings of the one image file: two partitions and the whole disk.
    auto one = OpenPartition(disk, 1, kPartOffset, kSize);
    auto two = OpenPartition(disk, 2, kPart2Offset, kSize);
    auto whole = openVolumeSource(disk);
    ASSERT_TRUE(one && two && whole);
    std::string why;
    auto held = one->beginWriteSession(&why);
    ASSERT_TRUE(held) << why;
    // Partition 2 does not overlap partition 1, yet it is refused: the lock covers the whole disk.
    EXPECT_FALSE(two->beginWriteSession(&why)) << "another partition of the disk is being written";
    EXPECT_EQ(why, kVolumeInUse);
    // The whole disk is refused too while one of its partitions is written.
    EXPECT_FALSE(whole->beginWriteSession(&why));
    // Destroying the session frees the disk's lock for the other partition.
    held.reset();
    EXPECT_TRUE(two->beginWriteSession(&why)) << why;
}

TEST(PartitionSource, RefusedWhileAnotherUserHoldsAnyPartOfTheDisk) {
    ASSERT_NO_FATAL_FAILURE(RequireTool("losetup"));
    TempDir dir;
    const std::string disk = dir.path("disk.img");
    WriteFile(disk, DiskWithPattern());
    const auto before = ReadFile(disk);
    // A loop device over partition 2 only (as `losetup -o` makes to mount it).
    const std::string loop =
        RunCommand("losetup -f --show -o " + std::to_string(kPart2Offset) + " --sizelimit " + std::to_string(kSize) +
                   " " + disk)
            .firstLine();
    // A prefix check: anything but a loop device name means losetup failed.
    ASSERT_EQ(loop.rfind("/dev/loop", 0), 0u) << loop;
    auto one = OpenPartition(disk, 1, kPartOffset, kSize);
    ASSERT_TRUE(one);
    std::string why;
    // The attempt's result is kept; the loop device is detached before the checks.
    const bool granted = one->beginWriteSession(&why) != nullptr;
    RunCommand("losetup -d " + loop);
    EXPECT_FALSE(granted) << "partition 1 was locked while a loop device held partition 2 of its disk";
    EXPECT_EQ(why, kVolumeInUse);
    // The refused attempt wrote nothing to the disk.
    EXPECT_TRUE(ReadFile(disk) == before);
    // With the loop device gone, the same opening now gets the lock.
    EXPECT_TRUE(one->beginWriteSession(&why)) << why;
}

TEST(PartitionSource, AnExpertWitnessDiskRefusesWritesToItsPartitions) {
    ASSERT_NO_FATAL_FAILURE(RequireTool("ewfacquire"));
    TempDir dir;
    const std::string raw = dir.path("disk.raw");
    WriteFile(raw, DiskWithPattern());
    ASSERT_EQ(RunCommand("ewfacquire -u -q -t " + dir.path("disk") + " " + raw).status, 0);
    std::string error;
    // On failure `error` says why, and the assertion prints it.
    auto part = OpenPartition(dir.path("disk.E01"), 1, kPartOffset, kSize, &error);
    ASSERT_TRUE(part) << error;
    std::vector<std::uint8_t> buf(kSize);
    ASSERT_TRUE(part->read(0, buf.data(), buf.size()));
    // The E01 holds the whole raw disk, so partition 1 reads back as the pattern.
    EXPECT_TRUE(buf == Pattern());
    std::string why;
    EXPECT_FALSE(part->beginWriteSession(&why));
    // Writes to a partition of an evidence image are refused with the evidence image's own reason.
    EXPECT_EQ(why, kEvidenceImageReadOnly);
}

// ---- Opening ----------------------------------------------------------------------------------

TEST(VolumeSource, OpenFailuresSayWhy) {
    std::string err;
    EXPECT_FALSE(openVolumeSource("/nonexistent/volume.img", &err));
    // The message names the path that failed to open.
    EXPECT_NE(err.find("/nonexistent/volume.img"), std::string::npos);
    // A folder is refused.
    EXPECT_FALSE(openVolumeSource(fs::temp_directory_path().string(), &err)) << "a folder is no volume";
    EXPECT_FALSE(openVolumeSource("/dev/null", &err)) << "a character device is no volume";
    // The character device's refusal says what kind of file a volume must be.
    EXPECT_NE(err.find("not an image file or a block device"), std::string::npos);
}

TEST(VolumeSource, OpensReadOnlyEvenWhenWritable) {
    TempDir dir;
    const std::string path = dir.path("ro.img");
    WriteFile(path, Pattern());
    auto src = openVolumeSource(path);
    ASSERT_TRUE(src);
    // The descriptor of the source is the newest one of this process: it must not be writable.
    bool found = false;
    // Every descriptor of this process whose link names the image is checked, not only the first
    // one found.
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        // A descriptor whose link cannot be read gives an empty path and is passed over.
        if (fs::read_symlink(e.path(), ec) != fs::path(path)) continue;
        found = true;
        const std::string fdinfo = "/proc/self/fdinfo/" + e.path().filename().string();
        std::ifstream f(fdinfo);
        std::string key, flags;
        // fdinfo is read as key/value pairs up to the "flags:" line.
        while (f >> key >> flags)
            if (key == "flags:") break;
        // The flags are octal; their low two bits are the access mode: 0 read-only, 1 write-only,
        // 2 read-write.
        EXPECT_EQ(std::stoul(flags, nullptr, 8) & 3u, 0u) << "flags " << flags;
    }
    // The image must be open somewhere in this process, or nothing was checked.
    EXPECT_TRUE(found);
}

TEST(MemoryVolumeSource, TestHooks) {
    MemoryVolumeSource m(std::vector<std::uint8_t>(1024, 7));
    std::uint8_t buf[16] = {};
    // 1008 + 16 = 1024 ends exactly at the end of the buffer; starting at 1009 runs one byte past
    // it.
    EXPECT_TRUE(m.read(1008, buf, 16));
    EXPECT_FALSE(m.read(1009, buf, 16));
    // Both reads count, the refused one too.
    EXPECT_EQ(m.readCount(), 2u);
    m.setFailReads(true);
    // With failing reads set, even a read inside the bounds fails.
    EXPECT_FALSE(m.read(0, buf, 1));
    // The second write of the session fails; the first and third go through.
    m.setFailWriteNumber(2);
    std::string why;
    auto s = m.beginWriteSession(&why);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->write(0, buf, 1));
    EXPECT_FALSE(s->write(1, buf, 1)) << "the second write fails as asked";
    EXPECT_TRUE(s->write(2, buf, 1));
    // The failed write stays recorded after later writes succeed.
    EXPECT_TRUE(s->anyWriteFailed());
    // The session is destroyed first, so the lock refusal below is the hook's, not a held
    // session's.
    s.reset();
    m.setRefuseLock(true);
    EXPECT_FALSE(m.beginWriteSession(&why));
    // The forced refusal gives the same sentence as a real volume in use.
    EXPECT_EQ(why, kVolumeInUse);
}

// ---- The lock against real users of a volume -------------------------------------------------

struct UserCase {
    // Names the test instance; a name containing "Mount" makes the test wait for the mount point.
    const char* name;
    const char* tool;  // needed on the machine
    bool ntfs;         // the volume must be NTFS (ntfs-3g) rather than FAT
    // Starts the user of `image` (mount point `mnt`); returns the command that stops it.
    std::function<std::string(const std::string& image, const std::string& mnt, std::string* device)> start;
    // The kind of use FindVolumeUser must report; it is only checked when the image is the target.
    VolumeUse expected;
    // Locks the loop device the user holds instead of the image behind it.
    bool onDevice;  // lock the loop device rather than the image
};
// A case prints as its name (in test listings), not as a dump of its bytes.
void PrintTo(const UserCase& c, std::ostream* os) { *os << c.name; }

std::vector<UserCase> Users() {
    return {
        {"OtherProcess", "sleep", false,
         [](const std::string& image, const std::string&, std::string*) {
             // The background `sleep` holds the image open as its standard input; its process id
             // is saved beside the image for the stop command.
             RunCommand("sleep 60 < " + image + " > /dev/null 2>&1 & echo $! > " + image + ".pid");
             // The returned command kills that process.
             return "kill $(cat " + image + ".pid)";
         },
         VolumeUse::OpenElsewhere, false},
        {"LoopDevice", "losetup", false,
         [](const std::string& image, const std::string&, std::string* device) {
             *device = RunCommand("losetup -f --show " + image).firstLine();
             // Detaching the device ends this use.
             return "losetup -d " + *device;
         },
         VolumeUse::LoopDevice, false},
        {"FusefatMountOfImage", "fusefat", false,
         [](const std::string& image, const std::string& mnt, std::string*) {
             // `rw+` mounts the image read-write, so the FUSE daemon holds it for writing.
             RunCommand("fusefat -o rw+ " + image + " " + mnt);
             return "umount " + mnt;
         },
         VolumeUse::OpenElsewhere, false},
        {"Ntfs3gMountOfImage", "ntfs-3g", true,
         [](const std::string& image, const std::string& mnt, std::string*) {
             // ntfs-3g mounts the NTFS image through FUSE.
             RunCommand("ntfs-3g " + image + " " + mnt);
             return "umount " + mnt;
         },
         VolumeUse::Mounted, false},
        {"FusefatMountOfLoopDevice", "fusefat", false,
         [](const std::string& image, const std::string& mnt, std::string* device) {
             *device = RunCommand("losetup -f --show " + image).firstLine();
             // The image is held only through its loop device; the stop command unmounts first,
             // then detaches.
             RunCommand("fusefat -o rw+ " + *device + " " + mnt);
             return "umount " + mnt + "; losetup -d " + *device;
         },
         VolumeUse::OpenElsewhere, true},
    };
}

// No state of its own: each run builds everything from its case.
class LockAgainstUsers : public ::testing::TestWithParam<UserCase> {};

TEST_P(LockAgainstUsers, RefusedWhileInUseAndNothingWritten) {
    const UserCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(RequireTool(c.tool));
    // The formatting tool the case's file system needs.
    ASSERT_NO_FATAL_FAILURE(RequireTool(c.ntfs ? "mkntfs" : "mkfs.fat"));
    TempDir dir;
    const std::string image = dir.path("vol.img");
    const std::string mnt = dir.path("mnt");
    fs::create_directory(mnt);
    // A 16 MiB file for the file system to be made on.
    RunCommand("truncate -s 16M " + image);
    // NTFS cases use mkntfs with -F, since the target is a plain file; FAT cases use mkfs.fat.
    ASSERT_EQ(RunCommand(c.ntfs ? "mkntfs -F -q " + image : "mkfs.fat " + image).status, 0);
    std::string device;
    const std::string stop = c.start(image, mnt, &device);
    // Only the loop-device case's start fills `device`; every other case targets the image.
    const std::string target = c.onDevice ? device : image;
    // The image path is never empty, so this only catches a loop device that failed to attach.
    ASSERT_FALSE(target.empty()) << "the user of the volume did not start";
    // Give a FUSE daemon the moment it needs to mount and hold its descriptor.
    const bool mounts = std::string(c.name).find("Mount") != std::string::npos;
    for (int i = 0; mounts && i < 50 && RunCommand("mountpoint -q " + mnt).status != 0; ++i) ::usleep(100000);
    ::usleep(200000);
    // Taken after the user started, so its own writes are not blamed on the lock attempt.
    const auto before = ReadFile(image);

    auto src = openVolumeSource(target);
    ASSERT_TRUE(src);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    std::string detail;
    // `detail` describes what was found; it is printed if the kind differs.
    const VolumeUse use = FindVolumeUser(st, target, &detail);
    std::string why;
    auto session = src->beginWriteSession(&why);
    const bool granted = session != nullptr;
    // Session and source are gone before the image is compared and the user is stopped.
    session.reset();
    src.reset();
    const bool unchanged = ReadFile(image) == before;
    // The volume's user is stopped before the checks, whatever they show.
    RunCommand(stop);
    // A FUSE daemon lets go of the image a moment after its unmount returns: wait until nobody
    // holds it (at most 10 s) before the lock is asked for again.
    for (int i = 0; i < 100; ++i) {
        struct stat now {};
        // Stops waiting as soon as FindVolumeUser sees no one holding the image.
        if (::stat(image.c_str(), &now) == 0 && FindVolumeUser(now, image) == VolumeUse::None) break;
        ::usleep(100000);
    }

    EXPECT_FALSE(granted) << "a raw write lock was granted on a volume in use";
    EXPECT_EQ(why, kVolumeInUse);
    if (!c.onDevice) {
        // Compared as ints so a mismatch prints numbers.
        EXPECT_EQ(static_cast<int>(use), static_cast<int>(c.expected)) << detail;
    }
    EXPECT_TRUE(unchanged) << "the lock attempt changed the volume";

    // Once the user is gone the same volume can be locked.
    auto again = openVolumeSource(image);
    ASSERT_TRUE(again);
    // With every user gone the lock must be granted.
    EXPECT_TRUE(again->beginWriteSession(&why)) << why;
}

INSTANTIATE_TEST_SUITE_P(Users, LockAgainstUsers, ::testing::ValuesIn(Users()),
                         [](const auto& p) { return std::string(p.param.name); });

// A FUSE mount made while a session writes the image shows no claim the kernel would refuse: the
// session notices it before its next write and stops.
TEST(LockDuringSession, AFuseMountMadeMeanwhileStopsTheWrites) {
    ASSERT_NO_FATAL_FAILURE(RequireTool("fusefat"));
    ASSERT_NO_FATAL_FAILURE(RequireTool("mkfs.fat"));
    TempDir dir;
    const std::string image = dir.path("vol.img");
    const std::string mnt = dir.path("mnt");
    fs::create_directory(mnt);
    RunCommand("truncate -s 16M " + image);
    ASSERT_EQ(RunCommand("mkfs.fat " + image).status, 0);
    auto src = openVolumeSource(image);
    ASSERT_TRUE(src);
    std::string why;
    auto session = src->beginWriteSession(&why);
    ASSERT_TRUE(session) << why;
    const std::vector<std::uint8_t> block(4096, 0xA5);
    // At 12 MiB, inside the 16 MiB image; the mount does not exist yet, so this write is accepted.
    ASSERT_TRUE(session->write(12 << 20, block.data(), block.size()));
    RunCommand("fusefat -o rw+ " + image + " " + mnt);
    // Waits up to 5 s for the mount to appear.
    for (int i = 0; i < 50 && RunCommand("mountpoint -q " + mnt).status != 0; ++i) ::usleep(100000);
    const bool mounted = RunCommand("mountpoint -q " + mnt).status == 0;
    // The first write after the mount appeared must be refused.
    const bool refused = !session->write((12 << 20) + 4096, block.data(), block.size());
    // Unmounted and waited for before any assertion, so a failing one does not leave a mount
    // behind.
    RunCommand("umount " + mnt);
    for (int i = 0; i < 100; ++i) {
        struct stat now {};
        if (::stat(image.c_str(), &now) == 0 && FindVolumeUser(now, image) == VolumeUse::None) break;
        ::usleep(100000);
    }
    // Without the mount, the refusal below would mean nothing.
    ASSERT_TRUE(mounted) << "fusefat did not mount the image";
    EXPECT_TRUE(refused) << "a write went on under a FUSE mount made during the session";
    EXPECT_EQ(session->stopReason(), kOpenedWhileWriting);
    // The session is destroyed before the image is read back.
    session.reset();
    // 8 KiB at 12 MiB: the first 4 KiB from the accepted write, the next 4 KiB where the refused
    // write would have gone.
    const auto after = ReadPart(image, 12 << 20, 8192);
    EXPECT_TRUE(std::all_of(after.begin(), after.begin() + 4096, [](std::uint8_t b) { return b == 0xA5; }));
    EXPECT_FALSE(std::all_of(after.begin() + 4096, after.end(), [](std::uint8_t b) { return b == 0xA5; }))
        << "the refused write reached the image";
}

// ---- The drive handle table ------------------------------------------------------------------

TEST(DriveHandles, LettersOpenOnceAndWriteOnlyWhileLocked) {
    // Counts each call of the opener, failed ones included.
    int opens = 0;
    MemoryVolumeSource* last = nullptr;
    DriveHandles h([&](char letter) -> std::unique_ptr<VolumeSource> {
        ++opens;
        // Only drive C opens; any other letter gives no source.
        if (letter != 'C') return nullptr;
        auto m = std::make_unique<MemoryVolumeSource>(std::vector<std::uint8_t>(4096, 1));
        last = m.get();
        return m;
    });
    // The characters just outside each run of letters in ASCII have no slot.
    for (char bad : {'@', '[', '1', '`', '{'}) EXPECT_EQ(DriveHandles::slotOf(bad), -1);
    // Upper and lower case share a slot: 'a' is 0 and 'Z' is 25.
    EXPECT_EQ(DriveHandles::slotOf('a'), 0);
    EXPECT_EQ(DriveHandles::slotOf('Z'), 25);
    // Asking whether a letter is open does not open it.
    EXPECT_FALSE(h.isOpen('C'));
    ASSERT_TRUE(h.source('c'));
    // 'c' and 'C' share a slot, so the second call reuses the first opening.
    ASSERT_TRUE(h.source('C'));
    EXPECT_EQ(opens, 1);
    // D's opening fails, the second call of the opener.
    EXPECT_FALSE(h.source('D'));
    const std::uint8_t b = 9;
    // Writing is refused until the letter is locked.
    EXPECT_FALSE(h.write('C', 0, &b, 1));
    // Unlocking a letter that is not locked fails.
    EXPECT_FALSE(h.unlock('C'));
    ASSERT_TRUE(h.lock('C'));
    EXPECT_TRUE(h.write('C', 0, &b, 1));
    EXPECT_TRUE(h.flush('C'));
    EXPECT_TRUE(h.unlock('C'));
    // After unlock, writes are refused again.
    EXPECT_FALSE(h.write('C', 1, &b, 1));
    // Only the write made while locked reached the bytes: byte 0 is 9, byte 1 kept its 1.
    EXPECT_EQ(last->bytes()[0], 9);
    EXPECT_EQ(last->bytes()[1], 1);
    std::string why;
    // Locking D tries the opener again, its third call, and gives the reason it fails.
    EXPECT_FALSE(h.lock('D', &why));
    EXPECT_FALSE(why.empty());
    // Closes every open letter, C included.
    h.closeAll();
    EXPECT_FALSE(h.isOpen('C'));
    h.source('C');
    // The fourth call: the failed D was not remembered, and C was opened again after closeAll.
    EXPECT_EQ(opens, 4);  // D's failed opens were tried again, and C is opened anew
}

}  // namespace
