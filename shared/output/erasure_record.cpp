#include "shared/output/erasure_record.h"

#include "platform/write_tally.h"
#include "shared/output/recovery_report.h"
#include "shared/wipe/wipe_dialogs.h"
#include "shared/wipe/wipe_stream.h"

#include <algorithm>
#include <cctype>

namespace tw::output {
namespace {

bool MentionsVerification(const std::string& text) {
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return lower.find("verif") != std::string::npos;
}

// The subject of a report line: what follows its first ": " up to the next one ("not wiped:
// C:\X.TXT: read-only" gives "C:\X.TXT"). A drive's "C:\" has no space after its colon.
std::string Subject(const std::string& line) {
    const std::size_t start = line.find(": ");
    if (start == std::string::npos) return line;
    const std::size_t end = line.find(": ", start + 2);
    return line.substr(start + 2, end == std::string::npos ? std::string::npos : end - start - 2);
}

std::string Outcome(const ops::ReportLine& line, bool verifying) {
    switch (line.status) {
    // A raw wipe reports each pass of a run; only the last one reads back.
    case ops::ItemStatus::Done:
        if (line.text.rfind("pass ", 0) == 0) return line.text.find(" verified") != std::string::npos ? "verified" : "written";
        return verifying ? "verified" : "written";
    case ops::ItemStatus::Skipped: return "skipped";
    case ops::ItemStatus::Cancelled: return "cancelled";
    case ops::ItemStatus::Failed: break;
    }
    return line.refused || line.text.rfind("refused: ", 0) == 0 ? "refused" : "failed";
}

void JsonList(std::string& out, const char* name, const std::vector<std::string>& values, const char* indent) {
    out += std::string(indent) + "\"" + name + "\": [";
    for (std::size_t i = 0; i < values.size(); ++i) out += (i ? ", " : "") + JsonQuoted(values[i]);
    out += "]";
}

constexpr const char* kOutcomes[] = {"written", "verified", "refused", "failed", "skipped", "cancelled"};

}  // namespace

int ErasureRecord::count(const std::string& outcome) const {
    return static_cast<int>(std::count_if(items.begin(), items.end(), [&](const ErasureItem& i) { return i.outcome == outcome; }));
}

bool IsJsonName(const std::string& path) {
    if (path.size() < 5) return false;
    std::string tail = path.substr(path.size() - 5);
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return tail == ".json";
}

ErasureRecord ErasureHeaderFor(std::string program, std::string command, ErasureVolume volume) {
    ErasureRecord r;
    r.program = std::move(program);
    r.version = ProgramVersion();
    r.command = std::move(command);
    r.volume = std::move(volume);
    return r;
}

std::string ErasureRecordJson(const ErasureRecord& r) {
    auto q = [](const std::string& s) { return JsonQuoted(s); };
    std::string o = "{\n";
    o += "  \"record\": \"erasure\",\n";
    o += "  \"program\": " + q(r.program) + ",\n  \"version\": " + q(r.version) + ",\n";
    JsonList(o, "command_line", r.commandLine, "  ");
    o += ",\n  \"command\": " + q(r.command) + ",\n";
    JsonList(o, "arguments", r.arguments, "  ");
    const ErasureVolume& v = r.volume;
    o += ",\n  \"volume\": {\n    \"path\": " + q(v.path) + ",\n    \"kind\": " + q(v.kind) +
         ",\n    \"size\": " + std::to_string(v.size) + ",\n    \"offset\": " + std::to_string(v.offset) +
         ",\n    \"file_system\": " + q(v.fileSystem) + ",\n    \"serial\": " + q(v.serial) + ",\n    \"label\": " + q(v.label) +
         ",\n    \"drive\": " + q(v.drive) + ",\n    \"disk\": {\"name\": " + q(v.disk) + ", \"model\": " + q(v.diskModel) +
         ", \"serial\": " + q(v.diskSerial) + ", \"vendor\": " + q(v.diskVendor) + ", \"size\": " + std::to_string(v.diskSize) +
         "}\n  },\n";
    o += "  \"method\": " + q(r.method) + ",\n  \"passes\": " + std::to_string(r.passes) + ",\n";
    o += std::string("  \"verify_requested\": ") + (r.verifyRequested ? "true" : "false") + ",\n";
    o += "  \"verification\": " + q(r.verification) + ",\n";
    o += "  \"items\": [";
    for (std::size_t i = 0; i < r.items.size(); ++i) {
        const ErasureItem& it = r.items[i];
        o += (i ? ",\n" : "\n") + std::string("    {\"item\": ") + q(it.item) + ", \"outcome\": " + q(it.outcome) +
             ", \"message\": " + q(it.message) + "}";
    }
    o += r.items.empty() ? "],\n" : "\n  ],\n";
    o += "  \"counts\": {";
    bool first = true;
    for (const char* name : kOutcomes) {
        o += std::string(first ? "" : ", ") + "\"" + name + "\": " + std::to_string(r.count(name));
        first = false;
    }
    o += "},\n  \"bytes_written\": " + std::to_string(r.bytesWritten) + ",\n";
    o += "  \"started\": " + q(r.started) + ",\n  \"ended\": " + q(r.ended) + ",\n";
    JsonList(o, "notes", r.notes, "  ");
    o += ",\n";
    JsonList(o, "summary", r.summary, "  ");
    o += ",\n";
    JsonList(o, "errors", r.errors, "  ");
    o += ",\n";
    JsonList(o, "questions", r.questions, "  ");
    o += ",\n  \"exit_status\": " + std::to_string(r.exitStatus) + ",\n  \"result\": " + q(r.result) + ",\n";
    o += "  \"operator\": {\"name\": " + q(r.operatorName) + ", \"signature\": " + q(r.operatorSignature) +
         ", \"date\": " + q(r.operatorDate) + "}\n}\n";
    return o;
}

bool WriteErasureRecord(const ErasureRecord& record, const std::string& path, std::string* error) {
    return WriteReportFile(path, ErasureRecordJson(record), error);
}

ErasureRecorder::ErasureRecorder(ErasureRecord header, ui::UiPort* inner)
    : inner_(inner), record_(std::move(header)), bytesAtStart_(platform::WrittenBytesSoFar()) {
    record_.started = UtcNow();
}

void ErasureRecorder::setMethod(int method, bool verify) {
    const int passes = wipe::WipePassCount(method);
    record_.method = wipe::WipeMethodName(method);
    record_.passes = passes;
    record_.verifyRequested = verify;
    methodKnown_ = true;
}

void ErasureRecorder::setMethodText(std::string text, int passes) {
    record_.method = std::move(text);
    record_.passes = passes;
    record_.verifyRequested = false;
    methodKnown_ = true;
}

ui::MessageResult ErasureRecorder::message(const std::string& caption, const std::string& text, ui::MessageIcon icon,
                                           ui::MessageButtons buttons) {
    if (icon == ui::MessageIcon::Error) record_.errors.push_back(text);
    const ui::MessageResult answer = inner_->message(caption, text, icon, buttons);
    if (buttons != ui::MessageButtons::Ok) {
        static const char* const kAnswers[] = {"OK", "Cancel", "Yes", "No"};
        record_.questions.push_back(std::string(kAnswers[static_cast<int>(answer)]) + ": " + text);
    }
    return answer;
}

bool ErasureRecorder::question(const std::string& text, bool ok) {
    record_.questions.push_back(std::string(ok ? "OK" : "Cancel") + ": " + text);
    return ok;
}

bool ErasureRecorder::runDialog(const std::string& name, ui::DialogData& data) {
    const bool ok = inner_->runDialog(name, data);
    if (!ok) return false;
    // The wipe dialogs all end in a method and (but for the free space wipe) a verify switch.
    if (auto* f = dynamic_cast<wipe::FileWipeData*>(&data)) setMethod(f->method, f->verify);
    else if (auto* s = dynamic_cast<wipe::SlackWipeData*>(&data)) setMethod(s->method, s->verify);
    else if (auto* m = dynamic_cast<wipe::WipeMethodData*>(&data)) setMethod(m->method, m->verifyEnabled && m->verify);
    else if (auto* fs = dynamic_cast<wipe::FreeSpaceMethodData*>(&data)) setMethod(fs->method, false);
    if (dialogReader_) dialogReader_(name, data, *this);
    return true;
}

void ErasureRecorder::beginProgress(const std::string& caption, const std::string& text) {
    if (record_.command.empty()) record_.command = caption;
    inner_->beginProgress(caption, text);
}

ErasureRecord ErasureRecorder::finish(const ops::WriteOutcome* outcome) {
    const bool cancelled = (outcome && outcome->cancelled) || report_.items(ops::ItemStatus::Cancelled) > 0;
    const bool failed = (outcome && (outcome->failed || outcome->lockRefused || !outcome->ran)) || report_.anyFailed() ||
                        !record_.errors.empty();
    return finish(cancelled || failed ? 3 : 0, outcome);  // the command line's status for a failed run
}

bool ErasureRecorder::anythingHappened() const {
    return report_.items() > 0 || !record_.errors.empty() || platform::WrittenBytesSoFar() != bytesAtStart_;
}

ErasureRecord ErasureRecorder::finish(int exitStatus, const ops::WriteOutcome* outcome) {
    ErasureRecord r = record_;
    r.ended = UtcNow();
    r.bytesWritten = platform::WrittenBytesSoFar() - bytesAtStart_;
    r.exitStatus = exitStatus;
    const bool verifying = r.verifyRequested;
    bool verifyFailed = false;
    int written = 0;
    r.items.clear();
    r.notes.clear();
    for (const ops::ReportLine& line : report_.lines()) {
        if (line.kind != ops::ReportLine::Kind::Item) {
            r.notes.push_back(line.text);
            continue;
        }
        ErasureItem item{Subject(line.text), Outcome(line, verifying), line.text};
        if (item.outcome == "written" || item.outcome == "verified") ++written;
        if (item.outcome == "failed" && MentionsVerification(line.text)) verifyFailed = true;
        r.items.push_back(std::move(item));
    }
    for (const std::string& e : r.errors)
        if (MentionsVerification(e)) verifyFailed = true;
    r.summary = report_.summaryLines();
    r.verification = !verifying ? "not run" : verifyFailed ? "failed" : written > 0 ? "passed" : "not run";
    const bool ran = outcome ? outcome->ran : written > 0;
    const bool cancelled = outcome && outcome->cancelled;
    const bool failed = (outcome && (outcome->failed || outcome->lockRefused)) || report_.anyFailed() || !r.errors.empty();
    r.result = cancelled ? "cancelled" : !ran && written == 0 ? "not run" : failed ? "completed with errors" : "completed";
    if (!methodKnown_) r.method.clear();
    return r;
}

namespace {
CertificatePrinter& Printer() {
    static CertificatePrinter printer;
    return printer;
}
}  // namespace

void SetCertificatePrinter(CertificatePrinter printer) { Printer() = std::move(printer); }

bool PrintCertificate(const std::string& json, print::PagePrinter* printer, const std::string& pdfPath, std::string* error) {
    if (!Printer()) {
        if (error) *error = "this build has no printing: certificates need the build with the window";
        return false;
    }
    return Printer()(json, printer, pdfPath, error);
}

std::string ErasureSummaryLine(const ErasureRecord& r) {
    std::string line = r.command + " on " + (r.volume.drive.empty() ? r.volume.path : r.volume.drive + " (" + r.volume.path + ")") + ": " + r.result;
    std::string counts;
    for (const char* name : kOutcomes)
        if (const int n = r.count(name); n > 0) counts += (counts.empty() ? "" : ", ") + std::to_string(n) + " " + name;
    if (!counts.empty()) line += " (" + counts + ")";
    return line;
}

}  // namespace tw::output
