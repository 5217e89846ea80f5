/*
 * Checks a client's requests against one fixed order and puts each departure into words; an empty
 * string means there was none. The position is a count of steps done, kept by the CMD connection's
 * object and mirrored into the session's atomics. Stream logins read that mirror and set flags
 * beside it, which the CMD side in turn needs before it lets the video connection and camera
 * selection pass.
 */
#include "sim/videoserver/VsSimSequence.h"

#include <iterator>

#include "sim/videoserver/VsSimWire.h"

namespace sim {
namespace {

// The CMD connection's requests in the order of the connect sequence.
constexpr uint32_t kSequence[] = {
    kVsCmdGetVersion,        kVsCmdLogin,         kVsCmdGetPermission, kVsCmdQueryCapabilities2,
    kVsCmdGetClientDataInfo, kVsCmdConnectStatus, kVsCmdConnectVideo,  kVsCmdSelectCamera,
    kVsCmdStartVideo};
constexpr int kSteps = int(std::size(kSequence));

// The -1 for a request outside the table never equals a step count, so Advance reports such a
// request as out of turn.
int StepOf(uint32_t nCode)
{
    for (int i = 0; i < kSteps; ++i)
        if (kSequence[i] == nCode) return i;
    return -1;
}

std::string Name(uint32_t nCode) { return "request " + std::to_string(nCode); }

}  // namespace

std::string VsSimSequence::OnRequest(uint32_t nCode, const uint8_t* pReq, size_t nSize,
                                     VsSequenceState* state)
{
    // Requests whose word at offset 12 is 0 rather than the ticket; the step still counts.
    if ((nCode == kVsCmdGetVersion || nCode == kVsCmdQueryCapabilities2) && nSize >= 16 &&
        VsGetLe32(pReq + 12) != 0) {
        (void)OnRequestInOrder(nCode, state);
        // This text replaces any complaint about the order, which is dropped.
        return Name(nCode) + " carrying " + std::to_string(VsGetLe32(pReq + 12)) + " instead of 0";
    }
    return OnRequestInOrder(nCode, state);
}

std::string VsSimSequence::OnRequestInOrder(uint32_t nCode, VsSequenceState* state)
{
    if (m_nStepsDone >= kSteps) {
        if (nCode == kVsCmdSelectCamera || nCode == kVsCmdGetDomeInfo || nCode == kVsCmdSendRs485 ||
            nCode == kVsCmdSetOutput)
            return {};
        return Name(nCode) + " after the video started";
    }
    if (nCode == kVsCmdGetDomeInfo) {
        // The client data request has index 4, so five steps must be done. Dome requests take no
        // step themselves and may be repeated.
        if (m_nStepsDone > StepOf(kVsCmdGetClientDataInfo)) return {};
        return Name(nCode) + " before the client data request";
    }
    return Advance(nCode, state);
}

// The session does not exist yet, so no state is passed; Publish hands over the count later. The
// step is taken first, so it counts even when the ticket is wrong.
std::string VsSimSequence::OnCmdLogin(uint32_t nTicketSent)
{
    std::string order = Advance(kVsCmdLogin, nullptr);
    if (nTicketSent != 0)
        return "CMD login carrying ticket " + std::to_string(nTicketSent) + " instead of 0";
    return order;
}

// The count moves only when the due request arrives. With 2 steps done, a capabilities request
// (index 3) is reported and permission (index 2) stays due, as do all complaints after it until it
// comes.
std::string VsSimSequence::Advance(uint32_t nCode, VsSequenceState* state)
{
    const int step = StepOf(nCode);
    // Keeps the table lookup below in range, since a second login can get here with all nine steps
    // done.
    if (m_nStepsDone >= kSteps) return Name(nCode) + " after the video started";
    if (step != m_nStepsDone)
        return Name(nCode) + " where " + Name(kSequence[m_nStepsDone]) + " was due";
    if (nCode == kVsCmdConnectVideo && !(state && state->m_bStaLoggedIn))
        return Name(nCode) + " before the status connection logged in";
    if (nCode == kVsCmdSelectCamera && !(state && state->m_bDataLoggedIn))
        return Name(nCode) + " before the data connection logged in";
    ++m_nStepsDone;
    // Before the reply goes out, so a stream login it announces finds the step done.
    if (state) state->m_nStepsDone = m_nStepsDone;
    return {};
}

// Status needs 6 steps done, as its announcer has index 5; data needs 7. A login that comes too
// early leaves its flag unset, so it does not satisfy the CMD step that waits for it.
std::string VsSimSequence::OnStreamLogin(uint32_t nKind, VsSequenceState& state)
{
    const bool bSta = nKind == 3;
    const uint32_t announcer = bSta ? kVsCmdConnectStatus : kVsCmdConnectVideo;
    std::atomic<bool>& in = bSta ? state.m_bStaLoggedIn : state.m_bDataLoggedIn;
    const char* what = bSta ? "status" : "data";
    if (state.m_nStepsDone <= StepOf(announcer))
        return std::string(what) + " login before " + Name(announcer);
    // The exchange tests and sets in one go, so of two logins arriving together only one passes as
    // the first.
    if (in.exchange(true)) return std::string("a second ") + what + " login";
    return {};
}

}  // namespace sim
