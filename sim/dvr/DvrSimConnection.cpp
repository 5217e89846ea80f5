/*
 * Runs one viewer connection on the thread that Start launches. Run sends the identification, then
 * loops: when a frame is due it goes out, possibly with an audio block behind it, otherwise the
 * loop waits briefly for a command and passes it to Handle, which answers through Reply. Commands
 * and stream share one thread, so the stream state (channel, size, quality, frame count) needs no
 * lock; m_bCut is the atomic flag through which Cut ends the thread. The send, read and handle
 * steps return false when the connection must end. Faults come from the server, which also counts
 * what happens here.
 */
#include "sim/dvr/DvrSimConnection.h"

#include "sim/dvr/DvrSimWire.h"
#include "sim/media/FrameWrapper.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace sim {
namespace {

constexpr int kSliceMs = 50;
constexpr int kKeyInterval = 10;

// Reads a fixed-width text field: it stops at the first zero byte, after n bytes or at the end of
// data, whichever comes first, so a field that fills its whole width needs no terminator.
std::string Text(const std::vector<uint8_t>& data, size_t at, size_t n)
{
    std::string s;
    for (size_t i = at; i < at + n && i < data.size() && data[i] != 0; ++i)
        s.push_back(char(data[i]));
    return s;
}

// A lower result means a finer picture and a larger frame. Quality 75 and up gives 3, 50 to 74
// gives 6, the rest 10. SendFrame may coarsen the value later when a frame does not fit.
int QuantFor(int nQuality)
{
    if (nQuality >= 75) return 3;
    if (nQuality >= 50) return 6;
    return 10;
}

}  // namespace

// A size code above 2 in the configuration becomes 1, because PictureSize uses the code as an
// index into a table of three sizes.
DvrSimConnection::DvrSimConnection(DvrSimServer& server, VsFd fd)
    : m_Server(server),
      m_Fd(std::move(fd)),
      m_nSizeCode(server.Config().m_nSizeCode <= 2 ? server.Config().m_nSizeCode : 1),
      m_Tone(server.Config().m_nToneHz)
{
    // A camera the status set-up shows recording records from the start, frames included.
    const auto& status = server.Config().m_Status;
    for (size_t ch = 0; ch < status.size(); ++ch) m_Recording[ch] = status[ch] == 3;
}

// The thread runs on this object's members, so it must be joined before they are destroyed.
// Cutting first keeps the join from waiting for the viewer to hang up.
DvrSimConnection::~DvrSimConnection()
{
    Cut();
    m_Thread.Join();
}

bool DvrSimConnection::Start()
{
    return m_Thread.Start([this] { Run(); });
}

void DvrSimConnection::Cut()
{
    // The flag is set before the shutdown, so a thread woken by the socket already finds it true
    // and leaves its loop.
    m_bCut = true;
    m_Fd.Shutdown();
}

// Builds the packet form used in both replies and stream: result and data length as little-endian
// 32-bit words, then the data. The trickle applies to what passes through here while streaming,
// that is video, audio and filler packets; an ordinary reply is sent by SendFaulty itself and
// keeps its full speed.
bool DvrSimConnection::SendPacket(uint32_t nResult, const uint8_t* p, size_t n)
{
    std::vector<uint8_t> packet;
    packet.reserve(8 + n);
    DvrAddLe32(packet, nResult);
    DvrAddLe32(packet, uint32_t(n));
    packet.insert(packet.end(), p, p + n);
    if (m_bTrickleStream && m_bStreaming)
        return DvrSimTrickle(m_Fd.Get(), packet.data(), packet.size(),
                             m_Server.Faults().m_nTrickleMs, m_bCut);
    return VsSendAll(m_Fd.Get(), packet.data(), packet.size(), m_bCut);
}

// Sends one packet in the way the fault asks. A true result means the connection goes on, which is
// possible for None, Trickle and OtherReply; the other faults end in false, some after holding the
// line for as long as the viewer stays.
bool DvrSimConnection::SendFaulty(DvrSimFault fault, uint32_t nResult, const uint8_t* p, size_t n,
                                  uint32_t nEndlessResult)
{
    std::vector<uint8_t> packet;
    DvrAddLe32(packet, nResult);
    // The lie is 16 bytes: a reply with 24 bytes of data announces 40, so the viewer waits for 16
    // that do not come while the fall-through below keeps the socket open.
    DvrAddLe32(packet, uint32_t(n) + (fault == DvrSimFault::LyingSize ? 16 : 0));
    for (size_t i = 0; i < n; ++i) packet.push_back(p[i]);
    switch (fault) {
    case DvrSimFault::None: return VsSendAll(m_Fd.Get(), packet.data(), packet.size(), m_bCut);
    case DvrSimFault::Trickle:
        return DvrSimTrickle(m_Fd.Get(), packet.data(), packet.size(),
                             m_Server.Faults().m_nTrickleMs, m_bCut);
    // The prepared packet is dropped and an empty kDvrSimOk packet takes its place.
    case DvrSimFault::OtherReply: return SendPacket(kDvrSimOk, nullptr, 0);
    case DvrSimFault::LyingSize:
        if (!VsSendAll(m_Fd.Get(), packet.data(), packet.size(), m_bCut)) return false;
        [[fallthrough]];
    case DvrSimFault::Silence:
        m_Server.Note(DvrSimEvent::Held);
        DvrSimHold(m_Fd.Get(), m_bCut);
        return false;
    case DvrSimFault::Close: return false;
    case DvrSimFault::EndlessStream: {
        const std::vector<uint8_t> empty(24, 0);
        // Leaves on a cut or a failed send, so both ways out end the connection. The pause keeps
        // the loop from filling the socket as fast as it can.
        while (!m_bCut.load()) {
            if (!SendPacket(nEndlessResult, empty.data(), empty.size())) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    }
    return false;
}

// Called before each due frame. A negative m_nStreamFaultAfterFrames turns the fault off, 0 lets
// it strike before the first frame, and 5 after five frames have gone out.
bool DvrSimConnection::StreamFault()
{
    const DvrSimFaults f = m_Server.Faults();
    if (m_bStreamFaultDone || f.m_nStreamFaultAfterFrames < 0 ||
        m_nFrame < uint32_t(f.m_nStreamFaultAfterFrames))
        return true;
    // Set once per connection and not cleared by command 36, so a stream that is started again
    // does not meet the fault a second time.
    m_bStreamFaultDone = true;
    switch (f.m_StreamFault) {
    case DvrSimFault::Silence:
        // The stream stops; commands are still read and answered.
        m_Server.Note(DvrSimEvent::Held);
        m_bStreaming = false;
        return true;
    // These two only set a flag: SendPacket acts on the first, Run on the second as soon as this
    // returns.
    case DvrSimFault::Trickle: m_bTrickleStream = true; return true;
    case DvrSimFault::EndlessStream: m_bEndlessStream = true; return true;
    case DvrSimFault::LyingSize: {
        // A frame start that announces more than its pieces bring.
        std::vector<uint8_t> start = CaptureTime(m_nFrame);
        // Inserting at the front from the highest byte to the lowest leaves the lowest in front,
        // which makes the length little-endian: 4096 becomes 00 10 00 00. With the 16 bytes of
        // time and the word added below, the start is 24 bytes, as in SendFrame.
        for (int i = 3; i >= 0; --i) start.insert(start.begin(), uint8_t(4096 >> (8 * i)));
        DvrAddLe32(start, 0);
        const std::vector<uint8_t> piece(1000, 0);
        if (!SendPacket(kDvrSimVideo, start.data(), start.size()) ||
            !SendPacket(kDvrSimVideo, piece.data(), piece.size()))
            return false;
        // 1000 of the 4096 announced bytes are out by now. The hold leaves the viewer inside the
        // frame until it closes or the connection is cut.
        return SendFaulty(DvrSimFault::Silence, 0, nullptr, 0, 0);
    }
    // Close ends the connection here. OtherReply puts an empty kDvrSimOk packet between two frames
    // and lets the stream go on.
    default: return SendFaulty(f.m_StreamFault, kDvrSimOk, nullptr, 0, 7);
    }
}

// Sends the answer to a command, with the fault that Run drew for it.
bool DvrSimConnection::Reply(uint32_t nResult, const std::vector<uint8_t>& data)
{
    const DvrSimFaults f = m_Server.Faults();
    if (m_bStreaming) {
        // Stream packets the viewer must read past while it waits for the reply.
        std::vector<uint8_t> empty(24, 0);
        for (int i = 0; i < f.m_nVideoPacketsBeforeReply; ++i)
            if (!SendPacket(kDvrSimVideo, empty.data(), empty.size())) return false;
    }
    const DvrSimFault fault = m_ReplyFault;
    // Cleared before sending, so that the fault is spent on one reply.
    m_ReplyFault = DvrSimFault::None;
    return SendFaulty(fault, nResult, data.data(), data.size(), kDvrSimVideo);
}

// Reads the 8-byte head (code and data length, little-endian) and then the data. False means a
// short read or a length over the limit, and Run then ends the connection, since the start of the
// next command could no longer be found.
bool DvrSimConnection::ReadCommand(uint32_t& nCode, std::vector<uint8_t>& data)
{
    uint8_t head[8];
    if (VsRecvAll(m_Fd.Get(), head, 8, m_bCut) != 8) return false;
    nCode = DvrGetLe32(head);
    const uint32_t n = DvrGetLe32(head + 4);
    // Checked before the buffer is sized, so that a length word from the peer cannot ask for up to
    // 4 GB.
    if (n > kDvrSimMaxData) {
        m_Server.NoteProtocolError("command " + std::to_string(nCode) + " with length " +
                                   std::to_string(n));
        return false;
    }
    data.assign(n, 0);
    // A command without data is complete at this point; reading on would wait for bytes that
    // belong to the next one.
    return n == 0 || VsRecvAll(m_Fd.Get(), data.data(), n, m_bCut) == int(n);
}

// The thread's body. Both ways out note a Disconnect, so a test that waits for this event sees it
// for refused connections as well.
void DvrSimConnection::Run()
{
    const DvrSimFaults f = m_Server.Faults();
    std::vector<uint8_t> id;
    DvrAddLe32(id, f.m_bTooManyUsers ? kDvrSimRefusalSync : kDvrSimSync);
    DvrAddLe32(id, 16);
    DvrAddLe32(id, uint32_t(m_Server.SidePort()));
    DvrAddLe32(id, uint32_t(m_Server.SideSecondPort()));
    // With too many users the viewer still gets the identification, marked by the refusal word,
    // before the connection ends. Code 0 stands for the connection itself in TakeDrop and is asked
    // last, so a refused or failed connection does not use up an occurrence.
    if (!VsSendAll(m_Fd.Get(), id.data(), id.size(), m_bCut) || f.m_bTooManyUsers ||
        m_Server.TakeDrop(0)) {
        m_Server.Note(DvrSimEvent::Disconnect);
        return;
    }

    std::vector<uint8_t> data;
    while (!m_bCut.load()) {
        int wait = kSliceMs;
        if (m_bStreaming) {
            const auto now = Clock::now();
            if (now >= m_NextFrame) {
                if (!StreamFault()) break;
                // The Silence fault has just stopped the stream; starting the loop again leads to
                // the command wait below instead of sending a frame.
                if (!m_bStreaming) continue;
                if (m_bEndlessStream) {
                    if (!SendFaulty(DvrSimFault::EndlessStream, 0, nullptr, 0, 7)) break;
                    continue;
                }
                if (!SendFrame()) break;
                const int every = m_Server.Config().m_nAudioEveryFrames;
                // SendFrame has already counted its frame, so with a value of 3 a block follows
                // the 3rd, 6th and 9th frame.
                if (every > 0 && m_nFrame % uint32_t(every) == 0 && !SendAudio()) break;
                const int fps = m_Server.Config().m_nFramesPerSecond > 0
                                    ? m_Server.Config().m_nFramesPerSecond
                                    : 1;
                // The next time is reckoned from the last due time, not from now, so sending
                // delays do not add up: at 25 frames a second it moves by 40000 microseconds.
                // After a delay the overdue frames go out back to back until the schedule is met.
                m_NextFrame += std::chrono::microseconds(1000000 / fps);
                continue;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(m_NextFrame - now).count();
            // Rounded down to whole milliseconds and capped at 50: with 12.7 ms left the wait is
            // 12, with 300 ms left it is 50. The cap lets the loop look at m_bCut regularly even
            // at a low frame rate.
            wait = int(left < kSliceMs ? left : kSliceMs);
        }
        const int r = VsWaitReadable(m_Fd.Get(), wait);
        if (r < 0) break;
        if (r == 0) continue;
        uint32_t code = 0;
        if (!ReadCommand(code, data)) break;
        // Recorded before any fault is applied, so the server's list also holds commands that are
        // dropped or held without an answer.
        m_Server.NoteCommand(code, data.data(), data.size());
        if (m_Server.TakeDrop(int(code))) break;
        if (m_Server.TakeHold(int(code))) {
            m_Server.Note(DvrSimEvent::Held);
            DvrSimHold(m_Fd.Get(), m_bCut);
            break;
        }
        // Drawn anew for each command that gets this far, so None replaces whatever an earlier
        // command left behind.
        m_ReplyFault = m_Server.TakeReplyFault(int(code));
        if (!Handle(code, data)) break;
    }
    m_Server.Note(DvrSimEvent::Disconnect);
}

// Returns the first configured camera with this channel, or nullptr. The pointer leads into the
// server's configuration.
const DvrSimCamera* DvrSimConnection::Camera(int nChannel) const
{
    for (const DvrSimCamera& c : m_Server.Config().m_Cameras)
        if (c.m_nChannel == nChannel) return &c;
    return nullptr;
}

// The list is a block of fixed-width names indexed by channel, then a 32-bit presence word for
// each channel and a closing zero word. Absent channels keep an all-zero name and a 0.
std::vector<uint8_t> DvrSimConnection::CameraList() const
{
    std::vector<uint8_t> list(kDvrSimChannels * kDvrSimNameSize, 0);
    std::array<uint32_t, kDvrSimChannels> present{};
    for (const DvrSimCamera& c : m_Server.Config().m_Cameras) {
        const size_t n =
            c.m_szName.size() < kDvrSimNameSize - 1 ? c.m_szName.size() : kDvrSimNameSize - 1;
        // The channel is used as an index unchecked; DvrSimServer::Start refuses a configuration
        // with a channel out of range. At most kDvrSimNameSize - 1 bytes are copied, which leaves
        // the slot's last byte as terminator.
        std::memcpy(list.data() + size_t(c.m_nChannel) * kDvrSimNameSize, c.m_szName.data(), n);
        present[size_t(c.m_nChannel)] = 1;
    }
    for (uint32_t p : present) DvrAddLe32(list, p);
    DvrAddLe32(list, 0);
    return list;
}

// The data is 64 little-endian words of 4 bytes, each the RSA encryption of a single plain byte.
// Decrypted, the first 32 bytes are the user name and the last 32 the password.
bool DvrSimConnection::CheckPassword(const std::vector<uint8_t>& data)
{
    if (data.size() != 256) return false;
    const DvrSimKey& k = m_Server.Key();
    uint8_t block[64];
    for (size_t i = 0; i < 64; ++i) {
        const uint32_t m =
            DvrSimPowMod(DvrGetLe32(data.data() + 4 * i), k.m_nPrivate, k.m_nModulus);
        // A plain byte cannot exceed 255, so a larger value means the word was not made with this
        // key.
        if (m > 255) return false;
        block[i] = uint8_t(m);
    }
    std::vector<uint8_t> plain(block, block + 64);
    const std::string user = Text(plain, 0, 32);
    const std::string password = Text(plain, 32, 32);
    // The configured texts are cut to the field width as well; otherwise a 40-character password
    // could not match the 32 characters that fit the field.
    for (const DvrSimUser& u : m_Server.Config().m_Users)
        if (u.m_szName.substr(0, 32) == user && u.m_szPassword.substr(0, 32) == password)
            return true;
    return false;
}

// Answers one command. Commands 13 (the public key) and 6 (the login) work at once, the rest need
// a login. A refusal is a reply with result 0 and leaves the connection open; the return value
// tells only whether it can go on.
bool DvrSimConnection::Handle(uint32_t nCode, const std::vector<uint8_t>& data)
{
    const DvrSimFaults f = m_Server.Faults();
    if (f.m_nResult7AtCommand == int(nCode)) return Reply(7, {});
    const DvrSimConfig& cfg = m_Server.Config();
    std::vector<uint8_t> out;
    // Module numbers in the data count from 1: with two modules, 1 and 2 are found. 0, 3 or data
    // too short for a number give nullptr, which the cases below answer as a module without inputs
    // or outputs.
    auto moduleOf = [&]() -> const DvrSimIoModule* {
        const uint16_t k = data.size() >= 2 ? DvrGetLe16(data.data()) : 0;
        return k >= 1 && k <= cfg.m_IoModules.size() ? &cfg.m_IoModules[k - 1] : nullptr;
    };
    // Appends fixed-width slots, zero-filled and cut so that the last byte stays a terminator.
    // Names beyond kDvrSimIoNames are left out.
    auto names = [&](const std::vector<std::string>& list) {
        for (size_t i = 0; i < list.size() && i < kDvrSimIoNames; ++i) {
            char slot[kDvrSimIoName] = {};
            std::memcpy(slot, list[i].data(),
                        list[i].size() < kDvrSimIoName - 1 ? list[i].size() : kDvrSimIoName - 1);
            out.insert(out.end(), slot, slot + kDvrSimIoName);
        }
    };

    if (nCode == 13) {
        DvrAddLe32(out, m_Server.Key().m_nModulus);
        DvrAddLe32(out, m_Server.Key().m_nPublic);
        return Reply(kDvrSimOk, out);
    }
    if (nCode == 6) {
        m_bLoggedIn = CheckPassword(data);
        m_Server.Note(m_bLoggedIn ? DvrSimEvent::Login : DvrSimEvent::LoginRefused);
        // A configured result changes only what the viewer is told; m_bLoggedIn still follows the
        // real check, and so do the commands after it.
        const uint32_t result =
            f.m_nPasswordResult != 0 ? f.m_nPasswordResult : (m_bLoggedIn ? kDvrSimOk : 0);
        return Reply(result, {});
    }
    if (!m_bLoggedIn) {
        m_Server.NoteProtocolError("command " + std::to_string(nCode) + " before the login");
        return Reply(0, {});
    }
    switch (nCode) {
    case 15:
        DvrAddLe16(out, uint16_t(f.m_nIoModuleCount >= 0 ? f.m_nIoModuleCount
                                                         : int(cfg.m_IoModules.size())));
        DvrAddLe16(out, 0);
        return Reply(kDvrSimOk, out);
    case 16:
    case 17: {
        const DvrSimIoModule* m = moduleOf();
        uint32_t n = 0;
        if (m && nCode == 16) n = uint32_t(m->m_Inputs.size());
        // A configured output count of 0 or more wins over the length of the name list, so the
        // count told here can differ from the names that command 19 sends.
        if (m && nCode == 17)
            n = m->m_nOutputCount >= 0 ? uint32_t(m->m_nOutputCount)
                                       : uint32_t(m->m_Outputs.size());
        DvrAddLe32(out, n);
        return Reply(kDvrSimOk, out);
    }
    case 18:
    case 19:
        if (const DvrSimIoModule* m = moduleOf()) names(nCode == 18 ? m->m_Inputs : m->m_Outputs);
        return Reply(kDvrSimOk, out);
    case 37: m_Server.Note(DvrSimEvent::Ready); return Reply(f.m_nReadyResult, {});
    case 5: return Reply(kDvrSimOk, CameraList());
    case 14: {
        const int ch = data.size() >= 4 ? int(DvrGetLe32(data.data())) : -1;
        const DvrSimCamera* c = Camera(ch);
        // An absent channel leaves the earlier selection in place, so m_nChannel is either -1 or a
        // configured channel.
        if (!c) {
            m_Server.NoteProtocolError("select of absent channel " + std::to_string(ch));
            return Reply(0, {});
        }
        m_nChannel = ch;
        DvrAddLe32(out, uint32_t(c->m_nChannel));
        DvrAddLe32(out, uint32_t(c->m_bPtz));
        DvrAddLe32(out, uint32_t(c->m_nExtra[0]));
        DvrAddLe32(out, uint32_t(c->m_nExtra[1]));
        DvrAddLe32(out, uint32_t(c->m_nChannelStatus));
        DvrAddLe32(out, c->m_nMenuMask);
        DvrAddLe32(out, c->m_nPresets);
        return Reply(kDvrSimOk, out);
    }
    case 22:
        // Quality, size and rotation are just stored. OpenEncoder compares them at the next frame
        // and reopens the encoder if they changed.
        if (data.size() >= 4) m_nQuality = int(DvrGetLe32(data.data()));
        return Reply(kDvrSimOk, {});
    case 26:
        // A code above 2 is ignored though still answered with kDvrSimOk; this keeps the index
        // into PictureSize's table in range.
        if (data.size() >= 2 && DvrGetLe16(data.data()) <= 2) m_nSizeCode = DvrGetLe16(data.data());
        return Reply(kDvrSimOk, {});
    case 27:
        if (data.size() >= 4) m_bRotated = DvrGetLe32(data.data()) != 0;
        return Reply(kDvrSimOk, {});
    case 28:
    case 30:
        for (const DvrSimCamera& c : cfg.m_Cameras) m_Recording[size_t(c.m_nChannel)] = nCode == 28;
        return Reply(kDvrSimOk, {});
    case 29:
    case 31:
        // Before a channel is selected there is no camera to switch, and the command is merely
        // acknowledged.
        if (m_nChannel >= 0) m_Recording[size_t(m_nChannel)] = nCode == 29;
        return Reply(kDvrSimOk, {});
    case 32: {
        out.assign(cfg.m_Status.begin(), cfg.m_Status.end());
        for (size_t ch = 0; ch < 16; ++ch)
            if (m_Recording[ch]) out[ch] = 3;
        return Reply(kDvrSimOk, out);
    }
    case 36:
        // No reply: the stream's faults are m_StreamFault's.
        m_ReplyFault = DvrSimFault::None;
        m_bStreaming = true;
        // Starting from 0 also resets the capture times, which are computed from the frame number.
        // With the due time set to now, the first frame goes out on the next turn of the loop.
        m_nFrame = 0;
        m_NextFrame = Clock::now();
        m_bEncoderOpen = false;  // a new stream starts with a key frame
        m_Server.Note(DvrSimEvent::StreamStart);
        return true;
    default:
        m_Server.NoteProtocolError("unknown command " + std::to_string(nCode));
        return Reply(0, {});
    }
}

// Rotation swaps the sides, so size code 1 gives 176 by 144 plain and 144 by 176 rotated.
void DvrSimConnection::PictureSize(int& w, int& h) const
{
    static constexpr int kSizes[3][2] = {{320, 240}, {176, 144}, {160, 120}};
    w = kSizes[m_nSizeCode][0];
    h = kSizes[m_nSizeCode][1];
    if (m_bRotated) {
        const int t = w;
        w = h;
        h = t;
    }
}

// Keeps the encoder open while channel, picture size and quality stay the same. They are joined to
// a text such as "2/176x144/75", and a different text opens the encoder again with the quantiser
// for that quality.
bool DvrSimConnection::OpenEncoder()
{
    int w = 0, h = 0;
    PictureSize(w, h);
    const std::string look = std::to_string(m_nChannel) + "/" + std::to_string(w) + "x" +
                             std::to_string(h) + "/" + std::to_string(m_nQuality);
    if (m_bEncoderOpen && look == m_szLook) return true;
    m_nQuant = QuantFor(m_nQuality);
    m_bEncoderOpen = m_Encoder.Open(w, h, kKeyInterval, m_nQuant);
    m_szLook = look;
    return m_bEncoderOpen;
}

// Gives the capture time as eight little-endian 16-bit words, 16 bytes in all. It depends on the
// frame number alone and not on the real clock, so tests can predict it.
std::vector<uint8_t> DvrSimConnection::CaptureTime(uint32_t nFrame) const
{
    const int fps =
        m_Server.Config().m_nFramesPerSecond > 0 ? m_Server.Config().m_nFramesPerSecond : 1;
    // Widened before multiplying, so a high frame number does not overflow. At 15 frames a second
    // frame 1 is at 66 ms.
    int64_t ms = int64_t(nFrame) * 1000 / fps;
    const int stepBack = m_Server.Config().m_nClockStepBackAt;
    // From this frame on the clock runs 10 seconds behind. At 10 frames a second and a step at 50,
    // frame 49 shows 08:00:04.900 and frame 50 shows 07:59:55.000.
    if (stepBack > 0 && nFrame >= uint32_t(stepBack)) ms -= 10000;
    // 2026-12-18 (a Friday) from 08:00:00.000.
    ms += int64_t(8) * 3600 * 1000;
    std::vector<uint8_t> t;
    DvrAddLe16(t, 2026);
    DvrAddLe16(t, 12);
    DvrAddLe16(t, 5);
    DvrAddLe16(t, 18);
    // The hour wraps at midnight while the date words above stay fixed.
    DvrAddLe16(t, uint16_t(ms / 3600000 % 24));
    DvrAddLe16(t, uint16_t(ms / 60000 % 60));
    DvrAddLe16(t, uint16_t(ms / 1000 % 60));
    DvrAddLe16(t, uint16_t(ms % 1000));
    return t;
}

// Sends one frame as a start packet followed by its pieces. An oversize fault replaces the picture
// by filler bytes and leaves the encoder alone.
bool DvrSimConnection::SendFrame()
{
    const DvrSimFaults f = m_Server.Faults();
    const DvrSimConfig& cfg = m_Server.Config();
    // A viewer that starts the stream without selecting a channel gets the first configured
    // camera.
    if (m_nChannel < 0 && !cfg.m_Cameras.empty()) m_nChannel = cfg.m_Cameras.front().m_nChannel;
    std::vector<uint8_t> frame;
    if (f.m_nOversizeFrame != 0) {
        frame.assign(f.m_nOversizeFrame, 0xA5);
    } else {
        if (!OpenEncoder()) return false;
        const DvrSimCamera* c = Camera(m_nChannel);
        std::string label = "CH" + std::to_string(m_nChannel) + " " +
                            (c ? c->m_szName : std::string()) + " Q" + std::to_string(m_nQuality) +
                            (m_bRotated ? " R" : "");
        bool key = false;
        for (;;) {
            testmedia::PatternEncoder::Look look;
            look.label = label;
            look.clockMs = m_nFrame * 1000u /
                           uint32_t(cfg.m_nFramesPerSecond > 0 ? cfg.m_nFramesPerSecond : 1);
            look.forceKey = key;
            if (m_Encoder.EncodeNext(look, m_Raw) < 0) return false;
            testmedia::Wrap wrap;
            wrap.prefix = testmedia::Prefix::Ten;
            frame = testmedia::WrapFrame(m_Raw, wrap);
            // At 31 the frame is sent whatever its size, which ends the loop. From 3 the steps are
            // 7, 11, 15, 19, 23, 27 and 31.
            if (frame.size() <= kDvrSimSlot || m_nQuant >= 31) break;
            // Too big for the viewer's slot: code it again, coarser, from a key frame.
            m_nQuant = m_nQuant + 4 > 31 ? 31 : m_nQuant + 4;
            int w = 0, h = 0;
            PictureSize(w, h);
            // m_szLook stays as it is, so OpenEncoder keeps the coarser setting for the following
            // frames until channel, size or quality changes.
            if (!m_Encoder.Open(w, h, kKeyInterval, m_nQuant)) return false;
            key = true;
        }
    }
    std::vector<uint8_t> start = CaptureTime(m_nFrame);
    // The start is the whole frame's length, little-endian by the same front insertion as in
    // StreamFault, then the time and a word that is 3 while the channel records.
    for (int i = 3; i >= 0; --i) start.insert(start.begin(), uint8_t(frame.size() >> (8 * i)));
    DvrAddLe32(start, m_Recording[size_t(m_nChannel < 0 ? 0 : m_nChannel)] ? 3 : 0);
    if (!SendPacket(kDvrSimVideo, start.data(), start.size())) return false;
    // The fault changes the result word of the pieces only; the start before them keeps
    // kDvrSimVideo.
    const uint32_t pieceResult =
        f.m_nStreamPieceResult != 0 ? f.m_nStreamPieceResult : kDvrSimVideo;
    const size_t piece = cfg.m_nPieceSize > 0 ? cfg.m_nPieceSize : 4096;
    for (size_t at = 0; at < frame.size(); at += piece) {
        // The last piece takes what is left: 10000 bytes in pieces of 4096 go out as 4096, 4096
        // and 1808.
        const size_t n = frame.size() - at < piece ? frame.size() - at : piece;
        if (!SendPacket(pieceResult, frame.data() + at, n)) return false;
    }
    // Counted once the last piece is out, so StreamFault and the audio interval work with complete
    // frames.
    ++m_nFrame;
    m_Server.Note(DvrSimEvent::Frame);
    return true;
}

// Sends one block the way SendFrame sends a frame, except that its start holds nothing but the
// 32-bit block length.
bool DvrSimConnection::SendAudio()
{
    const DvrSimConfig& cfg = m_Server.Config();
    const std::vector<uint8_t> block = m_Tone.NextBlock(cfg.m_nAudioBlockBytes);
    std::vector<uint8_t> start;
    DvrAddLe32(start, uint32_t(block.size()));
    if (!SendPacket(kDvrSimAudio, start.data(), start.size())) return false;
    const size_t piece = cfg.m_nPieceSize > 0 ? cfg.m_nPieceSize : 4096;
    for (size_t at = 0; at < block.size(); at += piece) {
        const size_t n = block.size() - at < piece ? block.size() - at : piece;
        if (!SendPacket(kDvrSimAudio, block.data() + at, n)) return false;
    }
    m_Server.Note(DvrSimEvent::Audio);
    return true;
}

}  // namespace sim
