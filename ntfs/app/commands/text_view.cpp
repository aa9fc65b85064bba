/*
 * Reads an attribute's bytes for the text viewer and shows them. ShowAttributeText checks the
 * drive and the selection, calls ReadAttributeText inside a progress window, reports a failed read
 * by cluster or by MFT record, then runs the viewer dialog and stores the window's size and
 * maximized state back into the settings. ReadAttributeText reads a resident value from the file
 * record in one piece; otherwise it walks the attribute's runs a cluster at a time, writing zero
 * bytes for sparse runs and updating progress and checking Cancel after each cluster.
 */
#include "ntfs/app/commands/text_view.h"

#include "shared/ops/runner.h"

#include <algorithm>

namespace tw::ntfs {

// `n` is the attribute's size capped at `limit`, with negative values taken as 0: a Size of 5000
// with a limit of 4096 gives n = 4096.
AttributeText ReadAttributeText(NtfsContext& ctx, const tdataattr& a, std::int32_t record, std::int64_t limit) {
    AttributeText out;
    const std::int64_t size = std::max<std::int64_t>(a.Size, 0);
    const std::int64_t n = std::min(size, std::max<std::int64_t>(limit, 0));
    // The whole resident value is read, then cut to `n`; a short read is cut to what came back.
    if (a.ValueOffset > 0) {
        tbytearray value;
        if (!ctx.volume.ReadMftRecordPart(a.ValueOffset, static_cast<std::int32_t>(std::min<std::int64_t>(size, INT32_MAX)),
                                          value, record)) {
            out.ok = false;
            return out;
        }
        out.bytes.assign(value.begin(), value.begin() + static_cast<std::ptrdiff_t>(std::min<std::int64_t>(n, value.size())));
        return out;
    }
    // Each step takes one cluster or what is still wanted, whichever is less: with 4096-byte
    // clusters and n = 10000 the steps are 4096, 4096 and 1808.
    const std::int64_t bpc = std::max(1, ctx.volume.geometry().BytesPerCluster);
    out.bytes.reserve(static_cast<std::size_t>(n));
    std::int64_t wanted = n;
    tbytearray cluster;
    for (const DataRun& run : ctx.model.Runs(a)) {
        for (std::int64_t i = 0; i < run.Length && wanted > 0; ++i) {
            const std::int64_t d = std::min(bpc, wanted);
            // A negative LCN marks a sparse run: its bytes are zeros and nothing is read.
            if (run.Lcn < 0) {
                out.bytes.append(static_cast<std::size_t>(d), '\0');
            } else {
                // A cluster that cannot be read ends the view rather than showing other bytes.
                if (!ctx.volume.ReadCluster(run.Lcn + i, cluster) || std::int64_t(cluster.size()) < d) {
                    out.ok = false;
                    out.failedCluster = run.Lcn + i;
                    return out;
                }
                out.bytes.append(reinterpret_cast<const char*>(cluster.data()), static_cast<std::size_t>(d));
            }
            wanted -= d;
            // The bar is measured against the full size, not `n`, so a view cut at the limit ends
            // short of 100: a size of 8192 with a limit of 4096 stops at 50.
            if (size > 0) ctx.port.setProgressPosition(static_cast<int>((n - wanted) * 100 / size));
            ctx.port.processEvents();
            if (ctx.port.cancelled()) {
                out.cancelled = true;
                return out;
            }
        }
        // Once `n` bytes are in, the remaining runs are not walked.
        if (wanted <= 0) break;
    }
    return out;
}

bool ShowAttributeText(NtfsContext& ctx, std::int32_t record, std::int32_t position) {
    if (RequireDrive(ctx)) return false;
    const tdataattr* a = record < 0 ? nullptr : ctx.model.Attr(record, position);
    if (!a) {
        ctx.port.error("No file attribute selected");
        return false;
    }
    // A buffer setting below 1 is taken as 1 KB.
    const int kb = std::max(1, ctx.settings.NTFSTVBufferSize);
    const std::int64_t limit = std::int64_t(kb) * 1024;
    // The caption says the view is cut only when the attribute is larger than the limit.
    const std::string suffix = a->Size > limit ? " (first " + std::to_string(kb) + " KB)" : "";
    AttributeText text;
    {
        ops::ProgressScope progress(ctx.port, {"Loading Attribute", ctx.model.Title(*a)});
        ctx.port.setProgressPosition(0);
        ctx.port.processEvents();
        text = ReadAttributeText(ctx, *a, record, limit);
    }
    // A cancelled read shows nothing and reports no error.
    if (text.cancelled) return false;
    if (!text.ok) {
        ctx.port.error(text.failedCluster >= 0 ? "Error reading cluster " + std::to_string(text.failedCluster)
                                               : "Error reading MFT record " + std::to_string(record));
        return false;
    }
    TextViewData view;
    view.caption = "Attribute Viewer" + suffix;
    view.text = std::move(text.bytes);
    view.fontSize = ctx.settings.NTFSFontSize;
    view.width = ctx.settings.NTFSTextViewerWidth;
    view.height = ctx.settings.NTFSTextViewerHeight;
    view.maximized = ctx.settings.NTFSTextViewerMaximized;
    ctx.port.runDialog(kTextViewDialog, view);
    // The viewer may have been resized or maximized; its final state becomes the setting for the
    // next view.
    ctx.settings.NTFSTextViewerWidth = view.width;
    ctx.settings.NTFSTextViewerHeight = view.height;
    ctx.settings.NTFSTextViewerMaximized = view.maximized;
    return true;
}

}  // namespace tw::ntfs
