/*
 * Turns bitmaps into top-down RGB pictures and measures how far they are from a painted pattern or
 * from each other, always on luma. NearestLabel scores each candidate with LabelDistance, which
 * paints the pattern afresh for that label, and accepts only a clear winner. The functions share
 * no state.
 */
#include "tests/support/PictureCheck.h"

#include <cmath>
#include <limits>

#include "sim/media/PatternPainter.h"

namespace orvela::test {

namespace {

// Video-range luma, to match the painter's luma plane: black gives 16 and white about 235.
double Luma(const std::uint8_t* rgb)
{
    return 16.0 + 0.257 * rgb[0] + 0.504 * rgb[1] + 0.098 * rgb[2];
}

}  // namespace

// Source row height - 1 - y becomes row y, so with 240 rows the top row is read from row 239.
// Padding at the end of each source row is dropped.
RgbPicture FromBottomUpBgr(const std::uint8_t* bits, int width, int height, int stride)
{
    RgbPicture p;
    p.m_nWidth = width;
    p.m_nHeight = height;
    p.m_Rgb.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row =
            bits + static_cast<size_t>(height - 1 - y) * static_cast<size_t>(stride);
        std::uint8_t* out =
            p.m_Rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 3;
        for (int x = 0; x < width; ++x) {
            out[3 * x] = row[3 * x + 2];
            out[3 * x + 1] = row[3 * x + 1];
            out[3 * x + 2] = row[3 * x];
        }
    }
    return p;
}

double LabelDistance(const RgbPicture& picture, const std::string& label, bool doubledLines)
{
    testmedia::PatternPainter painter;
    // 255 stands for the worst distance, so a size the painter refuses cannot look like a match.
    if (!painter.SetSize(picture.m_nWidth, picture.m_nHeight)) return 255;
    painter.Paint(0, label, 0);
    const std::uint8_t* luma = painter.Planes();
    // The label box: one pixel around glyphs of 4-pixel cells, 7 rows from row 1.
    const int right = std::min(picture.m_nWidth, 2 + static_cast<int>(label.size()) * 4 + 1);
    // A four-character label gives right = 19, so columns 1 to 18 of rows 1 to 8 are averaged, 144
    // samples.
    double sum = 0;
    int n = 0;
    for (int y = 1; y < 9; ++y) {
        // The viewer copies every odd row of the bottom-up picture over the one above it.
        const int shownRow = doubledLines && (picture.m_nHeight - 1 - y) % 2 == 1 ? y + 1 : y;
        for (int x = 1; x < right; ++x) {
            const double expected =
                luma[static_cast<size_t>(shownRow) * static_cast<size_t>(picture.m_nWidth) +
                     static_cast<size_t>(x)];
            const std::uint8_t* p =
                picture.m_Rgb.data() +
                (static_cast<size_t>(y) * static_cast<size_t>(picture.m_nWidth) + x) * 3;
            sum += std::fabs(Luma(p) - expected);
            ++n;
        }
    }
    return n ? sum / n : 255;
}

int NearestLabel(const RgbPicture& picture, const std::vector<std::string>& labels,
                 bool doubledLines)
{
    int best = -1;
    double bestDistance = std::numeric_limits<double>::max();
    double second = std::numeric_limits<double>::max();
    for (size_t i = 0; i < labels.size(); ++i) {
        const double d = LabelDistance(picture, labels[i], doubledLines);
        if (d < bestDistance) {
            second = bestDistance;
            bestDistance = d;
            best = static_cast<int>(i);
        } else if (d < second) {
            second = d;
        }
    }
    // The best must be under half the runner-up: 4 against 9 wins, 4 against 7 gives -1. Duplicate
    // labels tie and give -1, as does an empty list. A single label has no runner-up and is
    // accepted at whatever distance.
    return bestDistance * 2 < second ? best : -1;
}

double LumaPsnr(const RgbPicture& a, const RgbPicture& b)
{
    // Pictures that differ in size or are empty score 0, the same as a very bad match.
    if (a.m_nWidth != b.m_nWidth || a.m_nHeight != b.m_nHeight || a.m_Rgb.empty()) return 0;
    double squares = 0;
    const size_t pixels = a.m_Rgb.size() / 3;
    for (size_t i = 0; i < pixels; ++i) {
        const double d = Luma(&a.m_Rgb[3 * i]) - Luma(&b.m_Rgb[3 * i]);
        squares += d * d;
    }
    const double mse = squares / static_cast<double>(pixels);
    // Equal luma would divide by zero, hence the fixed 99. A constant difference of 5 gives a mean
    // square of 25 and about 34.2 dB.
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace orvela::test
