// Side channel replies as a DVR could send them: byte 0 and 1 choose the server version and
// the requests made, the rest is what the DVR answers.
#include <cstddef>
#include <cstdint>
#include <utility>

#include "fuzz/FedSocket.h"
#include "fuzz/FuzzCheck.h"
#include "ptz/SideChannelClient.h"

using namespace orvela;

namespace {

// The client on an already connected socket, as after its handshake.
class FedSideChannel final : public SideChannelClient {
public:
    FedSideChannel(plat::Socket socket, uint32_t version) : SideChannelClient("127.0.0.1", 1, 2)
    {
        m_MainSocket = std::move(socket);
        m_nServerVersion = version;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    FedSocket feed(data + 2, size - 2);
    if (!feed.Ok()) return 0;
    FedSideChannel side(std::move(feed.Near()), (data[0] & 1) ? 6100 : 6099);
    uint8_t plan = data[1];
    for (int i = 0; i < 16; ++i, plan = uint8_t(plan * 5 + 1)) {
        uint8_t b = 0xA5;
        uint16_t w = 0x5AA5;
        bool ok = false;
        switch (plan & 3) {
        case 0: ok = side.Login("0a0b", "admin", w); break;
        case 1: ok = side.PtzRequest(uint8_t(i), 0, 1, 3, b, w); break;
        case 2: ok = side.PtzRequestShort(0, 0, 1, b, w); break;
        default: ok = side.IoRequest(0, 0, b, w); break;
        }
        // Refused or failed exchanges leave the out values alone.
        if (!ok) {
            FUZZ_CHECK(w == 0x5AA5);
            FUZZ_CHECK(b == 0xA5);
        }
    }
    return 0;
}
