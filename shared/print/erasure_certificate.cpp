/*
 * Lays out a certificate of erasure as text lines from an erasure record, prints it through a
 * PagePrinter and offers to save or print it. CertificateLines builds a head (title, volume,
 * erasure fields, item counts) and a tail (errors, operator lines) first. The items then get
 * whatever lines remain between the two. PrintErasureCertificate derives the page's capacity from
 * the printer's metrics and prints the first line as a heading. OfferErasureRecord keeps offering
 * save and print until the user closes the offer.
 */
#include "shared/print/erasure_certificate.h"

#include <algorithm>

namespace tw::print {
namespace {

// A value cut to the width, its end kept (the end of a path names the file).
std::string Fit(const std::string& text, std::size_t width) {
    // Example: a 10-character text at width 6 gives from = 7, so "..." plus the last 3 characters.
    // Skipping continuation bytes can only shorten the result.
    if (text.size() <= width) return text;
    // No room for the ellipsis, so the head is kept instead.
    if (width <= 3) return text.substr(0, width);
    std::size_t from = text.size() - (width - 3);
    // Never start inside a UTF-8 sequence.
    while (from < text.size() && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) ++from;
    return "..." + text.substr(from);
}

std::string Bytes(std::uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

std::string Joined(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
    return out;
}

// This order sets the order of the counts on the Items line.
constexpr const char* kOutcomes[] = {"verified", "written", "refused", "failed", "skipped", "cancelled"};
// The line the operator writes on when the record leaves the field empty.
constexpr const char* kBlank = "________________________________________";

}  // namespace

std::vector<std::string> CertificateLines(const output::ErasureRecord& r, int capacity, std::size_t columns) {
    std::vector<std::string> head, tail;
    // Labels are padded to 19 columns, so at 78 columns a value gets 59.
    const std::size_t valueWidth = columns > 20 ? columns - 19 : 1;
    auto field = [&](std::vector<std::string>& to, const std::string& name, const std::string& value) {
        std::string label = "  " + name + ":";
        // "  Source:" becomes 19 characters; a longer label keeps a single space after it.
        label.resize(std::max<std::size_t>(label.size() + 1, 19), ' ');
        to.push_back(label + Fit(value, valueWidth));
    };
    head.push_back(kCertificateTitle);
    head.push_back(Fit("Issued by " + r.program + " " + r.version + " from its erasure record", columns));
    head.emplace_back();
    head.emplace_back("Volume");
    const output::ErasureVolume& v = r.volume;
    field(head, "Source", v.path);
    // The volume's offset is named only when it is not zero.
    field(head, "Kind and size", v.kind + ", " + Bytes(v.size) + (v.offset ? ", volume at byte " + std::to_string(v.offset) : ""));
    if (!v.disk.empty() || !v.diskModel.empty() || !v.diskSerial.empty()) {
        field(head, "Disk", v.disk + (v.diskSize ? ", " + Bytes(v.diskSize) : ""));
        field(head, "Model", (v.diskVendor.empty() ? "" : v.diskVendor + " ") + (v.diskModel.empty() ? "(not given)" : v.diskModel));
        field(head, "Serial number", v.diskSerial.empty() ? "(not given)" : v.diskSerial);
    }
    field(head, "File system", v.fileSystem + (v.serial.empty() ? "" : ", serial " + v.serial) +
                                   (v.label.empty() ? "" : ", label \"" + v.label + "\"") + (v.drive.empty() ? "" : ", drive " + v.drive));
    head.emplace_back();
    head.emplace_back("Erasure");
    // The first element of the command line is dropped, so that only the arguments are shown.
    field(head, "Command", r.commandLine.empty() ? r.command : Joined({r.commandLine.begin() + 1, r.commandLine.end()}));
    field(head, "Method", r.method.empty() ? "(none)" : r.method);
    field(head, "Passes", r.passes > 0 ? std::to_string(r.passes) : "not applicable");
    field(head, "Verification", !r.verifyRequested ? "not requested" : "final pass read back: " + r.verification);
    field(head, "Bytes written", std::to_string(r.bytesWritten));
    field(head, "Started", r.started);
    field(head, "Ended", r.ended);
    field(head, "Result", r.result + " (exit status " + std::to_string(r.exitStatus) + ")");
    head.emplace_back();
    std::string counts;
    // Only outcomes that occurred are counted, for example "3 verified, 1 failed".
    for (const char* name : kOutcomes)
        if (const int n = r.count(name); n > 0) counts += (counts.empty() ? "" : ", ") + std::to_string(n) + " " + name;
    head.push_back("Items: " + std::to_string(r.items.size()) + (counts.empty() ? "" : " (" + counts + ")"));

    if (!r.errors.empty()) {
        tail.emplace_back();
        tail.emplace_back("Errors");
        // At most three errors are shown, flattened onto one line each; 5 errors give 3 lines plus
        // "and 2 more".
        const std::size_t shown = std::min<std::size_t>(r.errors.size(), 3);
        for (std::size_t i = 0; i < shown; ++i) {
            std::string e = r.errors[i];
            std::replace(e.begin(), e.end(), '\r', ' ');
            std::replace(e.begin(), e.end(), '\n', ' ');
            tail.push_back("  " + Fit(e, columns - 2));
        }
        if (r.errors.size() > shown) tail.push_back("  and " + std::to_string(r.errors.size() - shown) + " more");
    }
    tail.emplace_back();
    tail.emplace_back("Operator");
    tail.emplace_back();
    field(tail, "Name", r.operatorName.empty() ? kBlank : r.operatorName);
    tail.emplace_back();
    field(tail, "Signature", r.operatorSignature.empty() ? kBlank : r.operatorSignature);
    tail.emplace_back();
    field(tail, "Date", r.operatorDate.empty() ? kBlank : r.operatorDate);

    // The items get what room is left; when not all fit, the last line counts the rest.
    const int room = std::max(0, capacity - static_cast<int>(head.size() + tail.size()));
    std::size_t shown = r.items.size();
    // Example: a room of 10 with 15 items shows 9 and "and 6 more". A room of 0 shows no items and
    // no count.
    if (static_cast<int>(shown) > room) shown = room > 0 ? static_cast<std::size_t>(room - 1) : 0;
    std::vector<std::string> lines = std::move(head);
    for (std::size_t i = 0; i < shown; ++i) {
        std::string outcome = r.items[i].outcome;
        // Outcomes are padded to 11 characters, so with the two-space indent an item gets columns
        // - 13.
        outcome.resize(std::max<std::size_t>(outcome.size() + 1, 11), ' ');
        lines.push_back("  " + outcome + Fit(r.items[i].item, columns > 14 ? columns - 13 : 1));
    }
    if (shown < r.items.size() && room > 0) lines.push_back("  and " + std::to_string(r.items.size() - shown) + " more");
    lines.insert(lines.end(), tail.begin(), tail.end());
    return lines;
}

bool PrintErasureCertificate(PagePrinter& printer, const output::ErasureRecord& record) {
    const PageMetrics m = printer.metrics();
    // The title takes two lines; every other line one.
    const int capacity = std::max(1, (m.bottom - m.top) / std::max(1, m.lineHeight) - 1);
    const std::vector<std::string> lines = CertificateLines(record, capacity);
    if (!printer.begin(std::string(kCertificateTitle) + " - " + record.program)) return false;
    int y = m.top;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The first line is the title.
        if (i == 0) {
            printer.heading(y, lines[i]);
            y += 2 * m.lineHeight;
        } else {
            printer.line(y, lines[i]);
            y += m.lineHeight;
        }
    }
    return printer.end();
}

void OfferErasureRecord(ui::UiPort& port, const output::ErasureRecord& record) {
    const std::string json = output::ErasureRecordJson(record);
    // "erasure-20261215-210405": the run's start, so that names of several runs sort by time.
    std::string stamp = record.started;
    stamp.erase(std::remove_if(stamp.begin(), stamp.end(), [](char c) { return c == '-' || c == ':' || c == 'Z'; }), stamp.end());
    // The characters are removed before 'T' becomes '-'; in the other order the new dash would be
    // removed too.
    std::replace(stamp.begin(), stamp.end(), 'T', '-');
    const std::string base = "erasure-" + stamp;
    const std::vector<std::string> choices = {"Save report...", "Save certificate...", "Print certificate..."};
    const std::string text = output::ErasureSummaryLine(record) + "\r\rKeep a record of this erasure, or print its certificate?";
    // The loop ends when the offer returns no choice.
    while (const std::optional<int> choice = port.offer("Erasure Record", text, choices)) {
        std::string why;
        if (*choice == 0) {
            // A cancelled file choice gives no path, and nothing is written.
            const auto path = port.chooseSaveFile({"Save Erasure Report", "", base + ".json", "JSON files|*.json|All files|*.*", "json"});
            if (path && !output::WriteErasureRecord(record, *path, &why)) port.error("The erasure report was not saved.\r\r" + why);
        } else if (*choice == 1) {
            const auto path = port.chooseSaveFile({"Save Certificate of Erasure", "", base + ".pdf", "PDF files|*.pdf|All files|*.*", "pdf"});
            if (path && !output::PrintCertificatePdf(json, *path, &why)) port.error("The certificate was not saved.\r\r" + why);
        } else {
            PrinterDialogData chosen;
            // Printing happens only when the dialog was confirmed and produced a printer.
            if (port.runDialog(kPrinterDialog, chosen) && chosen.printer &&
                !output::PrintCertificate(json, chosen.printer.get(), {}, &why))
                port.error("The certificate was not printed.\r\r" + why);
        }
    }
}

}  // namespace tw::print
