// The command connection as a server could answer it: INIT_IDENTIFY, then replies of the
// sizes the client asks for, each decoded as its record. Byte 0 picks the sequence of
// expected sizes; the rest is what the server sent.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz/FedSocket.h"
#include "fuzz/FuzzCheck.h"
#include "protocol/videoserver/VsTransport.h"
#include "protocol/videoserver/VsWire.h"

using namespace orvela;

namespace {

constexpr std::array<uint32_t, 12> kExpected = {
    kReplyLogin,        kReplyVersion,    kReplyPermission,    kReplyCapabilities,
    kReplyConnectVideo, kReplyStartVideo, kReplySelectCamera,  kReplyRs485,
    kReplyDomeInfo,     kReplySetOutput,  kReplyConnectStatus, kReplyClientDataInfo,
};
constexpr int kMaxReplies = 16;

void DecodeRecords(const uint8_t* reply, uint32_t expected)
{
    if (expected == kReplyPermission) {
        const VsPermission p = DecodePermission(reply + 16);
        (void)p;
    } else if (expected == kReplyDomeInfo) {
        const SrvDome d = DecodeSrvDome(reply + 20);
        FUZZ_CHECK(d.m_szProtocol.back() == '\0');
        FUZZ_CHECK(SameDome(d, d));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const uint8_t order = data[0];
    FedSocket feed(data + 1, size - 1);
    if (!feed.Ok()) return 0;

    InitIdentify id;
    id.m_nSync = 1;
    const bool server = ReadInitIdentify(feed.Near(), id);
    FUZZ_CHECK(!server || id.IsVideoServer());
    if (size - 1 >= kInitIdentifySize) {
        const InitIdentify direct = DecodeInitIdentify(data + 1);
        FUZZ_CHECK(direct.m_nSync == id.m_nSync && direct.m_nSize == id.m_nSize &&
                   direct.m_nDeviceId == id.m_nDeviceId && direct.m_nVersion == id.m_nVersion);
    }

    for (int i = 0; i < kMaxReplies; ++i) {
        const uint32_t expected = kExpected[(order + i * (1 + (order >> 4))) % kExpected.size()];
        // Exactly the room the caller has, so a write past it is caught.
        std::unique_ptr<uint8_t[]> reply(new uint8_t[expected]);
        std::memset(reply.get(), 0xA5, expected);
        uint32_t received = 0xDEADBEEF;
        if (!ReadReply(feed.Near(), reply.get(), expected, received)) {
            if (received == 0xDEADBEEF) break;  // the stream ended before a size word
            continue;
        }
        FUZZ_CHECK(received >= expected);
        DecodeRecords(reply.get(), expected);
    }

    // Decoders on the raw bytes too, whatever the framing said.
    if (size >= 1 + kStreamHeaderSize) {
        const StreamHeader h = DecodeStreamHeader(data + 1);
        (void)h;
    }
    return 0;
}
