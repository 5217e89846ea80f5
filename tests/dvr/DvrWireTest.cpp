/*
 * Feeds single DVR replies to their decoders and compares the fields that come out: camera list,
 * camera selection, picture size, stream start packets, and the text chosen for an error code.
 * Each test builds its input in memory, so no connection is needed. Short, odd or unknown input is
 * tried as well, to fix whether the outputs are then left alone, read as zero or replaced by a
 * fallback.
 */
#include "protocol/dvr/DvrWire.h"

#include <gtest/gtest.h>

#include <cstring>

#include "MemoryPipe.h"
#include "protocol/dvr/DvrErrors.h"

namespace orvela {
namespace {

// Names lie in slots of 64 bytes and presence words in slots of 4, both by channel: channel 5 has
// its name at byte 320 and its word at kDvrPresenceOffset + 20. The zeroed array supplies the
// name's terminator and the upper bytes of the word.
std::array<uint8_t, kDvrCameraListSize> List(
    std::initializer_list<std::pair<int, const char*>> cams)
{
    std::array<uint8_t, kDvrCameraListSize> l{};
    for (auto [ch, name] : cams) {
        std::memcpy(l.data() + size_t(ch) * kDvrCameraNameSize, name, std::strlen(name));
        l[kDvrPresenceOffset + 4 * size_t(ch)] = 1;
    }
    return l;
}

TEST(DvrWire, CameraListOverGaps)
{
    const auto l = List({{0, "Lobby"}, {2, "Gate"}, {5, "Yard"}});
    EXPECT_EQ(DvrChannelOfEntry(l.data(), 0), 0);
    EXPECT_EQ(DvrChannelOfEntry(l.data(), 1), 2);
    EXPECT_EQ(DvrChannelOfEntry(l.data(), 2), 5) << "the third entry of channels 0, 2, 5";
    // Three channels are present, so there is no entry 3 and kDvrChannels comes back as the
    // not-found value.
    EXPECT_EQ(DvrChannelOfEntry(l.data(), 3), kDvrChannels);
    char name[kDvrCameraNameSize];
    DvrCameraName(l.data(), 5, name);
    EXPECT_STREQ(name, "Yard");

    // Only the word 1 means present; a 64-byte name without terminator is cut to 63.
    auto odd = List({});
    odd[kDvrPresenceOffset + 4 * 3] = 2;
    std::memset(odd.data() + 7 * kDvrCameraNameSize, 'x', kDvrCameraNameSize);
    odd[kDvrPresenceOffset + 4 * 7] = 1;
    EXPECT_FALSE(DvrCameraPresent(odd.data(), 3));
    // Channel 3 holds the word 2 and is skipped, which makes channel 7 the first entry.
    EXPECT_EQ(DvrChannelOfEntry(odd.data(), 0), 7);
    DvrCameraName(odd.data(), 7, name);
    EXPECT_EQ(std::strlen(name), kDvrCameraNameSize - 1);
}

TEST(DvrWire, CameraSelectReply)
{
    const auto words = test::Words({5, 1, 0xFFFFFFFFu, 9, 1, 0xB80, 12});
    DvrCameraSelect s;
    ASSERT_TRUE(DecodeDvrCameraSelect(words.data(), words.size(), s));
    EXPECT_EQ(s.nChannel, 5);
    EXPECT_EQ(s.bCameraPtz, 1);
    EXPECT_EQ(s.nChannelExtra[0], -1);
    EXPECT_EQ(s.nChannelExtra[1], 9);
    EXPECT_EQ(s.nChannelStatus, 1);
    EXPECT_EQ(s.nPtzMenuBitMask, 0xB80u);
    EXPECT_EQ(s.nPresetCount, 12u);
    DvrCameraSelect untouched;
    // With 27 of 28 bytes the reply is refused as a whole, and the output keeps its initial
    // nChannel of -1.
    EXPECT_FALSE(DecodeDvrCameraSelect(words.data(), words.size() - 1, untouched))
        << "six and a half words";
    EXPECT_EQ(untouched.nChannel, -1);
}

TEST(DvrWire, PictureSizes)
{
    struct Case {
        uint32_t code;
        bool rotated;
        bool ok;
        int w, h;
    } const cases[] = {
        {0, false, true, 320, 240}, {1, false, true, 176, 144}, {2, false, true, 160, 120},
        {2, true, true, 120, 160},  {0, true, true, 240, 320},  {3, false, false, 11, 22},
    };
    for (const auto& c : cases) {
        // Marker values: code 3 is refused and must leave both as they were. Rotation only swaps
        // the sides, so 160 x 120 becomes 120 x 160.
        int w = 11, h = 22;
        EXPECT_EQ(DvrPictureSize(c.code, c.rotated, w, h), c.ok) << c.code;
        EXPECT_EQ(w, c.w) << c.code << (c.rotated ? " rotated" : "");
        EXPECT_EQ(h, c.h) << c.code << (c.rotated ? " rotated" : "");
    }
}

TEST(DvrWire, StreamStarts)
{
    // Length, capture time 2026-12-18 08:00:01.250 (a Friday), recording state 3.
    std::vector<uint8_t> d = test::Words({1234});
    for (uint16_t f : std::initializer_list<uint16_t>{2026, 12, 5, 18, 8, 0, 1, 250}) {
        d.push_back(uint8_t(f));
        d.push_back(uint8_t(f >> 8));
    }
    const auto rec = test::Words({3});
    d.insert(d.end(), rec.begin(), rec.end());
    const DvrFrameStart f = DecodeDvrFrameStart(d.data(), d.size());
    EXPECT_EQ(f.nLength, 1234u);
    EXPECT_EQ(f.captureTime.wYear, 2026);
    EXPECT_EQ(f.captureTime.wDay, 18);
    EXPECT_EQ(f.captureTime.wMilliseconds, 250);
    EXPECT_EQ(f.nRecordState, 3u);
    // A start packet cut short reads the missing words as zero.
    const DvrFrameStart cut = DecodeDvrFrameStart(d.data(), 4);
    EXPECT_EQ(cut.nLength, 1234u);
    EXPECT_EQ(cut.nRecordState, 0u);
    // Three bytes do not make a word, so the length reads as 0 although the bytes present are not
    // all zero.
    EXPECT_EQ(DecodeDvrAudioStart(d.data(), 3), 0u);
}

const char16_t* FakeTable(int id)
{
    switch (id) {
    case kDvrErrGetKey: return u"Get Key Error";
    case kDvrErrPassword: return u"Name Or Password Error, Re-Connect Again";
    case kDvrTextDisconnect: return u"Disconnect";
    // Null for an unlisted id brings out the fallback: kDvrErrMemory keeps its own id, yet its
    // text becomes the unknown-error one.
    default: return nullptr;
    }
}

TEST(DvrWire, ErrorTexts)
{
    // The key, password and memory errors keep their code as text id. The command, stream and I/O
    // errors and the unlisted 12345 share one id.
    struct Case {
        int code;
        int id;
        const char16_t* text;
    } const cases[] = {
        {kDvrErrGetKey, kDvrErrGetKey, u"Get Key Error"},
        {kDvrErrPassword, kDvrErrPassword, u"Name Or Password Error, Re-Connect Again"},
        {kDvrErrMemory, kDvrErrMemory, u"Unknown Error Type"},  // its own id, not in this table
        {kDvrErrCommand, kDvrTextDisconnect, u"Disconnect"},
        {kDvrErrStreamRead, kDvrTextDisconnect, u"Disconnect"},
        {kDvrErrStreamPiece, kDvrTextDisconnect, u"Disconnect"},
        {kDvrErrIoInfo, kDvrTextDisconnect, u"Disconnect"},
        {12345, kDvrTextDisconnect, u"Disconnect"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DvrErrorTextId(c.code), c.id) << c.code;
        EXPECT_EQ(std::u16string(DvrErrorText(c.code, FakeTable)), std::u16string(c.text))
            << c.code;
    }
    EXPECT_EQ(std::u16string(DvrErrorText(kDvrErrCommand, nullptr)), u"Unknown Error Type");
}

}  // namespace
}  // namespace orvela
