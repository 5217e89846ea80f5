// The simulator's own Pelco-D and Pelco-P decoder and the dome views it drives.
#include "sim/videoserver/VsSimPtz.h"

#include <gtest/gtest.h>

#include <thread>

namespace sim {
namespace {

using Kind = VsDomeCommand::Kind;
using Bytes = std::vector<uint8_t>;

// Pelco-D ends with the sum of the bytes after 0xFF, modulo 256: 01+00+02+20+00 = 23 hex. Pelco-P
// ends with the XOR of all bytes before it: A0^02^20^AF = 2D hex. Pelco-P also sends the address
// less one, so byte 0 means address 1. Movement is expected as a sign only; the speed 0x20 still
// gives 1. The same bit of the first command byte gives focus -1 in Pelco-D and +1 in Pelco-P.
TEST(VsSimPtz, DecodesThePublishedFrames)
{
    struct Case {
        Bytes frame;
        Kind kind;
        bool pelcoP;
        int address, pan, tilt, zoom, focus, preset;
    } const cases[] = {
        {{0xFF, 0x01, 0x00, 0x02, 0x20, 0x00, 0x23}, Kind::Move, false, 1, 1, 0, 0, 0, 0},
        {{0xFF, 0x02, 0x00, 0x04, 0x20, 0x00, 0x26}, Kind::Move, false, 2, -1, 0, 0, 0, 0},
        {{0xFF, 0x01, 0x00, 0x08, 0x00, 0x20, 0x29}, Kind::Move, false, 1, 0, 1, 0, 0, 0},
        {{0xFF, 0x01, 0x00, 0x20, 0x00, 0x00, 0x21}, Kind::Move, false, 1, 0, 0, 1, 0, 0},
        {{0xFF, 0x01, 0x01, 0x00, 0x00, 0x00, 0x02}, Kind::Move, false, 1, 0, 0, 0, -1, 0},
        {{0xFF, 0x01, 0x00, 0x07, 0x00, 0x10, 0x18}, Kind::GoPreset, false, 1, 0, 0, 0, 0, 16},
        {{0xFF, 0x01, 0x00, 0x03, 0x00, 0x01, 0x05}, Kind::SetPreset, false, 1, 0, 0, 0, 0, 1},
        {{0xA0, 0x00, 0x00, 0x02, 0x20, 0x00, 0xAF, 0x2D}, Kind::Move, true, 1, 1, 0, 0, 0, 0},
        {{0xA0, 0x01, 0x00, 0x10, 0x00, 0x20, 0xAF, 0x3E}, Kind::Move, true, 2, 0, -1, 0, 0, 0},
        {{0xA0, 0x00, 0x00, 0x40, 0x00, 0x00, 0xAF, 0x4F}, Kind::Move, true, 1, 0, 0, -1, 0, 0},
        {{0xA0, 0x00, 0x01, 0x00, 0x00, 0x00, 0xAF, 0x0E}, Kind::Move, true, 1, 0, 0, 0, 1, 0},
        {{0xA0, 0x00, 0x00, 0x07, 0x00, 0x01, 0xAF, 0x09}, Kind::GoPreset, true, 1, 0, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        const std::vector<VsDomeCommand> got = DecodeDomeFrames(c.frame.data(), c.frame.size());
        ASSERT_EQ(got.size(), 1u);
        const VsDomeCommand& d = got[0];
        EXPECT_EQ(d.m_Kind, c.kind);
        EXPECT_EQ(d.m_bPelcoP, c.pelcoP);
        EXPECT_EQ(int(d.m_nAddress), c.address);
        EXPECT_EQ(d.m_nPan, c.pan);
        EXPECT_EQ(d.m_nTilt, c.tilt);
        EXPECT_EQ(d.m_nZoom, c.zoom);
        EXPECT_EQ(d.m_nFocus, c.focus);
        // A preset number has meaning only in the preset commands, so it is not compared for
        // movements.
        if (c.kind != Kind::Move) {
            EXPECT_EQ(int(d.m_nPreset), c.preset);
        }
    }
    // A wrong checksum is skipped; frames joined in one payload all count.
    const Bytes joined = {0xFF, 0x01, 0x00, 0x02, 0x20, 0x00, 0x24, 0x00, 0xFF, 0x01, 0x00, 0x00,
                          0x00, 0x00, 0x01, 0xA0, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAF, 0x0F};
    // The first frame sums to 0x23 but carries 0x24, and a stray 0x00 follows it. Only the Pelco-D
    // stop and the Pelco-P frame remain; a pan of 0 shows that the first result is not the damaged
    // frame.
    const std::vector<VsDomeCommand> got = DecodeDomeFrames(joined.data(), joined.size());
    ASSERT_EQ(got.size(), 2u);
    EXPECT_FALSE(got[0].m_bPelcoP);
    EXPECT_TRUE(got[1].m_bPelcoP);
    EXPECT_EQ(got[0].m_nPan, 0);
}

TEST(VsSimPtz, CommandsMoveTheViewOfTheAddressedDome)
{
    // The first two domes share address 1, so only the protocol decides which of them a frame
    // moves.
    std::vector<VsCamera> cameras(3);
    cameras[0].m_Dome = {1, 0, 1, "PELCO-D"};
    cameras[1].m_Dome = {1, 0, 1, "pelco p"};
    cameras[2].m_Dome = {0, 0, 1, "PELCO-D"};  // PTZ off: never moves
    VsSimPtz ptz(cameras);
    const Bytes right = {0xFF, 0x01, 0x00, 0x02, 0x20, 0x00, 0x23};
    const Bytes stop = {0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01};
    ptz.OnRs485(right.data(), right.size());
    // The view moves with elapsed time, so the pause between start and stop produces the pan
    // checked below.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ptz.OnRs485(stop.data(), stop.size());
    const int pan = ptz.ViewOf(0).m_nPan;
    EXPECT_GT(pan, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ptz.ViewOf(0).m_nPan, pan) << "stopped";
    EXPECT_EQ(ptz.ViewOf(1).m_nPan, 0) << "a Pelco-P dome of the same address";
    EXPECT_EQ(ptz.ViewOf(2).m_nPan, 0);

    // An unset preset has a place of its own; a set one brings the view back.
    const Bytes set1 = {0xFF, 0x01, 0x00, 0x03, 0x00, 0x01, 0x05};
    const Bytes go1 = {0xFF, 0x01, 0x00, 0x07, 0x00, 0x01, 0x09};
    const Bytes go16 = {0xFF, 0x01, 0x00, 0x07, 0x00, 0x10, 0x18};
    // Preset 1 stores the current pan. Going to preset 16 in between moves the view away, so the
    // return to preset 1 really has to restore it.
    ptz.OnRs485(set1.data(), set1.size());
    ptz.OnRs485(go16.data(), go16.size());
    EXPECT_EQ(ptz.ViewOf(0).m_nPan, 640);
    ptz.OnRs485(go1.data(), go1.size());
    EXPECT_EQ(ptz.ViewOf(0).m_nPan, pan);

    const Bytes zoomP = {0xA0, 0x00, 0x00, 0x20, 0x00, 0x00, 0xAF, 0x2F};
    ptz.OnRs485(zoomP.data(), zoomP.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // No stop was sent, so the zoom is read while still running; only its direction above 100
    // percent is checked.
    EXPECT_GT(ptz.ViewOf(1).m_nZoomPercent, 100);
}

}  // namespace
}  // namespace sim
