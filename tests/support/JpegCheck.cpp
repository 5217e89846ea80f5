/*
 * Decodes a JPEG with libjpeg and measures its distance from a source picture. DecodeWithLibjpeg
 * installs its own error handlers, so warnings are counted in the result and a fatal error ends
 * the process. MeasurePsnr then compares pixels and returns the values for luma, red, green and
 * blue.
 */
#include "tests/support/JpegCheck.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace {

struct CountingErrors {
    // Must stay the first member, because OnMessage casts the pointer to it back to the whole
    // struct.
    jpeg_error_mgr base;
    DecodedJpeg* target;
};

void OnError(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX];
    cinfo->err->format_message(cinfo, text);
    std::fprintf(stderr, "libjpeg error: %s\n", text);
    // libjpeg requires that this handler never returns.
    std::abort();
}

void OnMessage(j_common_ptr cinfo, int level)
{
    if (level >= 0) return;  // trace messages
    auto* errors = reinterpret_cast<CountingErrors*>(cinfo->err);
    if (errors->target->warnings++ == 0) {
        char text[JMSG_LENGTH_MAX];
        cinfo->err->format_message(cinfo, text);
        errors->target->firstWarning = text;
    }
}

double Psnr(double squaredError, std::size_t count)
{
    // Identical planes would divide by zero, so 99 stands for a perfect match. A mean squared
    // error of 1 gives about 48.1 dB.
    if (squaredError == 0) return 99.0;
    const double mse = squaredError / static_cast<double>(count);
    return 10.0 * std::log10(255.0 * 255.0 / mse);
}

double Luma(int r, int g, int b) { return 0.299 * r + 0.587 * g + 0.114 * b; }

}  // namespace

DecodedJpeg DecodeWithLibjpeg(const std::uint8_t* data, std::size_t length, bool bYCbCr)
{
    DecodedJpeg result;
    jpeg_decompress_struct cinfo{};
    CountingErrors errors{};
    cinfo.err = jpeg_std_error(&errors.base);
    // The overrides must follow jpeg_std_error, which fills in every handler.
    errors.base.error_exit = OnError;
    errors.base.emit_message = OnMessage;
    errors.target = &result;

    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(length));
    (void)jpeg_read_header(&cinfo, TRUE);
    // Reading the header sets a default here, so the choice comes after it and before
    // decompression starts.
    cinfo.out_color_space = bYCbCr ? JCS_YCbCr : JCS_RGB;
    jpeg_start_decompress(&cinfo);
    result.width = static_cast<int>(cinfo.output_width);
    result.height = static_cast<int>(cinfo.output_height);
    result.components = cinfo.num_components;
    result.rgb.resize(static_cast<std::size_t>(result.width) * result.height * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row =
            result.rgb.data() + static_cast<std::size_t>(cinfo.output_scanline) * result.width * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return result;
}

PlanePsnr MeasurePsnr(const TestPicture& source, const DecodedJpeg& decoded)
{
    double ey = 0, er = 0, eg = 0, eb = 0;
    for (int y = 0; y < source.height; ++y) {
        for (int x = 0; x < source.width; ++x) {
            const std::uint8_t* s = source.At(x, y);
            const std::uint8_t* d =
                decoded.rgb.data() + (static_cast<std::size_t>(y) * decoded.width + x) * 3;
            // The source stores blue first and the decoded picture red first, hence the crossed
            // indexes.
            const double dr = d[0] - s[2], dg = d[1] - s[1], db = d[2] - s[0];
            const double dy = Luma(d[0], d[1], d[2]) - Luma(s[2], s[1], s[0]);
            er += dr * dr;
            eg += dg * dg;
            eb += db * db;
            ey += dy * dy;
        }
    }
    const std::size_t n = static_cast<std::size_t>(source.width) * source.height;
    return {Psnr(ey, n), Psnr(er, n), Psnr(eg, n), Psnr(eb, n)};
}
