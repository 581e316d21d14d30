// Test support: what a written PDF holds, read with the poppler tools and a QR decoder
// (poppler-utils, zbar-tools; scripts/setup installs them).
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace print_test {

// Runs a shell command and answers its standard output.
std::string Output(const std::string& command);

struct PdfFacts {
    int pages = 0;
    double width = 0, height = 0;  // the first page, in points
};
PdfFacts PdfInfo(const std::string& pdf);
// The text of a page (0: every page).
std::string PdfText(const std::string& pdf, int page = 0);
// The colour of a pixel of a page (the first unless told) rendered at dpi, as "r g b".
std::string PdfPixel(const std::string& pdf, int dpi, int x, int y, int page = 1);
// How many pixels of a page rendered at dpi match accepts (r, g, b); 0 when it does not render.
size_t PdfPixels(const std::string& pdf, int page, int dpi, const std::function<bool(int, int, int)>& match);
// The texts the QR codes of a page hold (one a line), rendered at 200 dpi into folder.
std::string PdfQrCodes(const std::string& pdf, int page, const std::string& folder);

}  // namespace print_test
