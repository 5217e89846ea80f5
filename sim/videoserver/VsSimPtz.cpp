/*
 * Turns RS-485 bytes into dome movements and answers where each camera looks at the moment of
 * asking. The bytes are decoded before the lock is taken, then each command goes to the domes
 * whose protocol and address match. Nothing ticks in the background: a dome holds a position, its
 * rates and the time of its last update, and both a command and a view request first bring the
 * position up to now. Domes are indexed like the configured cameras.
 */
#include "sim/videoserver/VsSimPtz.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

namespace sim {

namespace {

constexpr size_t kPelcoDSize = 7;
constexpr size_t kPelcoPSize = 8;
constexpr double kZoomMin = 100, kZoomMax = 400;

// "PELCO-D", "Pelco D", "pelcod": letters and digits only, upper case.
std::string Squeezed(const std::string& name)
{
    std::string out;
    for (char c : name)
        if (std::isalnum(static_cast<unsigned char>(c)))
            out.push_back(char(std::toupper(static_cast<unsigned char>(c))));
    return out;
}

// Pelco-D command 2 and Pelco-P data 2 share their movement bits.
void Movement(VsDomeCommand& c, uint8_t bits)
{
    // Where both bits of a pair are set, right, up and tele win. With no bit set all three are 0,
    // which is how a stop arrives: as a Move with zero rates.
    c.m_nPan = (bits & 0x02) ? 1 : (bits & 0x04) ? -1 : 0;
    c.m_nTilt = (bits & 0x08) ? 1 : (bits & 0x10) ? -1 : 0;
    c.m_nZoom = (bits & 0x20) ? 1 : (bits & 0x40) ? -1 : 0;
}

// Both protocols carry the code in byte 3 and the preset number in byte 5. Codes other than 03 and
// 07, such as 05, become Other.
void Extended(VsDomeCommand& c, uint8_t code, uint8_t value)
{
    c.m_nPreset = value;
    c.m_Kind = code == 0x03   ? VsDomeCommand::Kind::SetPreset
               : code == 0x07 ? VsDomeCommand::Kind::GoPreset
                              : VsDomeCommand::Kind::Other;
}

// Writes `c` only when the frame is good. The checksum is the sum of bytes 1 to 5 modulo 256,
// without the sync byte: FF 01 00 02 20 00 needs 01 + 02 + 20 = 23 (hex) as its last byte, and
// pans dome 1 right at speed 20.
bool DecodeD(const uint8_t* f, VsDomeCommand& c)
{
    uint8_t sum = 0;
    for (size_t i = 1; i < 6; ++i) sum = uint8_t(sum + f[i]);
    if (f[0] != 0xFF || sum != f[6]) return false;
    c = VsDomeCommand{};
    c.m_nAddress = f[1];
    // Must be tested before the movement bits are read: the code 07 would otherwise look like a
    // pan to the right.
    if (f[3] & 0x01) {
        Extended(c, f[3], f[5]);
        return true;
    }
    c.m_Kind = VsDomeCommand::Kind::Move;
    Movement(c, f[3]);
    c.m_nFocus = (f[3] & 0x80) ? 1 : (f[2] & 0x01) ? -1 : 0;
    c.m_bAutoScan = (f[2] & 0x90) == 0x90;
    c.m_nPanSpeed = f[4];
    c.m_nTiltSpeed = f[5];
    return true;
}

// The checksum is an exclusive or over the first seven bytes, start and end marks included: A0 00
// 00 02 20 00 AF needs 2D.
bool DecodeP(const uint8_t* f, VsDomeCommand& c)
{
    uint8_t x = 0;
    for (size_t i = 0; i < 7; ++i) x = uint8_t(x ^ f[i]);
    if (f[0] != 0xA0 || f[6] != 0xAF || x != f[7]) return false;
    c = VsDomeCommand{};
    c.m_bPelcoP = true;
    c.m_nAddress = uint8_t(f[1] + 1);
    if (f[3] & 0x01) {
        Extended(c, f[3], f[5]);
        return true;
    }
    c.m_Kind = VsDomeCommand::Kind::Move;
    Movement(c, f[3]);
    c.m_nFocus = (f[2] & 0x01) ? 1 : (f[2] & 0x02) ? -1 : 0;
    c.m_bAutoScan = (f[2] & 0x20) != 0;
    c.m_nPanSpeed = f[4];
    c.m_nTiltSpeed = f[5];
    return true;
}

// Picture pixels per second at a speed byte (0 .. 3F, FF turbo).
double Rate(uint8_t speed) { return 40.0 + 2.0 * std::min<int>(speed, 0x40); }

}  // namespace

std::vector<VsDomeCommand> DecodeDomeFrames(const uint8_t* bytes, size_t n)
{
    std::vector<VsDomeCommand> out;
    size_t i = 0;
    // A good frame is skipped whole; otherwise the search moves on one byte, so it finds the next
    // frame after noise. Nothing is kept between calls, so a frame counts only if it lies whole in
    // one buffer.
    while (i < n) {
        VsDomeCommand c;
        if (n - i >= kPelcoDSize && DecodeD(bytes + i, c)) {
            out.push_back(c);
            i += kPelcoDSize;
        } else if (n - i >= kPelcoPSize && DecodeP(bytes + i, c)) {
            out.push_back(c);
            i += kPelcoPSize;
        } else {
            ++i;
        }
    }
    return out;
}

VsSimPtz::VsSimPtz(const std::vector<VsCamera>& cameras)
{
    m_Domes.resize(cameras.size());
    for (size_t i = 0; i < cameras.size(); ++i) {
        const VsDome& d = cameras[i].m_Dome;
        const std::string name = Squeezed(d.m_szProtocol);
        m_Domes[i].m_bPelco = d.m_nPtzEnabled != 0 && (name == "PELCOD" || name == "PELCOP");
        m_Domes[i].m_bPelcoP = name == "PELCOP";
        m_Domes[i].m_nAddress = d.m_nAddress;
    }
}

// Must run before the rates change, because the time since m_Last passed at the old ones. Zoom is
// multiplied, not added: at 2.0 per second, 1.5 s takes 100 to 283. Pan and tilt have no limits.
void VsSimPtz::Advance(Dome& d, Clock::time_point now)
{
    const double s = std::chrono::duration<double>(now - d.m_Last).count();
    d.m_Last = now;
    d.m_fPan += d.m_fPanRate * s;
    d.m_fTilt += d.m_fTiltRate * s;
    d.m_fZoom = std::clamp(d.m_fZoom * std::pow(d.m_fZoomRate, s), kZoomMin, kZoomMax);
}

void VsSimPtz::Apply(Dome& d, const VsDomeCommand& c)
{
    switch (c.m_Kind) {
    case VsDomeCommand::Kind::Move:
        // Speed 20 hex gives 40 + 2 * 32 = 104 pixels per second; FF is capped at 40 hex, giving
        // 168. Auto scan ignores the pan bits and runs right at 40.
        d.m_fPanRate = c.m_bAutoScan ? Rate(0) : c.m_nPan * Rate(c.m_nPanSpeed);
        d.m_fTiltRate = c.m_nTilt * Rate(c.m_nTiltSpeed);
        // Zooming doubles or halves the scale in a second.
        d.m_fZoomRate = c.m_nZoom > 0 ? 2.0 : c.m_nZoom < 0 ? 0.5 : 1.0;
        break;
    case VsDomeCommand::Kind::SetPreset:
        d.m_Presets[c.m_nPreset] = {int(std::lround(d.m_fPan)), int(std::lround(d.m_fTilt)),
                                    int(std::lround(d.m_fZoom))};
        break;
    case VsDomeCommand::Kind::GoPreset: {
        // A preset never set has a place of its own, so every call shows a jump.
        const auto it = d.m_Presets.find(c.m_nPreset);
        // Preset 5, if never set, lands at pan 200, tilt 0, zoom 100.
        const testmedia::PatternView v =
            it != d.m_Presets.end() ? it->second : testmedia::PatternView{40 * c.m_nPreset, 0, 100};
        d.m_fPan = v.m_nPan;
        d.m_fTilt = v.m_nTilt;
        d.m_fZoom = v.m_nZoomPercent;
        d.m_fPanRate = d.m_fTiltRate = 0;
        d.m_fZoomRate = 1.0;
        break;
    }
    case VsDomeCommand::Kind::Other: break;
    }
}

void VsSimPtz::OnRs485(const uint8_t* bytes, size_t n)
{
    const std::vector<VsDomeCommand> commands = DecodeDomeFrames(bytes, n);
    const std::lock_guard<std::mutex> lock(m_Mutex);
    // One time serves the whole buffer, so a move and a stop that arrive together are zero seconds
    // apart and shift nothing.
    const Clock::time_point now = Clock::now();
    for (const VsDomeCommand& c : commands)
        for (Dome& d : m_Domes)
            if (d.m_bPelco && d.m_bPelcoP == c.m_bPelcoP && d.m_nAddress == c.m_nAddress) {
                Advance(d, now);
                Apply(d, c);
            }
}

// Reading a view also moves the dome's state forward, so it needs the lock and cannot be const. An
// index beyond the cameras gets a default view.
testmedia::PatternView VsSimPtz::ViewOf(size_t camera)
{
    const std::lock_guard<std::mutex> lock(m_Mutex);
    if (camera >= m_Domes.size()) return {};
    Dome& d = m_Domes[camera];
    Advance(d, Clock::now());
    return {int(std::lround(d.m_fPan)), int(std::lround(d.m_fTilt)), int(std::lround(d.m_fZoom))};
}

}  // namespace sim
