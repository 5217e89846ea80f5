/*
 * Moves whole packets over a pipe, each made of a code or result word, a length word and the data.
 * A send is assembled in the send buffer before its first piece leaves, while a read fills the
 * members behind Result, Length and Data, which hold until the next read. Both directions run as
 * state loops that finish within one call and return to their first state on success and failure
 * alike.
 */
#include "protocol/dvr/DvrPacketMachine.h"

#include <cstring>

#include "platform/kernel/Trace.h"
#include "protocol/WireBytes.h"
#include "protocol/videoserver/VsTransport.h"

namespace orvela {

namespace {

enum SendState {
    kSendCode = 0,
    kSendLength = 1,
    kSendData = 2,
    kSendDone = 3,
    kSendFailed = 4,
    kSendTooLong = 5
};
enum RecvState { kRecvResult = 0, kRecvLength = 1, kRecvData = 2, kRecvDone = 3 };

}  // namespace

int DvrSocketPipe::SendAll(const uint8_t* data, int n) { return m_Socket.SendAll(data, n); }

int DvrSocketPipe::RecvAll(uint8_t* buffer, int n) { return m_Socket.RecvAll(buffer, n); }

bool DvrPacketMachine::SendPiece(const uint8_t* data, int n)
{
    for (int attempt = 0; attempt < kSendAttempts; ++attempt) {
        if (m_pPipe->SendAll(data, n) == n) return true;
    }
    return false;
}

bool DvrPacketMachine::DvrSendCommand(uint32_t code, uint32_t length, const uint8_t* data)
{
    if (m_pPipe == nullptr || (data == nullptr && length != 0)) return false;
    // Refused before the code word goes out: a code without its length would leave the
    // connection out of step.
    if (length > kDvrMaxData) {
        plat::Trace("DVR command %u: data length %u cannot be sent\n", code, length);
        return false;
    }
    EncodeDvrHeader(m_SendBuffer.data(), DvrHeader{code, length});
    // The copy is skipped for an empty body, where data may be null.
    if (length) std::memcpy(m_SendBuffer.data() + kDvrHeaderSize, data, length);
    m_nSendLength = length;

    m_nSendState = kSendCode;
    for (;;) {
        switch (m_nSendState) {
        case kSendCode:
            m_nSendState = SendPiece(m_SendBuffer.data(), 4) ? kSendLength : kSendFailed;
            break;
        case kSendLength:
            if (m_nSendLength > kDvrMaxData)
                m_nSendState = kSendTooLong;
            else
                m_nSendState = SendPiece(m_SendBuffer.data() + 4, 4) ? kSendData : kSendFailed;
            break;
        case kSendData:
            // An empty body goes straight to done without touching the pipe, so such a command is
            // just its two header words.
            m_nSendState = m_nSendLength == 0 || SendPiece(m_SendBuffer.data() + kDvrHeaderSize,
                                                           int(m_nSendLength))
                               ? kSendDone
                               : kSendFailed;
            break;
        case kSendDone: m_nSendState = kSendCode; return true;
        default: m_nSendState = kSendCode; return false;
        }
    }
}

bool DvrPacketMachine::DvrReadReply()
{
    // Cleared ahead of the pipe check, so even a read without a pipe leaves no earlier result.
    // Length and Data can still hold the previous reply when the result word fails, so callers
    // test the return value first.
    m_nRecvResult = kDvrResultNone;
    if (m_pPipe == nullptr) return false;
    uint8_t word[4];
    m_nRecvState = kRecvResult;
    for (;;) {
        switch (m_nRecvState) {
        case kRecvResult:
            // This break leaves only the switch and lands on the failure code below it; steps that
            // succeed use continue to reach the next state.
            if (m_pPipe->RecvAll(word, 4) != 4) break;
            m_nRecvResult = ReadLe32(word);
            m_nRecvState = kRecvLength;
            continue;
        case kRecvLength:
            if (m_pPipe->RecvAll(word, 4) != 4) break;
            m_nRecvLength = ReadLe32(word);
            if (m_nRecvLength > kDvrMaxData) {
                plat::Trace("DVR reply length %u too long\n", m_nRecvLength);
                // Zeroed so that a refused length cannot later serve as a bound for reading the
                // buffer.
                m_nRecvLength = 0;
                break;
            }
            m_nRecvState = kRecvData;
            continue;
        case kRecvData:
            if (m_nRecvLength &&
                m_pPipe->RecvAll(m_RecvData.data(), int(m_nRecvLength)) != int(m_nRecvLength))
                break;
            // The zero byte sits just past the data, so kDvrDataArea must be larger than
            // kDvrMaxData.
            m_RecvData[m_nRecvLength] = 0;
            m_nRecvState = kRecvDone;
            continue;
        default: m_nRecvState = kRecvResult; return true;
        }
        // A failed piece fails the reply at once and leaves no result that could pass
        // for success.
        m_nRecvResult = kDvrResultNone;
        m_nRecvState = kRecvResult;
        return false;
    }
}

}  // namespace orvela
