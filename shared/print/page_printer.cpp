#include "shared/print/page_printer.h"

#include <algorithm>

namespace tw::print {

DumpPageWriter::DumpPageWriter(PagePrinter& printer) : printer_(printer), m_(printer.metrics()), y_(m_.top) {
    m_.lineHeight = std::max(1, m_.lineHeight);
}

// Page breaks wait for the next line, so that no job starts or ends with a blank page and no
// blank page comes between two sections.
void DumpPageWriter::section(std::string heading, bool ownPage) {
    heading_ = std::move(heading);
    if (ownPage && !pageEmpty_) breakPending_ = true;
}

void DumpPageWriter::line(const std::string& text, bool complete) {
    if (breakPending_) {
        printer_.newPage();
        ++pages_;
        y_ = m_.top;
        breakPending_ = false;
    }
    if (y_ == m_.top) {
        printer_.line(y_, heading_);
        y_ += m_.lineHeight;
    }
    printer_.line(y_, text);
    pageEmpty_ = false;
    // After a complete line, a new page when the next line would leave less than a line above
    // the bottom margin.
    if (complete && y_ + 2 * m_.lineHeight > m_.bottom) {
        breakPending_ = true;
        pageEmpty_ = true;
    } else {
        y_ += m_.lineHeight;
    }
}

}  // namespace tw::print
