#pragma once

// One connection on the DVR port, served by its own thread: INIT_IDENTIFY, the login
// commands, the window's commands and, after command 36, the live stream of video frames and
// audio blocks, between which it keeps answering commands. A frame goes out whole (start and
// every piece) before a command's reply, so the viewer never meets a reply inside a frame.

#include "sim/dvr/DvrSimAudio.h"
#include "sim/dvr/DvrSimServer.h"
#include "sim/dvr/DvrSimWire.h"
#include "sim/media/PatternEncoder.h"

#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace sim {

class DvrSimConnection final : public DvrSimPeer {
public:
    DvrSimConnection(DvrSimServer& server, VsFd fd);
    ~DvrSimConnection() override;

    [[nodiscard]] bool Start() override;
    [[nodiscard]] bool Finished() const override { return m_Thread.Finished(); }
    void Cut() override;

private:
    using Clock = std::chrono::steady_clock;

    void Run();
    [[nodiscard]] bool ReadCommand(uint32_t& nCode, std::vector<uint8_t>& data);
    [[nodiscard]] bool Handle(uint32_t nCode, const std::vector<uint8_t>& data);
    [[nodiscard]] bool Reply(uint32_t nResult, const std::vector<uint8_t>& data);
    [[nodiscard]] bool SendPacket(uint32_t nResult, const uint8_t* p, size_t n);
    // The packet with a fault of DvrSimFaults; false when the connection is to end.
    [[nodiscard]] bool SendFaulty(DvrSimFault fault, uint32_t nResult, const uint8_t* p, size_t n,
                                  uint32_t nEndlessResult);
    // The stream's fault, once its frame count is reached; false when the connection is to end.
    [[nodiscard]] bool StreamFault();
    [[nodiscard]] bool CheckPassword(const std::vector<uint8_t>& data);
    [[nodiscard]] bool SendFrame();
    [[nodiscard]] bool SendAudio();
    [[nodiscard]] bool OpenEncoder();
    [[nodiscard]] const DvrSimCamera* Camera(int nChannel) const;
    [[nodiscard]] std::vector<uint8_t> CameraList() const;
    [[nodiscard]] std::vector<uint8_t> CaptureTime(uint32_t nFrame) const;
    void PictureSize(int& w, int& h) const;

    DvrSimServer& m_Server;
    VsFd m_Fd;
    VsThread m_Thread;
    std::atomic<bool> m_bCut{false};

    bool m_bLoggedIn = false;
    int m_nChannel = -1;
    uint32_t m_nSizeCode = 1;
    bool m_bRotated = false;
    int m_nQuality = 75;
    std::array<bool, kDvrSimChannels> m_Recording{};

    DvrSimFault m_ReplyFault = DvrSimFault::None;  // of the command being answered
    bool m_bTrickleStream = false;
    bool m_bEndlessStream = false;
    bool m_bStreamFaultDone = false;
    bool m_bStreaming = false;
    uint32_t m_nFrame = 0;
    Clock::time_point m_NextFrame{};
    testmedia::PatternEncoder m_Encoder;
    bool m_bEncoderOpen = false;
    std::string m_szLook;  // what the open encoder was set up for
    int m_nQuant = 4;
    DvrSimTone m_Tone;
    std::vector<uint8_t> m_Raw;
};

}  // namespace sim
