#include "sim/dvr/DvrSimSideConnection.h"

#include "sim/dvr/DvrSimWire.h"

#include <string>
#include <vector>

namespace sim {
namespace {

constexpr int kSliceMs = 50;
constexpr int kTokenWaitMs = 5000;
constexpr uint32_t kDvrSimLongPtzVersion = 6100;

}  // namespace

DvrSimSideConnection::DvrSimSideConnection(DvrSimServer& server, VsFd fd, bool bSecond)
    : m_Server(server), m_Fd(std::move(fd)), m_bSecond(bSecond)
{
}

DvrSimSideConnection::~DvrSimSideConnection()
{
    // The thread uses m_Fd and m_bCut, so it must be told to end and be joined before the members
    // go away.
    Cut();
    m_Thread.Join();
}

bool DvrSimSideConnection::Start()
{
    return m_Thread.Start([this] {
        if (m_bSecond)
            RunSecond();
        else
            Run();
    });
}

void DvrSimSideConnection::Cut()
{
    // The flag is set before the shutdown, so a thread woken by it already sees the cut. The
    // descriptor is not closed here, as the thread may still be using it.
    m_bCut = true;
    m_Fd.Shutdown();
}

void DvrSimSideConnection::RunSecond()
{
    uint8_t token[4];
    if (VsRecvAll(m_Fd.Get(), token, 4, m_bCut) != 4) return;
    m_Server.NoteToken(int32_t(DvrGetLe32(token)));
    // Nothing more is said here; the connection stays until the client or a stop ends it.
    while (!m_bCut.load()) {
        const int r = VsWaitReadable(m_Fd.Get(), kSliceMs);
        if (r < 0) return;
        if (r > 0) {
            uint8_t b;
            if (VsRecvAll(m_Fd.Get(), &b, 1, m_bCut) != 1) return;
            // Stray bytes are read one at a time, so three of them leave three errors.
            m_Server.NoteProtocolError("bytes on the second side connection");
        }
    }
}

void DvrSimSideConnection::GoSilent()
{
    m_Server.Note(DvrSimEvent::SideHeld);
    DvrSimHold(m_Fd.Get(), m_bCut);
}

bool DvrSimSideConnection::SendStep(DvrSimSideStep step, const uint8_t* p, size_t n)
{
    const DvrSimSide side = m_Server.Side();
    const DvrSimFault fault = side.m_FaultStep == step ? side.m_Fault : DvrSimFault::None;
    const bool request = step >= DvrSimSideStep::Login;
    switch (fault) {
    case DvrSimFault::Trickle:
        return DvrSimTrickle(m_Fd.Get(), p, n, side.m_nTrickleMs, m_bCut);
    case DvrSimFault::LyingSize: {
        // The reply cut short (a handshake word: two of its bytes), then nothing.
        const size_t part = request ? (n > 2 ? 2 : n) : 2;
        if (!VsSendAll(m_Fd.Get(), p, part, m_bCut)) return false;
        GoSilent();
        return false;
    }
    case DvrSimFault::OtherReply: {
        // A request gets the login's reply (a PTZ or I/O reply one byte short, the login's one
        // too long); a handshake word comes as zero.
        std::vector<uint8_t> other{1, uint8_t(side.m_nLoginWord), uint8_t(side.m_nLoginWord >> 8)};
        if (step == DvrSimSideStep::Login) other = {1, 1, 0, 0};
        if (!request) other.assign(4, 0);
        return VsSendAll(m_Fd.Get(), other.data(), other.size(), m_bCut);
    }
    case DvrSimFault::Silence:
    case DvrSimFault::EndlessStream: GoSilent(); return false;
    case DvrSimFault::Close: return false;
    case DvrSimFault::None: break;
    }
    return VsSendAll(m_Fd.Get(), p, n, m_bCut);
}

bool DvrSimSideConnection::Answer(DvrSimSideStep step, bool bAccepted, const uint8_t* rest,
                                  size_t n)
{
    std::vector<uint8_t> out{uint8_t(bAccepted ? 1 : 0)};
    if (bAccepted) out.insert(out.end(), rest, rest + n);
    return SendStep(step, out.data(), out.size());
}

void DvrSimSideConnection::Run()
{
    const DvrSimSide side = m_Server.Side();
    if (side.m_bSilent) {
        GoSilent();
        return;
    }
    std::vector<uint8_t> hello;
    DvrAddLe32(hello, side.m_nVersion);
    if (!SendStep(DvrSimSideStep::Version, hello.data(), hello.size())) return;
    uint8_t word[4];
    if (VsRecvAll(m_Fd.Get(), word, 4, m_bCut) != 4) return;
    if (DvrGetLe32(word) != 2)
        m_Server.NoteProtocolError("side channel client type " + std::to_string(DvrGetLe32(word)));
    hello.clear();
    DvrAddLe32(hello, uint32_t(side.m_nToken));
    if (!SendStep(DvrSimSideStep::Token, hello.data(), hello.size())) return;
    // A negative token ends the handshake; requests are still served, so a client that
    // logs in all the same is heard.
    if (side.m_nToken >= 0 && !m_Server.WaitToken(side.m_nToken, kTokenWaitMs, m_bCut)) {
        m_Server.NoteProtocolError("no second side connection with the token");
        return;
    }
    if (side.m_nToken >= 0) {
        if (side.m_bHoldReady) {
            GoSilent();
            return;
        }
        std::string ready = side.m_szReady;
        ready.resize(4, '\0');
        if (!SendStep(DvrSimSideStep::Ready, reinterpret_cast<const uint8_t*>(ready.data()), 4))
            return;
        m_Server.Note(DvrSimEvent::SideConnected);
    }

    while (!m_bCut.load()) {
        uint8_t kind = 0;
        const int r = VsRecvAll(m_Fd.Get(), &kind, 1, m_bCut);
        if (r != 1) return;
        if (!Serve(kind)) return;
    }
}

bool DvrSimSideConnection::Serve(uint8_t nKind)
{
    const DvrSimSide side = m_Server.Side();
    const bool allowed = !side.m_bRefuseAll && (m_bLoggedIn || !side.m_bCheckLogin);
    if (nKind == 0x07) {
        uint8_t n = 0;
        if (VsRecvAll(m_Fd.Get(), &n, 1, m_bCut) != 1) return false;
        std::vector<uint8_t> texts(n, 0);
        if (n && VsRecvAll(m_Fd.Get(), texts.data(), n, m_bCut) != int(n)) return false;
        DvrSimSideLogin rec;
        size_t i = 0;
        for (; i < texts.size() && texts[i] != 0; ++i) rec.m_szFirst.push_back(char(texts[i]));
        for (++i; i < texts.size() && texts[i] != 0; ++i) rec.m_szSecond.push_back(char(texts[i]));
        for (const DvrSimUser& u : m_Server.Config().m_Users)
            if (rec.m_szFirst == DvrSimEncodedPassword(u.m_szPassword) &&
                rec.m_szSecond == u.m_szName)
                rec.m_bAccepted = true;
        rec.m_bAccepted = rec.m_bAccepted && !side.m_bRefuseAll;
        m_bLoggedIn = rec.m_bAccepted;
        m_Server.NoteSideLogin(rec);
        const uint8_t word[2] = {uint8_t(side.m_nLoginWord), uint8_t(side.m_nLoginWord >> 8)};
        return Answer(DvrSimSideStep::Login, rec.m_bAccepted, word, 2);
    }
    if (nKind == 0x35 || nKind == 0x36) {
        uint8_t b[4] = {};
        const int n = nKind == 0x36 ? 4 : 3;
        if (VsRecvAll(m_Fd.Get(), b, size_t(n), m_bCut) != n) return false;
        DvrSimPtzRecord rec{nKind, b[0], b[1], b[2], nKind == 0x36 ? int(b[3]) : -1};
        m_Server.NotePtz(rec);
        // The form follows the version announced; only the permission poll always comes short.
        const bool longForm = side.m_nVersion >= kDvrSimLongPtzVersion;
        if ((nKind == 0x36 && !longForm) || (nKind == 0x35 && longForm && rec.m_nCode != 0)) {
            m_Server.NoteProtocolError("PTZ request form " + std::to_string(nKind) +
                                       " from a server of version " +
                                       std::to_string(side.m_nVersion));
            return Answer(DvrSimSideStep::Ptz, false, nullptr, 0);
        }
        if (side.m_nHoldPtzCode == int(rec.m_nCode)) {
            GoSilent();
            return false;
        }
        if (rec.m_nCode == 0) {
            const uint8_t rest[3] = {side.m_nPtzAllow, uint8_t(side.m_nPtzCaps),
                                     uint8_t(side.m_nPtzCaps >> 8)};
            return Answer(DvrSimSideStep::Poll, allowed, rest, 3);
        }
        const uint8_t rest[3] = {1, 0, 0};
        return Answer(DvrSimSideStep::Ptz, allowed, rest, 3);
    }
    if (nKind == 0x64) {
        uint8_t b[2] = {};
        if (VsRecvAll(m_Fd.Get(), b, 2, m_bCut) != 2) return false;
        m_Server.NoteOutput(DvrSimOutputRecord{b[0], b[1]});
        const uint8_t rest[3] = {side.m_nIoAllow, uint8_t(side.m_nIoCaps),
                                 uint8_t(side.m_nIoCaps >> 8)};
        return Answer(DvrSimSideStep::Io, allowed, rest, 3);
    }
    m_Server.NoteProtocolError("side channel request kind " + std::to_string(nKind));
    return false;
}

}  // namespace sim
