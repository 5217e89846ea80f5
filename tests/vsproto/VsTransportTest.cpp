/*
 * Drives the videoserver readers over a scripted connection. Each test queues raw bytes on the
 * peer's side and then reads them through peer.Client(), so both the returned values and the
 * position left in the stream can be checked. The position matters because replies follow one
 * another with no separator: a read that takes too much or too little spoils the next one.
 */
#include "protocol/videoserver/VsTransport.h"

#include <gtest/gtest.h>

#include <cstring>

#include "ScriptedPeer.h"

namespace orvela {
namespace {

using test::Bytes;
using test::ScriptedPeer;

// A reply as the server frames it: sync, size word, code, then filler body bytes.
Bytes Reply(uint32_t size, uint32_t code, uint8_t fill, const char* sync = "wQnZ")
{
    // The size counts the whole reply: 20 gives sync, size, code and 8 filler bytes. Below 12 the
    // code is left out, so 8 is just the sync and the size word.
    Bytes b;
    b.Str(sync).U32(size);
    if (size >= 12) b.U32(code).Fill(size - 12, fill);
    return b;
}

TEST(VsTransport, ReadReplyBySize)
{
    struct Case {
        const char* what;
        uint32_t size;
        bool accepted;
    } const cases[] = {
        {"exact", 20, true},
        {"12 bytes longer: cut, extra bytes consumed", 32, true},
        {"shorter: body consumed, rejected", 16, false},
        {"header only: rejected", 8, false},
    };
    for (const auto& c : cases) {
        ScriptedPeer peer;
        ASSERT_TRUE(peer.Ok());
        // A different sync is read without complaint: the reply's sync is never compared.
        ASSERT_TRUE(peer.Write(Reply(c.size, 7, 0xAB, "XXXX")));
        // Queued before the first read, so leftover or overread bytes of the first reply would
        // show up here.
        ASSERT_TRUE(peer.Write(Reply(20, 9, 0xCD)));

        // Four guard bytes follow the 20 expected ones; they must keep 0xEE when the 32-byte reply
        // is cut.
        uint8_t out[20 + 4];
        std::memset(out, 0xEE, sizeof out);
        uint32_t received = 0;
        EXPECT_EQ(ReadReply(peer.Client(), out, 20, received), c.accepted) << c.what;
        EXPECT_EQ(received, c.size) << c.what;
        if (c.accepted) {
            EXPECT_EQ(std::memcmp(out, "XXXX", 4), 0);
            // The copied size word stays as sent: 32 for the cut reply, not 20.
            EXPECT_EQ(out[4], uint8_t(c.size));
            EXPECT_EQ(out[8], 7);
            EXPECT_EQ(out[19], 0xAB);
            EXPECT_EQ(out[20], 0xEE) << "written past the expected size";
        }
        // The next reply is still found on its boundary.
        EXPECT_TRUE(ReadReply(peer.Client(), out, 20, received)) << c.what;
        EXPECT_EQ(out[8], 9) << c.what;
        EXPECT_EQ(out[19], 0xCD) << c.what;
    }
}

TEST(VsTransport, ZeroSizeReplyStopsAfterEightBytes)
{
    ScriptedPeer peer;
    ASSERT_TRUE(peer.Ok());
    ASSERT_TRUE(peer.Write(Bytes().Str("wQnZ").U32(0).Str("wQnZ").U32(20).U32(9).Fill(8)));
    uint8_t out[20];
    // Starts nonzero so that the 0 checked below must have been stored by the call.
    uint32_t received = 99;
    EXPECT_FALSE(ReadReply(peer.Client(), out, 20, received));
    EXPECT_EQ(received, 0u);
    // Nothing beyond the size word was taken.
    uint8_t next[4];
    ASSERT_EQ(peer.Client().RecvAll(next, 4), 4);
    EXPECT_EQ(std::memcmp(next, "wQnZ", 4), 0);
}

TEST(VsTransport, PeerClosingMidBodyFailsTheRead)
{
    ScriptedPeer peer;
    ASSERT_TRUE(peer.Ok());
    // Announces 64 bytes but delivers only 4 + 4 + 4 + 10 = 22 before the close.
    ASSERT_TRUE(peer.Write(Bytes().Str("wQnZ").U32(64).U32(7).Fill(10)));
    peer.CloseServer();
    uint8_t out[64];
    uint32_t received = 0;
    EXPECT_FALSE(ReadReply(peer.Client(), out, 64, received));
    EXPECT_EQ(peer.Client().RecvAll(out, 1), -1);
    EXPECT_EQ(peer.Client().RecvAll(nullptr, 1), -1);
}

TEST(VsTransport, InitIdentifyKeepsEveryRecord)
{
    struct Case {
        Bytes bytes;
        bool videoServer;
        uint32_t sync;
    };
    // Sync words are read little-endian: "WqNz" is 57 71 4E 7A, hence 0x7A4E7157.
    const Case cases[] = {
        {Bytes().Str("WqNz").U32(16).U32(1).U32(2), true, 0x7A4E7157},
        // A DVR: the words at 8 and 12 are its side channel ports.
        {Bytes().U8(0x44).U8(0x33).U8(0x22).U8(0x11).U32(16).U32(5001).U32(5002), false,
         0x11223344},
        {Bytes().U8(0x11).U8(0x22).U8(0x33).U8(0x44).U32(16).U32(0).U32(0), false, 0x44332211},
    };
    for (const auto& c : cases) {
        ScriptedPeer peer;
        ASSERT_TRUE(peer.Ok());
        ASSERT_TRUE(peer.Write(c.bytes));
        InitIdentify id;
        // False does not mean an empty record here: the fields are filled for the DVR rows too.
        EXPECT_EQ(ReadInitIdentify(peer.Client(), id), c.videoServer);
        EXPECT_EQ(id.m_nSync, c.sync);
        EXPECT_EQ(id.m_nSize, 16u);
        if (c.sync == 0x11223344) {
            EXPECT_EQ(id.m_nDeviceId, 5001u);
            EXPECT_EQ(id.m_nVersion, 5002u);
        }
    }
}

TEST(VsTransport, PortTextTakesLeadingDigits)
{
    EXPECT_EQ(ParsePortText("80abc"), 80);
    EXPECT_EQ(ParsePortText(""), 0);
    EXPECT_EQ(ParsePortText("abc"), 0);
    EXPECT_EQ(ParsePortText("4321"), 4321);
    // Too large a number stops at the largest int instead of wrapping.
    EXPECT_EQ(ParsePortText("99999999999"), 0x7FFFFFFF);
}

}  // namespace
}  // namespace orvela
