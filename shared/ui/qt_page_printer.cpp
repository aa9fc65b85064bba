/*
 * Prints pages through Qt: a QPrinter, chosen in the print dialog or set up for a PDF file, lies
 * behind the PagePrinter port. The constructor turns the font and margins into device units in
 * `metrics_`, `left_` and `ascent_`. A job runs begin, then line/heading/newPage, then end. end
 * reports a written PDF through `onFinished`. The file also finds the default PDF path for a
 * desktop user behind sudo or pkexec and registers the print dialog with the UI port.
 */
#include "shared/ui/qt_page_printer.h"

#include "shared/ui/qt_ui_port.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QDir>
#include <QFileInfo>
#include <QPrintDialog>

#include <algorithm>
#include <cmath>

#include <pwd.h>
#include <unistd.h>

namespace tw::ui {

QtPagePrinter::QtPagePrinter(std::unique_ptr<QPrinter> printer) : printer_(std::move(printer)) {
    // Positions are taken from the edge of the paper; the printer's own unprintable border only
    // widens a margin that would reach into it.
    printer_->setFullPage(true);
    font_ = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font_.setPointSize(10);
    const QFontMetricsF fm(font_, printer_.get());
    // Metrics are measured against the printer device, so lineHeight is in printer pixels; it is
    // never below 1, so the line position always advances.
    metrics_.lineHeight = std::max(1, static_cast<int>(std::lround(1.25 * fm.height())));
    // line and heading take the top of the text as y. The ascent moves each drawn baseline down
    // from there.
    ascent_ = static_cast<int>(std::lround(fm.ascent()));
    const double dpiX = printer_->logicalDpiX(), dpiY = printer_->logicalDpiY();
    QPageLayout layout = printer_->pageLayout();
    // With the units set to points, dividing by 72 gives inches and multiplying by the dpi gives
    // device units. For example, a 0.75 inch margin at 600 dpi is 450.
    layout.setUnits(QPageLayout::Point);
    const QMarginsF unprintable = layout.minimumMargins();
    const double toInch = 1 / 72.0;
    const QRectF paper = layout.fullRectPoints();
    const double paperHeight = paper.height() / 72.0 * dpiY;
    const auto margin = [](double quarterInches, double border) { return std::max(quarterInches, border); };
    metrics_.top = static_cast<int>(std::lround(margin(0.75, unprintable.top() * toInch) * dpiY));
    left_ = static_cast<int>(std::lround(margin(0.75, unprintable.left() * toInch) * dpiX));
    // `bottom` is the lowest y that text may reach: the paper height minus the bottom margin, not
    // the margin itself.
    metrics_.bottom = static_cast<int>(std::lround(paperHeight - margin(0.75, unprintable.bottom() * toInch) * dpiY));
}

std::unique_ptr<QtPagePrinter> QtPagePrinter::ToPdf(const QString& path) {
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(path);
    printer->setPageSize(QPageSize(QPageSize::A4));
    return std::make_unique<QtPagePrinter>(std::move(printer));
}

bool QtPagePrinter::begin(const std::string& jobTitle) {
    printer_->setDocName(QString::fromStdString(jobTitle));
    printer_->setCreator(QString::fromStdString(jobTitle));
    // If the painter cannot start on the device, the job reports failure and the font is not set.
    if (!painter_.begin(printer_.get())) return false;
    painter_.setFont(font_);
    return true;
}

void QtPagePrinter::newPage() { printer_->newPage(); }

void QtPagePrinter::line(int y, const std::string& text) {
    painter_.drawText(QPoint(left_, y + ascent_), QString::fromStdString(text));
}

void QtPagePrinter::heading(int y, const std::string& text) {
    QFont bold = font_;
    bold.setBold(true);
    // Headings are bold at 1.6 times the point size, and their baseline uses their own ascent.
    bold.setPointSizeF(font_.pointSizeF() * 1.6);
    painter_.setFont(bold);
    painter_.drawText(QPoint(left_, y + static_cast<int>(std::lround(QFontMetricsF(bold, printer_.get()).ascent()))),
                      QString::fromStdString(text));
    // Restores the regular font, so the lines that follow a heading are not bold.
    painter_.setFont(font_);
}

bool QtPagePrinter::end() {
    const bool ok = painter_.end();
    // onFinished runs only when the painter ended without error. The path is passed only for PDF
    // output and is empty for a real printer.
    if (ok && onFinished)
        onFinished(printer_->outputFormat() == QPrinter::PdfFormat ? printer_->outputFileName() : QString());
    return ok;
}

QString DefaultPdfPath() {
    QString home = QDir::homePath();
    // Only when running as root is the real desktop user looked for: SUDO_UID first, then
    // PKEXEC_UID.
    if (::geteuid() == 0) {
        // Started through sudo or pkexec: the file belongs where the desktop's user finds it.
        bool ok = false;
        uid_t uid = qEnvironmentVariable("SUDO_UID").toUInt(&ok);
        if (!ok) uid = qEnvironmentVariable("PKEXEC_UID").toUInt(&ok);
        // A uid of 0, or one with no passwd entry, keeps the current home.
        if (ok && uid != 0)
            if (const passwd* pw = ::getpwuid(uid); pw && pw->pw_dir) home = QString::fromLocal8Bit(pw->pw_dir);
    }
    const QString documents = home + QStringLiteral("/Documents");
    // Falls back to the home folder itself when it has no Documents folder.
    return (QFileInfo(documents).isDir() ? documents : home) + QStringLiteral("/tarnwick-print.pdf");
}

void RegisterPrinterDialog(QtUiPort& port) {
    port.registerDialog(print::kPrinterDialog, [&port](QWidget* parent, DialogData& d) {
        auto& data = static_cast<print::PrinterDialogData&>(d);
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        // Sets the print dialog's default file name for printing to a file.
        printer->setOutputFileName(DefaultPdfPath());
        QPrintDialog dialog(printer.get(), parent);
        // On cancel the printer is released with the unique_ptr and the caller gets false.
        if (dialog.exec() != QDialog::Accepted) return false;
        auto chosen = std::make_unique<QtPagePrinter>(std::move(printer));
        // Both lambdas hold `port` by reference, so the port must outlive the registered runner
        // and any printer it hands out.
        chosen->onFinished = [&port](const QString& pdf) {
            if (!pdf.isEmpty()) port.information("The pages were printed to " + QFileInfo(pdf).absoluteFilePath().toStdString());
        };
        data.printer = std::move(chosen);
        return true;
    });
}

}  // namespace tw::ui
