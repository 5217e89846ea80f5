#pragma once

// A DVR on loopback for tests, the demo and `orvela sim --dvr`: the DVR protocol on its main
// port (INIT_IDENTIFY with the DVR sync and the side channel's two ports, then packets of
// code, length and data) and the side channel on two more ports.
//
// The simulator keeps its own encoders and decoders of every record (little-endian, byte by
// byte) and its own RSA key pair and IMA ADPCM encoder, so a misreading in the viewer cannot
// hide on both sides. Every socket wait polls in short slices and watches the stop flag, so
// Stop() ends every thread promptly whatever the peers do. Records kept for tests sit under
// one lock and are read through the copying accessors.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sim {

struct DvrSimUser {
    std::string m_szName;      // 8-bit text, at most 32 bytes count
    std::string m_szPassword;  // plain; command 6 is decrypted and compared
};

struct DvrSimCamera {
    int m_nChannel = 0;    // 0..31; channels left out are gaps in the list
    std::string m_szName;  // at most 63 bytes are sent
    int32_t m_bPtz = 1;
    std::array<int32_t, 2> m_nExtra{0, 0};
    int32_t m_nChannelStatus = 0;  // 1: the viewer waits for audio before showing pictures
    uint32_t m_nMenuMask = 0xBFF;  // PTZ bits 0..7, record start 8, stop 9, I/O 11
    uint32_t m_nPresets = 8;
};

struct DvrSimIoModule {
    std::vector<std::string> m_Inputs;   // first list; names cut to 16 bytes
    std::vector<std::string> m_Outputs;  // second list
    int m_nOutputCount = -1;             // announced output count; -1 the list's size
};

// What a faulty server does instead of a proper reply (or, on a stream, the next frame).
enum class DvrSimFault {
    None,
    Silence,        // nothing more; the connection stays open
    Trickle,        // the bytes a byte at a time, m_nTrickleMs apart
    LyingSize,      // a length word 16 more than the bytes that follow, then silence
    OtherReply,     // the reply of another request: main port an empty result 255 (the
                    // answer of command 37), side channel the login's status and word
    Close,          // the connection is cut
    EndlessStream,  // main port: packets that are no reply (empty frame starts while a
                    // command waits, result 7 in the stream), one every 10 ms, for ever
};

// The steps of a side channel connection a fault can hit.
enum class DvrSimSideStep { None, Version, Token, Ready, Login, Poll, Ptz, Io };

struct DvrSimSide {
    uint32_t m_nVersion = 6100;
    int32_t m_nToken = 0x1234;
    std::string m_szReady{"RDY\0", 4};  // the 4 bytes sent after the second connection
    bool m_bCheckLogin = true;          // refuse requests before a good login
    uint16_t m_nLoginWord = 0x0102;
    uint8_t m_nPtzAllow = 1;  // permission poll replies
    uint16_t m_nPtzCaps = 0x00F0;
    uint8_t m_nIoAllow = 1;
    uint16_t m_nIoCaps = 0x000F;
    bool m_bRefuseAll = false;  // every request answered with status 0
    // Silences that leave the connection open, so the viewer waits until it stops:
    bool m_bSilent = false;     // the main connection is accepted and never hears a byte
    bool m_bHoldReady = false;  // the second connection's token arrives, "RDY" never comes
    int m_nHoldPtzCode = -1;    // a PTZ request of this code (0: the permission poll) is
                                // taken and never answered; -1 never
    // The fault at one step (each time it comes), the handshake words or a request's reply.
    DvrSimSideStep m_FaultStep = DvrSimSideStep::None;
    DvrSimFault m_Fault = DvrSimFault::None;
    int m_nTrickleMs = 200;
};

// For DvrSimFaults::m_nHoldAtCommand: whatever command arrives.
inline constexpr int kDvrSimAnyCommand = -2;

struct DvrSimFaults {
    bool m_bTooManyUsers = false;        // INIT_IDENTIFY carries the refusal sync, then hang-up
    uint32_t m_nPasswordResult = 0;      // nonzero: the result of command 6 whatever the check
    uint32_t m_nReadyResult = 255;       // result of command 37
    int m_nDropAtCommand = -1;           // the connection is cut when this command arrives
                                         // (0: right after INIT_IDENTIFY); -1 never
    int m_nDropOccurrence = 1;           // which arrival of it (1-based)
    int m_nHoldAtCommand = -1;           // this command (kDvrSimAnyCommand: any) is taken and
                                         // never answered; the connection stays open and
                                         // sends nothing more (the stream stops); -1 never
    int m_nHoldOccurrence = 1;           // which arrival of it (1-based)
    int m_nResult7AtCommand = -1;        // this command is answered with result 7; -1 never
    uint32_t m_nStreamPieceResult = 0;   // nonzero: frame pieces carry this result code
    int m_nIoModuleCount = -1;           // announced module count instead of the list's size
    int m_nVideoPacketsBeforeReply = 0;  // while streaming: result-41 packets (empty frame
                                         // starts) sent before each command's reply
    uint32_t m_nOversizeFrame = 0;       // nonzero: frames of this many bytes are streamed
                                         // instead of pictures (filler, read and dropped)
    // The reply to this command (kDvrSimAnyCommand: any; -1 none) carries m_ReplyFault;
    // command 36 has none (its faults are the stream's).
    int m_nFaultAtCommand = -1;
    int m_nFaultOccurrence = 1;  // which arrival of it (1-based)
    DvrSimFault m_ReplyFault = DvrSimFault::None;
    // While streaming: after this many frames (0: at once; -1 never) the stream turns faulty
    // (Silence: no more stream packets, while commands are still answered).
    int m_nStreamFaultAfterFrames = -1;
    DvrSimFault m_StreamFault = DvrSimFault::None;
    int m_nTrickleMs = 200;
};

struct DvrSimConfig {
    std::vector<DvrSimUser> m_Users;  // no built-in user: the set-up names its own
    std::vector<DvrSimCamera> m_Cameras{{0, "Lobby"}, {2, "Gate"}, {5, "Yard"}};
    std::vector<DvrSimIoModule> m_IoModules{
        {{"In 1", "In 2"}, {"Out 1", "Out 2", "Out 3", "Out 4"}}};
    std::array<uint8_t, 16> m_Status{};  // command 32 (3: recording, from the start)
    uint32_t m_nSizeCode = 1;            // 0 320x240, 1 176x144, 2 160x120
    int m_nFramesPerSecond = 10;
    size_t m_nPieceSize = 4096;     // frame bytes per result-41 piece
    int m_nAudioEveryFrames = 0;    // N > 0: an audio block after every Nth frame
    int m_nAudioBlockBytes = 1002;  // 2-byte sample + codes (2000 samples)
    int m_nToneHz = 440;
    int m_nClockStepBackAt = 0;  // N > 0: frame N's capture time is 10 s early
    DvrSimSide m_Side;
    DvrSimFaults m_Faults;
};

enum class DvrSimEvent {
    Connection,  // main port connection accepted
    Login,       // command 6 accepted
    LoginRefused,
    Ready,          // command 37 answered
    Command,        // any command received
    StreamStart,    // command 36
    Frame,          // a frame sent
    Audio,          // an audio block sent
    SideConnected,  // "RDY" sent
    SideLogin,
    SideLoginRefused,
    Ptz,  // a PTZ request other than the poll
    PtzPoll,
    Output,  // an I/O request other than the poll
    IoPoll,
    ProtocolError,
    Disconnect,
    Held,      // a command taken and left unanswered (m_nHoldAtCommand)
    SideHeld,  // a side channel connection gone silent (the DvrSimSide silences)
    Count_
};

struct DvrSimPtzRecord {
    uint8_t m_nForm = 0;  // 0x35 or 0x36
    uint8_t m_nCode = 0;
    uint8_t m_nSecond = 0;
    uint8_t m_nChannel = 0;
    int m_nValue = -1;  // -1 for the 4-byte form
};

struct DvrSimOutputRecord {
    uint8_t m_nModule = 0;
    uint8_t m_nOutput = 0;
};

struct DvrSimCommandRecord {
    uint32_t m_nCode = 0;
    std::vector<uint8_t> m_Data;
};

struct DvrSimSideLogin {
    std::string m_szFirst;
    std::string m_szSecond;
    bool m_bAccepted = false;
};

// `orvela sim --dvr` and the demo: user "admin" with the given password, cameras on
// channels 0, 2 and 5, one I/O module, a tone every few frames.
[[nodiscard]] DvrSimConfig DvrDemoConfig(const std::string& szAdminPassword);

// The side channel login's first text for a password: byte i of n becomes
// (n - i + p[i]) mod 256 as two lowercase hex digits.
[[nodiscard]] std::string DvrSimEncodedPassword(const std::string& szPlain);

class DvrSimServer;

class DvrSim {
public:
    explicit DvrSim(DvrSimConfig config = {});
    ~DvrSim();
    DvrSim(const DvrSim&) = delete;
    DvrSim& operator=(const DvrSim&) = delete;

    // Listens on 127.0.0.1 (port 0: a free one) and on two free side channel ports. The
    // bound main port or -1.
    [[nodiscard]] int Start(uint16_t nPort = 0);
    void Stop();
    [[nodiscard]] int Port() const;
    [[nodiscard]] int SidePort() const;
    [[nodiscard]] int SideSecondPort() const;

    // Takes effect for the next connection or request.
    void SetFaults(const DvrSimFaults& faults);
    void SetSide(const DvrSimSide& side);

    [[nodiscard]] int Count(DvrSimEvent e) const;
    [[nodiscard]] bool WaitFor(DvrSimEvent e, int nCount, int nTimeoutMs) const;

    [[nodiscard]] std::vector<DvrSimCommandRecord> Commands() const;
    [[nodiscard]] std::vector<DvrSimPtzRecord> PtzRequests() const;
    [[nodiscard]] std::vector<DvrSimOutputRecord> Outputs() const;
    [[nodiscard]] std::vector<DvrSimSideLogin> SideLogins() const;
    [[nodiscard]] std::vector<std::string> ProtocolErrors() const;
    // The public key of the simulator (modulus, exponent).
    [[nodiscard]] uint32_t Modulus() const;
    [[nodiscard]] uint32_t Exponent() const;
    [[nodiscard]] const DvrSimConfig& Config() const;

private:
    std::unique_ptr<DvrSimServer> m_pServer;
};

}  // namespace sim
