// The generator of wipe data shared by every wipe: an RC4 keystream for the random passes and
// the constants and three-byte patterns of the four wipe methods, with a saved copy of the
// generator state so that the final pass can be produced a second time, byte for byte, and
// compared with what the disk gives back.
//
// Each program holds one `WipeStream` (`ProgramWipeStream`), keyed once from the operating
// system's random source and then only advanced: consecutive wipes draw consecutive keystream
// bytes. Single-threaded, as every wipe runs on the user-interface thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tw::wipe {

// The wipe methods, by their index in the method radio groups.
enum WipeMethod : int { kSimple = 0, kDod3 = 1, kDod7 = 2, kGutmann = 3 };
inline constexpr int kMethodCount = 4;

// "Simple 1-pass", "DoD 3-pass", "DoD 7-pass", "Gutmann 35-pass"; empty for any other index.
const char* WipeMethodName(int method);
// Write passes of a method: 1, 3, 7 or 35; 1 for any other index.
int WipePassCount(int method);

class WipeStream {
public:
    // An unkeyed stream (the identity permutation); `SeedWipeStream` or `Key` keys it.
    WipeStream();

    // Keys the stream from the operating system's random source (8 key bytes) and, when
    // `discard` is given, throws that many keystream bytes away. False when no random bytes
    // could be had (the stream is then keyed from the clock and the process as a last resort).
    bool SeedWipeStream(std::size_t discard = 256);
    // The RC4 key schedule with a key of any length from 1 to 256 bytes (the program uses 8).
    void Key(std::span<const std::uint8_t> key);

    // The next keystream byte (the RC4 output step).
    std::uint8_t NextWipeByte();

    // Fills the first `count` bytes of `buf` with pass `pass` (from 1) of `method`: a constant,
    // a three-byte pattern restarting at offset 0 of every buffer, or `count` keystream bytes.
    // True when the content was random: a caller that writes several units in one pass must
    // fill again before each further unit then, and may reuse the buffer otherwise. A method or
    // pass the table does not list leaves the buffer as it was and gives false.
    bool FillWipeBuffer(int method, int pass, std::size_t count, std::uint8_t* buf);
    bool FillWipeBuffer(int method, int pass, std::span<std::uint8_t> buf) {
        return FillWipeBuffer(method, pass, buf.size(), buf.data());
    }

    // Copy the generator state to and from its saved copy (the verification of a final pass).
    void SaveWipeState();
    void RestoreWipeState();

private:
    struct State {
        std::uint8_t i = 0, j = 0;
        std::array<std::uint8_t, 256> S{};
    };
    State state_;
    State saved_;
};

// What a pass writes, from the method table.
enum class PassKind { Untouched, Constant, Pattern, Random };
struct PassContent {
    PassKind kind = PassKind::Untouched;
    std::array<std::uint8_t, 3> bytes{};  // the constant in [0], or the pattern
};
PassContent WipePassContent(int method, int pass);

// The program's one stream, keyed from the operating system's random source on first use.
WipeStream& ProgramWipeStream();

}  // namespace tw::wipe
