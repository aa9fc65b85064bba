#include "ntfs/app/commands/undelete_batch.h"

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
    const tmftrec& r = model.MftRecList()[std::size_t(e.Record)];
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
    ops::RunItems(report, nullptr, chosen.size(), [&](std::size_t k) -> ops::Outcome {
        const tfileinfo& e = infos[std::size_t(chosen[k])];
        const tmftrec& r = model.MftRecList()[std::size_t(e.Record)];
        const std::string full = model.Path(e) + std::string(model.Name(e));
        std::string problem = PrecheckText(model, e);
        if (problem.empty()) problem = CheckRecoverable(model, e);
        if (!problem.empty()) return ops::Outcome::failed("failed: " + problem, false);
        const auto safe = tw::output::SafeFileName(model.Name(e));
        const std::string name = safe ? tw::output::UniqueFileName(options.outDir, *safe) : std::string();
        const int fd = safe ? tw::output::CreateRecoveredFile(options.outDir, name, false) : -1;
        const std::string target = options.outDir + "/" + name;
        if (fd < 0) return ops::Outcome::failed("failed: " + full + ": Error creating " + target, false);
        ops::FileSink sink(fd, target);
        CopyResult last;
        bool ok = true;
        {
            ops::ProgressScope progress(ctx.port, {"Undelete", name, false, 0});
            for (const std::uint32_t ref : model.Attrs(e.Record)) {
                const tdataattr& a = model.DataAttrList()[ref];
                if (!model.IsUnnamedData(a)) continue;
                last = CopyAttributeToFile(ctx, a, e.Record, sink);
                if (last.status != CopyStatus::Done) {
                    ok = false;
                    break;
                }
            }
        }
        ok = sink.finish() && ok;
        if (ok)
            return ops::Outcome::done("recovered: " + full + " -> " + target + " (" + std::to_string(r.Size) +
                                      " bytes, MFT record " + std::to_string(e.Record) + ")");
        if (last.status == CopyStatus::ReadError)
            return ops::Outcome::failed("failed: " + full + ": Error reading cluster " + std::to_string(last.cluster) +
                                            " (partial file " + target + ")", false);
        return ops::Outcome::failed("failed: " + full + ": Error writing to " + target, false);
    });
    report.summary("Files recovered: " + std::to_string(report.items(ops::ItemStatus::Done)));
    if (report.anyFailed()) report.summary("Files not recovered: " + std::to_string(report.items(ops::ItemStatus::Failed)));
    out.flush();
    if (!out.good()) return 3;  // the report did not reach its reader
    return report.anyFailed() ? 2 : 0;
}

}  // namespace tw::ntfs
