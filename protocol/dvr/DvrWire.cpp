/*
 * Converts between the little-endian bytes of the DVR protocol and the structures the client works
 * with. The functions keep no state and work only on the buffers passed in. Those that take a
 * length check it or pad with zeros; the header, system time and camera list functions take none,
 * so their caller must supply the full record.
 */
#include "protocol/dvr/DvrWire.h"

#include <cstring>

#include "protocol/WireBytes.h"

namespace orvela {

void EncodeDvrHeader(uint8_t* out, const DvrHeader& h)
{
    WriteLe32(out, h.nCode);
    WriteLe32(out + 4, h.nLength);
}

DvrHeader DecodeDvrHeader(const uint8_t* in) { return DvrHeader{ReadLe32(in), ReadLe32(in + 4)}; }

bool DecodeDvrCameraSelect(const uint8_t* data, size_t length, DvrCameraSelect& out)
{
    if (data == nullptr || length < kDvrCameraSelectSize) return false;
    WireReader r(data, length);
    // Filled first and copied to `out` at the very end, so a failed decode leaves no half-written
    // result.
    DvrCameraSelect s;
    s.nChannel = int32_t(r.Le32At(0));
    s.bCameraPtz = int32_t(r.Le32At(4));
    s.nChannelExtra[0] = int32_t(r.Le32At(8));
    s.nChannelExtra[1] = int32_t(r.Le32At(12));
    s.nChannelStatus = int32_t(r.Le32At(16));
    s.nPtzMenuBitMask = r.Le32At(20);
    s.nPresetCount = r.Le32At(24);
    if (!r.Ok()) return false;
    out = s;
    return true;
}

plat::SystemTime DecodeDvrSystemTime(const uint8_t* p)
{
    plat::SystemTime t;
    // The order is that of the record: the day of the week comes before the day of the month.
    uint16_t* const fields[8] = {&t.wYear, &t.wMonth,  &t.wDayOfWeek, &t.wDay,
                                 &t.wHour, &t.wMinute, &t.wSecond,    &t.wMilliseconds};
    for (size_t i = 0; i < 8; ++i) *fields[i] = ReadLe16(p + 2 * i);
    return t;
}

DvrFrameStart DecodeDvrFrameStart(const uint8_t* data, size_t length)
{
    DvrFrameStart f;
    if (data == nullptr) return f;
    // Zeroed first so a short packet can be decoded like a full one. With 10 bytes, the length and
    // the first three time fields are real and the rest reads as zero.
    uint8_t words[kDvrFrameStartSize] = {};
    std::memcpy(words, data, length < sizeof words ? length : sizeof words);
    f.nLength = ReadLe32(words);
    f.captureTime = DecodeDvrSystemTime(words + 4);
    f.nRecordState = ReadLe32(words + 20);
    return f;
}

uint32_t DecodeDvrAudioStart(const uint8_t* data, size_t length)
{
    if (data == nullptr || length < 4) return 0;
    return ReadLe32(data);
}

bool DvrCameraPresent(const uint8_t* list, int ch)
{
    if (list == nullptr || ch < 0 || ch >= kDvrChannels) return false;
    // For channel 3 the word lies at 2048 + 12 = 2060. Any value other than 1 counts as absent.
    return ReadLe32(list + kDvrPresenceOffset + 4 * size_t(ch)) == 1;
}

void DvrCameraName(const uint8_t* list, int ch, char (&out)[kDvrCameraNameSize])
{
    std::memset(out, 0, sizeof out);
    if (list == nullptr || ch < 0 || ch >= kDvrChannels) return;
    const uint8_t* name = list + size_t(ch) * kDvrCameraNameSize;
    for (size_t i = 0; i + 1 < kDvrCameraNameSize && name[i] != 0; ++i) out[i] = char(name[i]);
}

// With channels 0, 3 and 5 present, index 1 gives 3 and index 3 gives 32. A negative index matches
// nothing and also gives 32.
int DvrChannelOfEntry(const uint8_t* list, int index)
{
    int seen = 0;
    for (int ch = 0; ch < kDvrChannels; ++ch) {
        if (!DvrCameraPresent(list, ch)) continue;
        if (seen == index) return ch;
        ++seen;
    }
    return kDvrChannels;
}

bool DvrPictureSize(uint32_t code, bool rotated, int& width, int& height)
{
    static constexpr int kSizes[3][2] = {{320, 240}, {176, 144}, {160, 120}};
    if (code > 2) return false;
    width = kSizes[code][0];
    height = kSizes[code][1];
    if (rotated) {
        const int t = width;
        width = height;
        height = t;
    }
    return true;
}

}  // namespace orvela
