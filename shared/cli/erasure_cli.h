// The erasure record of a writing command on the command line: the recorder a command runs
// through, what it knows of the volume before it starts, and keeping the record afterwards as
// --report and --certificate ask; and --certificate-from, a kept record's certificate again.
#pragma once

#include "shared/cli/command_line.h"
#include "shared/output/erasure_record.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace tw::cli {

// The volume part of a record: the source at `path` (an image file, or a block device with its
// disk's identity) and where the volume starts in it. The file system's own fields are the caller's.
output::ErasureVolume DescribeErasureVolume(const std::string& path, std::uint64_t offset);

// The record's header for a writing command line: the program, the command and its arguments,
// the volume, and the method the options chose.
output::ErasureRecord ErasureHeader(const CommandLine& cl, const char* program, output::ErasureVolume volume);
void ChooseMethodFromOptions(const CommandLine& cl, output::ErasureRecorder& recorder);

// After the command: the record to --report and its certificate to --certificate. Returns
// `exitStatus`, or kExitFailed (after saying why through `complain`, one line without its end)
// when one of them could not be written.
int KeepErasureRecord(const CommandLine& cl, output::ErasureRecorder& recorder, int exitStatus,
                      const ops::WriteOutcome& outcome, const std::function<void(const std::string&)>& complain);

// --certificate-from RECORD.json --out FILE.pdf.
int RunCertificateCommand(const CommandLine& cl, const char* program, std::FILE* err);

}  // namespace tw::cli
