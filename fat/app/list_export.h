// The file list's columns as text, and the comma-delimited list export: every field in double
// quotes (a quote inside a field doubled), fields separated by commas, lines ending in CR LF.
#pragma once

#include "fat/engine/file_info.h"

#include <array>
#include <string>

namespace tw::fat {

inline constexpr int kFileColumnCount = 12;
inline constexpr std::array<const char*, kFileColumnCount> kFileColumnCaptions = {
    "Path", "Name", "Del", "Size", "Modified", "Accessed", "Created",
    "FRec", "NRec", "Attr", "1st Cluster", "DOS Alias"};

// The text of one column of a record as the list export writes it (Size in decimal also for
// directories; the views show "<dir>" there instead).
std::string ExportFieldText(const TFileInfo& r, int column);

// One export line (with CR LF) of the given fields.
std::string ExportCaptionLine(const std::array<const char*, kFileColumnCount>& captions = kFileColumnCaptions);
void AppendExportLine(std::string& out, const TFileInfo& r);

}  // namespace tw::fat
