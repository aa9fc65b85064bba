/*
 * Rebuilds an output::ErasureRecord from an erasure record's JSON text, and registers a callback
 * that prints its certificate. The certificate goes to a given PagePrinter or, without one, into a
 * PDF file. Missing or mistyped fields read as empty strings, empty lists or zero instead of
 * failing. Only text that does not parse, or whose "record" is not "erasure", is refused. The
 * callback first creates an offscreen application when the program has none.
 */
#include "shared/ui/erasure_certificate_qt.h"

#include "shared/print/erasure_certificate.h"
#include "shared/ui/qt_page_printer.h"

#include <QGuiApplication>
#include <cstdio>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tw::ui {
namespace {

// Empty when the key is missing or its value is not a string.
std::string Text(const QJsonObject& o, const char* key) { return o.value(QLatin1String(key)).toString().toStdString(); }

// A missing or non-number value reads as 0, and negative numbers are clamped to 0.
std::uint64_t Number(const QJsonObject& o, const char* key) {
    const qint64 n = o.value(QLatin1String(key)).toInteger();
    return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

// A missing key gives an empty list; elements that are not strings become empty strings.
std::vector<std::string> Texts(const QJsonObject& o, const char* key) {
    std::vector<std::string> out;
    for (const QJsonValue& v : o.value(QLatin1String(key)).toArray()) out.push_back(v.toString().toStdString());
    return out;
}

// Printing needs an application object for its fonts; the command line has none.
void EnsureApplication() {
    if (QCoreApplication::instance()) return;
    // The platform variable must be set before the application object is created to take effect.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The toolkit's remarks about the desktop it does not need (no runtime folder) are no news
    // to a command-line user.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    });
    // The application keeps references to argc and the argv array, so both are static and outlive
    // this function.
    static int argc = 1;
    static char name[] = "tarnwick";
    static char* argv[] = {name, nullptr};
    // Kept for the program's life and never destroyed: its threads may outlive main().
    new QGuiApplication(argc, argv);
}

}  // namespace

std::optional<output::ErasureRecord> ErasureRecordFromJson(const std::string& json, std::string* error) {
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &parse);
    // A JSON array parses, but doc.object() then gives an empty object, which fails the "record"
    // check below.
    if (doc.isNull()) {
        if (error) *error = "not JSON: " + parse.errorString().toStdString();
        return std::nullopt;
    }
    const QJsonObject o = doc.object();
    if (Text(o, "record") != "erasure") {
        if (error) *error = "not an erasure record";
        return std::nullopt;
    }
    output::ErasureRecord r;
    r.program = Text(o, "program");
    r.version = Text(o, "version");
    r.commandLine = Texts(o, "command_line");
    r.command = Text(o, "command");
    r.arguments = Texts(o, "arguments");
    const QJsonObject v = o.value(QLatin1String("volume")).toObject();
    r.volume.path = Text(v, "path");
    r.volume.kind = Text(v, "kind");
    r.volume.size = Number(v, "size");
    r.volume.offset = Number(v, "offset");
    r.volume.fileSystem = Text(v, "file_system");
    r.volume.serial = Text(v, "serial");
    r.volume.label = Text(v, "label");
    r.volume.drive = Text(v, "drive");
    const QJsonObject d = v.value(QLatin1String("disk")).toObject();
    r.volume.disk = Text(d, "name");
    r.volume.diskModel = Text(d, "model");
    r.volume.diskSerial = Text(d, "serial");
    r.volume.diskVendor = Text(d, "vendor");
    r.volume.diskSize = Number(d, "size");
    r.method = Text(o, "method");
    // Passes are capped at 1000 before narrowing to int.
    r.passes = static_cast<int>(std::min<std::uint64_t>(Number(o, "passes"), 1000));
    r.verifyRequested = o.value(QLatin1String("verify_requested")).toBool();
    r.verification = Text(o, "verification");
    // Items that are not objects give rows of empty strings.
    for (const QJsonValue& item : o.value(QLatin1String("items")).toArray()) {
        const QJsonObject i = item.toObject();
        r.items.push_back({Text(i, "item"), Text(i, "outcome"), Text(i, "message")});
    }
    r.bytesWritten = Number(o, "bytes_written");
    r.started = Text(o, "started");
    r.ended = Text(o, "ended");
    r.notes = Texts(o, "notes");
    r.summary = Texts(o, "summary");
    r.errors = Texts(o, "errors");
    r.questions = Texts(o, "questions");
    r.exitStatus = static_cast<int>(o.value(QLatin1String("exit_status")).toInt());
    r.result = Text(o, "result");
    const QJsonObject op = o.value(QLatin1String("operator")).toObject();
    r.operatorName = Text(op, "name");
    r.operatorSignature = Text(op, "signature");
    r.operatorDate = Text(op, "date");
    return r;
}

void InstallCertificatePrinter() {
    output::SetCertificatePrinter([](const std::string& json, print::PagePrinter* printer, const std::string& pdfPath,
                                     std::string* error) {
        // The record is checked before EnsureApplication, so bad JSON never creates an
        // application.
        const auto record = ErasureRecordFromJson(json, error);
        if (!record) return false;
        EnsureApplication();
        // Without a printer, a PDF printer for pdfPath is made here and owned for the length of
        // the call; a failure message then names the file.
        std::unique_ptr<QtPagePrinter> pdf;
        if (!printer) {
            pdf = QtPagePrinter::ToPdf(QString::fromStdString(pdfPath));
            printer = pdf.get();
        }
        if (!print::PrintErasureCertificate(*printer, *record)) {
            if (error) *error = pdf ? pdfPath + ": the PDF file could not be written" : "the printer failed";
            return false;
        }
        return true;
    });
}

}  // namespace tw::ui
