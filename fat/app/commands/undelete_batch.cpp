#include "fat/app/commands/undelete_batch.h"

#include "shared/output/recovered_file.h"
#include "shared/output/volume_path.h"
#include "fat/app/commands/undelete.h"

#include <algorithm>
#include <cctype>
#include <unistd.h>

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
    const FileList& files = volume.Files();
    std::vector<const TFileInfo*> chosen;
    int failed = 0, recovered = 0, skipped = 0;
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
            if (!found) {
                std::fprintf(out, "not found: %s\n", p.c_str());
                ++failed;
            }
        }
    }

    const std::int64_t limit = volume.Geometry().ClusterLimit;
    for (const TFileInfo* r : chosen) {
        const std::string full = FullName(*r);
        if (auto problem = UndeletePrecheck(*r, options.startClusterRule, limit)) {
            const bool empty = r->Deleted && !r->IsDir() && r->Size == 0;
            std::fprintf(out, "%s: %s\n", empty ? "skipped" : "failed", OneLine(problem->text).c_str());
            ++(empty ? skipped : failed);
            continue;
        }
        std::int64_t start = r->FirstCluster;
        if (NeedsStartClusterChoice(r->FirstCluster, options.startClusterRule, limit)) {
            start = -1;
            for (std::int64_t c : StartClusterCandidates(r->FirstCluster, limit))
                if (c >= 2 && volume.NextCluster(c) == 0) {
                    start = c;
                    break;
                }
            if (start < 0) {
                std::fprintf(out, "failed: %s\n", OneLine(StartClusterInUseText(*r, r->FirstCluster)).c_str());
                ++failed;
                continue;
            }
        }
        if (start < 2) {
            std::fprintf(out, "failed: %s: %lld is not a valid cluster number\n", full.c_str(),
                         static_cast<long long>(start));
            ++failed;
            continue;
        }
        const auto safe = output::SafeFileName(TargetNameFor(*r));
        const std::string name = safe ? output::UniqueFileName(options.outDir, *safe) : std::string();
        const int fd = safe ? output::CreateRecoveredFile(options.outDir, name, false) : -1;
        const std::string target = options.outDir + "/" + name;
        if (fd < 0) {
            std::fprintf(out, "failed: %s: Error creating %s\n", full.c_str(), target.c_str());
            ++failed;
            continue;
        }
        const CopyResult copy = CopyDeletedClusters(volume, start, r->Size, fd, nullptr);
        const bool closed = ::close(fd) == 0;
        switch (copy.status) {
        case CopyStatus::Done:
            if (closed) {
                std::fprintf(out, "recovered: %s -> %s (%u bytes from cluster %lld)\n", full.c_str(), target.c_str(),
                             r->Size, static_cast<long long>(start));
                ++recovered;
                continue;
            }
            std::fprintf(out, "failed: %s: Error writing to %s\n", full.c_str(), target.c_str());
            break;
        case CopyStatus::ReadError:
            std::fprintf(out, "failed: %s: Error reading cluster %lld\n", full.c_str(),
                         static_cast<long long>(copy.cluster));
            break;
        case CopyStatus::WriteError:
            std::fprintf(out, "failed: %s: Error writing to %s\n", full.c_str(), target.c_str());
            break;
        case CopyStatus::EndOfFat:
            std::fprintf(out, "failed: %s: End of FAT reached (partial file %s)\n", full.c_str(), target.c_str());
            break;
        case CopyStatus::Cancelled: break;
        }
        ++failed;
    }
    std::fprintf(out, "Files recovered: %d\n", recovered);
    if (skipped) std::fprintf(out, "Files skipped: %d\n", skipped);
    if (failed) std::fprintf(out, "Files not recovered: %d\n", failed);
    (void)err;
    return failed ? cli::kExitFailed : cli::kExitOk;
}

}  // namespace tw::fat
