/*
 * Plays a recording server over TCP, so that a client can be run against known cameras, files and
 * frames and against chosen faults. An accept thread hands each admitted socket to a connection
 * object, whose own thread reads one request at a time, checks its fields, answers from the
 * configuration and codes frames on demand. Replies to requests pass through one function that
 * counts them per step and applies the configured fault. Connection threads share the server's
 * configuration, which stays fixed after construction, and its faults and events, which are
 * guarded by one mutex. PlaybackSim forwards to that server.
 */
#include "sim/playback/PlaybackSim.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include <sys/socket.h>

#include "sim/ConnectionSet.h"
#include "sim/media/FrameWrapper.h"
#include "sim/media/PatternEncoder.h"
#include "sim/playback/RpbSimWire.h"
#include "sim/videoserver/SimSocket.h"

namespace sim {

namespace {

// The upper bound on an announced length, tested before the message buffer is sized: a request may
// ask for at most 131064 bytes.
constexpr uint32_t kMaxMessage = 0x1fff8;
// The longest a thread sits in one wait before it looks at the stop flag again.
constexpr int kPollMs = 50;

uint32_t DayOf(uint16_t year, uint16_t month, uint16_t day)
{
    return uint32_t(year) * 10000 + month * 100u + day;
}

// Packs day of month and time as m_nStart holds them, so the two compare as plain numbers: day 17,
// 12:00:00 gives 17120000.
uint32_t StartOf(uint16_t day, uint16_t hour, uint16_t minute, uint16_t second)
{
    return uint32_t(day) * 1000000 + hour * 10000u + minute * 100u + second;
}

}  // namespace

// The name drops the day of month from the start, as the date is already there: camera 4,
// 20070117, 17120000 gives \Record\cam04\20070117_120000.avi. An open request is matched by
// building these names again, so different recordings must keep different names.
std::string RpbSimFileName(int camera, uint32_t day, uint32_t start)
{
    char name[64];
    std::snprintf(name, sizeof name, "\\Record\\cam%02d\\%08u_%06u.avi", camera, unsigned(day),
                  unsigned(start % 1000000));
    return name;
}

namespace {

std::string FrameLabel(int camera, int index)
{
    return "CAM " + std::to_string(camera) + " F " + std::to_string(index);
}

// The look follows from label, index and key alone, which lets a frame be drawn again for any
// index. The clock moves 40 ms a frame, so frame 25 shows 1000 ms.
testmedia::PatternEncoder::Look FrameLook(const std::string& label, int index, bool key)
{
    testmedia::PatternEncoder::Look look;
    look.label = label;
    look.clockMs = uint32_t(index) * 40;
    look.forceKey = key;
    return look;
}

}  // namespace

// One encoder codes the whole run with a key forced at frame 0 only, just as ReadFrames does for
// consecutive indices after an open. Label, look, key interval and quantiser must stay common to
// both, or the reference no longer matches what is sent. A failure gives an empty list, not the
// frames coded so far.
std::vector<std::vector<uint8_t>> RpbSimRawFrames(int camera, int width, int height, int count)
{
    testmedia::PatternEncoder e;
    std::vector<std::vector<uint8_t>> frames;
    if (!e.Open(width, height, kRpbSimKeyInterval, kRpbSimQuant)) return frames;
    for (int i = 0; i < count; ++i) {
        frames.emplace_back();
        if (e.EncodeNext(FrameLook(FrameLabel(camera, i), i, i == 0), frames.back()) <= 0)
            return {};
    }
    return frames;
}

RpbSimConfig RpbDemoConfig(const std::string& szPassword)
{
    RpbSimConfig c;
    c.m_szPassword = szPassword;
    const char* names[16] = {"Entrance", "Lobby",  "",      "Car Park", "Yard", "",
                             "Stairs",   "Office", "Store", "",         "Gate", "Dock",
                             "Roof",     "",       "Hall",  "Back Door"};
    const int sizes[5][2] = {{352, 288}, {360, 288}, {720, 288}, {720, 576}, {176, 144}};
    // Cameras without a name still get an identifier (101 to 116) and, apart from camera 3,
    // recordings.
    for (int n = 1; n <= 16; ++n) {
        RpbSimCamera cam;
        cam.m_szName = names[n - 1];
        cam.m_nIdentifier = 100 + uint32_t(n);
        cam.m_szText = "camera text " + std::to_string(n);
        if (n == 1) {
            int k = 0;
            for (uint32_t d = 15; d <= 17; ++d) {
                RpbSimDay day{20070100 + d, {}};
                // Five starts two hours apart: d = 15, h = 0 gives 15083015 (08:30:15) and h = 4
                // gives 15163015. k runs on across the days, and with five recordings a day each
                // day holds every size once.
                for (uint32_t h = 0; h < 5; ++h, ++k)
                    day.m_Recordings.push_back({d * 1000000 + (8 + 2 * h) * 10000 + 3015,
                                                sizes[k % 5][0], sizes[k % 5][1], 50});
                cam.m_Days.push_back(day);
            }
        } else if (n == 2) {
            cam.m_Days = {{20070116, {{16093000, 352, 288, 30}}},
                          {0, {}},
                          {20070117, {{17100000, 352, 288, 30}}}};
        } else if (n != 3) {
            // Camera 3 falls through with an empty day list but a valid identifier, which is a
            // different case from a camera that answers identifier 0.
            cam.m_Days = {{20070117, {{17120000, 176, 144, 25}, {17130000, 352, 288, 25}}}};
        }
        c.m_Cameras.push_back(cam);
    }
    return c;
}

// One client connection and its thread.
class RpbSimConnection {
public:
    RpbSimConnection(RpbSimServer& server, VsFd fd) : m_Server(server), m_Fd(std::move(fd)) {}
    // The thread runs Run() on this object's members, so it has to be over before they go.
    ~RpbSimConnection() { Join(); }
    [[nodiscard]] bool Start()
    {
        return m_Thread.Start([this] { Run(); });
    }
    void Join() { m_Thread.Join(); }
    void Cut() { m_Fd.Shutdown(); }
    [[nodiscard]] bool Finished() const { return m_Thread.Finished(); }

private:
    void Run();
    // Returning false ends the connection: Run() leaves its loop on it. The helpers that send pass
    // their own false up the same way.
    [[nodiscard]] bool Handle(const std::vector<uint8_t>& msg);
    // The field of the request that is wrong, or empty.
    [[nodiscard]] std::string WrongField(const std::vector<uint8_t>& m);
    [[nodiscard]] std::string WrongKey(const uint8_t* key, int camera) const;
    [[nodiscard]] bool Send(const std::vector<uint8_t>& wire);
    // Sends the reply of a step, or what the faults put in its place.
    [[nodiscard]] bool Reply(RpbSimStep step, const std::vector<uint8_t>& wire);
    // Waits without answering until the client leaves or the server stops; then false.
    [[nodiscard]] bool Idle();
    [[nodiscard]] bool SendCatalogue(RpbSimStep step, const RpbSimMessage& reply);
    [[nodiscard]] bool ReadFrames(const uint8_t* msg, size_t n);
    [[nodiscard]] const RpbSimCamera* CameraById(uint32_t id, int* number) const;

    RpbSimServer& m_Server;
    VsFd m_Fd;
    VsThread m_Thread;
    // The open file.
    const RpbSimRecording* m_pOpen = nullptr;
    // Camera number from 1, set together with m_pOpen; it goes into the open reply and the frame
    // labels.
    int m_nOpenCamera = 0;
    // Kept from one opened file to the next and opened again only when the picture size changes.
    testmedia::PatternEncoder m_Encoder;
    // The index that would continue the encoder's stream. Any other index is coded as a key frame;
    // -1 matches no index, so the first frame after an open is one.
    int m_nNextIndex = -1;
    // Counts over the whole connection, not per file or batch; the drop and notice faults go by
    // it.
    int m_nFramesSent = 0;
    // Indexed by RpbSimStep, None included, so a new step needs another entry here.
    std::array<int, 8> m_StepCounts{};
    // What the requests of this connection must keep to.
    uint32_t m_nThread = 0;  // of every request after the hello
    // The type byte this connection first used, -1 until a request has carried one.
    int m_nServerType = -1;
    std::string m_szNamed;  // the name the last file-name request resolved to, and its key
    std::array<uint8_t, 16> m_NamedKey{};
    // The key that belongs to the open file, copied at the open so that a later file-name request
    // does not change what reads are checked against.
    std::array<uint8_t, 16> m_OpenKey{};
    bool m_bOpenKeyKnown = false;
};

// Owns the listener, the connections and what they share. The configuration and the stop flag are
// read without the lock; faults and events are reached through the methods that take it.
class RpbSimServer {
public:
    explicit RpbSimServer(RpbSimConfig config) : m_Config(std::move(config))
    {
        // Pads or cuts the list to sixteen entries, which Handle relies on when it indexes by
        // camera number. It must not be resized later, as connections keep pointers to recordings
        // inside it.
        m_Config.m_Cameras.resize(16);
        // A separate copy, because SetFaults may change it at run time while m_Config is read
        // without a lock.
        m_Faults = m_Config.m_Faults;
    }
    // Members are destroyed in reverse order, so the mutex and the events would go before
    // m_Connections. The connections use both and have to be ended here, while these still exist.
    ~RpbSimServer() { Stop(); }

    int Start(uint16_t nPort)
    {
        int port = -1;
        m_Listen = VsListen(nPort, &port);
        if (!m_Listen.Valid()) return -1;
        m_nPort = port;
        if (!m_Accept.Start([this] { AcceptLoop(); })) return -1;
        return m_nPort;
    }
    // The accept thread is joined before CutAll, so it cannot add a connection after the others
    // were cut. Destroying a PlaybackSim comes through here twice, so every step must bear
    // repeating. Nothing clears the flag again: an object serves one run.
    void Stop()
    {
        m_bStop = true;
        m_Listen.Shutdown();
        m_Accept.Join();
        m_Connections.CutAll();
    }

    const RpbSimConfig& Config() const { return m_Config; }
    const std::atomic<bool>& StopFlag() const { return m_bStop; }
    // Returns a copy, so a caller works with one consistent set even if SetFaults runs meanwhile.
    RpbSimFaults Faults() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Faults;
    }
    void SetFaults(const RpbSimFaults& f)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Faults = f;
    }
    // The change runs with the mutex held, so it must not call Faults(), Events() or Note()
    // itself, which would lock the same mutex again. All waiters are woken because each may wait
    // for a different condition.
    template <class F>
    void Note(F&& change)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        change(m_Events);
        m_Cv.notify_all();
    }
    RpbSimEvents Events() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Events;
    }
    // pred sees the live events under the lock, is tried once before any waiting and again after
    // each Note, and its last result is returned at the deadline. It must not call Events() on the
    // same server, as the mutex is not recursive.
    bool WaitFor(const std::function<bool(const RpbSimEvents&)>& pred, int nTimeoutMs) const
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Cv.wait_for(lock, std::chrono::milliseconds(nTimeoutMs),
                             [&] { return pred(m_Events); });
    }
    int m_nPort = -1;

private:
    void AcceptLoop()
    {
        while (!m_bStop) {
            const int r = VsWaitReadable(m_Listen.Get(), kPollMs);
            if (r < 0 || m_bStop) break;
            if (r == 0) continue;
            // A failed accept, for instance when the client has already left, costs only this
            // round. SOCK_CLOEXEC keeps the socket out of programs the process may start.
            const int fd = accept4(m_Listen.Get(), nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            VsFd accepted(fd);
            // Finished connections go now, so a long run does not gather them; over the cap
            // the new one is closed at once.
            m_Connections.Reap();
            ConnectionCap::Place place = m_Connections.Take();
            if (!place) continue;
            // Counted before the thread starts, so a hello is not seen in the events ahead of its
            // connection. Sockets turned away over the cap are not counted.
            Note([](RpbSimEvents& e) { ++e.m_nConnections; });
            auto conn = std::make_unique<RpbSimConnection>(*this, std::move(accepted));
            if (conn->Start()) m_Connections.Add(std::move(place), std::move(conn));
        }
    }

    RpbSimConfig m_Config;
    VsFd m_Listen;
    VsThread m_Accept;
    std::atomic<bool> m_bStop{false};
    ConnectionSet<RpbSimConnection> m_Connections;
    mutable std::mutex m_Mutex;
    mutable std::condition_variable m_Cv;
    RpbSimFaults m_Faults;
    RpbSimEvents m_Events;
};

// Reads an envelope (a zero byte, then the length of what follows) and that many bytes, then hands
// the message to Handle. A wait that times out only leads back to the stop flag.
void RpbSimConnection::Run()
{
    const std::atomic<bool>& stop = m_Server.StopFlag();
    std::vector<uint8_t> msg;
    while (!stop) {
        const int r = VsWaitReadable(m_Fd.Get(), kPollMs);
        if (r < 0) break;
        if (r == 0) continue;
        uint8_t env[kRpbSimEnvelope];
        if (VsRecvAll(m_Fd.Get(), env, sizeof env, stop) != int(sizeof env)) break;
        const uint32_t len = RpbGet32(env + 1);
        // The lower bound matters as much as the upper: Handle and WrongField read the fixed
        // header fields without testing the size first.
        if (env[0] != 0 || len < kRpbSimHeader || len > kMaxMessage) {
            m_Server.Note([&](RpbSimEvents& e) { e.m_ProtocolErrors.push_back("bad envelope"); });
            break;
        }
        msg.assign(len, 0);
        if (VsRecvAll(m_Fd.Get(), msg.data(), len, stop) != int(len)) break;
        if (!Handle(msg)) break;
    }
    // Reached from every way out of the loop, so a stop of the server counts as a disconnect as
    // well.
    m_Server.Note([](RpbSimEvents& e) { ++e.m_nDisconnects; });
    // The object can outlive its thread until it is reaped, so the socket is shut down here for
    // the client to see the end at once.
    m_Fd.Shutdown();
}

bool RpbSimConnection::Send(const std::vector<uint8_t>& wire)
{
    return VsSendAll(m_Fd.Get(), wire.data(), wire.size(), m_Server.StopFlag());
}

// The stray frame goes straight to Send and so does not count as a reply of any step.
bool RpbSimConnection::SendCatalogue(RpbSimStep step, const RpbSimMessage& reply)
{
    if (m_Server.Faults().m_bFrameBeforeReply &&
        !Send(RpbSimFrame(std::vector<uint8_t>(40, 0x55), 0)))
        return false;
    return Reply(step, reply.Wire());
}

bool RpbSimConnection::Idle()
{
    const std::atomic<bool>& stop = m_Server.StopFlag();
    uint8_t sink[512];
    while (!stop) {
        const int r = VsWaitReadable(m_Fd.Get(), kPollMs);
        if (r < 0) break;
        // Input is read and thrown away, because unread bytes would keep the socket readable and
        // hide the client's leaving, which shows as a result of 0.
        if (r > 0 && recv(m_Fd.Get(), sink, sizeof sink, 0) <= 0) break;
    }
    return false;
}

bool RpbSimConnection::Reply(RpbSimStep step, const std::vector<uint8_t>& wire)
{
    const RpbSimFaults f = m_Server.Faults();
    // Counted whether or not a fault applies, so m_nOccurrence refers to the connection's replies
    // from its start. With DayListing and 2, the first listing goes out whole, the second is
    // spoilt and the third is whole again.
    const int n = ++m_StepCounts[size_t(step)];
    if (f.m_Step != step || f.m_Misbehave == RpbSimMisbehave::None ||
        (f.m_nOccurrence != 0 && n != f.m_nOccurrence))
        return Send(wire);
    m_Server.Note([](RpbSimEvents& e) { ++e.m_nMisbehaved; });
    const std::atomic<bool>& stop = m_Server.StopFlag();
    switch (f.m_Misbehave) {
    case RpbSimMisbehave::Silence: return Idle();
    case RpbSimMisbehave::Trickle:
        for (size_t i = 0; i < wire.size() && !stop; ++i) {
            if (!VsSendAll(m_Fd.Get(), &wire[i], 1, stop)) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(f.m_nPaceMs));
        }
        return !stop;
    case RpbSimMisbehave::LyingSize: {
        std::vector<uint8_t> lying = wire;
        // The length sits at bytes 1 to 4, low byte first. A 68-byte reply is announced as 132, so
        // the client waits for 64 bytes that do not come while Idle() holds the connection.
        const uint32_t announced = RpbGet32(&lying[1]) + 64;
        for (int i = 0; i < 4; ++i) lying[1 + size_t(i)] = uint8_t(announced >> (8 * i));
        return Send(lying) && Idle();
    }
    case RpbSimMisbehave::WrongReply:
        // The result of Send is returned, so the connection goes on after the wrong reply, unlike
        // after Silence or LyingSize.
        return Send(step == RpbSimStep::Hello ? RpbSimMessage(4, 4, 104).Wire()
                                              : RpbSimMessage(4, 0, 68, kRpbSimLevel).Wire());
    case RpbSimMisbehave::Delay:
        std::this_thread::sleep_for(std::chrono::milliseconds(f.m_nPaceMs));
        return !stop && Send(wire);
    case RpbSimMisbehave::Close:
    // None has already been answered at the top; it stands here to complete the switch.
    case RpbSimMisbehave::None: break;
    }
    return false;
}

// The key is eight 16-bit values: year, month, a zero, day, hour, minute, second, camera number.
// Camera 4 on 17 January 2007 at noon is 2007, 1, 0, 17, 12, 0, 0, 4. A camera of 0 means the
// identifier was not found, and the number is then not compared.
std::string RpbSimConnection::WrongKey(const uint8_t* key, int camera) const
{
    const auto at = [&](int i) { return RpbGet16(key + 2 * size_t(i)); };
    if (at(2) != 0) return "time key zero field";
    if (camera != 0 && at(7) != camera) return "time key camera";
    if (at(1) < 1 || at(1) > 12 || at(3) < 1 || at(3) > 31 || at(4) > 23 || at(5) > 59 ||
        at(6) > 59)
        return "time key date";
    return {};
}

std::string RpbSimConnection::WrongField(const std::vector<uint8_t>& m)
{
    const uint8_t cls = m[1];
    const uint8_t cmd = m[2];
    const size_t n = m.size();
    // Tests the bytes from "from" up to but not including "to", stopping at the end of the
    // message; a short one is caught by the length checks instead.
    const auto zero = [&](size_t from, size_t to) {
        for (size_t i = from; i < to && i < n; ++i)
            if (m[i] != 0) return false;
        return true;
    };
    if (!zero(12, 64)) return "header zero fields";
    const uint32_t thread = RpbGet32(&m[4]);
    if (thread == 0) return "thread id";
    const bool hello = cls == 4 && cmd == 0;
    if (!hello) {
        // The first request after the hello fixes the thread id for the connection. The hello may
        // carry another one, as long as it is not 0.
        if (m_nThread == 0) m_nThread = thread;
        if (thread != m_nThread) return "thread id";
    }
    // The server-type byte, where the request has one.
    size_t typeAt = 0;
    if (cls == 5 && cmd == 17) typeAt = 66;
    if (cls == 5 && cmd == 2) typeAt = 72;
    if (cls == 5 && cmd == 8) typeAt = 84;
    // The exact length is checked further down, so the position has to be tested here first.
    if (typeAt != 0 && typeAt < n) {
        const int type = m[typeAt];
        const int want = m_Server.Config().m_nServerType;
        // With no type configured, the first request's byte is taken and later requests must
        // repeat it.
        if (type > 1 || (want >= 0 && type != want) || (m_nServerType >= 0 && type != m_nServerType))
            return "server type";
        m_nServerType = type;
    }
    const auto length = [&](size_t fixed, size_t extra) { return n == fixed + extra; };
    if (hello && !length(64, 0)) return "length";
    if (cls == 4 && cmd == 4) {
        // The size test comes first because the text length at 68 can only be read from 72 bytes
        // on.
        if (n < 72 || !length(72, RpbGet32(&m[68]))) return "length";
        if (m[64] != 0 || m[65] != 1 || !zero(66, 68)) return "login fields";
    }
    if (cls == 5 && cmd == 17) {
        if (!length(112, 0)) return "length";
        if (m[64] < 1 || m[64] > 16) return "camera number";
        if (m[65] != 0 || m[67] != 0 || !zero(68, 112)) return "camera information zero fields";
    }
    if (cls == 5 && cmd == 2) {
        if (!length(76, 0)) return "length";
        if (m[73] != 0) return "day listing zero field";
    }
    if (cls == 5 && cmd == 8) {
        if (!length(88, 0)) return "length";
        if (!zero(85, 88)) return "file name zero fields";
        int number = 0;
        (void)CameraById(RpbGet32(&m[64]), &number);
        if (std::string why = WrongKey(&m[68], number); !why.empty()) return why;
    }
    if (cls == 0 && cmd == 0) {
        if (n < 72 || !length(72, RpbGet32(&m[68]))) return "length";
        if (!zero(64, 68)) return "open file zero field";
    }
    if (cls == 0 && cmd == 3) {
        // The index count at 66 sets the size: 25 indices make a request of 96 + 50 = 146 bytes.
        if (n < 96 || !length(96, 2 * size_t(RpbGet16(&m[66])))) return "length";
        if (m[64] != 1 || m[65] != 1 || !zero(68, 72) || !zero(76, 80)) return "read fields";
        if (m_pOpen && m_bOpenKeyKnown && std::memcmp(&m[80], m_OpenKey.data(), m_OpenKey.size()) != 0)
            return "time key of the open recording";
    }
    return {};
}

// An id of 0 finds nothing, since padded cameras carry 0 too. The number is written only on a
// match, so callers start it at 0.
const RpbSimCamera* RpbSimConnection::CameraById(uint32_t id, int* number) const
{
    const auto& cams = m_Server.Config().m_Cameras;
    for (size_t i = 0; i < cams.size(); ++i) {
        if (id != 0 && cams[i].m_nIdentifier == id) {
            *number = int(i) + 1;
            return &cams[i];
        }
    }
    return nullptr;
}

bool RpbSimConnection::Handle(const std::vector<uint8_t>& m)
{
    const RpbSimConfig& cfg = m_Server.Config();
    const RpbSimFaults faults = m_Server.Faults();
    const uint8_t cls = m[1];
    const uint8_t cmd = m[2];
    const size_t n = m.size();
    // Every request: level 2, its own length in the header, the reply flag unless it is a read.
    const uint8_t flag = cls == 0 && cmd == 3 ? 0 : 1;
    // A mismatch here is only noted and the request is still answered, whereas a wrong field below
    // closes the connection.
    if (m[0] != 2 || RpbGet32(&m[8]) != n || m[3] != flag)
        m_Server.Note([&](RpbSimEvents& e) {
            e.m_ProtocolErrors.push_back("header of " + std::to_string(cls) + "," +
                                         std::to_string(cmd));
        });
    // A wrong field fails the request where the client sees it: the connection closes.
    if (const std::string field = WrongField(m); !field.empty()) {
        m_Server.Note([&](RpbSimEvents& e) {
            e.m_ProtocolErrors.push_back(std::to_string(cls) + "," + std::to_string(cmd) + ": " +
                                         field);
        });
        return false;
    }

    if (cls == 4 && cmd == 0) {
        m_Server.Note([](RpbSimEvents& e) { ++e.m_nHellos; });
        RpbSimMessage reply(4, 0, 68, faults.m_bHelloLevel4 ? 4 : kRpbSimLevel);
        return Reply(RpbSimStep::Hello, reply.Wire());
    }
    if (cls == 4 && cmd == 4) {
        const uint32_t len = n >= 72 ? RpbGet32(&m[68]) : 0;
        const std::string got(reinterpret_cast<const char*>(m.data()) + 72,
                              len <= n - 72 ? len : 0);
        // The encoded texts are compared, so the received one is never decoded. A refused login is
        // still answered and leaves the connection open for another try.
        const bool ok = !faults.m_bRefuseLogin &&
                        got == RpbSimEncodeLogin(cfg.m_szUser + ":" + cfg.m_szPassword);
        m_Server.Note([&](RpbSimEvents& e) {
            ++(ok ? e.m_nLogins : e.m_nLoginsRefused);
            e.m_LoginTexts.push_back(got);
        });
        RpbSimMessage reply(4, 4, 104);
        reply.Put8(64, ok ? 1 : 0);
        return Reply(RpbSimStep::Login, reply.Wire());
    }
    if (cls == 5 && cmd == 17 && n >= 112) {
        const int camera = m[64];
        m_Server.Note([](RpbSimEvents& e) { ++e.m_nCameraQueries; });
        RpbSimCamera none;
        const RpbSimCamera& c =
            camera >= 1 && camera <= 16 ? cfg.m_Cameras[size_t(camera - 1)] : none;
        // The text length travels in a single byte, hence the limit of 255. The days follow
        // straight after the text: camera 2 of the demo has 13 characters and three entries, so
        // its days start at 141 and the reply is 153 bytes.
        const size_t text = std::min<size_t>(c.m_szText.size(), 255);
        RpbSimMessage reply(5, 17, 128 + text + 4 * c.m_Days.size());
        reply.Put8(64, uint8_t(text));
        reply.Put16(66, uint16_t(c.m_Days.size()));
        reply.PutBytes(72, c.m_szName.data(), std::min<size_t>(c.m_szName.size(), 63));
        reply.Put32(108, camera == faults.m_nZeroIdCamera ? 0 : c.m_nIdentifier);
        reply.PutBytes(128, c.m_szText.data(), text);
        for (size_t i = 0; i < c.m_Days.size(); ++i)
            reply.Put32(128 + text + 4 * i, c.m_Days[i].m_nDay);
        return SendCatalogue(RpbSimStep::CameraInfo, reply);
    }
    if (cls == 5 && cmd == 2 && n >= 76) {
        const uint32_t day = RpbGet32(&m[64]);
        const uint32_t id = RpbGet32(&m[68]);
        m_Server.Note([&](RpbSimEvents& e) { e.m_DayRequests.emplace_back(day, id); });
        int number = 0;
        std::vector<uint32_t> starts;
        // An unknown identifier or a day without recordings is no error: the reply is 68 bytes
        // with a count of 0.
        if (const RpbSimCamera* c = CameraById(id, &number)) {
            for (const RpbSimDay& d : c->m_Days)
                if (d.m_nDay == day)
                    for (const RpbSimRecording& r : d.m_Recordings) starts.push_back(r.m_nStart);
        }
        RpbSimMessage reply(5, 2, 68 + 4 * starts.size());
        reply.Put16(66, uint16_t(starts.size()));
        for (size_t i = 0; i < starts.size(); ++i) reply.Put32(68 + 4 * i, starts[i]);
        return SendCatalogue(RpbSimStep::DayListing, reply);
    }
    if (cls == 5 && cmd == 8 && n >= 88) {
        const uint32_t id = RpbGet32(&m[64]);
        const auto key = [&](int i) { return RpbGet16(&m[68 + 2 * size_t(i)]); };
        const uint32_t day = DayOf(key(0), key(1), key(3));
        const uint32_t start = StartOf(key(3), key(4), key(5), key(6));
        std::string name;
        int number = 0;
        if (const RpbSimCamera* c = CameraById(id, &number)) {
            for (const RpbSimDay& d : c->m_Days)
                for (const RpbSimRecording& r : d.m_Recordings)
                    if (d.m_nDay == day && r.m_nStart == start)
                        name = RpbSimFileName(number, day, start);
        }
        // Name and key change together and only on a hit, so the key kept always belongs to the
        // name kept. A miss is answered with a name length of 0.
        if (!name.empty()) {
            m_szNamed = name;
            std::memcpy(m_NamedKey.data(), &m[68], m_NamedKey.size());
        }
        RpbSimMessage reply(5, 8, 68 + name.size());
        reply.Put16(66, uint16_t(name.size()));
        reply.PutBytes(68, name.data(), name.size());
        return SendCatalogue(RpbSimStep::FileName, reply);
    }
    if (cls == 0 && cmd == 0 && n >= 72) {
        const uint32_t len = RpbGet32(&m[68]);
        const std::string name(reinterpret_cast<const char*>(m.data()) + 72,
                               len <= n - 72 ? len : 0);
        m_Server.Note([&](RpbSimEvents& e) { e.m_OpenedFiles.push_back(name); });
        m_pOpen = nullptr;
        for (size_t i = 0; i < cfg.m_Cameras.size() && !m_pOpen; ++i)
            for (const RpbSimDay& d : cfg.m_Cameras[i].m_Days)
                for (const RpbSimRecording& r : d.m_Recordings)
                    if (!m_pOpen && RpbSimFileName(int(i) + 1, d.m_nDay, r.m_nStart) == name) {
                        m_pOpen = &r;
                        m_nOpenCamera = int(i) + 1;
                    }
        // The encoder may still be in the middle of another file, so the first frame of this one
        // must be a key frame.
        m_nNextIndex = -1;
        m_OpenKey = m_NamedKey;
        m_bOpenKeyKnown = name == m_szNamed;  // else opened without asking for its name
        const uint16_t values = 4;
        // An open file is answered with 148 bytes and four 16-bit values, 156 in all; an unknown
        // name gets 72 bytes with no field filled in.
        RpbSimMessage reply(0, 0, m_pOpen ? 148 + 2 * values : 72);
        if (m_pOpen) {
            if (m_Encoder.Width() != m_pOpen->m_nWidth ||
                m_Encoder.Height() != m_pOpen->m_nHeight) {
                m_Encoder.Close();
                if (!m_Encoder.Open(m_pOpen->m_nWidth, m_pOpen->m_nHeight, kRpbSimKeyInterval,
                                    kRpbSimQuant))
                    return false;
            }
            reply.Put16(64, values);
            reply.Put32(68, 0x4000 + uint32_t(m_nOpenCamera));
            reply.Put32(76, uint32_t(m_pOpen->m_nWidth));
            reply.Put32(80, uint32_t(m_pOpen->m_nHeight));
            reply.Put32(144, uint32_t(m_pOpen->m_nFrames));
            for (uint16_t i = 0; i < values; ++i)
                reply.Put16(148 + 2 * size_t(i), uint16_t(i * 100));
        }
        return Reply(RpbSimStep::OpenFile, reply.Wire());
    }
    if (cls == 0 && cmd == 3 && n >= 96) return ReadFrames(m.data(), n);
    m_Server.Note([&](RpbSimEvents& e) {
        e.m_ProtocolErrors.push_back("unknown request " + std::to_string(cls) + "," +
                                     std::to_string(cmd));
    });
    // An unknown request gets no reply, but the connection stays open.
    return true;
}

bool RpbSimConnection::ReadFrames(const uint8_t* m, size_t n)
{
    const uint16_t count = RpbGet16(m + 66);
    std::vector<uint16_t> indices;
    // Bounded by the message size as well as the count, so no index is read past the end.
    for (size_t i = 0; i < count && 96 + 2 * i + 2 <= n; ++i)
        indices.push_back(RpbGet16(m + 96 + 2 * i));
    m_Server.Note([&](RpbSimEvents& e) { e.m_Batches.push_back(indices); });
    // The batch is already noted, so a test can see a read request that brought no frames. The
    // connection stays open.
    if (!m_pOpen || RpbGet32(m + 72) == 0 || m_Server.Faults().m_bStallFrames) return true;
    std::vector<uint8_t> raw;
    testmedia::Wrap wrap;
    wrap.prefix = testmedia::Prefix::Fifteen;
    for (uint16_t index : indices) {
        // Fetched anew for each frame, so SetFaults also acts in the middle of a batch.
        const RpbSimFaults faults = m_Server.Faults();
        if (faults.m_nDropAfterFrames > 0 && m_nFramesSent >= faults.m_nDropAfterFrames)
            return false;
        const std::string label = FrameLabel(m_nOpenCamera, index);
        // For indices 0, 1, 2, 10, 11 after an open, 0 and 10 are forced to be key frames, as 10
        // is not the 3 expected next.
        if (m_Encoder.EncodeNext(FrameLook(label, index, int(index) != m_nNextIndex), raw) <= 0)
            return false;
        m_nNextIndex = index + 1;
        if (faults.m_nFrameGapMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(faults.m_nFrameGapMs));
        // Each frame counts as one reply of the Frames step, so m_nOccurrence picks a single
        // frame, not a batch.
        if (!Reply(RpbSimStep::Frames, RpbSimFrame(testmedia::WrapFrame(raw, wrap), index)))
            return false;
        ++m_nFramesSent;
        m_Server.Note([](RpbSimEvents& e) { ++e.m_nFramesSent; });
        if (faults.m_bReplyInBatch && index == indices.front() &&
            !Send(RpbSimMessage(5, 8, 68).Wire()))
            return false;
        // Goes by the connection's total: with 10 and batches of 8, the first notice follows the
        // second frame of the second batch.
        if (faults.m_nNoticeEvery > 0 && m_nFramesSent % faults.m_nNoticeEvery == 0) {
            if (!Send(RpbSimNotice())) return false;
            m_Server.Note([](RpbSimEvents& e) { ++e.m_nNotices; });
        }
    }
    return true;
}

PlaybackSim::PlaybackSim(RpbSimConfig config)
    : m_pServer(std::make_unique<RpbSimServer>(std::move(config)))
{
}
PlaybackSim::~PlaybackSim() { Stop(); }
int PlaybackSim::Start(uint16_t nPort) { return m_pServer->Start(nPort); }
void PlaybackSim::Stop() { m_pServer->Stop(); }
int PlaybackSim::Port() const { return m_pServer->m_nPort; }
void PlaybackSim::SetFaults(const RpbSimFaults& faults) { m_pServer->SetFaults(faults); }
RpbSimEvents PlaybackSim::Events() const { return m_pServer->Events(); }
bool PlaybackSim::WaitFor(const std::function<bool(const RpbSimEvents&)>& pred,
                          int nTimeoutMs) const
{
    return m_pServer->WaitFor(pred, nTimeoutMs);
}

}  // namespace sim
