#include "fat/app/commands/undelete_batch.h"

#include "shared/cli/command_line.h"
#include "shared/ops/runner.h"
#include "shared/output/recovered_file.h"
#include "shared/output/volume_path.h"
#include "fat/app/commands/undelete.h"

#include <algorithm>
#include <cctype>

namespace tw::fat {
namespace {

std::string NormalisePath(const std::string& p) { return output::NormaliseVolumePath(p, false); }

std::string OneLine(std::string text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            while (i + 1 < text.size() && (text[i + 1] == '\r' || text[i + 1] == '\n')) ++i;
            out += ": ";
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

int RunUndeleteBatch(FatVolume& volume, const UndeleteBatchOptions& options, std::FILE* out, std::FILE* err) {
    (void)err;
    const FileList& files = volume.Files();
    ops::Report report;
    bool printed = true;
    report.setEcho([&](const std::string& line) { printed = ops::PrintLine(out, line) && printed; });

    std::vector<const TFileInfo*> chosen;
    if (options.paths.empty()) {
        for (const TFileInfo& r : files)
            if (r.Deleted && !r.IsDir() && !r.IsRoot()) chosen.push_back(&r);
    } else {
        for (const std::string& p : options.paths) {
            const std::string want = NormalisePath(p);
            bool found = false;
            for (const TFileInfo& r : files) {
                if (!r.IsRoot() && NormalisePath(FullName(r)) == want) {
                    chosen.push_back(&r);
                    found = true;
                }
            }
            if (!found) report.failed("not found: " + p);
        }
    }

    const std::int64_t limit = volume.Geometry().ClusterLimit;
    output::UniqueNamer namer(options.outDir);
    ops::RunItems(report, nullptr, chosen.size(), [&](std::size_t i) -> ops::Outcome {
        const TFileInfo* r = chosen[i];
        const std::string full = FullName(*r);
        if (auto problem = UndeletePrecheck(*r, options.startClusterRule, limit)) {
            if (r->Deleted && !r->IsDir() && r->Size == 0) return ops::Outcome::skipped("skipped: " + OneLine(problem->text));
            return ops::Outcome::failed("failed: " + OneLine(problem->text), false);
        }
        std::int64_t start = r->FirstCluster;
        if (NeedsStartClusterChoice(r->FirstCluster, options.startClusterRule, limit)) {
            start = -1;
            for (std::int64_t c : StartClusterCandidates(r->FirstCluster, limit))
                if (c >= 2 && volume.NextCluster(c) == 0) {
                    start = c;
                    break;
                }
            if (start < 0) return ops::Outcome::failed("failed: " + OneLine(StartClusterInUseText(*r, r->FirstCluster)), false);
        }
        if (start < 2)
            return ops::Outcome::failed("failed: " + full + ": " + std::to_string(start) + " is not a valid cluster number", false);
        const std::string name = namer.next(output::SafeFileName(TargetNameFor(*r)));
        const int fd = output::CreateRecoveredFile(options.outDir, name, false);
        const std::string target = options.outDir + "/" + name;
        if (fd < 0) return ops::Outcome::failed("failed: " + full + ": Error creating " + target, false);
        ops::FileSink sink(fd, target);
        const RecoverResult copy = RecoverDeletedFile(volume, start, r->Size, sink, nullptr);
        const bool closed = sink.finish();
        switch (copy.status) {
        case RecoverStatus::Done:
            if (closed)
                return ops::Outcome::done("recovered: " + full + " -> " + target + " (" + std::to_string(r->Size) +
                                          " bytes from cluster " + std::to_string(start) + ")");
            break;
        case RecoverStatus::ReadError:
            return ops::Outcome::failed("failed: " + full + ": Error reading cluster " + std::to_string(copy.cluster), false);
        case RecoverStatus::EndOfFat:
            return ops::Outcome::failed("failed: " + full + ": End of FAT reached (partial file " + target + ")", false);
        case RecoverStatus::WriteError:
        case RecoverStatus::Cancelled: break;
        }
        return ops::Outcome::failed("failed: " + full + ": Error writing to " + target, false);
    });
    report.summary("Files recovered: " + std::to_string(report.items(ops::ItemStatus::Done)));
    if (report.items(ops::ItemStatus::Skipped)) report.summary("Files skipped: " + std::to_string(report.items(ops::ItemStatus::Skipped)));
    if (report.anyFailed()) report.summary("Files not recovered: " + std::to_string(report.items(ops::ItemStatus::Failed)));
    printed = std::fflush(out) == 0 && !std::ferror(out) && printed;
    if (!printed) return cli::kExitFailed;  // the report did not reach its reader
    return report.anyFailed() ? cli::kExitFailed : cli::kExitOk;
}

}  // namespace tw::fat
