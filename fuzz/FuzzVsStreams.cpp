// The status and data connections as a server could feed them: byte 0 picks the reader
// (even: status, odd: data), the rest is the stream, ended by the peer.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "fuzz/FedSocket.h"
#include "fuzz/FuzzCheck.h"
#include "protocol/videoserver/VsReaders.h"
#include "protocol/videoserver/VsSession.h"

using namespace orvela;

namespace {

class StreamSession final : public VsSession {
public:
    const char16_t* ConnectText(VsText) const override { return u""; }
    void OnVsNotice(VsNotice) override { ++m_nPosts; }
    void AddCamera(const char16_t*) override {}
    void SelectCameraEntry(int) override {}
    void OnDomeInfo(const SrvDome&, const SrvDome&) override {}
    int SetupLivePicture(int width, int height) override
    {
        FUZZ_CHECK(width == 176 && (height == 144 || height == 112));
        return 0;
    }
    void ShowLiveFrame(uint8_t* payload, uint32_t length) override
    {
        // Within the receive buffer, after its header.
        FUZZ_CHECK(payload >= m_pVsFrame.get() + kStreamHeaderSize);
        FUZZ_CHECK(length > 0 && length <= kMaxFramePayload);
        FUZZ_CHECK(payload + length <= m_pVsFrame.get() + kDataBufferSize);
        // Touch both ends, as a decoder would.
        payload[0] ^= 1;
        payload[length - 1] ^= 1;
    }

    int m_nPosts = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    // The receive buffer is as large as the data thread makes it; kept across inputs.
    static std::unique_ptr<uint8_t[]> frame(new uint8_t[kDataBufferSize]);

    FedSocket feed(data + 1, size - 1);
    if (!feed.Ok()) return 0;
    StreamSession s;
    if (data[0] & 1) {
        s.m_VsChannels.m_DataSocket = std::move(feed.Near());
        s.m_pVsFrame = std::move(frame);
        const int r = DataProc(s);
        frame = std::move(s.m_pVsFrame);
        // With no stop asked for, only the stream's end or an error ends the reader.
        FUZZ_CHECK(r == -1);
    } else {
        s.m_VsChannels.m_StaSocket = std::move(feed.Near());
        const int r = STAProc(s);
        FUZZ_CHECK(r == -1);
        FUZZ_CHECK(s.m_nPosts == 1);
    }
    return 0;
}
