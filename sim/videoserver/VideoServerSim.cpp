/*
 * Wraps a VsSimServer behind a small interface and supplies a ready-made demo configuration. The
 * calls go straight to the server object, which is created in the constructor and does the actual
 * work. Should that allocation fail, the wrapper still exists: Start() returns -1, commands do
 * nothing and queries give empty or zero results.
 */
#include "sim/videoserver/VideoServerSim.h"

#include "sim/videoserver/VsSimServer.h"

#include <new>

namespace sim {

VsSimConfig VsDemoConfig(const std::string& szAdminPassword)
{
    VsSimConfig cfg;
    cfg.m_Users = {{"admin", szAdminPassword}};
    cfg.m_Cameras = {{"Entrance"}, {"Car Park"}, {"Lobby"}, {"Store Room"}, {"Loading Bay"}};
    // Binary 10111: bit 3 is clear, so "Store Room" has a name in the list but is left out of the
    // mask.
    cfg.m_nCameraMask = 0x17;  // cameras 0, 1, 2 and 4
    // Domes on one RS-485 line, told apart by address; "Store Room" has none.
    cfg.m_Cameras[0].m_Dome = {1, 0, 1, "PELCO-D"};
    cfg.m_Cameras[1].m_Dome = {1, 0, 2, "PELCO-P"};
    cfg.m_Cameras[2].m_Dome = {1, 0, 3, "PELCO-D"};
    cfg.m_Cameras[4].m_Dome = {1, 0, 4, "Pelco P"};
    return cfg;
}

// The nothrow form yields null instead of throwing when there is no memory for the server, which
// is why every access to m_pServer tests it first.
VideoServerSim::VideoServerSim(VsSimConfig config)
    : m_pServer(new (std::nothrow) VsSimServer(std::move(config)))
{
}

// Also runs after an explicit Stop() or without any Start(), so the server's Stop() has to cope
// with a repeated call and with never having been started.
VideoServerSim::~VideoServerSim() { Stop(); }

int VideoServerSim::Start(uint16_t nPort) { return m_pServer ? m_pServer->Start(nPort) : -1; }

void VideoServerSim::Stop()
{
    if (m_pServer) m_pServer->Stop();
}

int VideoServerSim::Port() const { return m_pServer ? m_pServer->Port() : -1; }

void VideoServerSim::SetFaults(const VsFaults& faults)
{
    if (m_pServer) m_pServer->SetFaults(faults);
}

// Differs from QueueDataBytes() only in the role passed on. Without a server the bytes are dropped
// and the caller is not told.
void VideoServerSim::QueueStatusBytes(std::vector<uint8_t> bytes)
{
    if (m_pServer) m_pServer->QueueBytes(VsRole::Sta, std::move(bytes));
}

void VideoServerSim::QueueDataBytes(std::vector<uint8_t> bytes)
{
    if (m_pServer) m_pServer->QueueBytes(VsRole::Data, std::move(bytes));
}

void VideoServerSim::CloseConnections(VsRole role)
{
    if (m_pServer) m_pServer->CloseConnections(role);
}

int VideoServerSim::Count(VsEvent e) const { return m_pServer ? m_pServer->Count(e) : 0; }

// Without a server this returns false at once instead of waiting out nTimeoutMs.
bool VideoServerSim::WaitFor(VsEvent e, int nCount, int nTimeoutMs) const
{
    return m_pServer && m_pServer->WaitFor(e, nCount, nTimeoutMs);
}

std::vector<VsLoginRecord> VideoServerSim::Logins() const
{
    return m_pServer ? m_pServer->Logins() : std::vector<VsLoginRecord>{};
}

std::vector<uint32_t> VideoServerSim::IssuedTickets() const
{
    return m_pServer ? m_pServer->IssuedTickets() : std::vector<uint32_t>{};
}

std::vector<VsTicketUse> VideoServerSim::TicketsSeen() const
{
    return m_pServer ? m_pServer->TicketsSeen() : std::vector<VsTicketUse>{};
}

std::vector<uint32_t> VideoServerSim::SelectedMasks() const
{
    return m_pServer ? m_pServer->SelectedMasks() : std::vector<uint32_t>{};
}

// Gives the newest entry of the list. A result of 0 can mean that nothing was selected yet or that
// the last mask was itself 0; SelectedMasks() tells the two apart.
uint32_t VideoServerSim::SelectedCameraMask() const
{
    const std::vector<uint32_t> masks = SelectedMasks();
    return masks.empty() ? 0 : masks.back();
}

testmedia::PatternView VideoServerSim::ViewOf(uint32_t nCamera) const
{
    return m_pServer ? m_pServer->ViewOf(nCamera) : testmedia::PatternView{};
}

std::vector<uint32_t> VideoServerSim::DomeRequests() const
{
    return m_pServer ? m_pServer->DomeRequests() : std::vector<uint32_t>{};
}

std::vector<VsRs485Record> VideoServerSim::Rs485Payloads() const
{
    return m_pServer ? m_pServer->Rs485Payloads() : std::vector<VsRs485Record>{};
}

std::vector<uint32_t> VideoServerSim::OutputWords() const
{
    return m_pServer ? m_pServer->OutputWords() : std::vector<uint32_t>{};
}

std::vector<std::string> VideoServerSim::ProtocolErrors() const
{
    return m_pServer ? m_pServer->ProtocolErrors() : std::vector<std::string>{};
}

std::vector<std::string> VideoServerSim::SequenceViolations() const
{
    return m_pServer ? m_pServer->SequenceViolations() : std::vector<std::string>{};
}

const VsSimConfig& VideoServerSim::Config() const
{
    // The method returns a reference, so the fallback must outlive the call; a plain local would
    // leave it dangling.
    static const VsSimConfig empty;
    return m_pServer ? m_pServer->Config() : empty;
}

}  // namespace sim
