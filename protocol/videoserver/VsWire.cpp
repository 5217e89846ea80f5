/*
 * Turns protocol values into packets and received bytes into plain structs, without touching a
 * socket. The request builders share one path: StartRequest clears the area and writes the header,
 * the body words follow, and FinishRequest either sets the final size or voids the request.
 * Multi-byte fields are little-endian on the wire. The decoders take a bare pointer, so the caller
 * must supply the full record.
 */
#include "protocol/videoserver/VsWire.h"

#include <cstdio>
#include <cstring>

#include "protocol/WireBytes.h"

namespace orvela {

bool IsPrimaryLoginKind(uint32_t kind)
{
    return kind == 0 || kind == 50 || kind == 60 || kind == 70;
}

// The kinds here and in IsPrimaryLoginKind do not overlap, and a kind such as 2 belongs to
// neither.
bool PresentsTicket(uint32_t kind)
{
    switch (kind) {
    case 1:
    case 3:
    case 51:
    case 52:
    case 61:
    case 62:
    case 71:
    case 72: return true;
    default: return false;
    }
}

int LoginResultCode(uint32_t result)
{
    switch (result) {
    case kLoginAccepted:
    case kLoginAcceptedAlt: return kConnectNone;
    case kLoginTooManyClients: return kConnectTooManyClients;
    case kLoginRefusedOther: return kConnectLoginRefusedOther;
    // Unknown result words count as a refusal along with kLoginRefused, so a new accepting word
    // must be added above.
    default: return kConnectLoginRefused;
    }
}

namespace {

// Writes the header with a placeholder size; FinishRequest fills it in.
void StartRequest(VsRequest& req, WireWriter& w, uint32_t code)
{
    req.m_Packet.fill(0);
    req.m_nLength = 0;
    w.Bytes(kVsPacketSync, 4);
    w.Le32(0);
    w.Le32(code);
}

uint32_t FinishRequest(VsRequest& req, const WireWriter& w)
{
    // An overflow voids the whole packet, so no truncated request can be sent; length 0 is the
    // mark of failure.
    if (!w.Ok()) {
        req.m_Packet.fill(0);
        req.m_nLength = 0;
        return 0;
    }
    req.m_nLength = uint32_t(w.Pos());
    // The size counts the header too: one body word gives 12 + 4 = 16.
    WriteLe32(req.m_Packet.data() + 4, req.m_nLength);
    return req.m_nLength;
}

}  // namespace

uint32_t BuildRequest(VsRequest& req, uint32_t code, const uint32_t* words, size_t count)
{
    WireWriter w(req.m_Packet.data(), req.m_Packet.size());
    StartRequest(req, w, code);
    for (size_t i = 0; i < count; ++i) w.Le32(words[i]);
    return FinishRequest(req, w);
}

uint32_t BuildWordRequest(VsRequest& req, uint32_t code, uint32_t word)
{
    return BuildRequest(req, code, &word, 1);
}

uint32_t BuildTwoWordRequest(VsRequest& req, uint32_t code, uint32_t a, uint32_t b)
{
    const uint32_t words[2] = {a, b};
    return BuildRequest(req, code, words, 2);
}

// The ticket sits at offset 12, the ciphers at 16 and 48, the constant 1 at 80 and the kind at 84,
// 88 bytes in all. Both cipher pointers must give kLoginCipherSize readable bytes.
uint32_t BuildLoginRequest(VsRequest& req, uint32_t ticket, const uint8_t* userCipher,
                           const uint8_t* passwordCipher, uint32_t kind)
{
    WireWriter w(req.m_Packet.data(), req.m_Packet.size());
    StartRequest(req, w, CMD_LOGIN);
    w.Le32(ticket);
    w.Bytes(userCipher, kLoginCipherSize);
    w.Bytes(passwordCipher, kLoginCipherSize);
    w.Le32(1);
    w.Le32(kind);
    return FinishRequest(req, w);
}

uint32_t BuildRs485Request(VsRequest& req, uint32_t ticket, uint32_t port, const uint8_t* bytes,
                           size_t count)
{
    WireWriter w(req.m_Packet.data(), req.m_Packet.size());
    StartRequest(req, w, CMD_SEND_RS485);
    w.Le32(ticket);
    w.Le32(port);
    w.Bytes(bytes, count);  // more than kRs485MaxBytes does not fit and fails the build
    return FinishRequest(req, w);
}

// Both sides are read as little-endian words, so the result does not depend on the host's byte
// order.
bool InitIdentify::IsVideoServer() const { return m_nSync == ReadLe32(kVsIdentifySync); }

InitIdentify DecodeInitIdentify(const uint8_t* bytes)
{
    InitIdentify id;
    id.m_nSync = ReadLe32(bytes);
    id.m_nSize = ReadLe32(bytes + 4);
    id.m_nDeviceId = ReadLe32(bytes + 8);
    id.m_nVersion = ReadLe32(bytes + 12);
    return id;
}

bool EncodePasswordText(const uint8_t* password, size_t n, char* out, size_t out_size)
{
    if (out_size == 0) return false;
    out[0] = '\0';
    // Two digits per byte plus the terminator must fit before anything is written; 3 bytes need 7
    // characters.
    if (2 * n + 1 > out_size) return false;
    static constexpr char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < n; ++i) {
        // The added number falls from n to 1 along the text: for "ab", 2 + 0x61 and 1 + 0x62 both
        // give 0x63, so the output is "6363".
        const uint8_t v = uint8_t(n - i + password[i]);
        out[2 * i] = kHex[v >> 4];
        out[2 * i + 1] = kHex[v & 0x0F];
    }
    out[2 * n] = '\0';
    return true;
}

VsPermission DecodePermission(const uint8_t* record)
{
    VsPermission p;
    p.m_nCameraMask = ReadLe32(record);
    p.m_nIoRight1 = ReadLe32(record + 4);
    p.m_nIoRight2 = ReadLe32(record + 8);
    std::memcpy(p.m_Further.data(), record + 12, p.m_Further.size());
    return p;
}

SrvDome DecodeSrvDome(const uint8_t* record)
{
    SrvDome d;
    d.m_nPtzEnabled = ReadLe32(record);
    d.m_nRs485Port = ReadLe32(record + 4);
    d.address = ReadLe32(record + 8);
    std::memcpy(d.m_Reserved.data(), record + 12, d.m_Reserved.size());
    std::memcpy(d.m_szProtocol.data(), record + 20, d.m_szProtocol.size());
    d.m_szProtocol.back() = '\0';  // a name filling all 44 bytes is cut, never read past
    return d;
}

// strcmp relies on the terminator DecodeSrvDome forces. A change of PTZ enable or RS-485 port
// alone still counts as the same dome.
bool SameDome(const SrvDome& a, const SrvDome& b)
{
    return a.address == b.address && std::strcmp(a.m_szProtocol.data(), b.m_szProtocol.data()) == 0;
}

// The fields are filled even when the magic does not match, so test m_bMagicOk before using them.
// The total is handed on as received, with no range check here.
StreamHeader DecodeStreamHeader(const uint8_t* bytes)
{
    StreamHeader h;
    h.m_bMagicOk = std::memcmp(bytes, kStreamMagic, 4) == 0;
    h.m_nTotal = ReadLe32(bytes + 4);
    h.m_nSizeCode = bytes[32];
    h.m_nKind = bytes[34];
    return h;
}

}  // namespace orvela
