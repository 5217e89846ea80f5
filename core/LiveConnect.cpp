/*
 * Takes a live session from its stored settings to a streaming server, or to one reason why not.
 * ConnectLive needs the network first, then a user name, then the connect sequence, whose result
 * code and sync decide the outcome that OutcomeMessage turns into text. Camera switching and
 * counting both read the permission mask kept in the session.
 */
#include "core/LiveConnect.h"

#include <bit>

#include "core/LiveSession.h"
#include "platform/kernel/Text.h"
#include "protocol/videoserver/VsConnect.h"
#include "protocol/videoserver/VsControl.h"

namespace orvela {

LiveConnectOutcome ConnectLive(LiveSession& s)
{
    // One attempt can block for about 12 seconds (six polls, 2 seconds apart), so two can take 24.
    if (!BringUpNetwork() && !BringUpNetwork()) return LiveConnectOutcome::NetworkUnavailable;

    if (s.m_szUser[0] == u'\0') {
        plat::CopyText(s.m_szUser, u"Guest");
        s.m_szPassword[0] = u'\0';
    }

    if (ConnectVideoServer(s)) return LiveConnectOutcome::Connected;

    // The result code is judged first; the sync counts only when no case here matches.
    switch (s.m_VsInfo.m_nResult.load()) {
    case kConnectTcpFailed: return LiveConnectOutcome::ConnectFailed;
    case kConnectTooManyClients: return LiveConnectOutcome::TooManyUsers;
    case kConnectLoginRefused:
    case kConnectLoginRefusedOther:
        // Users expect to be told why no picture comes.
        return LiveConnectOutcome::LoginRefused;
    default: break;
    }
    if (s.m_Identify.m_nSync == kTooManyUsersSync) return LiveConnectOutcome::TooManyUsers;
    if (s.m_Identify.m_nSync == kDvrSync) return LiveConnectOutcome::Dvr;
    return LiveConnectOutcome::Other;
}

const char16_t* OutcomeMessage(LiveConnectOutcome outcome)
{
    switch (outcome) {
    case LiveConnectOutcome::NetworkUnavailable: return kNetworkUnavailableText;
    case LiveConnectOutcome::ConnectFailed: return kConnectFailedText;
    case LiveConnectOutcome::TooManyUsers: return kTooManyUsersText;
    case LiveConnectOutcome::LoginRefused: return kLoginRefusedText;
    default: return nullptr;
    }
}

bool SwitchToCameraEntry(LiveSession& s, int index)
{
    const uint32_t mask = s.m_VsInfo.m_Permission.m_nCameraMask;
    const int camera = CameraOfEntry(mask, index);
    // With no such camera the old selection stays and mask 0 is requested; camera 3 is requested
    // as mask 8.
    if (camera >= 0) s.m_nSelCamera = camera;
    const bool selected = SelectCamera(s, camera >= 0 ? (1u << camera) : 0u);
    (void)GetDomeInfo(s, s.m_nSelCamera);
    return selected;
}

int PermittedCameraCount(const LiveSession& s)
{
    return std::popcount(s.m_VsInfo.m_Permission.m_nCameraMask);
}

}  // namespace orvela
