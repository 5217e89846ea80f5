// The client's DVR pieces against the simulator over loopback: login outcomes, commands
// answered among stream packets, and the stream itself.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include <arpa/inet.h>

#include "platform/kernel/Socket.h"
#include "protocol/dvr/DvrErrors.h"
#include "protocol/dvr/DvrLogin.h"
#include "protocol/dvr/DvrPacing.h"
#include "protocol/dvr/DvrPassword.h"
#include "protocol/dvr/DvrStreamReader.h"
#include "protocol/videoserver/VsTransport.h"
#include "protocol/videoserver/VsWire.h"
#include "sim/dvr/DvrSim.h"
#include "sim/dvr/DvrSimAudio.h"
#include "tests/support/SideBySide.h"

namespace orvela {
namespace {

// One simulated server and one connected client for a test. If the server does not start or the
// connection fails, the constructor returns early and link stays null, so check link or a
// successful setup before calling Login or Command, which dereference it.
struct Client {
    explicit Client(const sim::DvrSimConfig& cfg) : dvr(cfg)
    {
        port = dvr.Start();
        if (port <= 0 || !socket.Create() || !socket.Connect(htonl(0x7F000001), uint16_t(port)))
            return;
        (void)ReadInitIdentify(socket, identify);
        // Built only after the INIT_IDENTIFY block has been read straight from the socket, since
        // the packets that link parses start behind it.
        link = std::make_unique<DvrPacketMachine>(&pipe);
    }
    ~Client() { dvr.Stop(); }

    // Runs the login steps in protocol order and returns the first nonzero result, so a failed
    // step keeps the later ones from being sent. The I/O modules are read into io before the ready
    // step, so io can be filled even when ready is refused.
    int Login(const char* user, const char* password)
    {
        uint8_t block[kDvrLoginBlockSize];
        MakeDvrLoginBlock(user, password, block);
        int r = DvrSendKeyAndPassword(*link, block);
        if (r == 0) r = DvrReadIoModules(*link, io);
        if (r == 0) r = DvrReady(*link);
        return r;
    }
    // Sends one command and waits for its result. On success the reply stays in link, where tests
    // read it through Data() and Length() before the next command. The body holds 120 bytes, so at
    // most 30 words; the count is not checked.
    bool Command(int code, std::initializer_list<uint32_t> words = {})
    {
        uint8_t body[120] = {};
        size_t n = 0;
        for (uint32_t w : words) {
            // Each word goes out low byte first: channel 5 becomes 05 00 00 00, and n then moves
            // on by 4.
            for (int i = 0; i < 4; ++i) body[n + size_t(i)] = uint8_t(w >> (8 * i));
            n += 4;
        }
        return link->DvrSendCommand(uint32_t(code), uint32_t(n), body) &&
               DvrAwaitCommandResult(*link);
    }

    // Declaration order matters: pipe is built on socket, and link keeps a pointer to pipe.
    // Members are destroyed in reverse, so link goes before the pipe and socket it uses.
    sim::DvrSim dvr;
    int port = -1;
    plat::Socket socket;
    DvrSocketPipe pipe{socket};
    std::unique_ptr<DvrPacketMachine> link;
    InitIdentify identify;
    IoMsg io;
};

// The receiving side of a stream, as the worker holds it.
struct Stream {
    explicit Stream(DvrPacketMachine& l) : link(l) { ok = ring.Allocate() && reader.Allocate(); }
    int Read() { return reader.ReadStreamPacket(link, ring, state, running); }

    DvrPacketMachine& link;
    DvrFrameRing ring;
    DvrStreamReader reader;
    // These and total are declared before state because state is initialised from them; the reader
    // reports through state, and the tests see the outcome in record and audio.
    std::atomic<int> record{0}, audio{0}, running{1};
    uint32_t total = 0;
    DvrStreamState state{record, audio, total};
    bool ok = false;
};

sim::DvrSimConfig Config()
{
    sim::DvrSimConfig c;
    c.m_Users = {{"admin", "s3cret"}};
    // The first module has two names in its first list and four outputs. The second has no names
    // and gives its output count, 16, as a number, so the login test covers both forms.
    c.m_IoModules = {{{"a", "b"}, {"o1", "o2", "o3", "o4"}}, {{}, {}, 16}};
    c.m_nFramesPerSecond = 20;
    return c;
}

TEST(DvrLogin, Outcomes)
{
    struct Case {
        const char* what;
        const char* password;
        sim::DvrSimFaults faults;
        int result;
        // The default of -1 stands for no second outcome; only the row whose result depends on
        // timing sets it.
        int orResult = -1;  // a second outcome the same server may give, by timing
    };
    // Builds a fault set with one field changed, so that a table row states just its own deviation
    // from the defaults.
    auto fault = [](auto set) {
        sim::DvrSimFaults f;
        set(f);
        return f;
    };
    const Case cases[] = {
        {"right password", "s3cret", {}, 0},
        {"wrong password", "guess", {}, kDvrErrPassword},
        {"password reply with result 0", "s3cret",
         fault([](auto& f) { f.m_nPasswordResult = 254; }), kDvrErrPassword},
        {"key reply dropped", "s3cret", fault([](auto& f) { f.m_nDropAtCommand = 13; }),
         kDvrErrGetKey},
        {"password reply dropped", "s3cret", fault([](auto& f) { f.m_nDropAtCommand = 6; }),
         kDvrErrPassword},
        {"eight I/O modules, the most", "s3cret", fault([](auto& f) { f.m_nIoModuleCount = 8; }),
         0},
        {"nine I/O modules", "s3cret", fault([](auto& f) { f.m_nIoModuleCount = 9; }),
         kDvrErrIoInfo},
        {"I/O names dropped", "s3cret", fault([](auto& f) { f.m_nDropAtCommand = 19; }),
         kDvrErrIoInfo},
        {"ready refused", "s3cret", fault([](auto& f) { f.m_nReadyResult = 0; }), kDvrErrPassword},
        // The close may reach the client before its key request goes out, or after.
        {"dropped after INIT_IDENTIFY", "s3cret", fault([](auto& f) { f.m_nDropAtCommand = 0; }),
         kDvrErrGetKey, kDvrErrSendKey},
    };
    // Side by side, each against its own server.
    test::SideBySide(cases, [](const Case& c) {
        sim::DvrSimConfig cfg = Config();
        cfg.m_Faults = c.faults;
        Client client(cfg);
        // Stops this case before link is dereferenced; the return leaves only the lambda, so the
        // other cases still run.
        ASSERT_TRUE(client.link) << c.what;
        EXPECT_EQ(client.identify.m_nSync, kDvrSync) << c.what;
        // The identify block carries the side channel's ports in the low 16 bits of two fields,
        // which is why the upper halves are masked off.
        EXPECT_EQ(client.identify.m_nDeviceId & 0xFFFF, uint32_t(client.dvr.SidePort())) << c.what;
        EXPECT_EQ(client.identify.m_nVersion & 0xFFFF, uint32_t(client.dvr.SideSecondPort()))
            << c.what;
        const int result = client.Login("admin", c.password);
        if (result != c.orResult) {
            EXPECT_EQ(result, c.result) << c.what;
        }
        // Checks the text for the expected code, not for the code received: an I/O module failure
        // is shown as a disconnect, while the other codes in the table map to themselves.
        EXPECT_EQ(DvrErrorTextId(c.result),
                  c.result == kDvrErrIoInfo ? kDvrTextDisconnect : c.result)
            << c.what;
        // The eight-module row overrides the configured count, so only the count is compared and
        // the names and output counts from Config() are checked in the other successful row.
        if (c.result == 0 && c.faults.m_nIoModuleCount == 8) {
            EXPECT_EQ(client.io.nModules, 8) << c.what;
        } else if (c.result == 0) {
            EXPECT_EQ(client.io.nModules, 2);
            EXPECT_EQ(client.io.modules[0].m_nFirstCount, 2);
            EXPECT_EQ(client.io.modules[0].m_nOutputCount, 4);
            EXPECT_STREQ(client.io.modules[0].m_OutputNames[3].data(), "o4");
            EXPECT_EQ(client.io.modules[1].m_nOutputCount, 16);
        }
    });
}

TEST(DvrLogin, TooManyUsers)
{
    sim::DvrSimConfig cfg = Config();
    cfg.m_Faults.m_bTooManyUsers = true;
    Client client(cfg);
    EXPECT_EQ(client.identify.m_nSync, kTooManyUsersSync);
}

TEST(DvrLogin, CommandsAmongStreamPackets)
{
    sim::DvrSimConfig cfg = Config();
    // Each reply now follows two video packets, so Command succeeds only if the wait for a result
    // skips them.
    cfg.m_Faults.m_nVideoPacketsBeforeReply = 2;
    cfg.m_Status[1] = 2;
    Client client(cfg);
    ASSERT_EQ(client.Login("admin", "s3cret"), 0);

    ASSERT_TRUE(client.Command(kDvrCameraList));
    ASSERT_EQ(client.link->Length(), kDvrCameraListSize);
    // Taken from the reply before the next command is sent, because link then holds that command's
    // reply instead.
    const int channel = DvrChannelOfEntry(client.link->Data(), 2);
    EXPECT_EQ(channel, 5);
    ASSERT_TRUE(client.Command(kDvrSelectCamera, {uint32_t(channel)}));
    DvrCameraSelect sel;
    ASSERT_TRUE(DecodeDvrCameraSelect(client.link->Data(), client.link->Length(), sel));
    EXPECT_EQ(sel.nChannel, 5);
    EXPECT_EQ(sel.nPtzMenuBitMask, 0xBFFu);

    // Streaming: a command is answered after two stream packets, which are dropped.
    ASSERT_TRUE(client.link->DvrSendCommand(kDvrStartStream, 0, nullptr));
    ASSERT_TRUE(client.dvr.WaitFor(sim::DvrSimEvent::Frame, 2, 5000));
    // Recording applies to the selected camera, channel 5, so the status reply that follows must
    // show 3 at index 5 while index 1 keeps the configured 2.
    ASSERT_TRUE(client.Command(kDvrRecordCurrent));
    ASSERT_TRUE(client.Command(kDvrCameraStatus));
    ASSERT_EQ(client.link->Length(), 16u);
    EXPECT_EQ(client.link->Data()[1], 2);
    EXPECT_EQ(client.link->Data()[5], 3) << "channel 5 records";

    // The stream goes on; its frames carry the recording state.
    Stream st(*client.link);
    ASSERT_TRUE(st.ok);
    while (st.ring.Queued() < 3) ASSERT_EQ(st.Read(), 0);
    EXPECT_EQ(st.record.load(), 3);
}

TEST(DvrLogin, ResultSevenFailsTheCommand)
{
    sim::DvrSimConfig cfg = Config();
    cfg.m_Faults.m_nResult7AtCommand = kDvrQuality;
    Client client(cfg);
    ASSERT_EQ(client.Login("admin", "s3cret"), 0);
    // A command before the faulty one succeeds, which ties the failure to kDvrQuality and not to
    // the connection. The result code stays readable in link after the failure.
    EXPECT_TRUE(client.Command(kDvrPictureSize, {2}));
    EXPECT_FALSE(client.Command(kDvrQuality, {50, 2}));
    EXPECT_EQ(client.link->Result(), 7u);
}

TEST(DvrLogin, StreamPacedByCaptureTimeWithAudio)
{
    sim::DvrSimConfig cfg = Config();
    cfg.m_nFramesPerSecond = 10;
    cfg.m_nAudioEveryFrames = 1;
    Client client(cfg);
    ASSERT_EQ(client.Login("admin", "s3cret"), 0);
    ASSERT_TRUE(client.Command(kDvrSelectCamera, {2}));
    ASSERT_TRUE(client.link->DvrSendCommand(kDvrStartStream, 0, nullptr));

    Stream st(*client.link);
    ASSERT_TRUE(st.ok);
    while (st.audio.load() != 2) ASSERT_EQ(st.Read(), 0);

    // The first audio block decodes to what the simulator's encoder reconstructed.
    sim::DvrSimTone tone(cfg.m_nToneHz);
    (void)tone.NextBlock(cfg.m_nAudioBlockBytes);
    // A second tone generator with the same frequency and block size repeats the server's first
    // block, so the decoded samples can be compared one by one. The loop above stops at the first
    // audio block for this reason.
    ASSERT_EQ(st.reader.AudioSamples(), int(tone.LastDecoded().size()));
    for (size_t i = 0; i < tone.LastDecoded().size(); ++i)
        ASSERT_EQ(st.reader.AudioOut()[i], tone.LastDecoded()[i]) << "sample " << i;

    while (st.ring.Queued() < 3) ASSERT_EQ(st.Read(), 0);

    // Frames 100 ms apart: the second is due 67 ms and the third 167 ms after the first.
    DvrPacer pacer;
    uint32_t tick = 1000;
    // The first frame is shown at once and sets the time base for those after it. Consume() then
    // makes the next queued frame the read slot, which is why three frames were queued beforehand.
    ASSERT_EQ(pacer.Decide(tick, st.ring.ReadSlot().captureTime, 176), DvrPace::ShowFirst);
    EXPECT_LE(st.ring.ReadSlot().nLength, kDvrSlotSize);
    EXPECT_EQ(st.ring.ReadSlot().bytes[0], 10) << "the frame's own framing prefix";
    st.ring.Consume();
    EXPECT_EQ(pacer.Decide(tick + 66, st.ring.ReadSlot().captureTime, 176), DvrPace::Wait);
    EXPECT_EQ(pacer.Decide(tick + 67, st.ring.ReadSlot().captureTime, 176), DvrPace::Show);
    st.ring.Consume();
    // The 33 ms lead counts once: the second frame is due at 100 - 33 = 67 ms and the third at 200
    // - 33 = 167 ms, one full frame interval later.
    EXPECT_EQ(pacer.Decide(tick + 166, st.ring.ReadSlot().captureTime, 176), DvrPace::Wait);
    EXPECT_EQ(pacer.Decide(tick + 167, st.ring.ReadSlot().captureTime, 176), DvrPace::Show);
}

TEST(DvrLogin, OversizeFramesAndWrongPieceResults)
{
    sim::DvrSimConfig cfg = Config();
    cfg.m_Faults.m_nOversizeFrame = 20000;
    Client client(cfg);
    ASSERT_EQ(client.Login("admin", "s3cret"), 0);
    ASSERT_TRUE(client.link->DvrSendCommand(kDvrStartStream, 0, nullptr));
    Stream st(*client.link);
    ASSERT_TRUE(st.ok);
    for (int i = 0; i < 3 * 6; ++i)  // 20000 bytes: a start and five pieces each
        ASSERT_EQ(st.Read(), 0);
    // An oversize frame is not a stream error: its packets are read with result 0, nothing reaches
    // the ring, and the drop is counted.
    EXPECT_EQ(st.ring.Queued(), 0u);
    EXPECT_GE(st.reader.DroppedFrames(), 2u);

    // A fresh fault set also ends the oversize frames, leaving the wrong piece result as the one
    // fault.
    sim::DvrSimFaults f;
    f.m_nStreamPieceResult = 40;
    client.dvr.SetFaults(f);
    int r = 0;
    // Packets sent before the change may still be on their way and read as 0, so reading goes on
    // to the first error, with 100 reads as the limit.
    for (int i = 0; i < 100 && r == 0; ++i) r = st.Read();
    EXPECT_EQ(r, kDvrErrStreamPiece);
}

}  // namespace
}  // namespace orvela
