// The printer of the Qt programs: Qt's print dialog and printer behind the `PagePrinter` port, with
// the page layout of the printed dumps: "Courier New" (the fixed-pitch font) at 10 points, a line
// height of 1.25 times the height of a digit, margins of 0.75 inch at the top, left and bottom of
// the paper (or the printer's unprintable border where that is wider).
#pragma once

#include "shared/print/page_printer.h"

#include <QFont>
#include <QPainter>
#include <QPrinter>

#include <functional>

#include <memory>

namespace tw::ui {

class QtUiPort;

class QtPagePrinter : public print::PagePrinter {
public:
    // A printer chosen in the print dialog.
    explicit QtPagePrinter(std::unique_ptr<QPrinter> printer);
    // A PDF file (print to file, and the tests).
    static std::unique_ptr<QtPagePrinter> ToPdf(const QString& path);

    print::PageMetrics metrics() const override { return metrics_; }
    bool begin(const std::string& jobTitle) override;
    void newPage() override;
    void line(int y, const std::string& text) override;
    void heading(int y, const std::string& text) override;
    bool end() override;
    QPrinter& printer() { return *printer_; }
    int left() const { return left_; }
    // Runs after a job that ended well, with the PDF file it wrote (empty for a real printer).
    std::function<void(const QString& pdf)> onFinished;

private:
    std::unique_ptr<QPrinter> printer_;
    QPainter painter_;
    QFont font_;
    print::PageMetrics metrics_;
    int left_ = 0;
    int ascent_ = 0;
};

// Where a print to a PDF file goes unless the user says otherwise: the documents folder of the
// user at the desktop (the one who ran sudo or pkexec when the program runs as root for a device),
// never the program's working folder or root's home.
QString DefaultPdfPath();

// Registers the printer dialog (`print::kPrinterDialog`). A job printed to a PDF file says where
// the file went.
void RegisterPrinterDialog(QtUiPort& port);

}  // namespace tw::ui
