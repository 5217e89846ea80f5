// The DVR simulator checked against the byte layouts with a raw client of the test's own.

#include "sim/dvr/DvrSim.h"

#include <gtest/gtest.h>

#include "RawVsClient.h"

namespace simtest {
namespace {

// The code may already be set while ok is false, when the header came but the body fell short, so
// ok has to be checked before the other fields.
struct Packet {
    bool ok = false;
    uint32_t code = 0;
    Bytes data;
};

// The length word counts the body alone, not the 8 header bytes: a 4-byte body gives a 12-byte
// packet whose length word says 4.
Bytes DvrPacket(uint32_t code, const Bytes& data = {})
{
    Bytes b;
    PutLe32(b, code);
    PutLe32(b, uint32_t(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Packet ReadPacket(RawVsClient& c)
{
    Packet p;
    const Bytes head = c.Recv(8);
    if (head.empty()) return p;
    p.code = Le32(head, 0);
    const uint32_t n = Le32(head, 4);
    // A packet of length 0 is complete with its header. For longer ones Recv gives either all n
    // bytes or nothing, so a size mismatch means the peer closed or time ran out.
    if (n > 0) {
        p.data = c.Recv(n);
        if (p.data.size() != n) return p;
    }
    p.ok = true;
    return p;
}

// Square-and-multiply over the bits of e, lowest first. Both factors stay below n, and n comes
// from a 32-bit word here, so no product overflows 64 bits. With m = 3, e = 5, n = 7: r becomes 3,
// m goes 2 then 4, and r ends as 3 * 4 % 7 = 5.
uint32_t PowMod(uint64_t m, uint32_t e, uint64_t n)
{
    uint64_t r = 1;
    m %= n;
    while (e) {
        if (e & 1) r = r * m % n;
        m = m * m % n;
        e >>= 1;
    }
    return uint32_t(r);
}

// INIT_IDENTIFY, key, password; the password packet's result.
uint32_t LogIn(RawVsClient& c, int port, const std::string& user, const std::string& password)
{
    // The 16 greeting bytes must be taken off the stream first, or ReadPacket would read them as a
    // packet header. A failed step returns 0, the same value a refused login gives.
    if (!c.Connect(port) || c.Recv(16).size() != 16 || !c.Send(DvrPacket(13))) return 0;
    const Packet key = ReadPacket(c);
    if (!key.ok || key.data.size() < 8) return 0;
    // User name in bytes 0 to 31, password in 32 to 63, each cut at 32 characters and padded with
    // zeros; a full 32-character name has no terminator.
    uint8_t block[64] = {};
    user.copy(reinterpret_cast<char*>(block), 32);
    password.copy(reinterpret_cast<char*>(block + 32), 32);
    Bytes enc;
    // Each byte is raised to the key's exponent on its own and sent as a 4-byte word, so the 64
    // bytes become 256. The key packet holds the modulus first, then the exponent.
    for (uint8_t m : block) PutLe32(enc, PowMod(m, Le32(key.data, 4), Le32(key.data, 0)));
    if (!c.Send(DvrPacket(6, enc))) return 0;
    const Packet r = ReadPacket(c);
    return r.ok ? r.code : 0;
}

sim::DvrSimConfig WithUser()
{
    sim::DvrSimConfig cfg;
    cfg.m_Users = {{"admin", "pw1"}};
    return cfg;
}

TEST(DvrSim, KeyPairFitsDoublePrecision)
{
    sim::DvrSim dvr(WithUser());
    ASSERT_GT(dvr.Start(), 0);
    const uint64_t n = dvr.Modulus();
    EXPECT_GT(n, 1u << 20);
    // A double holds whole numbers exactly up to 2^53. Products of two residues stay below n * n,
    // so this bound, n up to about 94.9 million, keeps each step of the power exact.
    EXPECT_LT(n * n, uint64_t(1) << 53) << "the viewer's double-precision powers must stay exact";
    EXPECT_EQ(sim::DvrSimEncodedPassword("ab"), "6363");
    RawVsClient c;
    EXPECT_EQ(LogIn(c, dvr.Port(), "admin", "pw1"), 255u);
    RawVsClient wrong;
    EXPECT_EQ(LogIn(wrong, dvr.Port(), "admin", "nope"), 0u);
    // LogIn also returns 0 when the connection fails, so the event is what shows that the password
    // was really refused.
    EXPECT_TRUE(dvr.WaitFor(sim::DvrSimEvent::LoginRefused, 1, 3000));
}

TEST(DvrSim, FramesFitTheirSlotAtEverySize)
{
    sim::DvrSimConfig cfg = WithUser();
    cfg.m_nFramesPerSecond = 50;
    sim::DvrSim dvr(cfg);
    ASSERT_GT(dvr.Start(), 0);
    RawVsClient c;
    ASSERT_EQ(LogIn(c, dvr.Port(), "admin", "pw1"), 255u);
    // Length of the first unrotated frame at each size, compared after the loops.
    size_t keySize[3] = {};
    for (uint32_t size = 0; size < 3; ++size) {
        for (uint32_t rotated = 0; rotated < 2; ++rotated) {
            Bytes body;
            PutLe32(body, size);
            ASSERT_TRUE(c.Send(DvrPacket(26, body)));
            // Replies may come after stream packets of the previous setting.
            Packet p;
            // Each read has its own timeout and the assertion leaves the test on failure, so a
            // missing reply cannot keep this loop going.
            do {
                p = ReadPacket(c);
                ASSERT_TRUE(p.ok);
            } while (p.code != 255);
            body.clear();
            PutLe32(body, rotated);
            ASSERT_TRUE(c.Send(DvrPacket(27, body)));
            do {
                p = ReadPacket(c);
                ASSERT_TRUE(p.ok);
            } while (p.code != 255);
            ASSERT_TRUE(c.Send(DvrPacket(36)));
            for (int frame = 0; frame < 12;) {
                p = ReadPacket(c);
                ASSERT_TRUE(p.ok);
                // A code 41 packet of exactly 24 bytes is taken as a frame header, whose first
                // word is the number of picture bytes to follow. Other packets are skipped without
                // counting as a frame.
                if (p.code != 41 || p.data.size() != 24) continue;
                const uint32_t length = Le32(p.data, 0);
                EXPECT_LE(length, 16384u) << "size " << size << " rotated " << rotated;
                uint32_t got = 0;
                // The pieces are read to the end here, so that one of 24 bytes is not mistaken for
                // the next header. The sum can pass length if the last piece is too long, which
                // the equality check below catches.
                while (got < length) {
                    const Packet piece = ReadPacket(c);
                    ASSERT_TRUE(piece.ok && piece.code == 41);
                    got += uint32_t(piece.data.size());
                }
                EXPECT_EQ(got, length);
                if (frame == 0 && !rotated) keySize[size] = length;
                ++frame;
            }
        }
    }
    EXPECT_GT(keySize[0], keySize[2]) << "320 x 240 codes more than 160 x 120";
}

// The order matters: version and token arrive on the first connection, the token goes back
// unchanged on the second, and only then is the ready mark expected, on the first.
TEST(DvrSim, SideChannelNeedsTheTokenOnTheSecondConnection)
{
    sim::DvrSim dvr;
    ASSERT_GT(dvr.Start(), 0);
    RawVsClient main;
    ASSERT_TRUE(main.Connect(dvr.SidePort()));
    const Bytes version = main.Recv(4);
    ASSERT_EQ(version.size(), 4u);
    EXPECT_EQ(Le32(version, 0), 6100u);
    Bytes type;
    PutLe32(type, 2);
    ASSERT_TRUE(main.Send(type));
    const Bytes token = main.Recv(4);
    ASSERT_EQ(token.size(), 4u);
    RawVsClient second;
    ASSERT_TRUE(second.Connect(dvr.SideSecondPort()));
    ASSERT_TRUE(second.Send(token));
    const Bytes ready = main.Recv(4);
    ASSERT_EQ(ready, (Bytes{'R', 'D', 'Y', 0}));
    // A request kind the DVR does not know ends the connection.
    ASSERT_TRUE(main.Send(Bytes{0x99}));
    EXPECT_TRUE(main.WaitClosed());
    EXPECT_TRUE(dvr.WaitFor(sim::DvrSimEvent::ProtocolError, 1, 3000));
}

// A held command gets no reply and the connection stays open: the viewer is left in its wait.
TEST(DvrSim, HoldLeavesACommandUnansweredAndTheConnectionOpen)
{
    struct Case {
        const char* what;
        int code;
        int occurrence;
        std::vector<uint32_t> answered;  // sent after the login, each answered
    };
    // Occurrences count from 1. In the first case the 32 in answered is the first and the one sent
    // below is held. In the second the login's 13 and 6 are one and two, 5 is three, and the 32
    // below is the fourth.
    const Case cases[] = {
        {"second status request", 32, 2, {32}},
        {"any command: the login's two count", sim::kDvrSimAnyCommand, 4, {5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::DvrSimConfig cfg = WithUser();
        cfg.m_Faults.m_nHoldAtCommand = c.code;
        cfg.m_Faults.m_nHoldOccurrence = c.occurrence;
        sim::DvrSim dvr(cfg);
        ASSERT_GT(dvr.Start(), 0);
        RawVsClient client;
        ASSERT_EQ(LogIn(client, dvr.Port(), "admin", "pw1"), 255u);
        for (uint32_t code : c.answered) {
            ASSERT_TRUE(client.Send(DvrPacket(code)));
            EXPECT_EQ(ReadPacket(client).code, 255u);
        }
        ASSERT_TRUE(client.Send(DvrPacket(32)));
        // Waiting for the event first makes sure the hold is in force before the next command goes
        // out.
        EXPECT_TRUE(dvr.WaitFor(sim::DvrSimEvent::Held, 1, 3000));
        ASSERT_TRUE(client.Send(DvrPacket(5))) << "still taking bytes";
        // Recv returns empty for a closed connection as well as for silence, so the open
        // connection has to be established separately.
        EXPECT_FALSE(client.WaitClosed(300)) << "the connection stays open";
        EXPECT_TRUE(client.Recv(1, 100).empty()) << "and says nothing";
    }
}

// The side channel's silences: the client's step waits with the connection open.
TEST(DvrSim, SideChannelSilencesKeepTheConnectionOpen)
{
    struct Case {
        const char* what;
        // Switches on one fault in the configuration, before the simulator is built from it.
        void (*set)(sim::DvrSimSide&);
        int steps;  // 0: not even the version; 1: up to the token and the second connection
    };
    const Case cases[] = {
        {"silent", [](sim::DvrSimSide& s) { s.m_bSilent = true; }, 0},
        {"no RDY", [](sim::DvrSimSide& s) { s.m_bHoldReady = true; }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::DvrSimConfig cfg;
        c.set(cfg.m_Side);
        sim::DvrSim dvr(cfg);
        ASSERT_GT(dvr.Start(), 0);
        RawVsClient main;
        // Declared outside the branch so that the second connection stays open until the case
        // ends.
        RawVsClient second;
        ASSERT_TRUE(main.Connect(dvr.SidePort()));
        // With steps at 0 nothing is read here, so the empty read below also proves that no
        // version was sent.
        if (c.steps == 1) {
            ASSERT_EQ(main.Recv(4).size(), 4u);
            Bytes type;
            PutLe32(type, 2);
            ASSERT_TRUE(main.Send(type));
            const Bytes token = main.Recv(4);
            ASSERT_EQ(token.size(), 4u);
            ASSERT_TRUE(second.Connect(dvr.SideSecondPort()));
            ASSERT_TRUE(second.Send(token));
        }
        EXPECT_TRUE(dvr.WaitFor(sim::DvrSimEvent::SideHeld, 1, 3000));
        EXPECT_TRUE(main.Recv(1, 300).empty()) << "nothing more comes";
        EXPECT_FALSE(main.WaitClosed(100));
    }
}

}  // namespace
}  // namespace simtest
