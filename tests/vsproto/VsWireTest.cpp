/*
 * Pins the byte layout of the requests and the small encoders and decoders around them. The
 * builders fill a VsRequest and return its length, and the tests read the packet back by offset
 * with Le32, so a moved field fails even when the length is right. The remaining tests check text
 * encoding, login codes and dome records on plain values, without a connection.
 */
#include "protocol/videoserver/VsWire.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace orvela {
namespace {

// Assembles the word by shifts, so the checks hold on a host of either byte order. Each byte is
// widened first, which keeps the shift by 24 out of the sign bit.
uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

TEST(VsWire, LoginRequestLayout)
{
    VsRequest req;
    req.m_Packet.fill(0xEE);  // the builder must clear what it does not write
    uint8_t user[32], pass[32];
    // The two fields share no byte value (0x00 to 0x1F against 0x80 to 0x9F), so swapped or
    // shifted copies are caught.
    for (int i = 0; i < 32; ++i) {
        user[i] = uint8_t(i);
        pass[i] = uint8_t(0x80 + i);
    }
    // 88 is four leading words, two 32-byte fields and two trailing words: 16 + 64 + 8.
    ASSERT_EQ(BuildLoginRequest(req, 0x01020304, user, pass, kLoginStatus), 88u);
    const uint8_t* p = req.m_Packet.data();
    EXPECT_EQ(std::memcmp(p, "wQnZ", 4), 0);
    EXPECT_EQ(Le32(p + 4), 88u);
    EXPECT_EQ(Le32(p + 8), 1u);
    EXPECT_EQ(Le32(p + 12), 0x01020304u);
    EXPECT_EQ(std::memcmp(p + 16, user, 32), 0);
    EXPECT_EQ(std::memcmp(p + 48, pass, 32), 0);
    EXPECT_EQ(Le32(p + 80), 1u);
    EXPECT_EQ(Le32(p + 84), 3u);
    EXPECT_EQ(p[88], 0);
    EXPECT_EQ(req.m_nLength, 88u);
}

TEST(VsWire, Rs485RequestFitsTheBufferUpTo5100Bytes)
{
    VsRequest req;
    // One byte over the limit, so the rejected call below still points at enough real data.
    std::vector<uint8_t> bytes(kRs485MaxBytes + 1, 0x5A);
    // An empty payload is valid and leaves the 20-byte header alone.
    EXPECT_EQ(BuildRs485Request(req, 7, 9, bytes.data(), 0), 20u);
    EXPECT_EQ(Le32(req.m_Packet.data() + 16), 9u);
    EXPECT_EQ(BuildRs485Request(req, 7, 9, bytes.data(), kRs485MaxBytes), 5120u);
    EXPECT_EQ(Le32(req.m_Packet.data() + 4), 5120u);
    EXPECT_EQ(req.m_Packet[5119], 0x5A);
    // One byte more cannot be framed: nothing is built, nothing would be sent.
    EXPECT_EQ(BuildRs485Request(req, 7, 9, bytes.data(), kRs485MaxBytes + 1), 0u);
    // The 5120 left by the previous build must be gone, since the same request is reused.
    EXPECT_EQ(req.m_nLength, 0u);
}

TEST(VsWire, WordRequests)
{
    VsRequest req;
    EXPECT_EQ(BuildWordRequest(req, CMD_GET_VERSION, 0), 16u);
    EXPECT_EQ(Le32(req.m_Packet.data() + 8), 3u);
    EXPECT_EQ(BuildTwoWordRequest(req, CMD_SELECT_CAMERA, 0xABCD, 0x20), 20u);
    EXPECT_EQ(Le32(req.m_Packet.data() + 4), 20u);
    EXPECT_EQ(Le32(req.m_Packet.data() + 12), 0xABCDu);
    EXPECT_EQ(Le32(req.m_Packet.data() + 16), 0x20u);
}

TEST(VsWire, EncodedPasswordText)
{
    // Each byte is raised by the number of bytes from it to the end, itself included, modulo 256,
    // and written as two lowercase hex digits. For "1234" that is 0x31 + 4, 0x32 + 3, 0x33 + 2 and
    // 0x34 + 1, each 0x35.
    struct Case {
        std::string password;
        const char* text;
    } const cases[] = {
        {"", ""},
        {"A", "42"},           // 0x41 + 1
        {"AB", "4343"},        // 0x41 + 2, 0x42 + 1
        {"\xFF\xFE", "01ff"},  // 0xFF + 2 wraps to 01
        {"1234", "35353535"},
    };
    for (const auto& c : cases) {
        char out[64];
        ASSERT_TRUE(EncodePasswordText(reinterpret_cast<const uint8_t*>(c.password.data()),
                                       c.password.size(), out, sizeof out));
        EXPECT_STREQ(out, c.text) << c.password;
    }
    // 31 bytes fit the 64-byte field encoded; 32 do not, and leave an empty text.
    const std::string p31(31, 'x'), p32(32, 'x');
    // The text needs two digits per byte and a terminator: 63 bytes for 31, 65 for 32.
    char out[64];
    EXPECT_TRUE(EncodePasswordText(reinterpret_cast<const uint8_t*>(p31.data()), 31, out, 64));
    EXPECT_EQ(std::strlen(out), 62u);
    EXPECT_FALSE(EncodePasswordText(reinterpret_cast<const uint8_t*>(p32.data()), 32, out, 64));
    EXPECT_STREQ(out, "");
}

TEST(VsWire, LoginKindsAndResults)
{
    for (uint32_t k : {0u, 50u, 60u, 70u}) {
        EXPECT_TRUE(IsPrimaryLoginKind(k));
        EXPECT_FALSE(PresentsTicket(k));
    }
    for (uint32_t k : {1u, 3u, 51u, 52u, 61u, 62u, 71u, 72u}) {
        EXPECT_FALSE(IsPrimaryLoginKind(k));
        EXPECT_TRUE(PresentsTicket(k));
    }
    // Kind 2 belongs to neither group, so one test cannot stand in for the negation of the other.
    EXPECT_FALSE(IsPrimaryLoginKind(2) || PresentsTicket(2));

    EXPECT_EQ(LoginResultCode(0xF0000000), 0);
    EXPECT_EQ(LoginResultCode(0xF0000004), 0);
    EXPECT_EQ(LoginResultCode(0xF0000001), 3);
    EXPECT_EQ(LoginResultCode(0xF0000002), 6);
    EXPECT_EQ(LoginResultCode(0xF0000003), 7);
    // A value outside the listed codes gives 3, the same as 0xF0000001.
    EXPECT_EQ(LoginResultCode(0), 3);
}

TEST(VsWire, DomeRecordNameIsAlwaysTerminated)
{
    uint8_t rec[kSrvDomeSize];
    std::memset(rec, 'P', sizeof rec);  // a protocol name with no terminator
    rec[0] = 1;
    const SrvDome d = DecodeSrvDome(rec);
    // The last byte of the name gives way to the terminator, so a full field loses one character.
    EXPECT_EQ(std::strlen(d.m_szProtocol.data()), kDomeProtocolNameSize - 1);
    SrvDome e = d;
    EXPECT_TRUE(SameDome(d, e));
    e.address++;
    EXPECT_FALSE(SameDome(d, e));
}

}  // namespace
}  // namespace orvela
