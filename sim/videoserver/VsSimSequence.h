#pragma once

// The order of the connect sequence a Video Server insists on, followed for one CMD connection:
// version, login, permission, capabilities, client data, status connection, video connection,
// camera selection, start of the video; dome information once the client data was sent; the
// control requests only once the video runs. The status and data connections log in after the
// request that announces them, and the camera is selected once the data connection is in. A
// real server refuses a client that skips a step; the simulator answers it anyway and records
// the violation, so tests can assert there was none.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace sim {

// Progress of one session's CMD connection, read by its stream connections' logins.
struct VsSequenceState {
    std::atomic<int> m_nStepsDone{0};
    std::atomic<bool> m_bStaLoggedIn{false};
    std::atomic<bool> m_bDataLoggedIn{false};
};

class VsSimSequence {
public:
    // A request other than a login on the CMD connection. Empty when it came in its turn,
    // otherwise what was wrong. `state` is the session's once the CMD connection logged in.
    [[nodiscard]] std::string OnRequest(uint32_t nCode, const uint8_t* pReq, size_t nSize,
                                        VsSequenceState* state);
    // The CMD connection's own login (kind 0) with the ticket word it carried.
    [[nodiscard]] std::string OnCmdLogin(uint32_t nTicketSent);
    // The session has come into being with the CMD login: it takes the progress so far.
    void Publish(VsSequenceState& state) const { state.m_nStepsDone = m_nStepsDone; }

    // A status (kind 3) or data (kind 1) connection's login bound to the session in `state`.
    [[nodiscard]] static std::string OnStreamLogin(uint32_t nKind, VsSequenceState& state);

private:
    [[nodiscard]] std::string OnRequestInOrder(uint32_t nCode, VsSequenceState* state);
    [[nodiscard]] std::string Advance(uint32_t nCode, VsSequenceState* state);

    int m_nStepsDone = 0;
};

}  // namespace sim
