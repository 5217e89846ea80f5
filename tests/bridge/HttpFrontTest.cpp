/*
 * Tests the relay's HTTP side: path parsing and the rendered status pages directly, the rest
 * through a real HttpFront on loopback that curl talks to. The FrontTest cases fill in the
 * FakeScripts first and then call StartFront, which builds a CameraHub over two fake devices,
 * starts the front and the hub and waits for the camera names. Requests then go through Url and
 * Curl, while the tests watch the hub and the scripts for what the sessions do. TearDown stops the
 * front before the hub it refers to.
 */
#include "bridge/HttpFront.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/RequestPath.h"
#include "tests/bridge/FakeSource.h"
#include "tests/bridge/HttpClient.h"

namespace orvela::bridge {
namespace {

using test::Curl;
using test::FakeScript;
using test::FakeSource;
using test::WaitUntil;

TEST(RequestPath, Routes)
{
    using Kind = RequestPath::Kind;
    struct Case {
        const char* path;
        Kind kind;
        const char* device;
        int camera;
    } cases[] = {
        {"/", Kind::Index, "", 0},
        {"/status", Kind::Status, "", 0},
        {"/metrics", Kind::Metrics, "", 0},
        {"/gate/1/mjpeg", Kind::Stream, "gate", 1},
        {"/Gate-2_b/32/snapshot.jpg", Kind::Snapshot, "Gate-2_b", 32},
        {"/gate/33/mjpeg", Kind::NotFound, "", 0},      // past the last entry there can be
        {"/gate/0/mjpeg", Kind::NotFound, "", 0},       // entries count from 1
        {"/gate/01/mjpeg", Kind::NotFound, "", 0},      // one spelling per camera
        {"/gate/+1/mjpeg", Kind::NotFound, "", 0},
        {"/gate/1/mjpeg/", Kind::NotFound, "", 0},      // nothing after the route
        {"/gate/1/MJPEG", Kind::NotFound, "", 0},
        {"/../1/mjpeg", Kind::NotFound, "", 0},         // a name is never a path
        {"/ga te/1/mjpeg", Kind::NotFound, "", 0},
        {"//1/mjpeg", Kind::NotFound, "", 0},
        {"/status/", Kind::NotFound, "", 0},
        {"", Kind::NotFound, "", 0},
        {"gate/1/mjpeg", Kind::NotFound, "", 0},
    };
    // Device and camera are compared for refused paths too, so a parser that fills them in before
    // it refuses fails here.
    for (const Case& c : cases) {
        const RequestPath r = ParseRequestPath(c.path);
        EXPECT_EQ(r.m_Kind, c.kind) << c.path;
        EXPECT_EQ(r.m_szDevice, c.device) << c.path;
        EXPECT_EQ(r.m_nCamera, c.camera) << c.path;
    }
}

// A relay of two fake devices on a free loopback port.
class FrontTest : public ::testing::Test {
protected:
    void StartFront(FrontOptions options = {}, int perCamera = 2)
    {
        // Small limits let a test reach them with few clients. The idle time has to stay well
        // below the 5 seconds of WaitUntil, or the test that waits for a session to end runs out
        // of time.
        HubLimits limits;
        limits.m_nMaxClientsPerCamera = perCamera;
        limits.m_nMaxClients = 3;
        limits.m_nIdleMs = 500;
        limits.m_nRetryFirstMs = 50;
        m_pHub = std::make_unique<CameraHub>(
            std::vector<std::string>{"front", "back"},
            [this](int device, int) -> std::unique_ptr<CameraSource> {
                // The index follows the name list above: 0 is "front" and plays m_Front, 1 is
                // "back" and plays m_Back. The second argument makes no difference to the fake.
                return std::make_unique<FakeSource>(device == 0 ? m_Front : m_Back);
            },
            limits);
        // Set on the local copy after the caller's options, so a timeout chosen by a test has no
        // effect.
        options.m_nTimeoutSeconds = 3;
        m_pFront = std::make_unique<HttpFront>(*m_pHub, options);
        std::string error;
        ASSERT_TRUE(m_pFront->Start(error)) << error;
        ASSERT_TRUE(m_pHub->Start());
        ASSERT_GT(m_pFront->Port(), 0);
        // Camera paths can be answered properly only once the names are known. "back" is not
        // waited for when its script has no names, which lets a test set up a device that never
        // reports cameras.
        ASSERT_TRUE(WaitUntil([&] {
            const auto s = m_pHub->Status();
            return s[0].m_bCamerasKnown && (s[1].m_bCamerasKnown || m_Back.m_Names.empty());
        }));
    }
    void TearDown() override
    {
        // Either pointer is null when a test ended before StartFront made it.
        if (m_pFront) m_pFront->Stop();
        if (m_pHub) m_pHub->Stop();
    }
    std::string Url(const std::string& path) const
    {
        // The port is asked of the running front, so this works only after StartFront.
        return "http://127.0.0.1:" + std::to_string(m_pFront->Port()) + path;
    }

    // The scripts stand before the hub because members are destroyed in reverse order: the fake
    // sources hold references to them and must be gone first.
    FakeScript m_Front;
    FakeScript m_Back;
    std::unique_ptr<CameraHub> m_pHub;
    std::unique_ptr<HttpFront> m_pFront;
};

// The parts of a multipart/x-mixed-replace body: each part's JPEG, checked on the way.
std::vector<std::string> Parts(const std::string& body, const std::string& boundary)
{
    // `at` stands on a boundary line at the top of each round. With the blank line found at 60 and
    // a Content-Length of 700, the JPEG is bytes 64 to 763, its CRLF 764 and 765, and the next
    // part starts at 766.
    std::vector<std::string> parts;
    size_t at = 0;
    for (;;) {
        const std::string start = "--" + boundary + "\r\n";
        // compare throws for a position past the end. The size check below keeps `at` no greater
        // than body.size(), where the comparison merely fails and ends the loop.
        if (body.compare(at, start.size(), start) != 0) break;
        const size_t headEnd = body.find("\r\n\r\n", at);
        if (headEnd == std::string::npos) break;
        const std::string head = body.substr(at, headEnd - at);
        EXPECT_NE(head.find("Content-Type: image/jpeg"), std::string::npos) << head;
        const size_t lengthAt = head.find("Content-Length: ");
        if (lengthAt == std::string::npos) break;
        // 16 is the length of "Content-Length: "; stoul stops at the first character after the
        // digits.
        const size_t length = std::stoul(head.substr(lengthAt + 16));
        if (headEnd + 4 + length + 2 > body.size()) break;  // cut off by the time limit
        parts.push_back(body.substr(headEnd + 4, length));
        EXPECT_EQ(body.compare(headEnd + 4 + length, 2, "\r\n"), 0);
        at = headEnd + 4 + length + 2;
    }
    return parts;
}

TEST_F(FrontTest, PagesStreamsAndSnapshots)
{
    StartFront();
    const auto index = Curl(Url("/"));
    EXPECT_EQ(index.m_nStatus, 200);
    // Paths count cameras from 1, so "Yard", the second name in the script, is camera 2.
    EXPECT_NE(index.m_szBody.find("<img src=\"/front/2/mjpeg\" alt=\"Yard\">"), std::string::npos)
        << index.m_szBody;
    EXPECT_NE(index.m_szBody.find("<h2>back</h2>"), std::string::npos);

    // "/front/3" is a well-formed path, as numbers up to 32 parse, but the device has only two
    // names; that 404 depends on the known camera list, not on the parser.
    for (const char* missing : {"/side/1/mjpeg", "/front/3/mjpeg", "/front/3/snapshot.jpg",
                                "/front/1/stream", "/favicon.ico"})
        EXPECT_EQ(Curl(Url(missing)).m_nStatus, 404) << missing;

    const auto snapshot = Curl(Url("/front/1/snapshot.jpg"));
    ASSERT_EQ(snapshot.m_nStatus, 200);
    EXPECT_NE(snapshot.m_szHead.find("Content-Type: image/jpeg"), std::string::npos);
    ASSERT_GT(snapshot.m_szBody.size(), 2u);
    // A JPEG begins with the bytes FF D8 and ends with FF D9.
    EXPECT_EQ(snapshot.m_szBody.substr(0, 2), "\xFF\xD8");

    // The stream does not end by itself; curl cuts it after one second, and the head and the parts
    // received so far are still returned.
    const auto stream = Curl(Url("/front/1/mjpeg"), 1);
    EXPECT_EQ(stream.m_nStatus, 200);
    EXPECT_NE(stream.m_szHead.find("Content-Type: multipart/x-mixed-replace; boundary=orvelaframe"),
              std::string::npos);
    const auto parts = Parts(stream.m_szBody, "orvelaframe");
    // The source paints about every 5 ms, so more than 5 parts in a second leaves ample room for a
    // slow machine.
    EXPECT_GT(parts.size(), 5u);
    for (const std::string& p : parts) EXPECT_EQ(p.substr(p.size() - 2), "\xFF\xD9");

    // The stream's client has left by now. The camera still counts as streaming only because the
    // idle time of 500 ms has not run out, so no slow step belongs between the stream and these
    // two requests.
    const auto status = Curl(Url("/status"));
    ASSERT_EQ(status.m_nStatus, 200);
    // With false as the last argument, bad JSON gives a discarded value instead of an exception.
    const auto json = nlohmann::json::parse(status.m_szBody, nullptr, false);
    ASSERT_FALSE(json.is_discarded()) << status.m_szBody;
    EXPECT_EQ(json["devices"][0]["name"], "front");
    EXPECT_EQ(json["devices"][0]["cameras"][0]["name"], "Gate");
    EXPECT_EQ(json["devices"][0]["cameras"][0]["state"], "streaming");
    // At least, not equal: Parts leaves out a last picture that was cut off, though the relay may
    // have counted it.
    EXPECT_GE(json["devices"][0]["cameras"][0]["frames_out"].get<int>(), int(parts.size()));

    const auto metrics = Curl(Url("/metrics"));
    EXPECT_NE(metrics.m_szBody.find("orvela_relay_camera_streaming{device=\"front\",camera=\"1\"} 1"),
              std::string::npos)
        << metrics.m_szBody;
}

TEST_F(FrontTest, CapsGive503AndSnapshotsOfADeadCamera503)
{
    // Both must be set before StartFront: the failures keep "back" from ever streaming during the
    // test, and the empty name list keeps StartFront from waiting for it.
    m_Back.m_nFailFirst = 1000;
    m_Back.m_Names = {};
    StartFront({}, 1);
    // One stream holds camera 1; the next is refused while it lasts.
    FILE* holder = popen(("curl -s --max-time 4 " + Url("/front/1/mjpeg") + " >/dev/null").c_str(), "r");
    ASSERT_NE(holder, nullptr);
    // popen returns before curl has connected. Without this wait the second request could take the
    // only place itself.
    ASSERT_TRUE(WaitUntil([&] { return m_pHub->TotalClients() == 1; }));
    const auto second = Curl(Url("/front/1/mjpeg"), 2);
    // The holder lasts 4 seconds and this request at most 2. The total cap of 3 is not reached, so
    // the refusal comes from the cap of one client per camera.
    EXPECT_EQ(second.m_nStatus, 503);
    EXPECT_EQ(second.m_szBody, "too many clients\n");
    // A snapshot is no stream client.
    EXPECT_EQ(Curl(Url("/front/1/snapshot.jpg")).m_nStatus, 200);
    (void)pclose(holder);

    // A device that never streams: the snapshot waits its two seconds and says why.
    const auto dead = Curl(Url("/back/1/snapshot.jpg"));
    EXPECT_EQ(dead.m_nStatus, 503);
    // "Connect Failed" is the message FakeSource::Start gives with a failed start, passed on to
    // the viewer.
    EXPECT_NE(dead.m_szBody.find("no picture from this camera (reconnecting: Connect Failed)"),
              std::string::npos)
        << dead.m_szBody;
}

TEST_F(FrontTest, BasicAuthIsCheckedAndCounted)
{
    FrontOptions options;
    options.m_bAuth = true;
    options.m_szUser = "viewer";
    options.m_szPassword = "s3cret-pw";
    StartFront(options);
    // Four refusals: no credentials, a wrong password, the right password with more behind it, and
    // a wrong user. curl sends Basic credentials with its first request, so each call counts once
    // and auth_failures below must be 4; another refused request here changes that number.
    EXPECT_EQ(Curl(Url("/status")).m_nStatus, 401);
    EXPECT_EQ(Curl("-u viewer:wrong " + Url("/front/1/snapshot.jpg")).m_nStatus, 401);
    EXPECT_EQ(Curl("-u viewer:s3cret-pw-and-more " + Url("/")).m_nStatus, 401);
    EXPECT_EQ(Curl("-u other:s3cret-pw " + Url("/")).m_nStatus, 401);
    const auto ok = Curl("-u viewer:s3cret-pw " + Url("/status"));
    ASSERT_EQ(ok.m_nStatus, 200);
    const auto json = nlohmann::json::parse(ok.m_szBody, nullptr, false);
    EXPECT_EQ(json["auth_failures"], 4);
    EXPECT_EQ(ok.m_szBody.find("s3cret"), std::string::npos);
    EXPECT_EQ(Curl("-u viewer:s3cret-pw " + Url("/front/1/snapshot.jpg")).m_nStatus, 200);
}

TEST_F(FrontTest, LastClientLeavingStopsTheSessionAfterTheIdleTime)
{
    StartFront();
    ASSERT_EQ(Curl(Url("/front/1/mjpeg"), 1).m_nStatus, 200);
    // The script's count drops only in FakeSource::Stop, after the thread was joined, so 0 means
    // that the source has really ended.
    ASSERT_TRUE(WaitUntil([&] { return m_Front.m_nRunning == 0; }));
    EXPECT_EQ(m_pHub->TotalClients(), 0);
    EXPECT_EQ(m_pHub->StatusOf(0, 1).m_State, CameraState::Idle);
}

}  // namespace
}  // namespace orvela::bridge

namespace orvela::bridge {
namespace {

// Camera names come from the device: on the index page they are text, never markup.
TEST(StatusReport, NamesFromTheDeviceAreEscaped)
{
    DeviceStatus d;
    d.m_szName = "gate";
    d.m_bCamerasKnown = true;
    CameraStatus c;
    c.m_szName = "<img src=x onerror=alert(1)> & \"q\" 'a'";
    d.m_Cameras.push_back(c);
    // Rendered straight from a hand-made status, without hub or server. The raw tag must be absent
    // and the escaped text present, so dropping the name would not pass either.
    const std::string html = IndexHtml({d});
    EXPECT_EQ(html.find("<img src=x"), std::string::npos) << html;
    EXPECT_NE(html.find("&lt;img src=x onerror=alert(1)&gt; &amp; &quot;q&quot; &#39;a&#39;"),
              std::string::npos)
        << html;
    // Bytes that are no UTF-8 do not break the JSON.
    d.m_Cameras[0].m_szName = "\xFF\xFE";
    // FF and FE occur nowhere in UTF-8 and the parser refuses them inside a text, so a successful
    // parse shows that they were not written out as they are.
    const auto json = nlohmann::json::parse(StatusJson({d}, {}), nullptr, false);
    EXPECT_FALSE(json.is_discarded());
}

}  // namespace
}  // namespace orvela::bridge
