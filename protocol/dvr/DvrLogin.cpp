#include "protocol/dvr/DvrLogin.h"

#include <cstring>

#include "platform/kernel/SecureWipe.h"
#include "platform/kernel/Trace.h"
#include "protocol/WireBytes.h"
#include "protocol/dvr/DvrErrors.h"
#include "protocol/dvr/DvrPassword.h"

namespace orvela {

namespace {

// Sends a command with a 16-bit module number and reads its reply.
bool ModuleExchange(DvrPacketMachine& link, int code, uint16_t module)
{
    // The module number travels low byte first: module 3 is sent as 3, 0.
    const uint8_t body[2] = {uint8_t(module), uint8_t(module >> 8)};
    return link.DvrSendCommand(uint32_t(code), 2, body) && link.DvrReadReply();
}

uint32_t ReplyWord0(const DvrPacketMachine& link)
{
    return link.Length() >= 4 ? ReadLe32(link.Data()) : 0;
}

void CopyNames(const DvrPacketMachine& link,
               std::array<std::array<char, kIoNameSlot>, kIoPointsPerList>& names)
{
    const size_t n = link.Length() < kDvrIoNameBytes ? link.Length() : kDvrIoNameBytes;
    // The reply is one flat run of name slots: the quotient picks the point, the remainder the
    // character within it. Bytes the reply lacks are left untouched, which is why the record is
    // cleared beforehand.
    for (size_t i = 0; i < n; ++i) names[i / kIoNameSlot][i % kIoNameSlot] = char(link.Data()[i]);
}

}  // namespace

int DvrSendKeyAndPassword(DvrPacketMachine& link, const uint8_t (&block)[kDvrLoginBlockSize])
{
    if (!link.DvrSendCommand(kDvrGetKey, 0, nullptr)) return kDvrErrSendKey;
    if (!link.DvrReadReply()) return kDvrErrGetKey;
    const uint32_t n = link.Length() >= 4 ? ReadLe32(link.Data()) : 0;
    const uint32_t e = link.Length() >= 8 ? ReadLe32(link.Data() + 4) : 0;

    uint8_t packet[kDvrPasswordPacketSize];
    EncryptDvrPassword(n, e, block, packet);
    const bool sent = link.DvrSendCommand(kDvrPassword, sizeof packet, packet);
    plat::SecureWipe(packet, sizeof packet);
    if (!sent) return kDvrErrSendPassword;
    if (!link.DvrReadReply() || link.Result() != kDvrResultOk) return kDvrErrPassword;
    return 0;
}

int DvrReadIoModules(DvrPacketMachine& link, IoMsg& io)
{
    io = IoMsg{};
    if (!link.DvrSendCommand(kDvrIoModuleCount, 0, nullptr) || !link.DvrReadReply())
        return kDvrErrIoInfo;
    const uint16_t count = link.Length() >= 2 ? ReadLe16(link.Data()) : 0;
    // Checked before the loop because count bounds the index into io.modules. Modules are numbered
    // from 1 on the wire, so module 1 fills modules[0].
    if (count > kDvrIoMaxModules) {
        plat::Trace("DVR reports %u I/O modules\n", unsigned(count));
        return kDvrErrIoInfo;
    }
    // Set before the details are read, so a later failure leaves the full count beside modules
    // that are still cleared.
    io.nModules = count;
    for (uint16_t k = 1; k <= count; ++k) {
        IoModule& m = io.modules[k - 1];
        if (!ModuleExchange(link, kDvrIoFirstLength, k)) return kDvrErrIoInfo;
        m.m_nFirstCount = int32_t(ReplyWord0(link));
        if (!ModuleExchange(link, kDvrIoOutputLength, k)) return kDvrErrIoInfo;
        m.m_nOutputCount = int32_t(ReplyWord0(link));
        if (!ModuleExchange(link, kDvrIoFirstNames, k)) return kDvrErrIoInfo;
        CopyNames(link, m.m_FirstNames);
        if (!ModuleExchange(link, kDvrIoOutputNames, k)) return kDvrErrIoInfo;
        CopyNames(link, m.m_OutputNames);
    }
    return 0;
}

int DvrReady(DvrPacketMachine& link)
{
    if (!link.DvrSendCommand(kDvrReady, 0, nullptr) || !link.DvrReadReply() ||
        link.Result() != kDvrResultOk)
        return kDvrErrPassword;
    return 0;
}

bool DvrAwaitCommandResult(DvrPacketMachine& link)
{
    for (;;) {
        if (!link.DvrReadReply()) return false;
        const uint32_t r = link.Result();
        if (r == kDvrResultOk) return true;
        // Video and audio packets loop back to another read, without a limit on how many are
        // dropped.
        if (r != kDvrResultVideo && r != kDvrResultAudio) return false;
    }
}

}  // namespace orvela
