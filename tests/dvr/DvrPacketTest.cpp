/*
 * Drives the packet machine over in-memory pipes to pin down its framing and its failure rules. A
 * packet is a code or result word, a length word and that many data bytes, both words
 * little-endian. Replies are prepared as bytes for the machine to read, while sent bytes and send
 * calls are recorded and compared. The last test covers the wait for a command's result, which
 * passes over stream packets that arrive first.
 */
#include "protocol/dvr/DvrPacketMachine.h"

#include <gtest/gtest.h>

#include <memory>

#include "MemoryPipe.h"
#include "protocol/dvr/DvrLogin.h"

namespace orvela {
namespace {

using test::DvrPacketBytes;
using test::MemoryPipe;

// The announced length and the bytes supplied are set apart, so a row can claim more data than
// follows. A length above kDvrMaxData must be refused even when the bytes are there.
TEST(DvrPacket, ReadReplyByLength)
{
    struct Case {
        const char* what;
        uint32_t length;
        uint32_t supplied;  // data bytes that actually follow
        bool ok;
    } const cases[] = {
        {"empty data", 0, 0, true},
        {"largest data, its zero byte stored after it", kDvrMaxData, kDvrMaxData, true},
        {"one byte more than the area: refused", kDvrMaxData + 1, kDvrMaxData + 1, false},
        {"length word beyond any area", 0xFFFFFFFFu, 0, false},
        {"data cut short by the peer", 100, 99, false},
    };
    for (const auto& c : cases) {
        DvrPacketBytes b;
        // The filler is nonzero, so the zero expected after the data cannot be mistaken for a data
        // byte.
        b.U32(kDvrResultOk).U32(c.length).Raw(std::vector<uint8_t>(c.supplied, 0x5A));
        MemoryPipe pipe(b.Get());
        auto link = std::make_unique<DvrPacketMachine>(&pipe);
        EXPECT_EQ(link->DvrReadReply(), c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(link->Result(), kDvrResultOk) << c.what;
            EXPECT_EQ(link->Length(), c.length) << c.what;
            // With length 0 there is no last byte, and the index length - 1 would wrap.
            if (c.length) {
                EXPECT_EQ(link->Data()[c.length - 1], 0x5A) << c.what;
            }
            // Also checked at kDvrMaxData, so the data area needs one byte beyond the largest
            // length.
            EXPECT_EQ(link->Data()[c.length], 0) << c.what << ": no terminating zero";
        } else {
            EXPECT_EQ(link->Result(), kDvrResultNone)
                << c.what << ": a failed read must not keep a result";
        }
    }
}

TEST(DvrPacket, FailedReadNeverLooksLikeSuccess)
{
    // A good 255 reply, then a reply whose length never arrives.
    DvrPacketBytes b;
    // The second reply breaks off after its 255 word. That word alone must not count as a result,
    // and neither may the 255 of the reply before it.
    b.Packet(kDvrResultOk, {}).U32(kDvrResultOk);
    MemoryPipe pipe(b.Get());
    auto link = std::make_unique<DvrPacketMachine>(&pipe);
    ASSERT_TRUE(link->DvrReadReply());
    EXPECT_FALSE(link->DvrReadReply());
    EXPECT_EQ(link->Result(), kDvrResultNone);
    EXPECT_FALSE(link->DvrReadReply()) << "nothing more to read";
    EXPECT_EQ(link->Result(), kDvrResultNone);
}

TEST(DvrPacket, SendLayout)
{
    MemoryPipe pipe;
    auto link = std::make_unique<DvrPacketMachine>(&pipe);
    const uint8_t body[4] = {7, 0, 0, 0};
    ASSERT_TRUE(link->DvrSendCommand(kDvrSelectCamera, 4, body));
    ASSERT_TRUE(link->DvrSendCommand(kDvrStartStream, 0, nullptr));
    // Two packets back to back: code 14 with length 4 and its data, then code 36 with length 0,
    // which makes 12 + 8 = 20 bytes.
    const std::vector<uint8_t> want = {14, 0, 0,  0, 4, 0, 0, 0, 7, 0,
                                       0,  0, 36, 0, 0, 0, 0, 0, 0, 0};
    // The five calls below are three pieces for the first command and two for the second.
    EXPECT_EQ(pipe.Sent(), want);
    EXPECT_EQ(pipe.SendCalls(), 5)
        << "code, length and data are separate pieces; no data piece for length 0";
}

TEST(DvrPacket, SendAttemptsPerPiece)
{
    struct Case {
        const char* what;
        int failures;  // sends that fail before the pipe works again
        bool ok;
        // The first row counts four tries for the code word plus one for the length. When the code
        // word fails four times, the length is never tried.
        int calls;
    } const cases[] = {
        {"three failed attempts of the code word, the fourth goes", 3, true, 4 + 1},
        {"the code word fails four times: the command fails", 4, false, 4},
        {"a pipe that never works is tried exactly four times", 1000, false, 4},
    };
    for (const auto& c : cases) {
        MemoryPipe pipe;
        pipe.FailSends(c.failures);
        auto link = std::make_unique<DvrPacketMachine>(&pipe);
        EXPECT_EQ(link->DvrSendCommand(kDvrCameraList, 0, nullptr), c.ok) << c.what;
        EXPECT_EQ(pipe.SendCalls(), c.calls) << c.what;
    }
}

// The attempt count restarts after every piece that went through: three failures before the
// code and three before the length still send the command.
class FlakyPipe final : public DvrPipe {
public:
    // Fails three times, then accepts one piece whole and arms three more failures. Each piece
    // thus goes out on its fourth try, the last one allowed.
    int SendAll(const uint8_t* data, int n) override
    {
        ++m_nCalls;
        if (m_nFailNow > 0) {
            --m_nFailNow;
            return -1;
        }
        m_nFailNow = 3;
        m_Sent.insert(m_Sent.end(), data, data + n);
        return n;
    }
    // These tests only send, so a read reports failure.
    int RecvAll(uint8_t*, int) override { return -1; }
    int m_nFailNow = 3;
    int m_nCalls = 0;
    std::vector<uint8_t> m_Sent;
};

TEST(DvrPacket, AttemptsRestartAfterEachPiece)
{
    FlakyPipe pipe;
    auto link = std::make_unique<DvrPacketMachine>(&pipe);
    const uint8_t body[2] = {1, 0};
    EXPECT_TRUE(link->DvrSendCommand(kDvrIoFirstLength, 2, body));
    // Three pieces of four tries each make 12 calls. A count kept over the whole command would
    // have given up at the fourth failure.
    EXPECT_EQ(pipe.m_nCalls, 12);
    // Four bytes of code, four of length and two of data: failed tries leave nothing behind.
    EXPECT_EQ(pipe.m_Sent.size(), 10u);
}

TEST(DvrPacket, RefusedBeforeAnythingIsSent)
{
    MemoryPipe pipe;
    auto link = std::make_unique<DvrPacketMachine>(&pipe);
    std::vector<uint8_t> big(kDvrMaxData + 1, 0);
    EXPECT_FALSE(link->DvrSendCommand(kDvrQuality, 8, nullptr)) << "null data with a length";
    EXPECT_FALSE(link->DvrSendCommand(kDvrQuality, kDvrMaxData + 1, big.data()))
        << "too long for the packet";
    // The refusal must come before the code word goes out, since a command cut off halfway would
    // leave the peer waiting for the rest.
    EXPECT_EQ(pipe.SendCalls(), 0);
    // The limit itself is still allowed.
    EXPECT_TRUE(link->DvrSendCommand(kDvrQuality, kDvrMaxData, big.data()));
    EXPECT_EQ(pipe.Sent().size(), kDvrHeaderSize + kDvrMaxData);
}

}  // namespace
}  // namespace orvela

namespace orvela {
namespace {

// Results 40 and 41 are stream packets and are skipped, and 255 is success. Another result such as
// 7 or 0 fails the command at once, even with a 255 behind it, and so does the end of the
// connection.
TEST(DvrPacket, AwaitCommandResult)
{
    struct Case {
        const char* what;
        std::vector<uint32_t> results;
        bool ok;
    } const cases[] = {
        {"two video packets, then 255", {41, 41, 255}, true},
        {"video and audio still on the way", {41, 40, 40, 41, 255}, true},
        {"result 7", {41, 7, 255}, false},
        {"result 0", {0}, false},
        {"the connection ends first", {41, 40}, false},
    };
    for (const auto& c : cases) {
        DvrPacketBytes b;
        // Each packet also carries data, so skipping one must consume its body too, or the next
        // result would be read from the wrong place.
        for (uint32_t r : c.results) b.Packet(r, test::Words({r}));
        MemoryPipe pipe(b.Get());
        auto link = std::make_unique<DvrPacketMachine>(&pipe);
        EXPECT_EQ(DvrAwaitCommandResult(*link), c.ok) << c.what;
    }
}

}  // namespace
}  // namespace orvela
