/*
 * Takes a live session whose first record told a DVR from worker start to a selected camera, and
 * turns each failure into a printed message and an exit code. StartDvrTool sends picture size,
 * camera list and camera selection in that order, checking after each that the worker still runs.
 * A worker that ended goes through DvrToolLost, which waits for the posted error code.
 */
#include "cli/DvrTool.h"

#include <string>

#include "app/Resources.h"
#include "cli/CliSupport.h"
#include "core/DvrLive.h"
#include "core/LiveConnect.h"
#include "core/LiveSession.h"
#include "protocol/dvr/DvrErrors.h"
#include "platform/kernel/Text.h"
#include "protocol/dvr/DvrWire.h"

namespace orvela::cli {

namespace {

constexpr uint32_t kDvrErrorWaitMs = 2000;

// The window's string table, for the worker's error texts.
const char16_t* DvrText(int id) { return FindString(plat::UINT(id)); }

}  // namespace

std::u16string DvrToolErrorText(int code) { return DvrErrorText(code, DvrText); }

int DvrToolLost(LiveQueue& queue)
{
    // The worker posts why as it ends.
    (void)queue.Wait([&queue] { return queue.DvrError() != 0; }, kDvrErrorWaitMs);
    // Still 0 if the wait timed out; the general disconnect text and exit code then apply.
    const int code = queue.DvrError();
    PrintError(code ? DvrToolErrorText(code) : std::u16string(kDisconnectText));
    return code == kDvrErrPassword ? kExitLogin : kExitLostConnection;
}

int StartDvrTool(LiveSession& s, LiveQueue& queue, int camera)
{
    if (!StartDvrWorker(s)) {
        // The worker posts why.
        (void)queue.Wait([&queue] { return queue.DvrError() != 0; }, kDvrErrorWaitMs);
        const int code = queue.DvrError();
        PrintError((code ? DvrToolErrorText(code) : std::u16string(kConnectFailedText)) + u": " +
                   plat::FromUtf8(ConnectPlace(plat::ToUtf8(plat::TextView(s.m_szHost)),
                                               plat::ToUtf8(plat::TextView(s.m_szPort)))));
        return code == kDvrErrPassword ? kExitLogin : kExitConnect;
    }
    // Each command's reply decides what follows: a worker that ended on it is a lost
    // connection, not an empty camera list.
    PostDvrCommand(s, kDvrPictureSize, {1});
    if (s.m_bDvrRunning == 0) return DvrToolLost(queue);
    PostDvrCommand(s, kDvrCameraList, {});
    if (s.m_bDvrRunning == 0) return DvrToolLost(queue);
    // Entries count only the cameras present: with channels 0 and 2 in the list, camera 2 is entry
    // 1 and maps to channel 2. A result of kDvrChannels or more means no such entry.
    const int channel = DvrChannelOfEntry(s.m_DvrCameraList.data(), camera - 1);
    if (channel >= kDvrChannels) {
        int cameras = 0;
        for (int ch = 0; ch < kDvrChannels; ++ch)
            cameras += DvrCameraPresent(s.m_DvrCameraList.data(), ch);
        PrintError("camera " + std::to_string(camera) + " is not available (the server lists " +
                   std::to_string(cameras) + ")");
        return kExitUsage;
    }
    // The session keeps the zero-based entry, while the command below takes the channel; the two
    // differ once a channel is missing.
    s.m_nSelCamera = camera - 1;
    PostDvrCommand(s, kDvrSelectCamera, {channel});
    if (s.m_bDvrRunning == 0) return DvrToolLost(queue);
    return kExitOk;
}

}  // namespace orvela::cli
