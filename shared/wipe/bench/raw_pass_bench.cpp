// Times the raw pass engine alone: Simple 1-pass over the first BYTES of IMAGE as one run of 4 KiB
// units, through a write session confined to that run (with its checks before every write), from
// the lock to the flushed end. shared/wipe/bench/raw-pass-bench.sh sets it beside dd.
//   raw_pass_bench IMAGE BYTES      (the image is overwritten: give it a scratch file)
#include "platform/volume_source.h"
#include "shared/wipe/raw_pass_engine.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

int main(int argc, char** argv) {
    using namespace tw;
    if (argc != 3) {
        std::fputs("usage: raw_pass_bench IMAGE BYTES   (the image is overwritten)\n", stderr);
        return 1;
    }
    std::string error;
    auto source = platform::openVolumeSource(argv[1], &error);
    if (!source) {
        std::fprintf(stderr, "raw_pass_bench: %s\n", error.c_str());
        return 2;
    }
    const std::uint64_t bytes = std::strtoull(argv[2], nullptr, 10) / 4096 * 4096;
    if (bytes == 0 || bytes > source->size()) {
        std::fputs("raw_pass_bench: BYTES must lie inside the image\n", stderr);
        return 1;
    }
    const auto t0 = std::chrono::steady_clock::now();
    auto session = source->beginWriteSession(&error);
    if (!session) {
        std::fprintf(stderr, "raw_pass_bench: %s\n", error.c_str());
        return 2;
    }
    auto plan = std::make_shared<platform::WritePlan>();
    plan->add(0, bytes, "bench");
    session->confine(plan);
    wipe::RawPassJob job;
    job.unitBytes = 4096;
    job.runs.push_back({0, bytes, {}, 0, "bench"});
    wipe::WipeStream stream;
    const wipe::RawPassResult r = wipe::RunRawPasses(job, wipe::AccessThrough(*source, *session), stream);
    const bool ended = session->end();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (r.status != wipe::RawPassResult::Done || !ended || r.bytesWritten != bytes) {
        std::fprintf(stderr, "raw_pass_bench: the passes did not complete: %s\n", r.error.c_str());
        return 3;
    }
    std::printf("bytes %llu\nseconds %.3f\nMB/s %.1f\n", static_cast<unsigned long long>(bytes), seconds,
                static_cast<double>(bytes) / seconds / 1e6);
    return 0;
}
