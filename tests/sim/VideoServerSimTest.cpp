#include "RawVsClient.h"

#include "sim/videoserver/VideoServerSim.h"
#include "tests/support/TimeScale.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using simtest::Bytes;
using simtest::Le32;
using simtest::RawVsClient;
using simtest::Request;

constexpr uint32_t kAccepted = 0xF0000000u;
constexpr uint32_t kRefused = 0xF0000001u;

// The mask leaves out Yard, so a reply that lists only the enabled cameras has Dark directly after
// Gate. Dark is the camera without video. Guest is not listed as a user, yet the tests log in as
// Guest with an empty password.
sim::VsSimConfig TestConfig()
{
    sim::VsSimConfig cfg;
    cfg.m_Users = {{"admin", "s3cret"}};
    cfg.m_Cameras = {{"Gate"}, {"Yard"}, {"Dark", false}};
    cfg.m_nCameraMask = 0x5;  // cameras 0 and 2
    cfg.m_Cameras[0].m_Dome = {1, 7, 3, "PELCO-D"};
    return cfg;
}

// Starts the server on a free port while being constructed; port keeps what Start returned, and a
// value above 0 means that it listens.
struct Sim {
    explicit Sim(sim::VsSimConfig cfg = TestConfig()) : server(std::move(cfg))
    {
        port = server.Start(0);
    }
    sim::VideoServerSim server;
    int port = -1;
};

// CMD login as Guest, DATA login with its ticket, the stream header, camera and start.
Bytes OpenVideo(int port, RawVsClient& cmd, RawVsClient& data, uint32_t nMask)
{
    // The CMD login must come first because the stream login presents its ticket and key. An empty
    // result tells the caller that a step failed.
    if (cmd.LoginCmd(port, "Guest", "") != kAccepted ||
        data.LoginStream(port, 1, cmd.m_nTicket, cmd.m_Key, "Guest", "") != kAccepted)
        return {};
    // The header has to be taken off the DATA connection here, or ReadFrame would read its bytes
    // as a frame.
    Bytes header = data.Recv(1200);
    // Request 32 selects cameras by mask and request 19 starts the stream. Both replies are read
    // so that the caller's next ReadReply gets the answer to its own request.
    if (!cmd.Send(Request(32, {cmd.m_nTicket, nMask})) || cmd.ReadReply().size() != 20 ||
        !cmd.Send(Request(19, {cmd.m_nTicket})) || cmd.ReadReply().size() != 20)
        return {};
    return header;
}

// Reads one frame, whose size word at offset 4 counts the 36-byte header too: a size of 536 means
// 500 payload bytes. A short header or a size below 36 gives an empty result, which also keeps the
// subtraction from wrapping around.
Bytes ReadFrame(RawVsClient& data)
{
    Bytes h = data.Recv(36);
    if (h.size() != 36 || Le32(h, 4) < 36) return {};
    const Bytes p = data.Recv(Le32(h, 4) - 36);
    h.insert(h.end(), p.begin(), p.end());
    return h;
}

TEST(VideoServerSim, SendsInitIdentifyOnEveryConnection)
{
    Sim s;
    ASSERT_GT(s.port, 0);
    for (int i = 0; i < 2; ++i) {
        RawVsClient c;
        ASSERT_TRUE(c.Connect(s.port));
        const Bytes id = c.Recv(16);
        ASSERT_EQ(id.size(), 16u);
        EXPECT_EQ(std::memcmp(id.data(), "WqNz", 4), 0);
        EXPECT_EQ(Le32(id, 4), 16u);
        EXPECT_EQ(Le32(id, 8), s.server.Config().m_nDeviceId);
        EXPECT_EQ(Le32(id, 12), s.server.Config().m_nDeviceVersion);
    }
}

TEST(VideoServerSim, LoginChecksUsersAgainstTheKey)
{
    struct Case {
        const char* user;
        const char* password;
        uint32_t result;
    };
    // Two of the six attempts succeed, admin with the right password and Guest with an empty one,
    // which gives the counts of 2 and 4 below.
    const Case cases[] = {
        {"admin", "s3cret", kAccepted}, {"admin", "wrong", kRefused},
        {"admin", "", kRefused},        {"Guest", "", kAccepted},
        {"Guest", "x", kRefused},       {"nobody", "s3cret", kRefused},
    };
    Sim s;
    for (const Case& c : cases) {
        RawVsClient cl;
        EXPECT_EQ(cl.LoginCmd(s.port, c.user, c.password), c.result) << c.user << "/" << c.password;
        // A ticket is handed out exactly when the login is accepted.
        EXPECT_EQ(cl.m_nTicket != 0, c.result == kAccepted) << c.user;
    }
    const auto logins = s.server.Logins();
    ASSERT_EQ(logins.size(), std::size(cases));
    EXPECT_EQ(logins[0].m_szUser, "admin");  // decrypted from the request
    EXPECT_EQ(s.server.Count(sim::VsEvent::Login), 2);
    EXPECT_EQ(s.server.Count(sim::VsEvent::LoginRefused), 4);
}

TEST(VideoServerSim, LoginWithoutVersionExchangeIsRefused)
{
    Sim s;
    RawVsClient c;
    ASSERT_TRUE(c.Connect(s.port));
    ASSERT_EQ(c.Recv(16).size(), 16u);
    // The refusal still arrives as a full 20-byte reply, with the result word at offset 16, rather
    // than as a closed connection.
    const Bytes rep = c.Login(0, 0, "Guest", "");
    ASSERT_EQ(rep.size(), 20u);
    EXPECT_EQ(Le32(rep, 16), kRefused);
}

// The CMD road as the viewer takes it, with the replies' sizes, codes and records.
TEST(VideoServerSim, CommandRepliesCarryTheRecords)
{
    Sim s;
    RawVsClient c;
    ASSERT_EQ(c.LoginCmd(s.port, "admin", "s3cret"), kAccepted);
    const uint32_t t = c.m_nTicket;

    struct Step {
        uint32_t code;
        std::vector<uint32_t> body;
        size_t size;
    };
    // The steps keep the order of the connect sequence. Request 8 carries 0 where the others carry
    // the ticket. Sizes include the 16-byte header, so a 20-byte reply holds a single word after
    // it.
    const Step steps[] = {
        {7, {t}, 64},   {8, {0}, 2664}, {226, {t}, 84},   {56, {t, 0}, 84},
        {176, {t}, 24}, {18, {t}, 24},  {32, {t, 4}, 20}, {19, {t}, 20},
    };
    std::vector<Bytes> replies;
    for (const Step& st : steps) {
        ASSERT_TRUE(c.Send(Request(st.code, st.body)));
        replies.push_back(c.ReadReply());
        ASSERT_EQ(replies.back().size(), st.size) << st.code;
        // Replies start with "wQnZ", which differs in letter case from the "WqNz" of the identify
        // packet.
        EXPECT_EQ(std::memcmp(replies.back().data(), "wQnZ", 4), 0);
        EXPECT_EQ(Le32(replies.back(), 4), st.size);
        EXPECT_EQ(Le32(replies.back(), 8), st.code);
    }
    EXPECT_EQ(Le32(replies[0], 16), 0x5u);  // camera mask
    EXPECT_EQ(Le32(replies[0], 20), 1u);    // I/O rights
    const Bytes& caps = replies[1];
    EXPECT_EQ(caps[16 + 14], 4);
    EXPECT_STREQ(reinterpret_cast<const char*>(&caps[16 + 40]), "Gate");
    // Offsets are written as the 16-byte header plus the place in the body. Name records lie 88
    // bytes apart, and Dark takes the second one because Yard is outside the mask.
    EXPECT_STREQ(reinterpret_cast<const char*>(&caps[16 + 40 + 88]), "Dark");
    EXPECT_STREQ(reinterpret_cast<const char*>(&caps[16 + 1372 + 32]), "Input 2");
    EXPECT_STREQ(reinterpret_cast<const char*>(&caps[16 + 1900]), "Relay 1");
    const Bytes& dome = replies[3];
    EXPECT_EQ(Le32(dome, 20), 1u);
    EXPECT_EQ(Le32(dome, 24), 7u);
    EXPECT_EQ(Le32(dome, 28), 3u);
    EXPECT_STREQ(reinterpret_cast<const char*>(&dome[40]), "PELCO-D");
    // This is the mask sent with request 32 above: 4 is bit 2, camera 2.
    EXPECT_EQ(s.server.SelectedCameraMask(), 4u);
    EXPECT_TRUE(s.server.ProtocolErrors().empty());
}

// The order and the fields of the connect sequence, as a real server insists on them: a client
// taking the viewer's road leaves no violation; each of these faults leaves one.
TEST(VideoServerSim, RecordsConnectSequenceViolations)
{
    // Each fault changes one step of the same road; None is the control run that must leave the
    // record empty.
    enum class Fault {
        None,
        CapabilitiesWithTicket,
        SkipClientData,
        OutputBeforeVideo,
        VideoBeforeStatusLogin,
        StartBeforeSelect
    };
    const struct Case {
        Fault fault;
        const char* first;  // the start of the first violation, null for none
    } cases[] = {
        {Fault::None, nullptr},
        {Fault::CapabilitiesWithTicket, "connection 1: request 8 carrying "},
        {Fault::SkipClientData, "connection 1: request 56 before the client data request"},
        {Fault::OutputBeforeVideo, "connection 1: request 68 where request 176 was due"},
        {Fault::VideoBeforeStatusLogin,
         "connection 1: request 18 before the status connection logged in"},
        {Fault::StartBeforeSelect, "connection 1: request 19 where request 32 was due"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fault));
        // A new simulator per case makes the CMD connection, opened first, the "connection 1" of
        // the expected messages.
        Sim s;
        RawVsClient cmd, sta, data;
        ASSERT_EQ(cmd.LoginCmd(s.port, "Guest", ""), kAccepted);
        const uint32_t t = cmd.m_nTicket;
        // Waiting for each reply makes sure that the server has handled a request before the next
        // step, which may be a login on another connection. Reply sizes differ between requests,
        // so only the minimum of 20 bytes is checked.
        auto exchange = [&](uint32_t code, std::vector<uint32_t> body) {
            ASSERT_TRUE(cmd.Send(Request(code, body)));
            ASSERT_GE(cmd.ReadReply().size(), 20u) << code;
        };
        exchange(7, {t});
        exchange(8, {c.fault == Fault::CapabilitiesWithTicket ? t : 0});
        if (c.fault != Fault::SkipClientData) exchange(226, {t});
        exchange(56, {t, 0});
        if (c.fault == Fault::OutputBeforeVideo) exchange(68, {t, 1});
        exchange(176, {t});
        // The status login belongs between requests 176 and 18; leaving it out makes request 18
        // the first violation.
        if (c.fault != Fault::VideoBeforeStatusLogin) {
            ASSERT_EQ(sta.LoginStream(s.port, 3, t, cmd.m_Key, "Guest", ""), kAccepted);
        }
        exchange(18, {t});
        ASSERT_EQ(data.LoginStream(s.port, 1, t, cmd.m_Key, "Guest", ""), kAccepted);
        ASSERT_EQ(data.Recv(1200).size(), 1200u);
        if (c.fault == Fault::StartBeforeSelect) {
            exchange(19, {t});
            exchange(32, {t, 1});
        } else {
            exchange(32, {t, 1});
            exchange(19, {t});
        }
        exchange(32, {t, 4});  // after the start the control requests come in any order
        exchange(68, {t, 1});

        const std::vector<std::string> seen = s.server.SequenceViolations();
        if (!c.first) {
            EXPECT_TRUE(seen.empty()) << (seen.empty() ? "" : seen.front());
        } else {
            ASSERT_FALSE(seen.empty());
            // rfind with position 0 matches only at the start of the string, so this is a prefix
            // test. Later entries are not compared, since one wrong step can upset those after it.
            EXPECT_EQ(seen.front().rfind(c.first, 0), 0u) << seen.front();
        }
    }
}

TEST(VideoServerSim, RecordsRs485AndOutputs)
{
    Sim s;
    RawVsClient c;
    ASSERT_EQ(c.LoginCmd(s.port, "Guest", ""), kAccepted);
    Bytes rs = Request(50, {c.m_nTicket, 7});
    const uint8_t raw[] = {0xFF, 0x01, 0x00, 0x08, 0x00, 0x20, 0x29};
    rs.insert(rs.end(), raw, raw + sizeof raw);
    rs[4] = uint8_t(rs.size());
    // Each payload with the time it arrived: between the send and its reply.
    using Clock = std::chrono::steady_clock;
    Clock::time_point sent[2];
    Clock::time_point answered[2];
    for (int i = 0; i < 2; ++i) {
        if (i == 1) orvela::test::Pause(60);
        sent[i] = Clock::now();
        ASSERT_TRUE(c.Send(rs));
        EXPECT_EQ(c.ReadReply().size(), 20u);
        answered[i] = Clock::now();
    }
    ASSERT_TRUE(c.Send(Request(68, {c.m_nTicket, 0x4})));
    EXPECT_EQ(c.ReadReply().size(), 20u);

    const auto rec = s.server.Rs485Payloads();
    ASSERT_EQ(rec.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(rec[i].m_nPortWord, 7u);
        EXPECT_EQ(rec[i].m_Bytes, Bytes(raw, raw + sizeof raw));
        EXPECT_GE(rec[i].m_At, sent[i]);
        EXPECT_LE(rec[i].m_At, answered[i]);
    }
    EXPECT_GE(rec[1].m_At - rec[0].m_At, std::chrono::milliseconds(60));
    EXPECT_EQ(s.server.OutputWords(), std::vector<uint32_t>{0x4});
}

TEST(VideoServerSim, RequestsWithAWrongTicketCloseTheConnection)
{
    Sim s;
    RawVsClient c;
    ASSERT_EQ(c.LoginCmd(s.port, "Guest", ""), kAccepted);
    // One more than the issued ticket is certain to be a different value. The server answers by
    // closing, and records one protocol error and an invalid ticket.
    ASSERT_TRUE(c.Send(Request(7, {c.m_nTicket + 1})));
    EXPECT_TRUE(c.WaitClosed());
    ASSERT_EQ(s.server.ProtocolErrors().size(), 1u);
    const auto seen = s.server.TicketsSeen();
    ASSERT_FALSE(seen.empty());
    EXPECT_FALSE(seen.back().m_bValid);

    // Before any login there is no ticket to present.
    RawVsClient d;
    ASSERT_TRUE(d.Connect(s.port));
    ASSERT_EQ(d.Recv(16).size(), 16u);
    ASSERT_TRUE(d.Send(Request(7, {0})));
    EXPECT_TRUE(d.WaitClosed());
}

TEST(VideoServerSim, StreamLoginsPresentTheCmdTicket)
{
    Sim s;
    RawVsClient cmd;
    ASSERT_EQ(cmd.LoginCmd(s.port, "admin", "s3cret"), kAccepted);
    RawVsClient bad;
    // Flipping one bit gives a ticket that is sure to differ from the issued one, while user,
    // password and key stay right.
    EXPECT_EQ(bad.LoginStream(s.port, 3, cmd.m_nTicket ^ 0x1000, cmd.m_Key, "admin", "s3cret"),
              kRefused);
    RawVsClient wrongPw;
    EXPECT_EQ(wrongPw.LoginStream(s.port, 1, cmd.m_nTicket, cmd.m_Key, "admin", "nope"), kRefused);

    RawVsClient sta;
    ASSERT_EQ(sta.LoginStream(s.port, 3, cmd.m_nTicket, cmd.m_Key, "admin", "s3cret"), kAccepted);
    const Bytes st = sta.Recv(16);
    ASSERT_EQ(st.size(), 16u) << "a status packet comes soon after the login";
    EXPECT_GE(Le32(st, 4), 16u);

    // Only the CMD login issues a ticket; neither the refused nor the accepted stream logins add
    // one.
    EXPECT_EQ(s.server.IssuedTickets(), std::vector<uint32_t>{cmd.m_nTicket});
    const auto logins = s.server.Logins();
    // Refused logins are recorded as well: one CMD login, two refusals and then the status login,
    // which therefore has index 3.
    ASSERT_EQ(logins.size(), 4u);
    EXPECT_EQ(logins[3].m_nKind, 3u);
    EXPECT_EQ(logins[3].m_nTicketSent, cmd.m_nTicket);
}

// DATA: the stream header, then frames of the selected camera; mask 0 stops them.
TEST(VideoServerSim, DataConnectionStreamsTheSelectedCamera)
{
    Sim s;
    RawVsClient cmd, data;
    ASSERT_EQ(OpenVideo(s.port, cmd, data, 1).size(), 1200u);
    const Bytes first = ReadFrame(data);
    ASSERT_GT(first.size(), 36u);
    EXPECT_EQ(std::memcmp(first.data(), "eSoR", 4), 0);
    // Byte 32 holds the size code, byte 34 the frame kind, and the payload begins at byte 36.
    EXPECT_EQ(first[32], 21);
    EXPECT_EQ(first[34], 0) << "a fresh stream starts with a key frame";
    EXPECT_EQ(first[36], 10) << "ten-prefix framing";

    // The camera without video sends empty frames.
    ASSERT_TRUE(cmd.Send(Request(32, {cmd.m_nTicket, 4})));
    ASSERT_EQ(cmd.ReadReply().size(), 20u);
    bool bSawEmpty = false;
    // Frames of the first camera may still be on their way, so up to 30 are read before giving up.
    // The one sought has a size of 36, the header alone, and camera index 2 at offset 12, which
    // matches mask 4.
    for (int i = 0; i < 30 && !bSawEmpty; ++i) {
        const Bytes f = ReadFrame(data);
        ASSERT_FALSE(f.empty());
        bSawEmpty = Le32(f, 4) == 36 && Le32(f, 12) == 2;
    }
    EXPECT_TRUE(bSawEmpty);

    ASSERT_TRUE(cmd.Send(Request(32, {cmd.m_nTicket, 0})));
    ASSERT_EQ(cmd.ReadReply().size(), 20u);
    // Whatever was in flight drains; after that nothing more comes.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // Stops at the first read that brings nothing, or after two seconds. The bytes are thrown
    // away, so these reads need not line up with frames.
    while (std::chrono::steady_clock::now() < until && !data.Recv(36, 700).empty()) {
    }
    EXPECT_TRUE(data.Recv(1, 700).empty());
}

TEST(VideoServerSim, StreamFaultSwitches)
{
    struct Case {
        const char* what;
        void (*set)(sim::VsFaults&);
        bool (*check)(const Bytes& frame);
    };
    // With m_nKind2Every at 1 even the first frame is of kind 2, so one frame is enough to see
    // each fault. That frame has 36 + 500 = 536 bytes.
    const Case cases[] = {
        {"size code 23", [](sim::VsFaults& f) { f.m_nSizeCode = 23; },
         [](const Bytes& fr) { return fr[32] == 23 && fr.size() > 36; }},
        {"empty payloads", [](sim::VsFaults& f) { f.m_bEmptyPayloads = true; },
         [](const Bytes& fr) { return fr.size() == 36 && fr[34] == 0; }},
        {"kind 2 first", [](sim::VsFaults& f) { f.m_nKind2Every = 1; },
         [](const Bytes& fr) { return fr[34] == 2 && fr.size() == 36 + 500; }},
    };
    for (const Case& k : cases) {
        sim::VsSimConfig cfg = TestConfig();
        k.set(cfg.m_Faults);
        // Set in every case, so that the altered stream header is checked along with each frame
        // fault.
        cfg.m_Faults.m_nHeaderSlot = 9;
        Sim s(cfg);
        RawVsClient cmd, data;
        const Bytes header = OpenVideo(s.port, cmd, data, 1);
        ASSERT_EQ(header.size(), 1200u) << k.what;
        // The slot is a 16-bit little-endian value at offset 12: the bytes 9 and 0 give 9.
        EXPECT_EQ(header[12] | (header[13] << 8), 9);
        const Bytes fr = ReadFrame(data);
        ASSERT_FALSE(fr.empty()) << k.what;
        EXPECT_TRUE(k.check(fr)) << k.what;
    }
}

TEST(VideoServerSim, ReplyFaultsAtAChosenStep)
{
    struct Case {
        sim::VsReplyFault fault;
        uint32_t size;
        uint32_t code;
    };
    // Size and code are the values expected in the reply header, where an unaltered reply has 36
    // and 3. CodeMismatch changes only the code; Short and Long change only the size.
    const Case cases[] = {
        {sim::VsReplyFault::CodeMismatch, 36, 1003},
        {sim::VsReplyFault::Short, 32, 3},
        {sim::VsReplyFault::Long, 48, 3},
        {sim::VsReplyFault::ZeroSize, 0, 0},
    };
    for (const Case& k : cases) {
        sim::VsSimConfig cfg = TestConfig();
        cfg.m_Faults.m_ReplyFaults = {{3, -1, 2, k.fault}};  // the second GET_VERSION reply
        Sim s(cfg);
        RawVsClient c;
        ASSERT_TRUE(c.Connect(s.port));
        ASSERT_EQ(c.Recv(16).size(), 16u);
        ASSERT_TRUE(c.Send(Request(3, {0})));
        // The fault is set for the second reply, so the first must still be whole.
        EXPECT_EQ(c.ReadReply().size(), 36u);
        ASSERT_TRUE(c.Send(Request(3, {0})));
        const Bytes r = c.ReadReply();
        // A size of 0 leaves nothing to read after the first two words, so only 8 bytes come back
        // and there is no code to compare.
        ASSERT_EQ(r.size(), k.size == 0 ? 8u : k.size);
        EXPECT_EQ(Le32(r, 4), k.size);
        if (k.size != 0) {
            EXPECT_EQ(Le32(r, 8), k.code);
            // The connection stays aligned: the next reply is whole again.
            ASSERT_TRUE(c.Send(Request(3, {0})));
            EXPECT_EQ(c.ReadReply().size(), 36u);
        }
    }
}

TEST(VideoServerSim, RefusalSwitches)
{
    {
        sim::VsSimConfig cfg = TestConfig();
        // The limit counts connections from 1, so the first is served as usual and the second is
        // turned away.
        cfg.m_Faults.m_nTooManyUsersFrom = 2;
        Sim s(cfg);
        RawVsClient first, second;
        ASSERT_TRUE(first.Connect(s.port));
        EXPECT_EQ(std::memcmp(first.Recv(16).data(), "WqNz", 4), 0);
        ASSERT_TRUE(second.Connect(s.port));
        const Bytes id = second.Recv(16);
        ASSERT_EQ(id.size(), 16u);
        // The refused client gets 16 bytes as well, but they begin with 11 22 33 44 in place of
        // the identify mark, and the connection is closed after them.
        EXPECT_EQ(Le32(id, 0), 0x44332211u);
        EXPECT_TRUE(second.WaitClosed());
    }
    // The configured result is returned although the password is right. The last value shows that
    // an arbitrary number is passed on unchanged, and none of the four comes with a ticket.
    for (uint32_t result : {0xF0000001u, 0xF0000002u, 0xF0000003u, 0x12345678u}) {
        sim::VsSimConfig cfg = TestConfig();
        cfg.m_Faults.m_nLoginResult = result;
        Sim s(cfg);
        RawVsClient c;
        EXPECT_EQ(c.LoginCmd(s.port, "admin", "s3cret"), result);
        EXPECT_EQ(c.m_nTicket, 0u);
        EXPECT_TRUE(s.server.IssuedTickets().empty());
    }
}

TEST(VideoServerSim, ClosesAConnectionAfterNPackets)
{
    sim::VsSimConfig cfg = TestConfig();
    cfg.m_Faults.m_CloseRole = sim::VsRole::Data;
    cfg.m_Faults.m_nCloseAfterPackets = 3;  // identify, login reply, stream header
    Sim s(cfg);
    RawVsClient cmd;
    ASSERT_EQ(cmd.LoginCmd(s.port, "Guest", ""), kAccepted);
    RawVsClient data;
    // The login consumes the first two packets, so the stream header is the third and still
    // arrives whole before the connection closes.
    ASSERT_EQ(data.LoginStream(s.port, 1, cmd.m_nTicket, cmd.m_Key, "Guest", ""), kAccepted);
    EXPECT_EQ(data.Recv(1200).size(), 1200u);
    EXPECT_TRUE(data.WaitClosed());
    // The CMD connection is not a DATA one and stays.
    ASSERT_TRUE(cmd.Send(Request(7, {cmd.m_nTicket})));
    EXPECT_EQ(cmd.ReadReply().size(), 64u);
}

// A flood of idle connections gets no more than the cap: the extra ones are closed at once
// without a word, and a place that frees up serves the next client in full.
TEST(VideoServerSim, ConnectionsBeyondTheCapAreClosedAtOnce)
{
    sim::VsSimConfig cfg = TestConfig();
    cfg.m_nMaxConnections = 3;
    Sim s(cfg);
    ASSERT_GT(s.port, 0);
    std::vector<std::unique_ptr<RawVsClient>> idle;
    for (int i = 0; i < 3; ++i) {
        idle.push_back(std::make_unique<RawVsClient>());
        ASSERT_TRUE(idle.back()->Connect(s.port));
        EXPECT_EQ(idle.back()->Recv(16).size(), 16u) << "served: INIT_IDENTIFY";
    }
    // The TCP connect itself succeeds; the refusal shows as an empty read followed by the close.
    // Each attempt adds one to the refused count and none to the served count.
    for (int i = 0; i < 20; ++i) {
        RawVsClient extra;
        ASSERT_TRUE(extra.Connect(s.port));
        EXPECT_TRUE(extra.Recv(1, 2000).empty());
        EXPECT_TRUE(extra.WaitClosed(100)) << "closed, not left waiting";
    }
    EXPECT_EQ(s.server.Count(sim::VsEvent::ConnectionRefused), 20);
    EXPECT_EQ(s.server.Count(sim::VsEvent::Connection), 3);

    // The served connections are untouched, and a freed place is taken again.
    EXPECT_FALSE(idle[0]->WaitClosed(100));
    idle[1].reset();
    // The server notices the closed client on its own time, so the test waits for the recorded
    // disconnect before asking for the place.
    ASSERT_TRUE(s.server.WaitFor(sim::VsEvent::Disconnect, 1, 3000));
    uint32_t result = 0;
    // The place may become free slightly after the disconnect is recorded, so a new client tries
    // again while the result is still 0, for five seconds at most.
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
         result == 0 && std::chrono::steady_clock::now() < deadline;) {
        RawVsClient cmd;
        result = cmd.LoginCmd(s.port, "Guest", "");
    }
    EXPECT_EQ(result, kAccepted);
}

// Clients that stay connected, one of them never reading its video, must not hold Stop().
TEST(VideoServerSim, StopReturnsPromptlyWithClientsConnected)
{
    sim::VsSimConfig cfg = TestConfig();
    cfg.m_nFramesPerSecond = 200;
    auto s = std::make_unique<Sim>(cfg);
    RawVsClient cmd, data, idle;
    ASSERT_EQ(OpenVideo(s->port, cmd, data, 1).size(), 1200u);
    ASSERT_TRUE(idle.Connect(s->port));
    // Waiting for 20 frames proves that streaming is under way before Stop() is tried.
    ASSERT_TRUE(s->server.WaitFor(sim::VsEvent::Frame, 20, 5000));
    s->server.QueueDataBytes(Bytes(2 * 1024 * 1024, 0x55));  // more than the socket buffers hold

    // The client never reads the queued bytes, so Stop() has to return even when sending to it
    // cannot go on. The steady clock keeps the measurement free of changes to the system time.
    const auto t0 = std::chrono::steady_clock::now();
    s->server.Stop();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - t0);
    EXPECT_LT(ms.count(), 1000);
    EXPECT_TRUE(cmd.WaitClosed(1000));
    EXPECT_TRUE(idle.WaitClosed(1000));
}

}  // namespace
