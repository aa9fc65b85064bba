#include "ntfs/app/commands/undelete_batch.h"

#include "shared/cli/command_line.h"
#include "shared/ops/runner.h"
#include "shared/output/recovered_file.h"
#include "shared/output/volume_path.h"

#include <algorithm>
#include <cctype>

namespace tw::ntfs {
namespace {

std::string NormalisePath(const std::string& p) { return output::NormaliseVolumePath(p, true); }

// Only files that the window's undelete would take: deleted, not a directory, a real name.
bool IsCandidate(const MftModel& model, const tfileinfo& e) {
    const tmftrec& r = model.RecordOf(e);
    return r.Deleted && !r.Directory && e.Namespace != kNoNamespace;
}

}  // namespace

int RunUndeleteBatch(NtfsContext& ctx, const UndeleteBatchOptions& options, std::ostream& out) {
    const MftModel& model = ctx.model;
    const auto& infos = model.FileInfoList();
    ops::Report report;
    report.setEcho([&](const std::string& line) { out << ops::EscapeControls(line) << "\n"; });
    std::vector<std::int32_t> chosen;
    if (options.paths.empty()) {
        for (std::size_t i = 0; i < infos.size(); ++i)
            if (IsCandidate(model, infos[i])) chosen.push_back(std::int32_t(i));
    } else {
        for (const std::string& p : options.paths) {
            const std::string want = NormalisePath(p);
            bool found = false;
            for (std::size_t i = 0; i < infos.size(); ++i) {
                const tfileinfo& e = infos[i];
                if (!e.hasPath || NormalisePath(model.Path(e) + std::string(model.Name(e))) != want) continue;
                chosen.push_back(std::int32_t(i));
                found = true;
            }
            if (!found) report.failed("not found: " + p);
        }
    }
    tw::output::UniqueNamer namer(options.outDir);
    ops::RunItems(report, nullptr, chosen.size(), [&](std::size_t k) -> ops::Outcome {
        const tfileinfo& e = infos[std::size_t(chosen[k])];
        const std::string full = model.Path(e) + std::string(model.Name(e));
        std::string problem = PrecheckText(model, e);
        if (problem.empty()) problem = CheckRecoverable(model, e);
        if (!problem.empty()) return ops::Outcome::failed("failed: " + problem, false);
        const std::string name = namer.next(tw::output::SafeFileName(model.Name(e)));
        const int fd = tw::output::CreateRecoveredFile(options.outDir, name, false);
        const std::string target = options.outDir + "/" + name;
        if (fd < 0) return ops::Outcome::failed("failed: " + full + ": Error creating " + target, false);
        RecoverResult res;
        {
            ops::ProgressScope progress(ctx.port, {"Undelete", name, false, 0});
            res = RecoverFileTo(ctx, e, fd, target);
        }
        switch (res.end) {
        case RecoverEnd::Recovered:
            return ops::Outcome::done("recovered: " + full + " -> " + target + " (" + std::to_string(res.written) +
                                      " bytes, MFT record " + std::to_string(e.Record) + ")");
        case RecoverEnd::Partial:
            return ops::Outcome::failed("partial: " + full + " -> " + target + " (" + std::to_string(res.written) + " of " +
                                            std::to_string(res.size) + " bytes, MFT record " + std::to_string(e.Record) +
                                            "; its runs end early)",
                                        false);
        case RecoverEnd::ReadError:
            return ops::Outcome::failed("failed: " + full + ": Error reading cluster " + std::to_string(res.cluster) +
                                            " (partial file " + target + ")",
                                        false);
        case RecoverEnd::Cancelled:
            return ops::Outcome::failed("failed: " + full + ": cancelled (partial file " + target + ")", false);
        case RecoverEnd::WriteError: break;
        }
        return ops::Outcome::failed("failed: " + full + ": Error writing to " + target +
                                        (res.reason.empty() ? "" : ": " + res.reason) + " (no file kept)",
                                    false);
    });
    report.summary("Files recovered: " + std::to_string(report.items(ops::ItemStatus::Done)));
    if (report.anyFailed()) report.summary("Files not recovered: " + std::to_string(report.items(ops::ItemStatus::Failed)));
    out.flush();
    if (!out.good()) return cli::kExitFailed;  // the report did not reach its reader
    return report.anyFailed() ? cli::kExitFailed : cli::kExitOk;
}

}  // namespace tw::ntfs
