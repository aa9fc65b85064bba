// Attribute "Text view..." (`ShowAttributeText`): the selected attribute's bytes, up to the text
// view buffer size setting, read under the progress window and shown in the text viewer window
// (`TTextViewForm`).
#pragma once

#include "ntfs/app/commands/ntfs_context.h"

#include <string>

namespace tw::ntfs {

struct TextViewData : tw::ui::DialogData {
    std::string caption;  // "Attribute Viewer" and, when cut, " (first N KB)"
    std::string text;     // the bytes (zero bytes are shown as blanks by the viewer)
    int fontSize = 8;
    // The window's size settings, read when it opens and written back when it closes.
    int width = 0, height = 0;
    bool maximized = false;
};
inline constexpr const char* kTextViewDialog = "NtfsTextView";

// The bytes of the attribute at `position` of `record`, at most `limit`. False with the failed
// cluster (or -1 for the record) when a read failed, or when cancelled (`cancelled` set).
struct AttributeText {
    std::string bytes;
    bool ok = true;
    bool cancelled = false;
    std::int64_t failedCluster = -1;
};
AttributeText ReadAttributeText(NtfsContext& ctx, const tdataattr& a, std::int32_t record, std::int64_t limit);

// The command: guards, the read, then the viewer. True when the viewer was shown.
bool ShowAttributeText(NtfsContext& ctx, std::int32_t record, std::int32_t position);

}  // namespace tw::ntfs
