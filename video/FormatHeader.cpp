/*
 * The output header is the input header with compression cleared and a fixed image size, whatever
 * width and height are passed.
 */
#include "video/FormatHeader.h"

void FillInputHeader(FormatHeader& h, int width, int height)
{
    h = FormatHeader{};
    h.biSize = kHeaderSize;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = 24;
    h.biCompression = kVideoFormatCode;
}

void FillOutputHeader(FormatHeader& h, int width, int height)
{
    FillInputHeader(h, width, height);
    h.biCompression = 0;
    h.biSizeImage = kOutputImageSize;
}
