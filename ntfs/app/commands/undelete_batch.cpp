#include "ntfs/app/commands/undelete_batch.h"

#include "shared/output/recovered_file.h"
#include "shared/output/volume_path.h"

#include <algorithm>
#include <cctype>
#include <unistd.h>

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
    std::vector<std::int32_t> chosen;
    int failed = 0, recovered = 0;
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
            if (!found) {
                out << "not found: " << p << "\n";
                ++failed;
            }
        }
    }
    for (const std::int32_t i : chosen) {
        const tfileinfo& e = infos[std::size_t(i)];
        const tmftrec& r = model.RecordOf(e);
        const std::string full = model.Path(e) + std::string(model.Name(e));
        std::string problem;
        if (!r.Deleted) problem = full + " is not a deleted file";
        else if (r.Directory) problem = full + " is a directory. Only files can be undeleted.";
        else if (r.DosAttributes & 0x0800)
            problem = full + " is a compressed file (0800 flag). Only uncompressed files can be undeleted.";
        else problem = CheckRecoverable(model, e);
        if (!problem.empty()) {
            out << "failed: " << problem << "\n";
            ++failed;
            continue;
        }
        const auto safe = tw::output::SafeFileName(model.Name(e));
        const std::string name = safe ? tw::output::UniqueFileName(options.outDir, *safe) : std::string();
        const int fd = safe ? tw::output::CreateRecoveredFile(options.outDir, name, false) : -1;
        const std::string target = options.outDir + "/" + name;
        if (fd < 0) {
            out << "failed: " << full << ": Error creating " << target << "\n";
            ++failed;
            continue;
        }
        ctx.port.beginProgress("Undelete", name);
        CopyResult last;
        bool ok = true;
        for (const std::uint32_t ref : model.Attrs(e.Record)) {
            const tdataattr& a = model.DataAttrList()[ref];
            if (!model.IsUnnamedData(a)) continue;
            last = CopyAttributeToFile(ctx, a, e.Record, fd);
            if (last.status != CopyStatus::Done) {
                ok = false;
                break;
            }
        }
        ctx.port.endProgress();
        ok = (::close(fd) == 0) && ok;
        if (ok) {
            out << "recovered: " << full << " -> " << target << " (" << r.Size << " bytes, MFT record " << e.Record
                << ")\n";
            ++recovered;
        } else if (last.status == CopyStatus::ReadError) {
            out << "failed: " << full << ": Error reading cluster " << last.cluster << " (partial file " << target
                << ")\n";
            ++failed;
        } else {
            out << "failed: " << full << ": Error writing to " << target << "\n";
            ++failed;
        }
    }
    out << "Files recovered: " << recovered << "\n";
    if (failed) out << "Files not recovered: " << failed << "\n";
    return failed ? cli::kExitFailed : cli::kExitOk;
}

}  // namespace tw::ntfs
