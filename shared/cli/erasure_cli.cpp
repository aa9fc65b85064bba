/*
 * Builds and keeps the erasure record of a writing command. A command describes its volume with
 * DescribeErasureVolume, starts the record with ErasureHeader and sets the method with
 * ChooseMethodFromOptions on its recorder. After the command has run, KeepErasureRecord finishes
 * the recorder and writes the JSON record and the PDF certificate when the options ask for them.
 * RunCertificateCommand stands apart: it reads a kept JSON record and prints its certificate
 * again.
 */
#include "shared/cli/erasure_cli.h"

#include "platform/device_identity.h"
#include "platform/volume_source.h"
#include "shared/output/recovery_report.h"

#include <filesystem>
#include <fstream>

namespace tw::cli {

output::ErasureVolume DescribeErasureVolume(const std::string& path, std::uint64_t offset) {
    output::ErasureVolume v;
    std::error_code ec;
    // The record holds an absolute, lexically normalized path when one can be made; if that fails,
    // the path stays as given.
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    v.path = ec ? path : absolute.lexically_normal().string();
    v.offset = offset;
    // The size is filled in only when the volume source opens.
    if (auto source = platform::openVolumeSource(path)) v.size = source->size();
    // A path the platform describes as a block device carries its disk's identity; anything else
    // is recorded as an image file.
    if (auto device = platform::DescribeBlockDevice(path)) {
        v.kind = "block device";
        v.disk = device->disk;
        v.diskModel = device->model;
        v.diskSerial = device->serial;
        v.diskVendor = device->vendor;
        v.diskSize = device->diskSize;
    } else {
        v.kind = "image file";
    }
    return v;
}

output::ErasureRecord ErasureHeader(const CommandLine& cl, const char* program, output::ErasureVolume volume) {
    output::ErasureRecord r = output::ErasureHeaderFor(program, WritingCommandOption(cl.mode), std::move(volume));
    r.commandLine = cl.arguments;
    r.arguments = cl.paths;
    const WriteOptions& o = cl.write;
    // A cluster range is appended to the arguments as text, with a missing first taken as 0:
    // --last 99 alone gives "clusters from 0 to 99".
    if (o.first || o.last || o.count) {
        std::string range = "clusters from " + std::to_string(o.first.value_or(0));
        if (o.last) range += " to " + std::to_string(*o.last);
        if (o.count) range += ", " + std::to_string(*o.count) + " of them";
        r.arguments.push_back(range);
    }
    return r;
}

// Verification is recorded only when --verify was given and the mode is not WipeFreeSpace.
void ChooseMethodFromOptions(const CommandLine& cl, output::ErasureRecorder& recorder) {
    // A purge clears deleted entries in place: it has no wipe method of its own.
    if (cl.mode == CommandLine::Mode::Purge) recorder.setMethodText(output::kPurgeMethod, 0);
    else recorder.setMethod(cl.write.method, cl.write.verify && cl.mode != CommandLine::Mode::WipeFreeSpace);
}

int KeepErasureRecord(const CommandLine& cl, output::ErasureRecorder& recorder, int exitStatus,
                      const ops::WriteOutcome& outcome, const std::function<void(const std::string&)>& complain) {
    // Without --report or --certificate the recorder is never finished and the status passes
    // through unchanged.
    if (cl.reportPath.empty() && cl.certificatePath.empty()) return exitStatus;
    const output::ErasureRecord record = recorder.finish(exitStatus, &outcome);
    int rc = exitStatus;
    std::string why;
    // Each failure is told on its own and turns the status into kExitFailed; the certificate is
    // still tried after the record failed.
    if (!cl.reportPath.empty() && !output::WriteErasureRecord(record, cl.reportPath, &why)) {
        complain(record.program + ": the erasure record was not written: " + why);
        rc = kExitFailed;
    }
    // The certificate is printed from the record's JSON, the same form that --certificate-from
    // reads back.
    if (!cl.certificatePath.empty() && !output::PrintCertificatePdf(output::ErasureRecordJson(record), cl.certificatePath, &why)) {
        complain(record.program + ": the certificate was not written: " + why);
        rc = kExitFailed;
    }
    return rc;
}

int RunCertificateCommand(const CommandLine& cl, const char* program, std::FILE* err) {
    std::ifstream in(cl.certificateFrom, std::ios::binary);
    // A record that cannot be opened is a usage error (1), not a failure.
    if (!in) {
        std::fprintf(err, "%s: %s: the erasure record cannot be read\n", program, cl.certificateFrom.c_str());
        return kExitUsage;
    }
    // A record is a few kilobytes per thousand items; anything far larger is no record of ours.
    constexpr std::size_t kMostBytes = 64u << 20;
    std::string json;
    // Reads one byte past the limit so that gcount shows the size: exactly 64 MiB passes, while a
    // larger file yields 64 MiB + 1 and is refused.
    json.resize(kMostBytes + 1);
    in.read(json.data(), static_cast<std::streamsize>(json.size()));
    json.resize(static_cast<std::size_t>(in.gcount()));
    if (json.size() > kMostBytes) {
        std::fprintf(err, "%s: %s: too large for an erasure record\n", program, cl.certificateFrom.c_str());
        return kExitUsage;
    }
    std::string why;
    // The PDF goes to the path given with --out, kept in outDir.
    if (!output::PrintCertificatePdf(json, cl.outDir, &why)) {
        std::fprintf(err, "%s: the certificate was not written: %s\n", program, why.c_str());
        return kExitFailed;
    }
    return kExitOk;
}

}  // namespace tw::cli
