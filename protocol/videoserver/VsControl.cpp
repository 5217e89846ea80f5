#include "protocol/videoserver/VsControl.h"

#include "platform/kernel/Trace.h"
#include "protocol/WireBytes.h"
#include "protocol/videoserver/VsTransport.h"

namespace orvela {

namespace {

// An exchange after the connect, under the lock: its own bound, when the session has one.
void StartReplyBound(VsSession& s)
{
    if (s.m_nRunningReplyMs != 0) s.m_RunningBound.Start(s.m_nRunningReplyMs);
}

}  // namespace

bool VsExchange(plat::Socket& fd, const VsRequest& req, uint8_t* reply, uint32_t expected,
                uint32_t code, const char* sendTrace, const char* readTrace, const char* codeTrace)
{
    if (!SendRequest(fd, req)) {
        plat::Trace("%s", sendTrace);
        return false;
    }
    uint32_t received = 0;
    if (!ReadReply(fd, reply, expected, received)) {
        plat::Trace("%s", readTrace);
        return false;
    }
    // The reply's code word sits at offset 8. Callers that pass 0 accept whatever code comes back.
    if (code != 0 && ReadLe32(reply + 8) != code) {
        if (codeTrace) plat::Trace("%s", codeTrace);
        return false;
    }
    return true;
}

bool GetDomeInfo(VsSession& s, int camera)
{
    plat::MutexLock lock(s.m_hClientMutexPtz);
    VsRequest req;
    BuildTwoWordRequest(req, CMD_GET_DOME_INFO, s.m_VsLogin.m_nTicket, uint32_t(camera));
    StartReplyBound(s);
    uint8_t reply[kReplyDomeInfo];
    if (!VsExchange(s.m_VsChannels.m_CmdSocket, req, reply, kReplyDomeInfo, 0,
                    "#### Send Get DomeInfo Error \n", "#### Rece Reply DomeInfo Error \n",
                    nullptr)) {
        ++s.m_nControlFailures;
        return false;
    }

    DomeInformation& d = s.m_DomeInfo;
    d.m_Current = DecodeSrvDome(reply + 20);
    s.m_bCameraPtz = d.m_Current.m_nPtzEnabled != 0 ? 1 : 0;
    d.m_nRs485Port = d.m_Current.m_nRs485Port;
    plat::Trace("SrvDome.address:%d\n", int(d.m_Current.address));
    s.OnDomeInfo(d.m_Current, d.m_Previous);
    d.m_Previous = d.m_Current;
    plat::Trace("PtzMenuBitMask:%d\n", int(s.PtzMenuBitMask.load()));
    return true;
}

bool SendRs485(VsSession& s, uint32_t port, size_t count, const uint8_t* bytes)
{
    plat::MutexLock lock(s.m_hClientMutexPtz);
    VsRequest req;
    if (BuildRs485Request(req, s.m_VsLogin.m_nTicket, port, bytes, count) == 0) {
        plat::Trace("Send Get RS485 Error \n");
        return false;
    }
    uint8_t reply[kReplyRs485];
    StartReplyBound(s);
    if (VsExchange(s.m_VsChannels.m_CmdSocket, req, reply, kReplyRs485, 0,
                   "Send Get RS485 Error \n", "Rece Reply Set RS485 Setting Error \n", nullptr))
        return true;
    ++s.m_nControlFailures;
    return false;
}

bool SetOutput(VsSession& s, uint32_t selection)
{
    plat::MutexLock lock(s.m_hClientMutexPtz);
    VsRequest req;
    BuildTwoWordRequest(req, CMD_SET_OUTPUT, s.m_VsLogin.m_nTicket, selection);
    StartReplyBound(s);
    uint8_t reply[kReplySetOutput];
    return VsExchange(s.m_VsChannels.m_CmdSocket, req, reply, kReplySetOutput, 0,
                      "Send Set Output On Off \n", "Rece Reply Send Set Output On Off Error \n",
                      nullptr);
}

}  // namespace orvela
