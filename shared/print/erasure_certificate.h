// The certificate of erasure: one page that states what a writing command erased, on which volume
// and disk, by which method and passes, whether the final pass was read back, when and with which
// result, and leaves lines for the operator's name, signature and date. Laid out from an erasure
// record alone, so that a kept record can be printed again. No Qt.
#pragma once

#include "shared/output/erasure_record.h"
#include "shared/print/page_printer.h"

#include <string>
#include <vector>

namespace tw::print {

inline constexpr const char* kCertificateTitle = "Certificate of Erasure";

// The certificate's lines for a page of `capacity` lines of at most `columns` characters: the
// items listed as far as they fit, the rest counted ("and 12 more"). The first line is the title.
std::vector<std::string> CertificateLines(const output::ErasureRecord& record, int capacity, std::size_t columns = 78);

// Prints the certificate as one page; false when the printer failed.
bool PrintErasureCertificate(PagePrinter& printer, const output::ErasureRecord& record);

// After a writing command's summary in the window: offers to save the record, save its
// certificate as a PDF file or print it (each from the record's JSON), again after each, until
// the user closes the offer.
void OfferErasureRecord(ui::UiPort& port, const output::ErasureRecord& record);

}  // namespace tw::print
