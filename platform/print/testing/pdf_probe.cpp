/*
 * Runs command-line PDF tools through a shell and reduces what they print to values a test can
 * compare: page facts, text, pixel colours, pixel counts and QR texts. The probes build a command
 * line with the PDF's path in single quotes, hand it to Output and parse the bytes it captured.
 * None of them reports an error: without usable output they answer zeros or an empty string, so a
 * test sees a failed tool as a wrong value.
 */
#include "platform/print/testing/pdf_probe.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace print_test {

std::string Output(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

size_t PdfPixels(const std::string& pdf, int page, int dpi, const std::function<bool(int, int, int)>& match) {
    const std::string ppm = Output("pdftoppm -r " + std::to_string(dpi) + " -f " + std::to_string(page) + " -l " +
                                   std::to_string(page) + " '" + pdf + "'");
    int width = 0, height = 0, max = 0, used = 0;
    if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &width, &height, &max, &used) != 3 || width <= 0 || height <= 0)
        return 0;
    // One whitespace byte parts the header from the pixels. For "P6\n2 1\n255\n" used is 10, just
    // past 255, so the pixels start at 11.
    const size_t start = static_cast<size_t>(used) + 1;
    // Three bytes a pixel: a raster cut short counts as no match at all, not as a partial count.
    if (ppm.size() < start + static_cast<size_t>(width) * static_cast<size_t>(height) * 3) return 0;
    size_t n = 0;
    for (size_t i = start; i + 2 < ppm.size(); i += 3)
        if (match(static_cast<unsigned char>(ppm[i]), static_cast<unsigned char>(ppm[i + 1]),
                  static_cast<unsigned char>(ppm[i + 2])))
            ++n;
    return n;
}

PdfFacts PdfInfo(const std::string& pdf) {
    PdfFacts f;
    std::istringstream in(Output("pdfinfo '" + pdf + "'"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Pages:", 0) == 0) f.pages = std::atoi(line.c_str() + 6);
        if (line.rfind("Page size:", 0) == 0) std::sscanf(line.c_str() + 10, " %lf x %lf", &f.width, &f.height);
    }
    return f;
}

std::string PdfText(const std::string& pdf, int page) {
    const std::string range = page > 0 ? " -f " + std::to_string(page) + " -l " + std::to_string(page) : "";
    return Output("pdftotext" + range + " '" + pdf + "' -");
}

std::string PdfPixel(const std::string& pdf, int dpi, int x, int y, int page) {
    const std::string one = std::to_string(page);
    const std::string raw = Output("pdftoppm -r " + std::to_string(dpi) + " -f " + one + " -l " + one + " -x " + std::to_string(x) +
                                   " -y " + std::to_string(y) + " -W 1 -H 1 '" + pdf + "'");
    if (raw.size() < 3) return {};
    // A PPM of one pixel ends with its three colour bytes, so the header need not be parsed.
    const auto* p = reinterpret_cast<const unsigned char*>(raw.data() + raw.size() - 3);
    return std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]);
}

std::string PdfQrCodes(const std::string& pdf, int page, const std::string& folder) {
    const std::string png = folder + "/qr-page" + std::to_string(page);
    // With -singlefile the tool adds just ".png" to the name, no page number, which is the path
    // the decoder opens next.
    Output("pdftoppm -r 200 -png -singlefile -f " + std::to_string(page) + " -l " + std::to_string(page) +
           " '" + pdf + "' '" + png + "'");
    return Output("zbarimg -q --raw '" + png + ".png' 2>/dev/null");
}

}  // namespace print_test
