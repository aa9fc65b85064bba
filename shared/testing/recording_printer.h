// A printer for tests: the job's title and each page's lines as the printer receives them (kept
// outside the printer, which the command owns); no line may start below the bottom margin.
#pragma once

#include "shared/print/page_printer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw::testing {

struct PrintedJob {
    std::string title;
    std::vector<std::vector<std::string>> pages;
};

class RecordingPrinter : public print::PagePrinter {
public:
    RecordingPrinter(print::PageMetrics m, PrintedJob& job) : m_(m), job_(job) {}
    print::PageMetrics metrics() const override { return m_; }
    bool begin(const std::string& jobTitle) override {
        job_.title = jobTitle;
        job_.pages.emplace_back();
        return true;
    }
    void newPage() override { job_.pages.emplace_back(); }
    void line(int y, const std::string& text) override {
        EXPECT_LE(y, m_.bottom);
        job_.pages.back().push_back(text);
    }
    bool end() override { return true; }

private:
    print::PageMetrics m_;
    PrintedJob& job_;
};

}  // namespace tw::testing
