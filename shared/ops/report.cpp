#include "shared/ops/report.h"

namespace tw::ops {

Report& Report::Null() {
    // Shared by every caller: harmless, as it never holds anything.
    thread_local Report none = [] {
        Report r;
        r.keeps_ = false;
        return r;
    }();
    return none;
}

void Report::item(ItemStatus status, std::string text) {
    if (!keeps_) return;
    ++counts_[static_cast<int>(status)];
    lines_.push_back({ReportLine::Kind::Item, status, std::move(text)});
    if (echo_) echo_(lines_.back().text);
}

void Report::refused(std::string text) {
    if (!keeps_) return;
    item(ItemStatus::Failed, std::move(text));
    lines_.back().refused = true;
}

void Report::note(std::string text) {
    if (!keeps_) return;
    lines_.push_back({ReportLine::Kind::Note, ItemStatus::Done, std::move(text)});
    if (echo_) echo_(lines_.back().text);
}

void Report::summary(std::string text) {
    if (!keeps_) return;
    summary_.push_back(std::move(text));
    if (echo_) echo_(summary_.back());
}

std::string Report::bodyText(std::string_view eol) const {
    std::string out;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (i) out += eol;
        out += lines_[i].text;
    }
    return out;
}

std::string Report::text(std::string_view eol, bool finalEol) const {
    std::string out = bodyText(eol);
    for (std::size_t i = 0; i < summary_.size(); ++i) {
        if (!out.empty() || i) out += eol;
        out += summary_[i];
    }
    if (finalEol && !(lines_.empty() && summary_.empty())) out += eol;
    return out;
}

std::string EscapeControls(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    auto escape = [&](unsigned v) {
        out += "\\x";
        out += hex[(v >> 4) & 15];
        out += hex[v & 15];
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            escape(c);
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // U+0080..U+009F: C1 controls (CSI among them) in UTF-8.
            escape(static_cast<unsigned char>(text[i + 1]));
            ++i;
        } else if (c == '\\' && i + 1 < text.size() && text[i + 1] == 'x') {
            out += "\\\\";
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool PrintLine(std::FILE* out, std::string_view text) {
    const std::string line = EscapeControls(text) + "\n";
    return std::fwrite(line.data(), 1, line.size(), out) == line.size();
}

bool Report::print(std::FILE* out) const {
    bool ok = true;
    for (const ReportLine& l : lines_) ok = PrintLine(out, l.text) && ok;
    for (const std::string& s : summary_) ok = PrintLine(out, s) && ok;
    return std::fflush(out) == 0 && !std::ferror(out) && ok;
}

}  // namespace tw::ops
