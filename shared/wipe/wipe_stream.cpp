/*
 * Builds every wipe's data from one method table and one RC4 generator. WipePassContent maps a
 * method and pass number to untouched, constant, three-byte pattern or random, and FillWipeBuffer
 * turns that into bytes, drawing keystream only for random passes. The generator keeps its
 * permutation and two indices in state_, with a copy in saved_ that Key resets and SaveWipeState
 * and RestoreWipeState move, so a final pass can be regenerated exactly. ProgramWipeStream seeds
 * one shared instance on first use.
 */
#include "shared/wipe/wipe_stream.h"

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>
#include <utility>

namespace tw::wipe {
namespace {

constexpr PassContent Constant(std::uint8_t b) { return {PassKind::Constant, {b, b, b}}; }
constexpr PassContent Pattern(std::uint8_t a, std::uint8_t b, std::uint8_t c) { return {PassKind::Pattern, {a, b, c}}; }
constexpr PassContent Random() { return {PassKind::Random, {}}; }

// Gutmann passes 5 to 31 (1 to 4 and 32 to 36 are random).
constexpr PassContent kGutmannFixed[] = {
    Constant(0x55), Constant(0xAA), Pattern(0x92, 0x49, 0x24), Pattern(0x49, 0x24, 0x92),
    Pattern(0x24, 0x92, 0x49), Constant(0x00), Constant(0x11), Constant(0x22), Constant(0x33),
    Constant(0x44), Constant(0x55), Constant(0x66), Constant(0x77), Constant(0x88), Constant(0x99),
    Constant(0xAA), Constant(0xBB), Constant(0xCC), Constant(0xDD), Constant(0xEE), Constant(0xFF),
    Pattern(0x92, 0x49, 0x24), Pattern(0x49, 0x24, 0x92), Pattern(0x24, 0x92, 0x49),
    Pattern(0x6D, 0xB6, 0xDB), Pattern(0xB6, 0xDB, 0x6D), Pattern(0xDB, 0x6D, 0xB6),
};

// Random bytes for the key: the kernel's generator, else /dev/urandom.
bool OsRandom(std::uint8_t* out, std::size_t n) {
    // A failing getrandom call leaves got short and drops through to the device file, while a
    // short return just loops for the rest.
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::getrandom(out + got, n - got, 0);
        if (r < 0) break;
        got += static_cast<std::size_t>(r);
    }
    if (got == n) return true;
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, out + got, n - got);
        // A read of 0 (end of file) or an error ends the loop, so the result is false rather than
        // a hang.
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    ::close(fd);
    return got == n;
}

}  // namespace

const char* WipeMethodName(int method) {
    switch (method) {
    case kSimple: return "Simple 1-pass";
    case kDod3: return "DoD 3-pass";
    case kDod7: return "DoD 7-pass";
    case kGutmann: return "Gutmann 35-pass";
    default: return "";
    }
}

int WipePassCount(int method) {
    switch (method) {
    case kDod3: return 3;
    case kDod7: return 7;
    case kGutmann: return 35;
    default: return 1;
    }
}

PassContent WipePassContent(int method, int pass) {
    // Each method also lists the pass after its last one, with the last pass's kind: the unused
    // cluster wipe numbers its verification pass that way.
    switch (method) {
    case kSimple:
        // Pass 0 is untouched, and every pass from 1 up writes zeros, including passes beyond the
        // single listed one.
        return pass >= 1 ? Constant(0x00) : PassContent{};
    case kDod3:
        if (pass == 1) return Constant(0x55);
        if (pass == 2) return Constant(0xAA);
        if (pass == 3 || pass == 4) return Random();
        return {};
    case kDod7:
        // Odd passes write 00 and even ones FF: pass 1 gives 00 and pass 6 gives FF.
        if (pass >= 1 && pass <= 6) return Constant(pass % 2 ? 0x00 : 0xFF);
        if (pass == 7 || pass == 8) return Random();
        return {};
    case kGutmann:
        if ((pass >= 1 && pass <= 4) || (pass >= 32 && pass <= 36)) return Random();
        // Pass 5 reads entry 0 (constant 55) and pass 31 reads entry 26 (pattern DB 6D B6), the
        // last of the table's 27 entries.
        if (pass >= 5 && pass <= 31) return kGutmannFixed[pass - 5];
        return {};
    default:
        return {};
    }
}

WipeStream::WipeStream() {
    for (int n = 0; n < 256; ++n) state_.S[static_cast<std::size_t>(n)] = static_cast<std::uint8_t>(n);
    // Copying into saved_ here means a restore before any save returns to this unkeyed state.
    saved_ = state_;
}

void WipeStream::Key(std::span<const std::uint8_t> key) {
    State s;
    for (int n = 0; n < 256; ++n) s.S[static_cast<std::size_t>(n)] = static_cast<std::uint8_t>(n);
    // An empty key leaves the identity permutation, which also avoids taking n modulo zero.
    if (!key.empty()) {
        std::uint8_t j = 0;
        for (std::size_t n = 0; n < 256; ++n) {
            // The uint8_t cast keeps j in 0..255, the wrap the schedule needs.
            j = static_cast<std::uint8_t>(j + s.S[n] + key[n % key.size()]);
            std::swap(s.S[n], s.S[j]);
        }
    }
    state_ = s;
    // Resetting saved_ as well keeps a restore from going back to an earlier key.
    saved_ = s;
}

bool WipeStream::SeedWipeStream(std::size_t discard) {
    std::array<std::uint8_t, 8> key{};
    const bool fromOs = OsRandom(key.data(), key.size());
    if (!fromOs) {
        // No random source at all: the clock and the process keep two runs apart at least.
        const auto t = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                       (static_cast<std::uint64_t>(::getpid()) << 40);
        // Byte n of the key is byte n of t, low byte first.
        for (std::size_t n = 0; n < key.size(); ++n) key[n] = static_cast<std::uint8_t>(t >> (8 * n));
    }
    Key(key);
    std::memset(key.data(), 0, key.size());
    // With the default of 256, the first 256 keystream bytes are never handed out; a discard of 0
    // keeps them.
    for (std::size_t n = 0; n < discard; ++n) NextWipeByte();
    return fromOs;
}

std::uint8_t WipeStream::NextWipeByte() {
    State& s = state_;
    s.i = static_cast<std::uint8_t>(s.i + 1);
    s.j = static_cast<std::uint8_t>(s.j + s.S[s.i]);
    std::swap(s.S[s.i], s.S[s.j]);
    return s.S[static_cast<std::uint8_t>(s.S[s.i] + s.S[s.j])];
}

bool WipeStream::FillWipeBuffer(int method, int pass, std::size_t count, std::uint8_t* buf) {
    const PassContent c = WipePassContent(method, pass);
    switch (c.kind) {
    case PassKind::Untouched: return false;
    case PassKind::Constant:
        if (count) std::memset(buf, c.bytes[0], count);
        return false;
    case PassKind::Pattern:
        // Byte k lands at offsets k, k+3, k+6 and so on, so every buffer restarts the pattern; a
        // count of 2 writes only bytes[0] and bytes[1].
        for (std::size_t k = 0; k < 3; ++k)
            for (std::size_t at = k; at < count; at += 3) buf[at] = c.bytes[k];
        return false;
    case PassKind::Random: {
        // The output step, with the state in locals: one byte at a time, as fast as it goes.
        std::uint8_t i = state_.i, j = state_.j;
        std::uint8_t* S = state_.S.data();
        for (std::size_t n = 0; n < count; ++n) {
            i = static_cast<std::uint8_t>(i + 1);
            const std::uint8_t si = S[i];
            j = static_cast<std::uint8_t>(j + si);
            const std::uint8_t sj = S[j];
            S[i] = sj;
            S[j] = si;
            buf[n] = S[static_cast<std::uint8_t>(si + sj)];
        }
        // Writing i and j back lets the next fill or NextWipeByte continue where this one stopped;
        // S was already updated in place.
        state_.i = i;
        state_.j = j;
        return true;
    }
    }
    return false;
}

void WipeStream::SaveWipeState() { saved_ = state_; }
void WipeStream::RestoreWipeState() { state_ = saved_; }

WipeStream& ProgramWipeStream() {
    // The lambda runs only on the first call, and every later call returns the same object.
    static WipeStream stream = [] {
        WipeStream s;
        s.SeedWipeStream();
        return s;
    }();
    return stream;
}

}  // namespace tw::wipe
