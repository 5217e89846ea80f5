/*
 * Checks a single login exchange byte by byte against a hand-written reply, without the simulator.
 * Each case stores a key and a ticket in a FakeSession, queues the reply, calls Login, then reads
 * the request back from the peer's end. Field encrypts the expected name and password
 * independently of Login, so the comparison covers truncation, zero filling and encryption
 * together.
 */
#include "protocol/videoserver/VsConnect.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FakeSession.h"
#include "ScriptedPeer.h"
#include "crypto/Blowfish.h"

namespace orvela {
namespace {

using test::Bytes;
using test::FakeSession;
using test::ScriptedPeer;

// Assembles a little-endian word, so bytes 58 00 00 00 give 88. The caller must make sure that at
// + 3 is inside the vector.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

// The 32 bytes the server expects for a field: the text cut or zero-filled to 32
// bytes, encrypted under the login key.
std::vector<uint8_t> Field(const std::string& text, const uint8_t* key)
{
    uint8_t plain[32] = {};
    // Longer text is cut and shorter text keeps the zeros behind it; exactly 32 bytes leave no
    // room for a terminator.
    std::memcpy(plain, text.data(), text.size() < 32 ? text.size() : 32);
    BlowfishContext bf;
    bf.SetKey(key, 16);
    std::vector<uint8_t> out(32);
    (void)bf.EncryptBuffer(plain, out.data(), 32);
    return out;
}

// One login on a scripted connection: what went on the wire and what the session kept.
TEST(VsLogin, RequestFieldsTicketsAndResults)
{
    struct Case {
        const char* what;
        uint32_t kind;
        std::string user;
        std::string password;
        uint32_t replyCode;
        uint32_t replyTicket;
        uint32_t result;
        bool accepted;
        uint32_t ticketSent;  // with 0x1111 stored before the login
        uint32_t ticketAfter;
        int resultCode;
    } const cases[] = {
        {"CMD login takes the reply's ticket; 40-byte name cut to 32; empty password", 0,
         std::string(40, 'n'), "", 1, 0x2222, 0xF0000000, true, 0, 0x2222, 0},
        {"STA login presents the ticket and keeps it; 32-byte name has no terminator", 3,
         std::string(32, 'm'), "secret", 1, 0x9999, 0xF0000004, true, 0x1111, 0x1111, 0},
        {"DATA login presents the ticket", 1, "admin", "pw", 1, 0, 0xF0000000, true, 0x1111, 0x1111,
         0},
        {"too many clients", 1, "admin", "pw", 1, 0, 0xF0000002, false, 0x1111, 0x1111, 6},
        {"refused, third code", 0, "admin", "pw", 1, 0x2222, 0xF0000003, false, 0, 0x1111, 7},
        {"a reply to another request is not a login", 0, "admin", "pw", 2, 0x2222, 0xF0000000,
         false, 0, 0x1111, 0},
    };
    for (const auto& c : cases) {
        ScriptedPeer peer;
        ASSERT_TRUE(peer.Ok());
        FakeSession s;
        // Sixteen distinct key bytes, from 0x30 up to 0x30 + 7 * 15 = 0x99, so none overflows.
        for (size_t i = 0; i < 16; ++i) s.m_VsLogin.m_Key[i] = uint8_t(0x30 + 7 * i);
        s.m_VsLogin.m_nTicket = 0x1111;
        s.m_User.assign(c.user.begin(), c.user.end());
        s.m_Password.assign(c.password.begin(), c.password.end());
        // The reply waits in the socket until the client has sent its request.
        ASSERT_TRUE(peer.Write(
            Bytes().Str("wQnZ").U32(20).U32(c.replyCode).U32(c.replyTicket).U32(c.result)));

        EXPECT_EQ(Login(s, peer.Client(), c.kind), c.accepted) << c.what;
        std::vector<uint8_t> req;
        // 88 bytes are a 16-byte header, two 32-byte fields and two closing words, the last being
        // the login kind.
        ASSERT_TRUE(peer.Read(req, 88)) << c.what;
        EXPECT_EQ(std::memcmp(req.data(), "wQnZ", 4), 0) << c.what;
        EXPECT_EQ(Le32(req, 4), 88u) << c.what;
        EXPECT_EQ(Le32(req, 8), 1u) << c.what;
        EXPECT_EQ(Le32(req, 12), c.ticketSent) << c.what;
        const auto key = s.m_VsLogin.m_Key.data();
        EXPECT_EQ(std::vector<uint8_t>(req.begin() + 16, req.begin() + 48), Field(c.user, key))
            << c.what;
        EXPECT_EQ(std::vector<uint8_t>(req.begin() + 48, req.begin() + 80), Field(c.password, key))
            << c.what;
        EXPECT_EQ(Le32(req, 80), 1u) << c.what;
        EXPECT_EQ(Le32(req, 84), c.kind) << c.what;

        EXPECT_EQ(s.m_VsLogin.m_nTicket, c.ticketAfter) << c.what;
        // Stays 0 for the reply with the wrong code, although Login returns false there.
        EXPECT_EQ(s.m_VsInfo.m_nResult, c.resultCode) << c.what;
    }
}

}  // namespace
}  // namespace orvela
