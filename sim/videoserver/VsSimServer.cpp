/*
 * Runs the shared half of the simulated video server: it listens, gives each accepted connection a
 * thread of its own and holds what those threads have in common. The accept thread hands sockets
 * to connection objects, which call back to create or look up sessions, fetch faults and queued
 * bytes, and note what they saw. Faults, sessions, queues, records and event counts sit under one
 * mutex, and the counters wake WaitFor through one condition variable. Start must succeed before
 * Stop has anything to do.
 */
#include "sim/videoserver/VsSimServer.h"

#include "sim/videoserver/SimBlowfish.h"
#include "sim/videoserver/VsSimConnection.h"

#include <chrono>
#include <cstring>

#include <sys/socket.h>

namespace sim {
namespace {

// The longest the accept loop waits before it looks at the stop flag again; it also sets how often
// finished connections are reaped on a quiet port.
constexpr int kAcceptSliceMs = 50;

size_t Index(VsEvent e) { return size_t(e); }

}  // namespace

// The initializers read m_Config rather than the parameter, which has been moved from by then.
VsSimServer::VsSimServer(VsSimConfig config)
    : m_Config(std::move(config)),
      m_Connections(m_Config.m_nMaxConnections),
      m_Rng(std::random_device{}()),
      m_Ptz(m_Config.m_Cameras)
{
    m_Faults = m_Config.m_Faults;
    // One hit counter per reply fault, at the same index. The two lists must be replaced together,
    // as SetFaults does, or TakeReplyFault would index past the counters.
    m_FaultHits.assign(m_Faults.m_ReplyFaults.size(), 0);
}

VsSimServer::~VsSimServer() { Stop(); }

int VsSimServer::Start(uint16_t nPort)
{
    if (m_bStarted) return -1;
    if (m_Config.m_Cameras.size() > kVsMaxCameras) return -1;
    // The cipher's tables are computed once per process; here rather than inside the first
    // login, which a client may have bounded in time (and which takes long under sanitizers).
    (void)SimPiWords();
    int nBound = -1;
    m_Listen = VsListen(nPort, &nBound);
    if (!m_Listen.Valid()) return -1;
    // Cleared before the thread starts; after an earlier Stop the accept loop would otherwise end
    // at once.
    m_bStop = false;
    m_nPort = nBound;  // before any connection thread can read it
    // Stop does nothing while m_bStarted is false, so a failed start has to undo the listener and
    // the port here.
    if (!m_AcceptThread.Start([this] { AcceptLoop(); })) {
        m_Listen.Reset();
        m_nPort = -1;
        return -1;
    }
    m_bStarted = true;
    return nBound;
}

void VsSimServer::Stop()
{
    if (!m_bStarted) return;
    m_bStop = true;
    // Joined before the connections are cut, so that none can be added behind CutAll, and before
    // the listener closes, because the loop still polls that descriptor.
    m_AcceptThread.Join();
    m_Connections.CutAll();  // joins each thread, then closes its socket
    m_Listen.Reset();
    m_bStarted = false;
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Cv.notify_all();
}

void VsSimServer::AcceptLoop()
{
    while (!m_bStop.load()) {
        m_Connections.Reap();
        const int r = VsWaitReadable(m_Listen.Get(), kAcceptSliceMs);
        if (r < 0) break;
        if (r == 0) continue;
        VsFd fd(accept4(m_Listen.Get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!fd.Valid()) continue;
        // The place is taken before a connection object exists, so a full server costs no thread.
        // A refused socket also takes no number from m_nAccepted.
        ConnectionCap::Place place = m_Connections.Take();
        if (!place) {
            Note(VsEvent::ConnectionRefused);
            continue;  // closes fd
        }
        Note(VsEvent::Connection);
        auto* raw = new (std::nothrow) VsSimConnection(*this, std::move(fd), ++m_nAccepted);
        if (!raw) continue;
        std::unique_ptr<VsSimConnection> conn(raw);
        if (!conn->Start()) continue;
        m_Connections.Add(std::move(place), std::move(conn));
    }
}

void VsSimServer::CloseConnections(VsRole role)
{
    m_Connections.Cut(
        [role](const VsSimConnection& c) { return role == VsRole::Any || c.Role() == role; });
}

VsFaults VsSimServer::Faults() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Faults;
}

void VsSimServer::SetFaults(const VsFaults& faults)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Faults = faults;
    m_FaultHits.assign(m_Faults.m_ReplyFaults.size(), 0);
}

// Entries are tried in order and the first that fires ends the search, so later entries do not
// count that reply. With two entries for one code, occurrences 1 and 2, the first reply fires
// entry 0; the second reply brings entry 1 only to one hit; the third fires it.
VsReplyFault VsSimServer::TakeReplyFault(uint32_t nCode, int nLoginKind)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (size_t i = 0; i < m_Faults.m_ReplyFaults.size(); ++i) {
        const VsReplyFaultAt& f = m_Faults.m_ReplyFaults[i];
        if (f.m_nCode != nCode || (f.m_nLoginKind >= 0 && f.m_nLoginKind != nLoginKind)) continue;
        const int nHit = ++m_FaultHits[i];
        if (f.m_nOccurrence == 0 || f.m_nOccurrence == nHit) return f.m_Kind;
    }
    return VsReplyFault::None;
}

void VsSimServer::RandomBytes(uint8_t* p, size_t n)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (size_t i = 0; i < n; ++i) p[i] = uint8_t(m_Rng());
}

std::shared_ptr<VsSession> VsSimServer::NewSession(const uint8_t* pKey)
{
    auto s = std::make_shared<VsSession>();
    std::memcpy(s->m_Key, pKey, sizeof s->m_Key);
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Zero is kept out because login records use it for no ticket. The check and the insertion
    // share one lock, so two logins cannot draw the same ticket.
    do {
        s->m_nTicket = uint32_t(m_Rng());
    } while (s->m_nTicket == 0 || m_Sessions.count(s->m_nTicket) != 0);
    m_Sessions[s->m_nTicket] = s;
    m_Issued.push_back(s->m_nTicket);
    return s;
}

std::shared_ptr<VsSession> VsSimServer::FindSession(uint32_t nTicket) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto it = m_Sessions.find(nTicket);
    return it == m_Sessions.end() ? nullptr : it->second;
}

void VsSimServer::QueueBytes(VsRole role, std::vector<uint8_t> bytes)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    (role == VsRole::Sta ? m_StatusQueue : m_DataQueue).push_back(std::move(bytes));
}

size_t VsSimServer::QueuedCount(VsRole role) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return (role == VsRole::Sta ? m_StatusQueue : m_DataQueue).size();
}

// Returns a copy and leaves the entry in place, so every connection of the role can walk the queue
// by its own index. An index past the end gives an empty vector.
std::vector<uint8_t> VsSimServer::Queued(VsRole role, size_t nIndex) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto& q = role == VsRole::Sta ? m_StatusQueue : m_DataQueue;
    return nIndex < q.size() ? q[nIndex] : std::vector<uint8_t>{};
}

void VsSimServer::Note(VsEvent e)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    ++m_Counts[Index(e)];
    m_Cv.notify_all();
}

// Record and count change under one lock: a test woken by WaitFor already finds the record in
// Logins(), which holds refused logins too.
void VsSimServer::NoteLogin(const VsLoginRecord& rec, bool bAccepted)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Logins.push_back(rec);
    ++m_Counts[Index(bAccepted ? VsEvent::Login : VsEvent::LoginRefused)];
    m_Cv.notify_all();
}

// Raises no event count, so WaitFor cannot wait for a ticket record.
void VsSimServer::NoteTicket(uint32_t nCode, uint32_t nTicket, bool bValid)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Tickets.push_back({nCode, nTicket, bValid});
}

void VsSimServer::NoteSelect(uint32_t nMask)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Selects.push_back(nMask);
    ++m_Counts[Index(VsEvent::SelectCamera)];
    m_Cv.notify_all();
}

void VsSimServer::NoteDome(uint32_t nCamera)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Domes.push_back(nCamera);
    ++m_Counts[Index(VsEvent::DomeInfo)];
    m_Cv.notify_all();
}

void VsSimServer::NoteRs485(uint32_t nPortWord, const uint8_t* p, size_t n)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Rs485.push_back(
        {nPortWord, std::vector<uint8_t>(p, p + n), std::chrono::steady_clock::now()});
    // Runs with m_Mutex held and takes the dome lock inside it; taking them in the opposite order
    // elsewhere could deadlock. The dome has its command before the Rs485 count rises.
    m_Ptz.OnRs485(p, n);
    ++m_Counts[Index(VsEvent::Rs485)];
    m_Cv.notify_all();
}

void VsSimServer::NoteOutput(uint32_t nWord)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Outputs.push_back(nWord);
    ++m_Counts[Index(VsEvent::Output)];
    m_Cv.notify_all();
}

void VsSimServer::NoteProtocolError(std::string szWhat)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Errors.push_back(std::move(szWhat));
    ++m_Counts[Index(VsEvent::ProtocolError)];
    m_Cv.notify_all();
}

void VsSimServer::NoteSequenceViolation(std::string szWhat)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Violations.push_back(std::move(szWhat));
}

int VsSimServer::Count(VsEvent e) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Counts[Index(e)];
}

// Counts are running totals: with 5 frames already noted, waiting for 3 returns true at once. The
// mutex is released during the wait, so the Note methods can proceed.
bool VsSimServer::WaitFor(VsEvent e, int nCount, int nTimeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Cv.wait_for(lock, std::chrono::milliseconds(nTimeoutMs),
                         [&] { return m_Counts[Index(e)] >= nCount; });
}

std::vector<VsLoginRecord> VsSimServer::Logins() const { return Locked(m_Logins); }
std::vector<uint32_t> VsSimServer::IssuedTickets() const { return Locked(m_Issued); }
std::vector<VsTicketUse> VsSimServer::TicketsSeen() const { return Locked(m_Tickets); }
std::vector<uint32_t> VsSimServer::SelectedMasks() const { return Locked(m_Selects); }
std::vector<uint32_t> VsSimServer::DomeRequests() const { return Locked(m_Domes); }
std::vector<VsRs485Record> VsSimServer::Rs485Payloads() const { return Locked(m_Rs485); }
std::vector<uint32_t> VsSimServer::OutputWords() const { return Locked(m_Outputs); }
std::vector<std::string> VsSimServer::ProtocolErrors() const { return Locked(m_Errors); }
std::vector<std::string> VsSimServer::SequenceViolations() const { return Locked(m_Violations); }

}  // namespace sim
