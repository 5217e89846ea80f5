#pragma once

// One side channel connection. On the main side port: the server version, the client type,
// the token, the wait for the second connection that carries it, the ready text, and then
// requests (login, PTZ in both forms, I/O), each answered with a status byte and, when
// accepted, the rest of the reply. On the second port: the token, then nothing until the end.

#include "sim/dvr/DvrSimServer.h"

#include <atomic>

namespace sim {

class DvrSimSideConnection final : public DvrSimPeer {
public:
    DvrSimSideConnection(DvrSimServer& server, VsFd fd, bool bSecond);
    ~DvrSimSideConnection() override;

    [[nodiscard]] bool Start() override;
    [[nodiscard]] bool Finished() const override { return m_Thread.Finished(); }
    void Cut() override;

private:
    void Run();
    void RunSecond();
    [[nodiscard]] bool Serve(uint8_t nKind);
    // Sends the bytes of a step, with the side's fault when it is that step's; false when the
    // connection is to end.
    [[nodiscard]] bool SendStep(DvrSimSideStep step, const uint8_t* p, size_t n);
    [[nodiscard]] bool Answer(DvrSimSideStep step, bool bAccepted, const uint8_t* rest, size_t n);
    // The silences of DvrSimSide: noted, then the connection stays open and says nothing.
    void GoSilent();

    DvrSimServer& m_Server;
    VsFd m_Fd;
    const bool m_bSecond;
    VsThread m_Thread;
    std::atomic<bool> m_bCut{false};
    bool m_bLoggedIn = false;
};

}  // namespace sim
