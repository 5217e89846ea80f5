#pragma once

// A recording server on loopback for tests, the demo and `orvela sim --playback`: hello
// (level 5), a login that checks the encoded credentials, sixteen cameras with their names,
// recording days and per-day start values, a file per recording, and the frames of an opened
// file (the moving test picture with a visible frame counter, in the servers' framing).
//
// One accept thread, one thread per connection. Every socket wait polls in short slices and
// watches the stop flag, so Stop() ends every thread quickly whatever the peers do. What is
// recorded for tests sits under one lock and is read through copying accessors.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sim {

struct RpbSimRecording {
    uint32_t m_nStart = 0;  // DDHHMMSS
    int m_nWidth = 352;
    int m_nHeight = 288;
    int m_nFrames = 25;
};

struct RpbSimDay {
    uint32_t m_nDay = 0;  // YYYYMMDD as announced; 0 entries are announced too
    std::vector<RpbSimRecording> m_Recordings;
};

struct RpbSimCamera {
    std::string m_szName;        // up to 63 bytes are sent
    uint32_t m_nIdentifier = 0;  // 0: the camera cannot be listed
    std::vector<RpbSimDay> m_Days;
    std::string m_szText;  // the camera's text block (not used by viewers)
};

// The steps of the exchange a misbehaviour can hit: the reply to that request (for Frames, a
// frame of a batch).
enum class RpbSimStep { None, Hello, Login, CameraInfo, DayListing, FileName, OpenFile, Frames };

enum class RpbSimMisbehave {
    None,
    Silence,     // the reply is withheld; the connection stays open until the client leaves
    Trickle,     // the reply a byte at a time, m_nPaceMs apart
    LyingSize,   // the envelope announces 64 bytes more than the reply has; then silence
    WrongReply,  // a reply to another request instead (a hello reply; a login reply to hello)
    Close,       // the connection is closed instead of the reply
    Delay,       // the reply whole, but held back m_nPaceMs (a slow server)
};

struct RpbSimFaults {
    RpbSimStep m_Step = RpbSimStep::None;
    RpbSimMisbehave m_Misbehave = RpbSimMisbehave::None;
    int m_nOccurrence = 1;  // 1-based count of the step's replies on a connection; 0 every one
    int m_nPaceMs = 30;
    int m_nFrameGapMs = 0;  // N > 0: every frame is held back N ms (a slow but steady server)

    bool m_bHelloLevel4 = false;       // the hello reply carries level 4
    bool m_bRefuseLogin = false;       // every login is refused
    int m_nZeroIdCamera = 0;           // this camera (1-16) answers identifier 0, its days kept
    int m_nDropAfterFrames = 0;        // N > 0: the connection is cut after its Nth frame
    int m_nNoticeEvery = 0;            // N > 0: a notice goes out after every Nth frame
    bool m_bFrameBeforeReply = false;  // a stray frame goes out before every catalogue reply
    bool m_bStallFrames = false;       // read requests are taken but no frame is sent
    bool m_bReplyInBatch =
        false;  // a stray file-name reply goes out after each batch's first frame
};

struct RpbSimConfig {
    // The server-type byte every request must carry: 0 or 1, or -1 for either as long as a
    // connection keeps to one.
    int m_nServerType = -1;
    std::string m_szUser = "admin";
    std::string m_szPassword;
    std::vector<RpbSimCamera> m_Cameras;  // camera n is entry n - 1; missing ones are empty
    RpbSimFaults m_Faults;
};

// Sixteen cameras, some without a name; camera 1 has three days of recordings in all five
// sizes, camera 2 a day list with a 0 after its first day, camera 3 no recordings.
[[nodiscard]] RpbSimConfig RpbDemoConfig(const std::string& szPassword);

// How the server codes a recording's frames.
inline constexpr int kRpbSimKeyInterval = 25;
inline constexpr int kRpbSimQuant = 5;

// The frames of a recording of the camera as the server codes them when it is read from the
// start in order, before their framing: the reference for what a client exports.
[[nodiscard]] std::vector<std::vector<uint8_t>> RpbSimRawFrames(int camera, int width, int height,
                                                                int count);

// The file name the server gives a recording.
[[nodiscard]] std::string RpbSimFileName(int camera, uint32_t day, uint32_t start);

struct RpbSimEvents {
    int m_nConnections = 0;
    int m_nHellos = 0;
    int m_nLogins = 0;
    int m_nLoginsRefused = 0;
    int m_nCameraQueries = 0;
    int m_nFramesSent = 0;
    int m_nNotices = 0;
    int m_nDisconnects = 0;
    int m_nMisbehaved = 0;  // replies spoilt as the faults asked
    std::vector<std::string> m_LoginTexts;                     // encoded text as received
    std::vector<std::pair<uint32_t, uint32_t>> m_DayRequests;  // (day, camera identifier)
    std::vector<std::string> m_OpenedFiles;
    std::vector<std::vector<uint16_t>> m_Batches;  // frame indices per read request
    // A request with a wrong field: "<request>: <field>"; the server closes the connection on it.
    std::vector<std::string> m_ProtocolErrors;
};

class RpbSimServer;

class PlaybackSim {
public:
    explicit PlaybackSim(RpbSimConfig config);
    ~PlaybackSim();
    PlaybackSim(const PlaybackSim&) = delete;
    PlaybackSim& operator=(const PlaybackSim&) = delete;

    // Listens on 127.0.0.1; port 0 takes a free one. Returns the bound port or -1.
    [[nodiscard]] int Start(uint16_t nPort = 0);
    void Stop();
    [[nodiscard]] int Port() const;
    // Takes effect for the next request.
    void SetFaults(const RpbSimFaults& faults);
    [[nodiscard]] RpbSimEvents Events() const;
    // True once pred(Events()) holds; false when the deadline passed first.
    [[nodiscard]] bool WaitFor(const std::function<bool(const RpbSimEvents&)>& pred,
                               int nTimeoutMs) const;

private:
    std::unique_ptr<RpbSimServer> m_pServer;
};

}  // namespace sim
