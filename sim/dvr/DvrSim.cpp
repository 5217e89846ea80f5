/*
 * Keeps the simulator's public class apart from its working part: calls on DvrSim pass straight to
 * the DvrSimServer it owns, which is created with the configuration and lives as long as the
 * object. Two free functions stand beside it, one building the demo set-up and one computing the
 * side channel's password text.
 */
#include "sim/dvr/DvrSim.h"

#include "sim/dvr/DvrSimServer.h"

namespace sim {

DvrSimConfig DvrDemoConfig(const std::string& szAdminPassword)
{
    DvrSimConfig c;
    c.m_Users = {{"admin", szAdminPassword}};
    c.m_Cameras = {{0, "Lobby"}, {2, "Gate"}, {5, "Yard"}};
    c.m_Cameras[1].m_bPtz = 0;
    c.m_IoModules = {{{"Door", "Window"}, {"Siren", "Light", "Lock", "Spare"}}};
    c.m_nFramesPerSecond = 10;
    // 1600 samples every 200 ms: the tone keeps pace with an 8000 Hz output.
    c.m_nAudioEveryFrames = 2;
    // 2 bytes of first sample plus 800 bytes of two codes each make the 1600 samples; change this
    // together with the frame rate and the audio interval.
    c.m_nAudioBlockBytes = 802;
    return c;
}

std::string DvrSimEncodedPassword(const std::string& szPlain)
{
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    const size_t n = szPlain.size();
    for (size_t i = 0; i < n; ++i) {
        // The sum wraps to one byte, so the text always has 2 * n digits. "ab" gives 2 + 97 = 99
        // and 1 + 98 = 99, hence "6363".
        const uint8_t v = uint8_t(n - i + uint8_t(szPlain[i]));
        out.push_back(kHex[v >> 4]);
        out.push_back(kHex[v & 15]);
    }
    return out;
}

DvrSim::DvrSim(DvrSimConfig config) : m_pServer(std::make_unique<DvrSimServer>(std::move(config)))
{
}

// Defined here because unique_ptr needs the complete DvrSimServer to delete it, and the header
// only declares that class.
DvrSim::~DvrSim() { Stop(); }

int DvrSim::Start(uint16_t nPort) { return m_pServer->Start(nPort); }

void DvrSim::Stop() { m_pServer->Stop(); }

int DvrSim::Port() const { return m_pServer->Port(); }

int DvrSim::SidePort() const { return m_pServer->SidePort(); }

int DvrSim::SideSecondPort() const { return m_pServer->SideSecondPort(); }

void DvrSim::SetFaults(const DvrSimFaults& faults) { m_pServer->SetFaults(faults); }

void DvrSim::SetSide(const DvrSimSide& side) { m_pServer->SetSide(side); }

int DvrSim::Count(DvrSimEvent e) const { return m_pServer->Count(e); }

bool DvrSim::WaitFor(DvrSimEvent e, int nCount, int nTimeoutMs) const
{
    return m_pServer->WaitFor(e, nCount, nTimeoutMs);
}

std::vector<DvrSimCommandRecord> DvrSim::Commands() const { return m_pServer->Commands(); }

std::vector<DvrSimPtzRecord> DvrSim::PtzRequests() const { return m_pServer->PtzRequests(); }

std::vector<DvrSimOutputRecord> DvrSim::Outputs() const { return m_pServer->Outputs(); }

std::vector<DvrSimSideLogin> DvrSim::SideLogins() const { return m_pServer->SideLogins(); }

std::vector<std::string> DvrSim::ProtocolErrors() const { return m_pServer->ProtocolErrors(); }

uint32_t DvrSim::Modulus() const { return m_pServer->Key().m_nModulus; }

uint32_t DvrSim::Exponent() const { return m_pServer->Key().m_nPublic; }

const DvrSimConfig& DvrSim::Config() const { return m_pServer->Config(); }

}  // namespace sim
