/*
 * Runs SideChannelClient over loopback sockets, mostly against the in-process simulator
 * sim::DvrSim, and checks both what the client reports and what the simulator recorded. The usual
 * path is SideFixture starting the simulator, then Connect, then LogIn, then PTZ and IO requests;
 * a request before the login is refused. A DvrSimSide value sets how the simulator behaves, such
 * as its version, ready text, token or a step where it falls silent. The tests about blocked waits
 * use a second thread to end the wait and compare the time spent with a bound, so a missed stop
 * shows as a failure.
 */
#include "ptz/SideChannelClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "sim/dvr/DvrSim.h"
#include "sim/videoserver/SimSocket.h"

namespace orvela {
namespace {

// Upper limit in milliseconds for waiting on a simulator event or on the bare listener, not a
// fixed delay.
constexpr int kWaitMs = 5000;

// The simulator is declared before the client, so the client is destroyed first, while its peer
// still exists. The result of Start is kept in port because gtest's ASSERT macros cannot be used
// in a constructor; tests check it themselves.
struct SideFixture {
    explicit SideFixture(sim::DvrSimSide side = {}, std::string password = "secret")
    {
        sim::DvrSimConfig cfg;
        cfg.m_Users = {{"admin", password}};
        cfg.m_Side = side;
        dvr = std::make_unique<sim::DvrSim>(cfg);
        port = dvr->Start();
        // The two side ports are asked for only after Start has run, and handed to the client as
        // its main and second port.
        client = std::make_unique<SideChannelClient>("127.0.0.1", uint32_t(dvr->SidePort()),
                                                     uint32_t(dvr->SideSecondPort()));
    }
    // Encodes the password as the simulator expects it in the login field. Passing a password
    // other than the fixture's gives a refused login; the word that Login hands back is dropped
    // here.
    bool LogIn(const std::string& password = "secret", const std::string& user = "admin")
    {
        const std::string field = sim::DvrSimEncodedPassword(password);
        uint16_t word = 0;
        return client->Login(field.c_str(), user.c_str(), word);
    }

    std::unique_ptr<sim::DvrSim> dvr;
    int port = -1;
    std::unique_ptr<SideChannelClient> client;
};

TEST(SideChannel, ConnectHandshake)
{
    struct Case {
        const char* what;
        // Built with an explicit length of 4, since a plain literal would end at its zero byte and
        // lose the part under test.
        std::string ready;
        int32_t token;
        int result;
    } const cases[] = {
        {"RDY and its zero byte", std::string("RDY\0", 4), 77, 1},
        {"RDY without the zero", "RDYX", 77, 0},
        {"something else", std::string("OK\0\0", 4), 77, 0},
        {"a negative token", std::string("RDY\0", 4), -5, -1},
    };
    for (const auto& c : cases) {
        sim::DvrSimSide side;
        side.m_szReady = c.ready;
        side.m_nToken = c.token;
        SideFixture f(side);
        ASSERT_GT(f.port, 0);
        EXPECT_EQ(f.client->Connect(), c.result) << c.what;
        // A result of 0 means only the ready text was wrong: token, second connection and server
        // version are still there to check. Only the -1 case skips this.
        if (c.result >= 0) {
            EXPECT_EQ(f.client->Token(), c.token) << c.what;
            EXPECT_TRUE(f.client->SecondConnectionOpen()) << c.what;
            EXPECT_EQ(f.client->ServerVersion(), side.m_nVersion) << c.what;
        }
        // Holds after a failed first attempt too, so a client object is good for one Connect and a
        // retry needs a new one.
        EXPECT_EQ(f.client->Connect(), -1) << c.what << ": a second Connect is refused";
    }
    // The .invalid top-level domain is reserved and never resolves, so ports 1 and 2 are not
    // reached.
    SideChannelClient nowhere("not.an.address.invalid", 1, 2);
    EXPECT_EQ(nowhere.Connect(), -1) << "unresolved address";
}

TEST(SideChannel, LoginSendsThePasswordFieldFirst)
{
    SideFixture f;
    ASSERT_EQ(f.client->Connect(), 1);
    uint8_t b = 0;
    uint16_t w = 0;
    EXPECT_FALSE(f.client->PtzRequestShort(0, 0, 5, b, w)) << "refused before the login";
    EXPECT_FALSE(f.LogIn("wrong"));
    EXPECT_TRUE(f.LogIn());
    const auto logins = f.dvr->SideLogins();
    // The wrong password was recorded as well, so index 1 is the accepted login.
    ASSERT_EQ(logins.size(), 2u);
    EXPECT_EQ(logins[1].m_szFirst, sim::DvrSimEncodedPassword("secret"));
    EXPECT_EQ(logins[1].m_szSecond, "admin");
    EXPECT_TRUE(f.client->PtzRequestShort(0, 0, 5, b, w));
    EXPECT_EQ(b, 1);
    EXPECT_EQ(w, 0x00F0);
}

TEST(SideChannel, LoginLengthLimit)
{
    // 33 characters each: 68 bytes with their zero bytes is the most a login may carry.
    const std::string user33(33, 'u');
    const std::string first33(33, 'p');
    // One character more than first33: 34 + 1 + 33 + 1 = 69 bytes, just over the limit of 68.
    const std::string first34(34, 'p');
    SideFixture f;
    ASSERT_EQ(f.client->Connect(), 1);
    uint16_t word = 0;
    EXPECT_FALSE(f.client->Login(first33.c_str(), user33.c_str(), word))
        << "sent, but not a user of the DVR";
    // Shows that the first failure came from the simulator's refusal, not from the client's own
    // length check.
    ASSERT_TRUE(f.dvr->WaitFor(sim::DvrSimEvent::SideLoginRefused, 1, kWaitMs));
    EXPECT_FALSE(f.client->Login(first34.c_str(), user33.c_str(), word));
    EXPECT_FALSE(f.client->LoginWithPasswordField("", 32, "admin", word))
        << "a 32-byte password has no encoded text in its field";
    // Had part of a refused login gone out, the simulator would misread this one.
    EXPECT_TRUE(f.LogIn()) << "the connection is still in step";
    const auto logins = f.dvr->SideLogins();
    ASSERT_EQ(logins.size(), 2u) << "the refused logins were never sent";
    EXPECT_EQ(logins[0].m_szFirst, first33);
    EXPECT_EQ(logins[0].m_szSecond, user33);
    EXPECT_TRUE(SideChannelPasswordFits(31));
    EXPECT_FALSE(SideChannelPasswordFits(32));
}

TEST(SideChannel, PtzFormByServerVersion)
{
    // The five-byte form starts at version 6100, so 6099 and 6100 sit on either side of the
    // switch, and version 0 counts as old. A value of -1 marks a request in the short form, which
    // carries no value.
    struct Case {
        uint32_t version;
        uint8_t form;
        int value;
    } const cases[] = {{6099, 0x35, -1}, {6100, 0x36, 3}, {7000, 0x36, 3}, {0, 0x35, -1}};
    for (const auto& c : cases) {
        sim::DvrSimSide side;
        side.m_nVersion = c.version;
        SideFixture f(side);
        ASSERT_EQ(f.client->Connect(), 1);
        ASSERT_TRUE(f.LogIn());
        uint8_t b = 0;
        uint16_t w = 0;
        // Code 5, channel 2 and value 3 differ from one another, so swapped fields would show in
        // the checks below.
        EXPECT_TRUE(f.client->PtzRequest(5, 0, 2, 3, b, w)) << c.version;
        EXPECT_TRUE(f.client->PtzRequestShort(0, 0, 2, b, w)) << c.version;
        EXPECT_TRUE(f.client->IoRequest(3, 31, b, w)) << c.version;
        const auto ptz = f.dvr->PtzRequests();
        ASSERT_EQ(ptz.size(), 2u) << c.version;
        EXPECT_EQ(ptz[0].m_nForm, c.form) << c.version;
        EXPECT_EQ(ptz[0].m_nCode, 5) << c.version;
        EXPECT_EQ(ptz[0].m_nChannel, 2) << c.version;
        EXPECT_EQ(ptz[0].m_nValue, c.value) << c.version;
        EXPECT_EQ(ptz[1].m_nForm, 0x35) << "the short form whatever the version";
        const auto outs = f.dvr->Outputs();
        ASSERT_EQ(outs.size(), 1u);
        EXPECT_EQ(outs[0].m_nModule, 3);
        EXPECT_EQ(outs[0].m_nOutput, 31);
    }
}

// The simulator takes only the PTZ form of the version it announced (the permission poll
// always comes short), so a client that chose the wrong one is seen.
TEST(SideChannel, SimulatorRefusesTheOtherPtzForm)
{
    struct Case {
        uint32_t version;
        // Raw request bytes: form, code, a zero, channel and, in form 0x36 only, the value.
        std::vector<uint8_t> request;
        bool accepted;
    } const cases[] = {
        {6099, {0x36, 5, 0, 2, 3}, false}, {6099, {0x35, 5, 0, 2}, true},
        {6100, {0x35, 5, 0, 2}, false},    {6100, {0x35, 0, 0, 2}, true},
        {6100, {0x36, 5, 0, 2, 3}, true},
    };
    for (const Case& c : cases) {
        sim::DvrSimSide side;
        side.m_nVersion = c.version;
        SideFixture f(side);
        ASSERT_EQ(f.client->Connect(), 1);
        ASSERT_TRUE(f.LogIn());
        // Sent as raw bytes to get round the client's own choice of form, which would never
        // produce the refused cases.
        ASSERT_EQ(f.client->SendBytes(c.request.data(), int(c.request.size())),
                  int(c.request.size()));
        uint8_t reply[4] = {};
        // The first reply byte is enough to tell acceptance. Whatever follows can stay unread,
        // because the next case has its own connection.
        ASSERT_EQ(f.client->RecvExact(reply, 1), 1);
        EXPECT_EQ(reply[0] == 1, c.accepted) << c.version << " form " << int(c.request[0]);
        EXPECT_EQ(f.dvr->ProtocolErrors().empty(), c.accepted) << c.version;
    }
}

// A request that could not be sent whole still reads its status: whatever comes is the answer
// (here a byte the previous reply left over), and a refusal is told from a broken exchange.
TEST(SideChannel, StatusIsReadEvenWhenTheSendFails)
{
    // A derived class is needed to reach the client's main socket, which is not public.
    struct Client : SideChannelClient {
        using SideChannelClient::SideChannelClient;
        // Closes only the sending direction, so bytes already received can still be read.
        void StopSending() { (void)m_MainSocket.Shutdown(plat::ShutdownHow::Send); }
    };
    sim::DvrSimConfig cfg;
    cfg.m_Users = {{"admin", "secret"}};
    // The login's reply one byte too long: a zero is left on the connection.
    cfg.m_Side.m_FaultStep = sim::DvrSimSideStep::Login;
    cfg.m_Side.m_Fault = sim::DvrSimFault::OtherReply;
    sim::DvrSim dvr(cfg);
    ASSERT_GT(dvr.Start(), 0);
    Client client("127.0.0.1", uint32_t(dvr.SidePort()), uint32_t(dvr.SideSecondPort()));
    ASSERT_EQ(client.Connect(), 1);
    const std::string field = sim::DvrSimEncodedPassword("secret");
    uint16_t word = 0;
    ASSERT_TRUE(client.Login(field.c_str(), "admin", word));
    client.StopSending();
    uint8_t b = 0;
    uint16_t w = 0;
    // The send fails, then the status read finds the zero left by the login. Zero is a refusal, so
    // LastRefused is true.
    EXPECT_FALSE(client.PtzRequest(5, 0, 2, 3, b, w));
    EXPECT_TRUE(client.LastRefused()) << "the status byte was read after the failed send";
    // The leftover byte is now used up, so the status read gets nothing and LastRefused must go
    // back to false.
    EXPECT_FALSE(client.PtzRequest(5, 0, 2, 3, b, w));
    EXPECT_FALSE(client.LastRefused()) << "nothing more came: a broken exchange";
}

TEST(SideChannel, RefusedRequestLeavesOutValues)
{
    SideFixture f;
    ASSERT_EQ(f.client->Connect(), 1);
    ASSERT_TRUE(f.LogIn());
    sim::DvrSimSide side;
    side.m_bRefuseAll = true;
    // Changes the running simulator after the login, so the refusals hit the requests and not the
    // login.
    f.dvr->SetSide(side);
    // Marker values no reply here produces; a write to either output during a refusal would show.
    uint8_t b = 0xAB;
    uint16_t w = 0xCDEF;
    EXPECT_FALSE(f.client->PtzRequest(1, 0, 0, 3, b, w));
    EXPECT_FALSE(f.client->PtzRequestShort(0, 0, 0, b, w));
    EXPECT_FALSE(f.client->IoRequest(0, 0, b, w));
    EXPECT_EQ(b, 0xAB);
    EXPECT_EQ(w, 0xCDEF);
    f.dvr->SetSide(sim::DvrSimSide{});
    EXPECT_TRUE(f.client->IoRequest(0, 0, b, w)) << "a refusal reads nothing more: still in step";
    EXPECT_EQ(b, 1);
    EXPECT_EQ(w, 0x000F);
}

TEST(SideChannel, BrokenConnectionFailsEveryRequest)
{
    SideFixture f;
    ASSERT_EQ(f.client->Connect(), 1);
    ASSERT_TRUE(f.LogIn());
    f.dvr->Stop();
    uint8_t b = 7;
    uint16_t w = 9;
    EXPECT_FALSE(f.client->PtzRequest(1, 0, 0, 3, b, w));
    EXPECT_FALSE(f.client->IoRequest(0, 0, b, w));
    EXPECT_EQ(b, 7);
    EXPECT_EQ(f.client->RecvExact(&b, 1), -1);
    // Null buffers give 0, distinct from the -1 that a broken connection gives one line up.
    EXPECT_EQ(f.client->RecvExact(nullptr, 1), 0);
    EXPECT_EQ(f.client->SendBytes(nullptr, 1), 0);
}

// A peer that accepts and then says nothing: every wait of the client must still end on a
// stop from another thread.
TEST(SideChannel, ShutdownEndsEveryWait)
{
    int port = 0;
    sim::VsFd listen = sim::VsListen(0, &port);
    ASSERT_TRUE(listen.Valid());
    SideChannelClient client("127.0.0.1", uint32_t(port), uint32_t(port));
    // 99 is not a result of Connect, so the later check cannot pass on the initial value.
    std::atomic<int> result{99};
    std::thread t([&] { result = client.Connect(); });
    // Wait until the connection is there, then stop.
    ASSERT_EQ(sim::VsWaitReadable(listen.Get(), kWaitMs), 1);
    // The accepted socket is held until the test ends; closing it would end the client's wait
    // without the stop under test.
    sim::VsFd peer(accept(listen.Get(), nullptr, nullptr));
    // Gives the client time to move from connecting to waiting for data.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto start = std::chrono::steady_clock::now();
    client.Shutdown();
    t.join();
    EXPECT_EQ(result.load(), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    uint8_t b = 0;
    uint16_t w = 0;
    EXPECT_FALSE(client.IoRequest(0, 0, b, w)) << "stopped for good";
}

// A silent DVR at each step the client waits in: stopping the deadline from another thread
// ends the wait at once, without a Shutdown, and the step fails.
TEST(SideChannel, AStoppedDeadlineEndsEveryWait)
{
    struct Case {
        const char* what;
        void (*set)(sim::DvrSimSide&);
        int connect;   // what Connect gives
        bool request;  // the wait is a PTZ request's, after the login
    };
    // Each entry silences a different step. The lambdas capture nothing, so they convert to the
    // plain function pointer in Case.
    const Case cases[] = {
        {"no server version", [](sim::DvrSimSide& s) { s.m_bSilent = true; }, -1, false},
        {"no RDY", [](sim::DvrSimSide& s) { s.m_bHoldReady = true; }, 0, false},
        {"no PTZ reply", [](sim::DvrSimSide& s) { s.m_nHoldPtzCode = 4; }, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::DvrSimSide side;
        c.set(side);
        SideFixture f(side);
        ASSERT_GT(f.port, 0);
        plat::Deadline stop;
        f.client->SetDeadline(&stop);
        std::atomic<bool> done{false};
        // Waits until the simulator reports that it is holding back an answer, so the stop lands
        // during the wait and not before it.
        std::thread stopper([&] {
            (void)f.dvr->WaitFor(sim::DvrSimEvent::SideHeld, 1, kWaitMs);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            stop.Stop();
            // Should the stop be missed, the test fails on time instead of hanging.
            for (int i = 0; i < 300 && !done.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // Reached on the normal path too, but only after done is set, by which time the
            // duration has been taken.
            f.client->Shutdown();
        });
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(f.client->Connect(), c.connect);
        if (c.request) {
            ASSERT_TRUE(f.LogIn());
            uint8_t b = 7;
            uint16_t w = 9;
            // Code 4 is the one the simulator was told to hold in this case.
            EXPECT_FALSE(f.client->PtzRequest(4, 0, 0, 3, b, w));
            EXPECT_EQ(b, 7);
        }
        const auto spent = std::chrono::steady_clock::now() - start;
        // Set before the join; otherwise the stopper would run through its full 300 x 10 ms.
        done = true;
        stopper.join();
        EXPECT_EQ(f.dvr->Count(sim::DvrSimEvent::SideHeld), 1);
        // The limit of 2 s lies below the stopper's 3 s fallback, so a wait ended only by Shutdown
        // fails here.
        EXPECT_LT(spent, std::chrono::seconds(2)) << "the stop did not end the wait";
    }
}

TEST(SideChannel, ConnectIsBoundedByItsDeadline)
{
    // A listener with a full accept queue leaves further connects pending; the connect
    // gives up at its deadline.
    sim::VsFd server(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    // The port stays 0 from the initialisation, so the system picks a free one and getsockname
    // reads it back.
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(server.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(server.Get(), 0), 0);
    socklen_t len = sizeof a;
    ASSERT_EQ(getsockname(server.Get(), reinterpret_cast<sockaddr*>(&a), &len), 0);
    // Keeps the filler sockets open for the whole test, as closing them could free room in the
    // queue. They are non-blocking so that a pending connect does not hold up the loop.
    std::vector<sim::VsFd> fillers;
    for (int i = 0; i < 4; ++i) {
        fillers.emplace_back(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        (void)connect(fillers.back().Get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    // The address holds the port in network byte order, while the client takes it in host order.
    SideChannelClient client("127.0.0.1", ntohs(a.sin_port), ntohs(a.sin_port));
    std::atomic<bool> done{false};
    // Should the connect go through after all, the stop still ends the wait for the version.
    std::thread watchdog([&] {
        for (int i = 0; i < 300 && !done.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        client.Shutdown();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.Connect(200), -1);
    const auto spent = std::chrono::steady_clock::now() - start;
    done = true;
    watchdog.join();
    // The lower bound, a little under the 200 ms deadline, rules out a connect that failed at
    // once, for instance by being refused.
    EXPECT_GE(spent, std::chrono::milliseconds(150)) << "the connect did not wait for its deadline";
    // Below the watchdog's 3 s, so an end brought about by its Shutdown does not count as the
    // deadline working.
    EXPECT_LT(spent, std::chrono::milliseconds(2500)) << "the deadline did not end the connect";
}

}  // namespace
}  // namespace orvela
