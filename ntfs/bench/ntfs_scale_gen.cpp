// Grows a freshly made NTFS volume (mkntfs -c 4096 -s 512: 1 KiB records, 4 KiB index blocks) to
// RECORDS file records by writing them straight into the image: a tree of folders with real $I30
// indexes (B-trees in index roots and INDX blocks), files with resident and non-resident data (some
// fragmented), names in the Win32, DOS, Win32+DOS and POSIX namespaces, hard links and named
// streams, and about a tenth deleted (single files and whole subtrees) the way NTFS leaves them:
// record not in use, sequence number advanced, gone from the index, clusters free. $MFT (in several
// runs), its $BITMAP, $MFTMirr and the volume's $Bitmap are kept consistent. The clusters of
// non-resident data are allocated but only a few are written, so the image stays sparse.
//   ntfs_scale_gen IMAGE RECORDS [SEED]
// Going through the ntfs-3g driver would take hours for millions of records; this takes seconds.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
// The geometry that openVolume demands. All offsets below assume it: a record spans two sectors,
// so its update sequence array has three entries, and an index block spans eight sectors, so its
// array has nine.
constexpr std::uint32_t kSector = 512;
constexpr std::uint32_t kCluster = 4096;
constexpr std::uint32_t kRecord = 1024;
constexpr std::uint32_t kIndexBlock = 4096;
constexpr std::uint64_t kBaseTime = 133500000000000000ull;  // early 2024 as FILETIME

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "ntfs_scale_gen: %s\n", why.c_str());
    std::exit(1);
}

// Reads a little-endian value of `width` bytes, 0 to 8. For example, the bytes 34 12 read with
// width 2 give 0x1234. Width 0 gives 0, which decodeRuns gets for a pair with no offset field.
std::uint64_t get(const std::uint8_t* p, int width) {
    std::uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}
// Stores v low byte first and drops any bytes beyond `width`.
void put(std::uint8_t* p, std::uint64_t v, int width) {
    for (int i = 0; i < width; ++i, v >>= 8) p[i] = std::uint8_t(v);
}
void append(Bytes& b, std::uint64_t v, int width) {
    const std::size_t at = b.size();
    b.resize(at + std::size_t(width));
    put(b.data() + at, v, width);
}

// Any short pread or pwrite ends the program through fail, so callers never go on with partial
// data.
struct Image {
    int fd = -1;
    void read(std::uint64_t off, void* dst, std::size_t len) const {
        if (::pread(fd, dst, len, off_t(off)) != ssize_t(len)) fail("short read at " + std::to_string(off));
    }
    void write(std::uint64_t off, const void* src, std::size_t len) const {
        if (::pwrite(fd, src, len, off_t(off)) != ssize_t(len)) fail("short write at " + std::to_string(off));
    }
};

// lcn is an absolute cluster number and length counts clusters.
struct Run {
    std::int64_t lcn;
    std::int64_t length;
};

// Fixups of a multi-sector block: the update sequence number in every sector's last two bytes,
// the bytes they replace in the array.
void protect(std::uint8_t* block, std::size_t size, std::uint16_t usn) {
    // The array offset and count come from the block's own header, so those fields must be written
    // before the call. For a 1 KiB record with count 3, slot 0 gets the usn; the last two bytes of
    // sectors 1 and 2 (offsets 510 and 1022) move into slots 1 and 2 and are overwritten with the
    // usn.
    const std::size_t usa = get(block + 4, 2);
    const std::size_t count = get(block + 6, 2);
    put(block + usa, usn, 2);
    for (std::size_t i = 1; i < count && i * kSector <= size; ++i) {
        std::uint8_t* end = block + i * kSector - 2;
        std::memcpy(block + usa + 2 * i, end, 2);
        put(end, usn, 2);
    }
}
// Puts the saved bytes back at each sector's end. It does not check that those ends held the usn,
// and slot 0 is left in place.
void unprotect(std::uint8_t* block, std::size_t size) {
    const std::size_t usa = get(block + 4, 2);
    const std::size_t count = get(block + 6, 2);
    for (std::size_t i = 1; i < count && i * kSector <= size; ++i) std::memcpy(block + i * kSector - 2, block + usa + 2 * i, 2);
}

// Each pair is a header byte with the length width in its low nibble and the offset width in its
// high nibble, then the length, then the LCN as a signed delta from the previous run. For example,
// {100,8},{90,3} becomes 11 08 64 11 03 F6, followed by the terminating 00.
void encodeRuns(const std::vector<Run>& runs, Bytes& out) {
    auto width = [](std::int64_t v) {
        int n = 1;
        while (n < 8 && (v < -(std::int64_t(1) << (8 * n - 1)) || v >= (std::int64_t(1) << (8 * n - 1)))) ++n;
        return n;
    };
    std::int64_t prev = 0;
    for (const Run& r : runs) {
        const int lw = width(r.length), ow = width(r.lcn - prev);
        out.push_back(std::uint8_t(ow << 4 | lw));
        append(out, std::uint64_t(r.length), lw);
        append(out, std::uint64_t(r.lcn - prev), ow);
        prev = r.lcn;
    }
    out.push_back(0);
}
// Adds up the deltas into absolute LCNs. It stops at a zero header byte or at `end`, whichever
// comes first.
std::vector<Run> decodeRuns(const std::uint8_t* p, const std::uint8_t* end) {
    std::vector<Run> runs;
    std::int64_t lcn = 0;
    while (p < end && *p) {
        const int lw = *p & 15, ow = *p >> 4;
        ++p;
        std::int64_t len = std::int64_t(get(p, lw));
        p += lw;
        std::int64_t delta = std::int64_t(get(p, ow));
        // Sign-extends from the top bit of the last offset byte: F6 in one byte becomes 246 - 256
        // = -10.
        if (ow && (p[ow - 1] & 0x80)) delta -= std::int64_t(1) << (8 * ow);
        p += ow;
        lcn += delta;
        runs.push_back({lcn, len});
    }
    return runs;
}

// One attribute of a record being written.
struct Attr {
    Attr(std::uint32_t t, std::u16string n) : type(t), name(std::move(n)) {}
    std::uint32_t type;
    std::u16string name;
    bool nonResident = false;
    Bytes value;             // resident
    bool indexed = false;
    std::vector<Run> runs;   // non-resident
    // Written as both the real and the initialized size. The allocated size comes from the runs.
    std::uint64_t dataSize = 0;
};

// Resident: the 24-byte header, the UTF-16 name and the value, rounded up to 8. For example, a
// 72-byte unnamed value takes 96. Non-resident: the 64-byte header, the name padded to 8 and the
// mapping pairs, rounded up to 8; the pairs are encoded here only to measure them.
std::size_t attrSize(const Attr& a) {
    const std::size_t name = a.name.size() * 2;
    if (!a.nonResident) return (24 + name + a.value.size() + 7) & ~std::size_t(7);
    Bytes pairs;
    encodeRuns(a.runs, pairs);
    return (64 + ((name + 7) & ~std::size_t(7)) + pairs.size() + 7) & ~std::size_t(7);
}

// Appends the attribute at the record's end. The fields sit at their NTFS header offsets: type,
// length, non-resident flag, name length, name offset and id.
void writeAttr(Bytes& rec, const Attr& a, std::uint16_t id) {
    const std::size_t start = rec.size();
    const std::size_t name = a.name.size() * 2;
    rec.resize(start + attrSize(a));
    std::uint8_t* h = rec.data() + start;
    put(h, a.type, 4);
    put(h + 4, attrSize(a), 4);
    h[8] = a.nonResident;
    h[9] = std::uint8_t(a.name.size());
    put(h + 14, id, 2);
    if (!a.nonResident) {
        put(h + 10, 24, 2);
        for (std::size_t i = 0; i < a.name.size(); ++i) put(h + 24 + 2 * i, a.name[i], 2);
        // The value starts at the first multiple of 8 after the name.
        const std::size_t voff = (24 + name + 7) & ~std::size_t(7);
        put(h + 16, a.value.size(), 4);
        put(h + 20, voff, 2);
        // The indexed flag; recordAttrs sets it for $FILE_NAME.
        h[22] = a.indexed;
        std::memcpy(h + voff, a.value.data(), a.value.size());
    } else {
        put(h + 10, 64, 2);
        for (std::size_t i = 0; i < a.name.size(); ++i) put(h + 64 + 2 * i, a.name[i], 2);
        std::int64_t clusters = 0;
        for (const Run& r : a.runs) clusters += r.length;
        put(h + 16, 0, 8);
        // Starting VCN 0, last VCN clusters - 1: four clusters span VCNs 0 to 3. The allocated
        // size is the whole clusters, and the data size can be smaller.
        put(h + 24, std::uint64_t(clusters - 1), 8);
        const std::size_t poff = 64 + ((name + 7) & ~std::size_t(7));
        put(h + 32, poff, 2);
        put(h + 40, std::uint64_t(clusters) * kCluster, 8);
        put(h + 48, a.dataSize, 8);
        put(h + 56, a.dataSize, 8);
        Bytes pairs;
        encodeRuns(a.runs, pairs);
        std::memcpy(h + poff, pairs.data(), pairs.size());
    }
}

// A whole file record, fixups applied.
void buildRecord(std::uint8_t* out, std::uint32_t number, std::uint16_t seq, std::uint16_t links, std::uint16_t flags,
                 const std::vector<Attr>& attrs) {
    // The header holds the array at 0x30 with kRecord/kSector + 1 = 3 entries, the sequence number
    // at 16, the link count at 18, the first attribute at 0x38, the flags at 22, the allocated
    // size at 28 and the record number at 44. Attributes get ids 0, 1, 2 in the given order, so
    // callers must pass them in ascending type.
    Bytes rec(0x38, 0);
    std::memcpy(rec.data(), "FILE", 4);
    put(&rec[4], 0x30, 2);
    put(&rec[6], kRecord / kSector + 1, 2);
    put(&rec[16], seq, 2);
    put(&rec[18], links, 2);
    put(&rec[20], 0x38, 2);
    put(&rec[22], flags, 2);
    put(&rec[28], kRecord, 4);
    put(&rec[44], number, 4);
    std::uint16_t id = 0;
    for (const Attr& a : attrs) writeAttr(rec, a, id++);
    // The end marker plus four padding bytes. recordUse counts the same 8 bytes.
    append(rec, 0xFFFFFFFFu, 4);
    append(rec, 0, 4);
    // The message lists each attribute's type and size, so an overflowing record can be traced to
    // its largest attribute.
    if (rec.size() > kRecord) {
        std::string what;
        for (const Attr& a : attrs) what += " " + std::to_string(a.type) + ":" + std::to_string(attrSize(a));
        fail("record " + std::to_string(number) + " overflows:" + what);
    }
    put(&rec[24], rec.size(), 4);
    put(&rec[40], id, 2);
    std::memset(out, 0, kRecord);
    std::memcpy(out, rec.data(), rec.size());
    // The usn runs from 1 to 0xFFFE with the record number.
    protect(out, kRecord, std::uint16_t(1 + number % 0xFFFE));
}

// Gives the same byte total that buildRecord produces, so callers can check whether attributes fit
// before building.
std::size_t recordUse(const std::vector<Attr>& attrs) {
    std::size_t n = 0x38 + 8;
    for (const Attr& a : attrs) n += attrSize(a);
    return n;
}

// ---- the volume as mkntfs left it

struct Volume {
    Image img;
    // The sector count at boot offset 40, divided by 8 sectors per cluster.
    std::int64_t totalClusters = 0;
    std::int64_t mftLcn = 0;
    std::int64_t mirrLcn = 0;
    std::vector<Run> mftRuns;
    std::vector<Bytes> records;       // the existing records, fixups undone
    Bytes bitmap;                     // the volume's $Bitmap data
    std::vector<Run> bitmapRuns;
    std::vector<std::uint16_t> upcase;
    std::int64_t cursor = 0;          // where the next allocation starts looking

    // Cluster c is bit c % 8 of byte c / 8: cluster 10 is bit 2 of byte 1.
    bool used(std::int64_t c) const { return bitmap[std::size_t(c / 8)] >> (c % 8) & 1; }
    void mark(std::int64_t c, bool on) {
        if (on) bitmap[std::size_t(c / 8)] |= std::uint8_t(1 << (c % 8));
        else bitmap[std::size_t(c / 8)] &= std::uint8_t(~(1 << (c % 8)));
    }
    // `count` clusters, first fit from the cursor, in as many runs as the free space needs.
    std::vector<Run> allocate(std::int64_t count) {
        std::vector<Run> runs;
        // Takes maximal free stretches from the cursor onward until `count` is met, one run per
        // stretch. With 100–102 free, 103 used and 104–110 free, a count of 5 gives {100,3} and
        // {104,2}. The cursor never moves back, so clusters freed behind it are not handed out
        // again.
        while (count > 0) {
            while (cursor < totalClusters && used(cursor)) ++cursor;
            if (cursor >= totalClusters) fail("the volume is full: make the image larger");
            Run r{cursor, 0};
            while (count > 0 && cursor < totalClusters && !used(cursor)) {
                mark(cursor++, true);
                ++r.length;
                --count;
            }
            runs.push_back(r);
        }
        return runs;
    }
    // Spreads data over the runs in order and stops after `size` bytes. The last run used may be
    // written only in part, and its remaining clusters stay as they were on the image.
    void writeRuns(const std::vector<Run>& runs, const std::uint8_t* data, std::size_t size) const {
        std::size_t at = 0;
        for (const Run& r : runs) {
            if (at >= size) break;
            const std::size_t n = std::min(size - at, std::size_t(r.length) * kCluster);
            img.write(std::uint64_t(r.lcn) * kCluster, data + at, n);
            at += n;
        }
    }
    // The reverse of writeRuns. The buffer starts zeroed, so if the runs cover fewer than `size`
    // bytes, the tail stays zero.
    Bytes readRuns(const std::vector<Run>& runs, std::size_t size) const {
        Bytes out(size);
        std::size_t at = 0;
        for (const Run& r : runs) {
            if (at >= size) break;
            const std::size_t n = std::min(size - at, std::size_t(r.length) * kCluster);
            img.read(std::uint64_t(r.lcn) * kCluster, out.data() + at, n);
            at += n;
        }
        return out;
    }
};

// Calls fn(type, name, header pointer, length) for every attribute of a fixed-up record.
template <typename Fn>
void eachAttr(const Bytes& rec, Fn&& fn) {
    // Walks from the first-attribute offset at 20 by each attribute's length. It stops at the end
    // marker, at a length below 24 or at an attribute that runs past the record. The name comes
    // from the count at byte 9 and the offset at 10.
    std::size_t p = get(&rec[20], 2);
    while (p + 8 <= rec.size()) {
        const std::uint32_t type = std::uint32_t(get(&rec[p], 4));
        const std::uint32_t len = std::uint32_t(get(&rec[p + 4], 4));
        if (type == 0xFFFFFFFFu || len < 24 || p + len > rec.size()) break;
        std::u16string name;
        for (std::size_t i = 0; i < rec[p + 9]; ++i) name += char16_t(get(&rec[p + get(&rec[p + 10], 2) + 2 * i], 2));
        fn(type, name, &rec[p], len);
        p += len;
    }
}

// Only non-resident attributes match, and a later match overwrites an earlier one. If nothing
// matches, the result is empty and *size is left untouched.
std::vector<Run> dataRuns(const Bytes& rec, std::uint32_t wanted, const std::u16string& name, std::uint64_t* size) {
    std::vector<Run> runs;
    eachAttr(rec, [&](std::uint32_t type, const std::u16string& n, const std::uint8_t* h, std::uint32_t len) {
        if (type != wanted || n != name || !h[8]) return;
        runs = decodeRuns(h + get(h + 32, 2), h + len);
        if (size) *size = get(h + 48, 8);
    });
    return runs;
}

// Opens the image read-write. Every later step reads and writes through this descriptor.
Volume openVolume(const char* path) {
    Volume v;
    v.img.fd = ::open(path, O_RDWR);
    if (v.img.fd < 0) fail(std::string("cannot open ") + path);
    std::uint8_t boot[512];
    v.img.read(0, boot, sizeof boot);
    if (std::memcmp(boot + 3, "NTFS    ", 8) != 0) fail("not an NTFS volume");
    // Checks the bytes per sector at 11, the sectors per cluster at 13, and the record and index
    // block size bytes at 64 and 68 against the fixed geometry.
    if (get(boot + 11, 2) != kSector || boot[13] * kSector != kCluster || boot[64] != 0xF6 || boot[68] != 1)
        fail("needs 512-byte sectors, 4 KiB clusters, 1 KiB records and 4 KiB index blocks (mkntfs -c 4096 -s 512)");
    v.totalClusters = std::int64_t(get(boot + 40, 8) / (kCluster / kSector));
    v.mftLcn = std::int64_t(get(boot + 48, 8));
    v.mirrLcn = std::int64_t(get(boot + 56, 8));
    Bytes r0(kRecord);
    // Record 0 is read straight from the $MFT's first cluster, because its $DATA runs are needed
    // before the rest of $MFT can be read.
    v.img.read(std::uint64_t(v.mftLcn) * kCluster, r0.data(), kRecord);
    unprotect(r0.data(), kRecord);
    std::uint64_t mftSize = 0;
    v.mftRuns = dataRuns(r0, 0x80, u"", &mftSize);
    Bytes mft = v.readRuns(v.mftRuns, std::size_t(mftSize));
    // Records without the FILE signature are kept unfixed. Every record stays in the list, so the
    // vector index equals the record number.
    for (std::size_t off = 0; off + kRecord <= mft.size(); off += kRecord) {
        Bytes rec(mft.begin() + std::ptrdiff_t(off), mft.begin() + std::ptrdiff_t(off + kRecord));
        if (std::memcmp(rec.data(), "FILE", 4) == 0) unprotect(rec.data(), kRecord);
        v.records.push_back(std::move(rec));
    }
    std::uint64_t size = 0;
    // Records 6 and 10 are $Bitmap and $UpCase in NTFS's fixed numbering.
    v.bitmapRuns = dataRuns(v.records[6], 0x80, u"", &size);
    v.bitmap = v.readRuns(v.bitmapRuns, std::size_t(size));
    const std::vector<Run> up = dataRuns(v.records[10], 0x80, u"", &size);
    const Bytes upBytes = v.readRuns(up, std::size_t(size));
    v.upcase.resize(65536);
    // Code units beyond the table's data map to themselves.
    for (std::size_t i = 0; i < 65536; ++i) v.upcase[i] = i * 2 + 1 < upBytes.size() ? std::uint16_t(get(&upBytes[i * 2], 2)) : std::uint16_t(i);
    return v;
}

// ---- the tree

struct Name {
    std::u16string text;
    std::uint8_t ns;              // 0 POSIX, 1 Win32, 2 DOS, 3 Win32+DOS
    std::uint32_t parent;         // record number
};

struct Item {
    bool dir = false;
    bool deleted = false;
    std::uint16_t seq = 1;
    std::uint16_t depth = 0;
    std::vector<Name> names;
    std::uint64_t size = 0;
    std::uint64_t time = 0;
    std::vector<Run> runs;        // non-resident data
    bool stream = false;          // a named stream "Zone.Identifier"
    std::vector<std::uint32_t> children;  // live children (directories)
};

const char* const kWords[] = {"alpha", "beta", "gamma", "delta", "report", "invoice", "photo", "backup", "config",
                              "system", "data", "cache", "module", "driver", "setup", "readme", "notes", "draft",
                              "final", "budget", "image", "music", "video", "archive", "export", "client", "server",
                              "build", "release", "debug", "project", "source", "library", "template", "profile"};
const char* const kExts[] = {".txt", ".jpg", ".dll", ".cpp", ".h", ".log", ".json", ".xml", ".png", ".pdf", ".docx",
                             ".exe", ".dat", ".ini", ".html", ".zip"};
const char16_t* const kUnicode[] = {u"R\u00e9sum\u00e9", u"\u00dcbersicht", u"\u0424\u0430\u0439\u043b",
                                    u"donn\u00e9es", u"\u6587\u4ef6", u"\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac"};

std::u16string ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Items are indexed by record number. Records below `first` belong to mkntfs and keep default
// items, so the root (5) has depth 0 and is live.
struct Generator {
    Volume& vol;
    std::mt19937_64 rng;
    std::vector<Item> items;      // by record number; the existing records stay default
    std::uint32_t first = 0;      // the first record written here
    std::vector<std::uint32_t> liveDirs;
    std::vector<std::uint32_t> allDirs;

    Generator(Volume& v, std::uint64_t seed) : vol(v), rng(seed) {}
    double uniform() { return std::uniform_real_distribution<double>(0, 1)(rng); }
    // n must be nonzero.
    std::size_t pick(std::size_t n) { return std::size_t(rng() % n); }
    std::string word() { return kWords[pick(std::size(kWords))]; }

    // Shares of names: below 0.12, an upper-case short name of four letters and n % 10000; up to
    // 0.17, 60 or more characters; up to 0.20, a non-ASCII word; up to 0.45, a capitalised name
    // with spaces; otherwise word_wordN. Files get an extension.
    std::u16string longName(std::uint32_t n, bool dir) {
        const double r = uniform();
        std::u16string s;
        if (r < 0.12) {  // already a DOS name
            std::string b = word().substr(0, 4) + std::to_string(n % 10000);
            for (char& c : b) c = char(std::toupper(static_cast<unsigned char>(c)));
            s = ascii(b);
            // The dot plus at most three letters: ".json" becomes ".jso".
            if (!dir) s += ascii(std::string(kExts[pick(std::size(kExts))]).substr(0, 4));
            // Upper-cases the extension that was added after the first pass.
            for (char16_t& c : s) c = char16_t(std::toupper(int(c)));
            return s;
        }
        if (r < 0.17) {
            std::string b;
            while (b.size() < 60 + pick(60)) b += word() + "_";
            s = ascii(b + std::to_string(n));
        } else if (r < 0.20) {
            s = std::u16string(kUnicode[pick(std::size(kUnicode))]) + u" " + ascii(std::to_string(n));
        } else if (r < 0.45) {
            std::string w = word();
            w[0] = char(std::toupper(static_cast<unsigned char>(w[0])));
            s = ascii(w + " " + word() + " " + std::to_string(n));
        } else {
            s = ascii(word() + "_" + word() + std::to_string(n));
        }
        if (!dir) s += ascii(kExts[pick(std::size(kExts))]);
        return s;
    }

    // Requires a base of 1–8 characters, an extension of at most 3 and only A–Z, 0–9, '_' and one
    // dot. "ALPH1234.JPG" passes; "alpha_beta3.txt" fails on its lower case.
    static bool isDosName(const std::u16string& s) {
        const std::size_t dot = s.find(u'.');
        const std::size_t base = dot == std::u16string::npos ? s.size() : dot;
        if (base == 0 || base > 8 || (dot != std::u16string::npos && s.size() - dot - 1 > 3)) return false;
        for (char16_t c : s)
            if (!((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'.')) return false;
        return std::count(s.begin(), s.end(), u'.') <= 1;
    }

    // An 8.3 name unique in its folder: two letters of the long name and the entry's number there.
    static std::u16string dosName(const std::u16string& s, std::size_t index) {
        std::u16string out;
        for (char16_t c : s) {
            if (out.size() == 2) break;
            if (c < 128 && std::isalnum(int(c))) out += char16_t(std::toupper(int(c)));
        }
        while (out.size() < 2) out += u'X';
        char hex[8];
        std::snprintf(hex, sizeof hex, "%04zX", index & 0xFFFF);
        out += ascii(hex) + u"~1";
        const std::size_t dot = s.rfind(u'.');
        if (dot != std::u16string::npos && dot + 1 < s.size()) {
            std::u16string ext;
            for (std::size_t i = dot + 1; i < s.size() && ext.size() < 3; ++i)
                if (s[i] < 128 && std::isalnum(int(s[i]))) ext += char16_t(std::toupper(int(s[i])));
            if (!ext.empty()) out += u"." + ext;
        }
        return out;
    }

    void generate(std::uint32_t total) {
        // New records start after mkntfs's records. Parents are always drawn from folders made
        // earlier, so a parent's number is below its child's.
        first = std::uint32_t(vol.records.size());
        items.resize(total);
        liveDirs = {5};
        allDirs = {5};
        std::vector<std::size_t> childCount(total, 0);
        childCount[5] = 64;  // the system files come first in the root
        const double dirShare = 1.0 / 25;
        for (std::uint32_t n = first; n < total; ++n) {
            Item& it = items[n];
            it.dir = uniform() < dirShare;
            // Mostly below recent folders (deep trees), sometimes anywhere; some live folders only.
            std::uint32_t parent = 5;
            // Up to eight tries for a parent shallower than 12. After the eighth try, the last
            // pick stands even if it is deeper.
            for (int tries = 0; tries < 8; ++tries) {
                const auto& pool = uniform() < 0.9 ? liveDirs : allDirs;
                const std::size_t recent = std::min<std::size_t>(pool.size(), 400);
                // 60% of picks come from the last 400 folders of the pool, which builds deep
                // chains; the rest are uniform.
                parent = uniform() < 0.6 ? pool[pool.size() - 1 - pick(recent)] : pool[pick(pool.size())];
                if (items[parent].depth < 12) break;
            }
            const Item& p = items[parent];
            it.depth = std::uint16_t(p.depth + 1);
            // Up to 3 × 365 days of 100 ns FILETIME ticks after the base.
            it.time = kBaseTime + rng() % (3ull * 365 * 864000000000ull);
            // A child of a deleted folder is always deleted, so whole subtrees go. Otherwise 2% of
            // folders and 9.5% of files are deleted.
            it.deleted = p.deleted || (it.dir ? uniform() < 0.02 : uniform() < 0.095);
            std::u16string name = longName(n, it.dir);
            // Counted for deleted entries too, so DOS suffixes stay unique among all names made in
            // the folder.
            const std::size_t index = childCount[parent]++;
            if (isDosName(name)) {
                it.names.push_back({name, 3, parent});
            } else if (uniform() < 0.01) {
                it.names.push_back({name, 0, parent});
            } else {
                it.names.push_back({name, 1, parent});
                it.names.push_back({dosName(name, index), 2, parent});
            }
            if (it.dir) {
                allDirs.push_back(n);
                if (!it.deleted) liveDirs.push_back(n);
                continue;
            }
            // A second name in another live folder: a hard link.
            if (!it.deleted && uniform() < 0.004 && liveDirs.size() > 1 && name.size() < 60) {
                const std::uint32_t other = liveDirs[pick(liveDirs.size())];
                if (other != parent) it.names.push_back({ascii("link_") + name, 0, other});
            }
            it.stream = uniform() < 0.01;
            const double r = uniform();
            if (r < 0.45) {
                // Resident data takes what the record has left after its names.
                std::size_t use = 0x38 + 8 + 24 + 72 + 24 + (it.stream ? 88 : 0);
                for (const Name& nm : it.names) use += (24 + 66 + 2 * nm.text.size() + 7) & ~std::size_t(7);
                it.size = std::min<std::size_t>(pick(700), use < kRecord ? (kRecord - use) & ~std::size_t(7) : 0);
            } else {
                // Given r ≥ 0.45, below 0.9 the size is 1–16 KiB, otherwise 16–64 KiB. Clusters
                // round up: 5000 bytes take 2.
                it.size = r < 0.9 ? 1024 + pick(15 * 1024) : 16384 + pick(48 * 1024);
                const std::int64_t clusters = std::int64_t((it.size + kCluster - 1) / kCluster);
                if (uniform() < 0.05 && clusters > 1) {
                    it.runs = vol.allocate(1);
                    // Moving the cursor skips 1–3 clusters, which stay free, so the file has at
                    // least two runs.
                    vol.cursor += 1 + std::int64_t(pick(3));  // leave a gap: a fragmented file
                    const auto rest = vol.allocate(clusters - 1);
                    it.runs.insert(it.runs.end(), rest.begin(), rest.end());
                } else {
                    it.runs = vol.allocate(clusters);
                }
            }
        }
        // What a deletion leaves: the sequence number advanced, the clusters free.
        for (std::uint32_t n = first; n < total; ++n) {
            Item& it = items[n];
            if (!it.deleted) continue;
            ++it.seq;
            for (const Run& r : it.runs)
                for (std::int64_t c = 0; c < r.length; ++c) vol.mark(r.lcn + c, false);
        }
    }

    // Existing records keep the sequence number at header offset 16.
    std::uint16_t seqOf(std::uint32_t n) const { return n < first ? std::uint16_t(get(&vol.records[n][16], 2)) : items[n].seq; }
    // A file reference holds the record number in the low 48 bits and the sequence in the top 16:
    // record 5 with sequence 5 is 0x0005000000000005.
    std::uint64_t refOf(std::uint32_t n, std::uint16_t seq) const { return std::uint64_t(n) | std::uint64_t(seq) << 48; }

    // Layout: the parent reference, four times, the allocated and real size (0 for folders), the
    // file attribute flags (0x10000000 for folders, 0x20 archive for files), 4 zero bytes, the
    // name length in characters, the namespace and the name. The name starts at 66, where collate
    // reads it.
    Bytes fileNameValue(const Item& it, const Name& nm) const {
        Bytes v;
        // The reference names the parent as it was when the name was made.
        const std::uint16_t seq = items[nm.parent].deleted && nm.parent >= first ? std::uint16_t(seqOf(nm.parent) - 1) : seqOf(nm.parent);
        append(v, refOf(nm.parent, seq), 8);
        for (int i = 0; i < 4; ++i) append(v, it.time, 8);
        std::uint64_t alloc = 0;
        for (const Run& r : it.runs) alloc += std::uint64_t(r.length) * kCluster;
        append(v, it.dir ? 0 : alloc, 8);
        append(v, it.dir ? 0 : it.size, 8);
        append(v, it.dir ? 0x10000000u : 0x20u, 4);
        append(v, 0, 4);
        v.push_back(std::uint8_t(nm.text.size()));
        v.push_back(nm.ns);
        for (char16_t c : nm.text) append(v, c, 2);
        return v;
    }

    // The four times are one second (10^7 ticks) apart. The flags go at 32, and the 72-byte value
    // is zero apart from the security id at 52.
    Attr standardInformation(const Item& it) const {
        Attr a{0x10, u""};
        for (int i = 0; i < 4; ++i) append(a.value, it.time + std::uint64_t(i) * 10000000ull, 8);
        append(a.value, it.dir ? 0x10u : 0x20u, 4);
        a.value.resize(52, 0);
        append(a.value, 0x100, 4);  // security id of mkntfs's default descriptor
        a.value.resize(72, 0);
        return a;
    }

    // ---- indexes

    struct Entry {
        Bytes key;            // a $FILE_NAME value
        std::uint64_t ref = 0;
        // Block number, which equals the VCN because a block is one cluster.
        std::int64_t child = -1;  // VCN of the subnode holding smaller keys
    };
    // A 16-byte entry header plus the key, rounded up to 8, plus 8 for a subnode VCN. An 86-byte
    // key takes 104, or 112 with a child.
    std::size_t entrySize(const Entry& e) const { return ((16 + e.key.size() + 7) & ~std::size_t(7)) + (e.child >= 0 ? 8 : 0); }
    void writeEntry(Bytes& out, const Entry& e) const {
        const std::size_t at = out.size();
        out.resize(at + entrySize(e));
        std::uint8_t* p = out.data() + at;
        put(p, e.ref, 8);
        put(p + 8, entrySize(e), 2);
        put(p + 10, e.key.size(), 2);
        put(p + 12, e.child >= 0 ? 1 : 0, 2);
        std::memcpy(p + 16, e.key.data(), e.key.size());
        // The subnode VCN sits in the entry's last 8 bytes.
        if (e.child >= 0) put(p + entrySize(e) - 8, std::uint64_t(e.child), 8);
    }
    // A key-less entry with flag 2 (last), plus flag 1 and a VCN if it has a child: 16 or 24
    // bytes.
    void writeEnd(Bytes& out, std::int64_t child) const {
        Entry end;
        end.child = child;
        const std::size_t at = out.size();
        writeEntry(out, end);
        put(&out[at + 12], 2 | (child >= 0 ? 1 : 0), 2);
    }
    int collate(const Bytes& a, const Bytes& b) const {
        // Compares through $UpCase first, then puts a shorter prefix first, then breaks ties on
        // raw code units. So "abc" sorts before "ABCD", and "ABC" before "abc". Only identical
        // names compare equal.
        const std::size_t la = a[64], lb = b[64];
        for (std::size_t i = 0; i < std::min(la, lb); ++i) {
            const std::uint16_t ca = vol.upcase[get(&a[66 + 2 * i], 2)], cb = vol.upcase[get(&b[66 + 2 * i], 2)];
            if (ca != cb) return ca < cb ? -1 : 1;
        }
        if (la != lb) return la < lb ? -1 : 1;
        for (std::size_t i = 0; i < la; ++i) {
            const std::uint16_t ca = std::uint16_t(get(&a[66 + 2 * i], 2)), cb = std::uint16_t(get(&b[66 + 2 * i], 2));
            if (ca != cb) return ca < cb ? -1 : 1;
        }
        return 0;
    }

    // The attributes of a folder's index over `entries`, with at most `rootRoom` bytes of entries
    // in the index root; the INDX blocks are written to clusters allocated for them.
    std::vector<Attr> buildIndex(std::vector<Entry> entries, std::size_t rootRoom) {
        // Sorted once; the B-tree is then built from the leaves upward.
        std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) { return collate(a.key, b.key) < 0; });
        std::vector<Bytes> blocks;  // by VCN
        std::vector<bool> inner;
        std::int64_t trailing = -1;
        // The root needs the entries plus an end entry of 16 bytes, or 24 with a child. An empty
        // level always fits.
        auto fits = [&](const std::vector<Entry>& level, std::int64_t tail) {
            if (level.empty()) return true;  // the root then holds only the end entry
            std::size_t n = tail >= 0 ? 24 : 16;
            for (const Entry& e : level) n += entrySize(e);
            return n <= rootRoom;
        };
        bool leaves = true;
        // While a level is too large for the root, it is packed into blocks with room for 4096 -
        // 0x40 - 24 bytes. The entry that overflows a block becomes the separator above it. With
        // 112-byte entries, 35 fit in a block, so every 36 entries make one block and one
        // separator.
        while (!fits(entries, trailing)) {
            // Pack this level into blocks; the entry that does not fit goes up as the separator.
            std::vector<Entry> up;
            std::vector<Entry> cur;
            std::size_t used = 0;
            const std::size_t room = kIndexBlock - 0x40 - 24;
            for (std::size_t i = 0; i < entries.size(); ++i) {
                // The `!cur.empty()` test lets an oversized entry still fill a block alone instead
                // of making an empty block.
                if (used + entrySize(entries[i]) > room && !cur.empty()) {
                    Entry sep = entries[i];
                    blocks.emplace_back();
                    inner.push_back(!leaves);
                    Bytes& b = blocks.back();
                    for (const Entry& e : cur) writeEntry(b, e);
                    // At the leaf level sep.child is -1, so the end entry has no pointer. Higher
                    // up, the separator's old child holds the keys between this block's last entry
                    // and the separator.
                    writeEnd(b, sep.child);
                    sep.child = std::int64_t(blocks.size() - 1);
                    up.push_back(sep);
                    cur.clear();
                    used = 0;
                    continue;
                }
                cur.push_back(entries[i]);
                used += entrySize(entries[i]);
            }
            blocks.emplace_back();
            inner.push_back(!leaves);
            for (const Entry& e : cur) writeEntry(blocks.back(), e);
            // The level's last block ends pointing at the previous level's last block. It then
            // becomes the child for the root's or the next level's end entry.
            writeEnd(blocks.back(), trailing);
            trailing = std::int64_t(blocks.size() - 1);
            entries = std::move(up);
            leaves = false;
        }
        std::vector<Attr> out;
        Attr root{0x90, u"$I30"};
        Bytes body;
        for (const Entry& e : entries) writeEntry(body, e);
        writeEnd(body, trailing);
        // The root header: indexed type $FILE_NAME, collation 1, the block size and 1 cluster per
        // block. The node header at 16 gives the entry offset, the used and allocated sizes, and
        // flag 1 when blocks exist.
        append(root.value, 0x30, 4);
        append(root.value, 1, 4);
        append(root.value, kIndexBlock, 4);
        append(root.value, kIndexBlock / kCluster, 1);
        root.value.resize(16, 0);
        append(root.value, 16, 4);
        append(root.value, 16 + body.size(), 4);
        append(root.value, 16 + body.size(), 4);
        append(root.value, blocks.empty() ? 0 : 1, 1);
        root.value.resize(32, 0);
        root.value.insert(root.value.end(), body.begin(), body.end());
        out.push_back(root);
        if (blocks.empty()) return out;
        Attr alloc{0xA0, u"$I30"};
        alloc.nonResident = true;
        // One cluster per block, so block i is VCN i; the allocation may still split into several
        // runs.
        alloc.runs = vol.allocate(std::int64_t(blocks.size()));
        alloc.dataSize = blocks.size() * kIndexBlock;
        Bytes data(blocks.size() * kIndexBlock, 0);
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            std::uint8_t* b = &data[i * kIndexBlock];
            std::memcpy(b, "INDX", 4);
            // Each block gets its array at 0x28 with 9 entries, its VCN at 16 and a node header at
            // 24, so the entries start at 0x40. Flag 1 at 36 marks blocks whose entries have
            // subnodes.
            put(b + 4, 0x28, 2);
            put(b + 6, kIndexBlock / kSector + 1, 2);
            put(b + 16, i, 8);
            put(b + 24, 0x28, 4);
            put(b + 28, 0x28 + blocks[i].size(), 4);
            put(b + 32, kIndexBlock - 24, 4);
            b[36] = inner[i] ? 1 : 0;
            std::memcpy(b + 0x40, blocks[i].data(), blocks[i].size());
            protect(b, kIndexBlock, std::uint16_t(1 + i % 0xFFFE));
        }
        vol.writeRuns(alloc.runs, data.data(), data.size());
        out.push_back(alloc);
        Attr bits{0xB0, u"$I30"};
        // One bit per block, rounded up to 8 bytes: 9 blocks give bytes FF 01 and six zero bytes.
        bits.value.assign(((blocks.size() + 63) / 64) * 8, 0);
        for (std::size_t i = 0; i < blocks.size(); ++i) bits.value[i / 8] |= std::uint8_t(1 << (i % 8));
        out.push_back(bits);
        return out;
    }

    // Index entries of the live names in each live folder.
    std::vector<std::vector<Entry>> folderEntries() const {
        // Deleted items add nothing. Every name of a live item, including DOS names and hard
        // links, becomes an entry in its own parent's list.
        std::vector<std::vector<Entry>> out(items.size());
        for (std::uint32_t n = first; n < items.size(); ++n) {
            const Item& it = items[n];
            if (it.deleted) continue;
            for (const Name& nm : it.names) out[nm.parent].push_back({fileNameValue(it, nm), refOf(n, it.seq), -1});
        }
        return out;
    }

    // Room for index root entries in a record that already holds `other`.
    static std::size_t rootRoom(const std::vector<Attr>& other) {
        // Reserves the headers and "$I30" names of $INDEX_ROOT, $INDEX_ALLOCATION (with 8 bytes of
        // mapping pairs) and $BITMAP, so the entries plus the end entry counted in fits stay
        // within the record.
        const std::size_t fixed = recordUse(other) + 24 + 8 + 32 /* root */ + 72 + 8 /* allocation */ + 24 + 8 + 8 /* bitmap */ + 16;
        return fixed < kRecord ? kRecord - fixed : 0;
    }

    std::vector<Attr> recordAttrs(std::uint32_t n, std::vector<Entry>* dirEntries) {
        const Item& it = items[n];
        // The order $STANDARD_INFORMATION, $FILE_NAME, then the index or $DATA keeps the types
        // ascending, as buildRecord needs.
        std::vector<Attr> attrs{standardInformation(it)};
        for (const Name& nm : it.names) {
            Attr fn{0x30, u""};
            fn.value = fileNameValue(it, nm);
            fn.indexed = true;
            attrs.push_back(fn);
        }
        if (it.dir) {
            std::vector<Entry> none;
            // Deleted folders get nullptr and so an index whose root holds only the end entry.
            const auto index = buildIndex(dirEntries ? std::move(*dirEntries) : none, rootRoom(attrs));
            attrs.insert(attrs.end(), index.begin(), index.end());
            return attrs;
        }
        Attr data{0x80, u""};
        if (it.runs.empty()) {
            // Resident content: the file's own header line, repeated.
            std::string text = "SCALEFILE " + std::to_string(n) + "\n";
            // The header line repeated until it reaches it.size bytes.
            for (std::size_t i = 0; i < it.size; ++i) data.value.push_back(std::uint8_t(text[i % text.size()]));
        } else {
            data.nonResident = true;
            data.runs = it.runs;
            data.dataSize = it.size;
        }
        attrs.push_back(data);
        if (it.stream) {
            Attr zone{0x80, u"Zone.Identifier"};
            const std::string z = "[ZoneTransfer]\r\nZoneId=3\r\n";
            zone.value.assign(z.begin(), z.end());
            // The stream is dropped if it would overflow the record, so it.stream can be true with
            // no stream written.
            if (recordUse(attrs) + attrSize(zone) <= kRecord) attrs.push_back(zone);
        }
        return attrs;
    }
};

// Entries of an existing folder's index (root and blocks), end entries left out.
std::vector<Generator::Entry> existingEntries(const Volume& v, const Bytes& rec) {
    // Subnode pointers are dropped (child -1) because buildIndex builds the tree anew.
    std::vector<Generator::Entry> out;
    auto take = [&](const std::uint8_t* p, std::size_t len) {
        for (std::size_t at = 0; at + 16 <= len;) {
            const std::size_t el = get(p + at + 8, 2);
            const std::size_t kl = get(p + at + 10, 2);
            // Flag 2 marks the end entry and ends the node. A length below 16 would loop forever,
            // so it stops too.
            if (get(p + at + 12, 2) & 2 || el < 16) break;
            out.push_back({Bytes(p + at + 16, p + at + 16 + kl), get(p + at, 8), -1});
            at += el;
        }
    };
    eachAttr(rec, [&](std::uint32_t type, const std::u16string& name, const std::uint8_t* h, std::uint32_t) {
        if (name != u"$I30") return;
        if (type == 0x90) {
            const std::uint8_t* val = h + get(h + 20, 2);
            // The node header lies 16 bytes into the root value. The entries start at its offset
            // field and run for used size minus that offset.
            take(val + 16 + get(val + 16, 4), get(val + 20, 4) - get(val + 16, 4));
        } else if (type == 0xA0) {
            const std::uint64_t size = get(h + 48, 8);
            // Blocks without the INDX signature are skipped.
            Bytes data = v.readRuns(decodeRuns(h + get(h + 32, 2), h + get(h + 4, 4)), std::size_t(size));
            for (std::size_t b = 0; b + kIndexBlock <= data.size(); b += kIndexBlock) {
                std::uint8_t* blk = &data[b];
                if (std::memcmp(blk, "INDX", 4) != 0) continue;
                unprotect(blk, kIndexBlock);
                take(blk + 24 + get(blk + 24, 4), get(blk + 28, 4) - get(blk + 24, 4));
            }
        }
    });
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: ntfs_scale_gen IMAGE RECORDS [SEED]\n");
        return 1;
    }
    const long long wanted = std::atoll(argv[2]);
    Volume vol = openVolume(argv[1]);
    // At least 17 more records than mkntfs wrote, and at most 100,000,000.
    if (wanted <= std::int64_t(vol.records.size()) + 16 || wanted > 100000000) fail("RECORDS must be from " + std::to_string(vol.records.size() + 17) + " to 100000000");
    const std::uint32_t total = std::uint32_t(wanted);
    Generator gen(vol, argc == 4 ? std::strtoull(argv[3], nullptr, 10) : 1);

    // $MFT first, so that it grows from where it lies into the free space after it.
    std::int64_t mftClusters = 0;
    for (const Run& r : vol.mftRuns) mftClusters += r.length;
    // 1,000,000 records of 1 KiB need exactly 250,000 clusters.
    const std::int64_t needClusters = (std::int64_t(total) * kRecord + kCluster - 1) / kCluster;
    // Starting at the $MFT's end makes the first new run adjoin its last run, so the two merge.
    vol.cursor = vol.mftRuns.back().lcn + vol.mftRuns.back().length;
    std::vector<Run> mftRuns = vol.mftRuns;
    // In four pieces with gaps between them, as a volume's $MFT grows while files are written.
    const std::int64_t grow = needClusters - mftClusters;
    for (int piece = 0; piece < 4; ++piece) {
        // Four pieces that sum to `grow` exactly: a grow of 10 gives 2, 3, 2, 3. The cursor skips
        // 16 after each piece, so each piece starts a new run.
        for (const Run& r : vol.allocate(grow * (piece + 1) / 4 - grow * piece / 4)) {
            if (mftRuns.back().lcn + mftRuns.back().length == r.lcn) mftRuns.back().length += r.length;
            else mftRuns.push_back(r);
        }
        vol.cursor += 16;
    }
    // One bit per record, rounded up to 8 bytes: 1,000,000 records need 125,000 bytes.
    const std::size_t bitmapBytes = ((total + 63) / 64) * 8;
    const std::vector<Run> oldMftBitmap = dataRuns(vol.records[0], 0xB0, u"", nullptr);
    for (const Run& r : oldMftBitmap)
        for (std::int64_t c = 0; c < r.length; ++c) vol.mark(r.lcn + c, false);
    const std::vector<Run> mftBitmapRuns = vol.allocate(std::int64_t((bitmapBytes + kCluster - 1) / kCluster));
    // The root's old index blocks are given back; its new index is written with the others.
    for (const Run& r : dataRuns(vol.records[5], 0xA0, u"$I30", nullptr))
        for (std::int64_t c = 0; c < r.length; ++c) vol.mark(r.lcn + c, false);

    // Generating after the $MFT and its bitmap are placed puts file data and index blocks after
    // them.
    gen.generate(total);
    auto entries = gen.folderEntries();
    // The root keeps mkntfs's entries for the system files alongside the new entries.
    for (auto& e : existingEntries(vol, vol.records[5])) entries[5].push_back(std::move(e));

    Bytes mftBitmap(bitmapBytes, 0);
    Bytes mft(std::size_t(total) * kRecord, 0);
    // The records mkntfs wrote, $MFT's and the root's attributes replaced.
    for (std::uint32_t n = 0; n < gen.first; ++n) {
        Bytes& rec = vol.records[n];
        std::uint8_t* out = &mft[std::size_t(n) * kRecord];
        // Records without the FILE signature stay zero in the new $MFT and unset in its bitmap.
        if (std::memcmp(rec.data(), "FILE", 4) != 0) continue;
        // Bit 0 of the flags marks a record in use.
        if (get(&rec[22], 2) & 1) mftBitmap[n / 8] |= std::uint8_t(1 << (n % 8));
        if (n != 0 && n != 5) {
            std::memcpy(out, rec.data(), kRecord);
            // Fixups go back on with the record's own usn, which slot 0 still holds after
            // unprotect.
            protect(out, kRecord, std::uint16_t(get(&rec[get(&rec[4], 2)], 2)));
            continue;
        }
        std::vector<Attr> attrs;
        eachAttr(rec, [&](std::uint32_t type, const std::u16string& name, const std::uint8_t* h, std::uint32_t len) {
            // Record 0 loses its old $DATA and $BITMAP, and record 5 loses all its $I30
            // attributes; new ones are added below.
            if (n == 0 && (type == 0x80 || type == 0xB0)) return;
            if (n == 5 && name == u"$I30") return;
            Attr a{type, name};
            if (h[8]) {
                a.nonResident = true;
                a.runs = decodeRuns(h + get(h + 32, 2), h + len);
                a.dataSize = get(h + 48, 8);
            } else {
                a.value.assign(h + get(h + 20, 2), h + get(h + 20, 2) + get(h + 16, 4));
                a.indexed = h[22];
            }
            attrs.push_back(a);
        });
        if (n == 0) {
            Attr data{0x80, u""};
            data.nonResident = true;
            data.runs = mftRuns;
            data.dataSize = std::uint64_t(total) * kRecord;
            Attr bits{0xB0, u""};
            bits.nonResident = true;
            bits.runs = mftBitmapRuns;
            bits.dataSize = bitmapBytes;
            attrs.push_back(data);
            attrs.push_back(bits);
        } else {
            const auto index = gen.buildIndex(std::move(entries[5]), Generator::rootRoom(attrs));
            attrs.insert(attrs.end(), index.begin(), index.end());
        }
        // mkntfs's sequence number, link count and flags are kept.
        buildRecord(out, n, std::uint16_t(get(&rec[16], 2)), std::uint16_t(get(&rec[18], 2)), std::uint16_t(get(&rec[22], 2)), attrs);
    }
    std::size_t live = 0, deleted = 0, dirs = 0;
    for (std::uint32_t n = gen.first; n < total; ++n) {
        const Item& it = gen.items[n];
        const auto attrs = gen.recordAttrs(n, it.dir && !it.deleted ? &entries[n] : nullptr);
        std::uint16_t links = 0;
        // Names in namespace 2 are not counted, so a Win32 name and its DOS name count as one
        // link.
        for (const Name& nm : it.names) links += nm.ns != 2;
        // Flag 1 means in use and flag 2 means folder. A deleted record keeps its attributes but
        // is not in use.
        buildRecord(&mft[std::size_t(n) * kRecord], n, it.seq, links, std::uint16_t((it.deleted ? 0 : 1) | (it.dir ? 2 : 0)), attrs);
        if (!it.deleted) mftBitmap[n / 8] |= std::uint8_t(1 << (n % 8));
        (it.deleted ? deleted : live)++;
        dirs += it.dir;
        // A few files carry their header in their first cluster, so that their data is not all zeros.
        if (!it.runs.empty() && n % 64 == 0) {
            Bytes head(kCluster, 0);
            const std::string text = "SCALEFILE " + std::to_string(n) + " nonresident\n";
            std::memcpy(head.data(), text.data(), text.size());
            vol.img.write(std::uint64_t(it.runs.front().lcn) * kCluster, head.data(), head.size());
        }
    }
    vol.writeRuns(mftRuns, mft.data(), mft.size());
    vol.writeRuns(mftBitmapRuns, mftBitmap.data(), mftBitmap.size());
    // $MFTMirr holds the first four records as they are now.
    vol.img.write(std::uint64_t(vol.mirrLcn) * kCluster, mft.data(), 4 * kRecord);
    // $Bitmap is written last, after every allocation and free.
    vol.writeRuns(vol.bitmapRuns, vol.bitmap.data(), vol.bitmap.size());
    if (::fsync(vol.img.fd) != 0) fail("fsync failed");
    std::printf("%u records: %zu written here (%zu live, %zu deleted, %zu folders), $MFT in %zu runs\n", total,
                live + deleted, live, deleted, dirs, mftRuns.size());
    return 0;
}
