// The certificate of erasure in the Qt programs: an erasure record read back from its JSON, and
// the printer that puts its certificate on a chosen printer or into a PDF file.
#pragma once

#include "shared/output/erasure_record.h"

#include <optional>
#include <string>

namespace tw::ui {

// The record a JSON text holds; nothing, with the reason in `error`, when it is no erasure record.
std::optional<output::ErasureRecord> ErasureRecordFromJson(const std::string& json, std::string* error);

// Makes certificates printable in this program: the command line's --certificate and
// --certificate-from, and the window's offer after a writing command. On the command line, where
// no application object exists, one is made on the offscreen platform for the length of the program.
void InstallCertificatePrinter();


}  // namespace tw::ui
