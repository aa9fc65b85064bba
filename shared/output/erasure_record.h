// The record of one run of a writing command, kept so that an erasure can be proven later: which
// program, which volume and disk, what was asked, by which method and passes, how every item
// ended, how many bytes were written, whether the final pass was read back, when, and how the run
// ended, with blank fields for the operator. Written as JSON; the certificate is printed from
// that JSON alone. No Qt.
//
// The recorder sits between a command and its UI port and keeps the command's report, so that it
// learns what it needs from what every writing command already does: the method dialog it
// answers, the errors it shows, the item lines it reports and the bytes leaving the process.
#pragma once

#include "shared/ops/report.h"
#include "shared/ops/write_outcome.h"
#include "shared/ui/user_interface_port.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tw::print {
class PagePrinter;
}

namespace tw::output {

struct ErasureVolume {
    std::string path;             // the image file or the block device
    std::string kind;             // "image file", "block device"
    std::uint64_t size = 0;       // of the image file or the device
    std::uint64_t offset = 0;     // where the volume starts in it (a partition of a disk image)
    std::string fileSystem;       // "FAT16", "NTFS"
    std::string serial, label;    // the volume's own
    std::string drive;            // the drive letter it was given ("C:")
    // A block device's disk (the parent disk of a partition), from the kernel.
    std::string disk, diskModel, diskSerial, diskVendor;
    std::uint64_t diskSize = 0;
};

struct ErasureItem {
    std::string item;     // the report line's subject: a path, a cluster range, a record
    std::string outcome;  // "written", "verified", "refused", "failed", "skipped", "cancelled"
    std::string message;  // the report line as the command gave it
};

struct ErasureRecord {
    std::string program, version;
    std::vector<std::string> commandLine;  // empty in the window
    std::string command;                   // "--wipe-files", "Wipe file data"
    std::vector<std::string> arguments;    // the items asked for, as given
    ErasureVolume volume;
    std::string method;                    // "DoD 5220.22-M (3 passes)"; empty when the command has none
    int passes = 0;
    bool verifyRequested = false;
    std::string verification;              // "passed", "failed", "not run"
    std::vector<ErasureItem> items;
    std::vector<std::string> notes, summary, errors;
    std::vector<std::string> questions;    // each question the command asked, after its answer ("No: ...")
    std::uint64_t bytesWritten = 0;
    std::string started, ended;            // ISO 8601 UTC
    int exitStatus = 0;
    std::string result;                    // "completed", "completed with errors", "cancelled", "not run"
    std::string operatorName, operatorSignature, operatorDate;  // left blank for the operator

    int count(const std::string& outcome) const;
};

// A record's header: the program and its version, the command, the volume.
ErasureRecord ErasureHeaderFor(std::string program, std::string command, ErasureVolume volume);

std::string ErasureRecordJson(const ErasureRecord& record);
// False with the system's reason in `error` when the file could not be written in full.
bool WriteErasureRecord(const ErasureRecord& record, const std::string& path, std::string* error);

// A file name that ends in ".json" (any case), the form the record is kept in.
bool IsJsonName(const std::string& path);

// The method of a command that writes no wipe pattern: a purge clears deleted entries in place.
inline constexpr const char* kPurgeMethod = "purge of deleted entries";

class ErasureRecorder final : public ui::UiPort {
public:
    // `header`: everything known before the command runs (program, command, volume, arguments).
    // The start time and the byte count start now. Questions go to `inner`, which may be attached
    // later (before the command asks anything).
    explicit ErasureRecorder(ErasureRecord header, ui::UiPort* inner = nullptr);
    void attach(ui::UiPort& inner) { inner_ = &inner; }
    const ErasureRecord& header() const { return record_; }

    ops::Report& report() { return report_; }
    // The method and passes, for commands whose method does not come through a dialog (the
    // command line), or a text for a command that has no wipe method (a purge).
    void setMethod(int method, bool verify);
    void setMethodText(std::string text, int passes);
    // A module's own method dialog: reads it after OK and calls setMethod.
    void readDialogsWith(std::function<void(const std::string& name, ui::DialogData& data, ErasureRecorder& self)> reader) {
        dialogReader_ = std::move(reader);
    }
    // Whether the command got as far as writing or refusing something (a record worth keeping).
    bool anythingHappened() const;
    ErasureRecord finish(int exitStatus, const ops::WriteOutcome* outcome = nullptr);
    // The window's end of a command: the exit status the command line would have given, from the
    // report, the errors shown and, when known, the outcome.
    ErasureRecord finish(const ops::WriteOutcome* outcome = nullptr);

    ui::MessageResult message(const std::string& caption, const std::string& text, ui::MessageIcon icon,
                              ui::MessageButtons buttons) override;
    std::optional<std::string> inputText(const std::string& c, const std::string& p, const std::string& i) override {
        return inner_->inputText(c, p, i);
    }
    std::optional<std::string> chooseSaveFile(const ui::FileChoice& c) override { return inner_->chooseSaveFile(c); }
    std::optional<std::string> chooseOpenFile(const ui::FileChoice& c) override { return inner_->chooseOpenFile(c); }
    std::optional<std::string> chooseFolder(const std::string& t, const std::string& f) override {
        return inner_->chooseFolder(t, f);
    }
    bool runDialog(const std::string& name, ui::DialogData& data) override;
    bool wipeWithoutPurge(const std::string& text) override { return question(text, inner_->wipeWithoutPurge(text)); }
    bool wipeUnusedInstead(const std::string& text) override { return question(text, inner_->wipeUnusedInstead(text)); }
    bool showTip(const std::string& text) override { return inner_->showTip(text); }
    std::optional<int> offer(const std::string& c, const std::string& t, const std::vector<std::string>& choices) override {
        return inner_->offer(c, t, choices);
    }
    // A command without a name (a window command that did not give one) is named by its progress window.
    void beginProgress(const std::string& c, const std::string& t) override;
    void setProgressText(const std::string& t) override { inner_->setProgressText(t); }
    void setProgressPosition(int p) override { inner_->setProgressPosition(p); }
    void setProgressValue(const std::string& l, const std::string& v) override { inner_->setProgressValue(l, v); }
    void setProgressBar(const std::string& l, int p) override { inner_->setProgressBar(l, p); }
    void setProgressPanelVisible(bool v) override { inner_->setProgressPanelVisible(v); }
    bool cancelled() const override { return inner_->cancelled(); }
    void endProgress() override { inner_->endProgress(); }
    void processEvents() override { inner_->processEvents(); }
    void setMainWindowEnabled(bool e) override { inner_->setMainWindowEnabled(e); }
    void pause(int ms) override { inner_->pause(ms); }

private:
    // Keeps a question with its answer ("OK: ..." or "Cancel: ...").
    bool question(const std::string& text, bool ok);

    ui::UiPort* inner_;
    ErasureRecord record_;
    ops::Report report_;
    std::uint64_t bytesAtStart_ = 0;
    bool methodKnown_ = false;
    std::function<void(const std::string&, ui::DialogData&, ErasureRecorder&)> dialogReader_;
};

// Prints a record's certificate from the record's JSON alone: on `printer` (one chosen in the print
// dialog) or, when that is null, to the PDF file `pdfPath`. Printing needs the toolkit: a program
// built with its window sets the printer; without one, printing fails and says so.
using CertificatePrinter = std::function<bool(const std::string& json, print::PagePrinter* printer,
                                              const std::string& pdfPath, std::string* error)>;
void SetCertificatePrinter(CertificatePrinter printer);
bool PrintCertificate(const std::string& json, print::PagePrinter* printer, const std::string& pdfPath, std::string* error);
inline bool PrintCertificatePdf(const std::string& json, const std::string& pdfPath, std::string* error) {
    return PrintCertificate(json, nullptr, pdfPath, error);
}

// The record's one-line summary ("Wipe file data on C: (/tmp/x.img): 3 written, 1 refused").
std::string ErasureSummaryLine(const ErasureRecord& record);

}  // namespace tw::output
