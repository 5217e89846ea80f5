#pragma once

// The DVR packet machines: one send machine and one receive machine over one connection.
//
// Threads: the DVR worker alone uses a machine. Its pipe is a blocking socket without
// time-outs; a stop shuts the socket down from another thread, which makes the blocked
// send or receive fail, and the machine reports failure.

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/kernel/Socket.h"
#include "protocol/dvr/DvrWire.h"

namespace orvela {

// Whole-length byte moves: n, or -1 on any failure (the contract of SendAll and RecvAll).
class DvrPipe {
public:
    virtual ~DvrPipe() = default;
    [[nodiscard]] virtual int SendAll(const uint8_t* data, int n) = 0;
    [[nodiscard]] virtual int RecvAll(uint8_t* buffer, int n) = 0;
};

// The pipe over a connected socket.
class DvrSocketPipe final : public DvrPipe {
public:
    explicit DvrSocketPipe(plat::Socket& socket) : m_Socket(socket) {}
    [[nodiscard]] int SendAll(const uint8_t* data, int n) override;
    [[nodiscard]] int RecvAll(uint8_t* buffer, int n) override;

private:
    plat::Socket& m_Socket;
};

class DvrPacketMachine {
public:
    // Attempts per piece of a packet before the send fails.
    static constexpr int kSendAttempts = 4;

    DvrPacketMachine() = default;
    explicit DvrPacketMachine(DvrPipe* pipe) : m_pPipe(pipe) {}
    DvrPacketMachine(const DvrPacketMachine&) = delete;
    DvrPacketMachine& operator=(const DvrPacketMachine&) = delete;

    void SetPipe(DvrPipe* pipe) { m_pPipe = pipe; }

    // True when the whole packet was sent. A null data pointer with a nonzero length and a
    // length above kDvrMaxData are refused before anything is sent. A piece (code, length,
    // data) whose send fails is tried again at once, up to kSendAttempts in all.
    [[nodiscard]] bool DvrSendCommand(uint32_t code, uint32_t length, const uint8_t* data);

    // True when a whole reply arrived: its result, length and data (followed by a zero
    // byte) are then in the receive buffer. The result is preset to kDvrResultNone, so a
    // failed read never looks like success; a length above kDvrMaxData fails. Nothing is
    // retried.
    [[nodiscard]] bool DvrReadReply();

    [[nodiscard]] uint32_t Result() const { return m_nRecvResult; }
    [[nodiscard]] uint32_t Length() const { return m_nRecvLength; }
    [[nodiscard]] const uint8_t* Data() const { return m_RecvData.data(); }
    // The stored result code cleared, as the stream does before and after each run.
    void ClearResult() { m_nRecvResult = 0; }

private:
    [[nodiscard]] bool SendPiece(const uint8_t* data, int n);

    DvrPipe* m_pPipe = nullptr;

    // Send side: command word, length word, data.
    std::array<uint8_t, kDvrHeaderSize + kDvrDataArea> m_SendBuffer{};
    int m_nSendState = 0;
    uint32_t m_nSendLength = 0;

    // Receive side: result word, length word, data and its zero byte.
    uint32_t m_nRecvResult = kDvrResultNone;
    uint32_t m_nRecvLength = 0;
    std::array<uint8_t, kDvrDataArea> m_RecvData{};
    int m_nRecvState = 0;
};

}  // namespace orvela
