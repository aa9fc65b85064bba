// Printing without a toolkit: the page metrics that a layout needs, the printer as commands see
// it (lines of text at given heights, page by page), the printer choice through the UI port,
// and the page layout of hexadecimal dumps: a heading at the top of every page, one line per 16
// bytes, a new page before the next line would leave less than a line above the bottom margin,
// and every section (a cluster, an attribute) on pages of its own.
#pragma once

#include "shared/ui/user_interface_port.h"

#include <memory>
#include <string>

namespace tw::print {

// Heights in the printer's units, measured from the top of the paper.
struct PageMetrics {
    int lineHeight = 1;  // 1.25 x the height of the digit "0" in the print font
    int top = 0;         // the top margin
    int bottom = 0;      // the bottom margin (the lowest y a line may start at is above it)
};

class PagePrinter {
public:
    virtual ~PagePrinter() = default;
    virtual PageMetrics metrics() const = 0;
    // Starts the job; false when the printer cannot be used.
    virtual bool begin(const std::string& jobTitle) = 0;
    virtual void newPage() = 0;
    // One line of text whose top is at `y`.
    virtual void line(int y, const std::string& text) = 0;
    // A heading of two lines' height whose top is at `y` (printers without a larger face print it as a line).
    virtual void heading(int y, const std::string& text) { line(y, text); }
    // Ends the job; false when it failed.
    virtual bool end() = 0;
};

// The printer dialog: true (with `printer` set) when the user chose a printer and pressed OK.
inline constexpr const char* kPrinterDialog = "Printer";
struct PrinterDialogData : ui::DialogData {
    std::unique_ptr<PagePrinter> printer;
};

class DumpPageWriter {
public:
    explicit DumpPageWriter(PagePrinter& printer);
    // The heading printed at the top of each page from now on. `ownPage`: start a new page now
    // unless nothing is on the current one yet.
    void section(std::string heading, bool ownPage);
    // A data line; after a complete line the next one may go to a new page.
    void line(const std::string& text, bool complete = true);
    int pages() const { return pages_; }

private:
    PagePrinter& printer_;
    PageMetrics m_;
    std::string heading_;
    int y_;
    int pages_ = 1;
    bool pageEmpty_ = true;
    bool breakPending_ = false;
};

}  // namespace tw::print
