/*
 * Moves requests and replies over a blocking socket, with the byte layouts left to VsWire. A
 * request goes out only whole, and a reply is read as two little-endian words, sync then size,
 * before its body. The caller's expected size limits what is stored, while the size word decides
 * how much is taken off the connection. A failed read ends the call at once with false.
 */
#include "protocol/videoserver/VsTransport.h"

#include <cstring>

#include "platform/kernel/Trace.h"
#include "protocol/WireBytes.h"

namespace orvela {

bool SendRequest(plat::Socket& fd, const VsRequest& req)
{
    // A failed build leaves length 0, so it is refused here and nothing reaches the socket.
    if (req.m_nLength == 0 || req.m_nLength > req.m_Packet.size()) return false;
    return fd.SendAll(req.m_Packet.data(), int(req.m_nLength)) == int(req.m_nLength);
}

namespace {

// Moves `n` bytes of the connection into `out` (or drops them when out is null)
// through a small fixed block, so a reply's own size word never decides how much
// memory is taken.
bool ReceiveBody(plat::Socket& fd, uint8_t* out, uint32_t n)
{
    uint8_t scratch[4096];
    while (n > 0) {
        const uint32_t chunk = n < sizeof scratch ? n : uint32_t(sizeof scratch);
        // Dropped bytes overwrite the same block each round: 10000 bytes go as 4096, 4096 and
        // 1808.
        uint8_t* dst = out ? out : scratch;
        if (fd.RecvAll(dst, int(chunk)) != int(chunk)) return false;
        if (out) out += chunk;
        n -= chunk;
    }
    return true;
}

}  // namespace

bool ReadReply(plat::Socket& fd, uint8_t* out, uint32_t expected, uint32_t& received)
{
    // Below 8, the unsigned expected - 8 further down would wrap to a huge count.
    if (out == nullptr || expected < 8) return false;
    uint8_t word[4];
    if (fd.RecvAll(word, 4) != 4) {
        plat::Trace("Rec reply sync  Error \n");
        return false;
    }
    const uint32_t sync = ReadLe32(word);
    if (fd.RecvAll(word, 4) != 4) {
        plat::Trace("Rec Packet Size Error \n");
        return false;
    }
    const uint32_t size = ReadLe32(word);
    received = size;

    if (size < expected) {
        plat::Trace("Receive Data Type Error \n");
        if (size == 0) {
            plat::Trace("Packet Size is Zero \n");
            return false;
        }
        // Eight bytes are already read, so a size of 12 leaves 4 to drop and sizes 1 to 8 leave
        // none.
        if (size > 8) (void)ReceiveBody(fd, nullptr, size - 8);
        return false;
    }
    if (size > expected) plat::Trace("Warnning!! Receive Data size exceeded DataType \n");

    // With expected 20 and size 24, 12 body bytes land at out + 8 and the last 4 are dropped.
    if (!ReceiveBody(fd, out + 8, expected - 8) || !ReceiveBody(fd, nullptr, size - expected)) {
        plat::Trace("Rec Packet Size Error \n");
        return false;
    }
    WriteLe32(out, sync);
    WriteLe32(out + 4, size);
    return true;
}

bool ReadInitIdentify(plat::Socket& fd, InitIdentify& id)
{
    id = InitIdentify{};
    static const char* const kFailures[4] = {
        "Receive init sync Faile %d!! \n",
        "Rece INIT_IDENTIFY size Error %d!! \n",
        "Rece INIT_IDENTIFY device id Error  %d!! \n",
        "Rece INIT_IDENTIFY device version Error  %d!! \n",
    };
    uint32_t* const fields[4] = {&id.m_nSync, &id.m_nSize, &id.m_nDeviceId, &id.m_nVersion};
    for (int i = 0; i < 4; ++i) {
        uint8_t word[4];
        if (fd.RecvAll(word, 4) != 4) {
            plat::Trace(kFailures[i], plat::LastSocketError());
            return false;
        }
        *fields[i] = ReadLe32(word);
    }
    return id.IsVideoServer();
}

int ParsePortText(const char* text)
{
    if (text == nullptr) return 0;
    // Leading digits only, kept within int as the device's conversion would.
    long long v = 0;
    for (const char* p = text; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        // Testing after each digit keeps v far below the long long limit, however long the digit
        // run is.
        if (v > 0x7FFFFFFF) return 0x7FFFFFFF;
    }
    return int(v);
}

}  // namespace orvela
