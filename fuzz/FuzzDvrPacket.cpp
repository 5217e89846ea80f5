// What a DVR could answer on the command connection: the login steps (key, password, I/O
// modules, ready), then commands whose replies are awaited among stream packets and decoded
// as the worker decodes them.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "protocol/dvr/DvrErrors.h"
#include "protocol/dvr/DvrLogin.h"
#include "protocol/dvr/DvrWire.h"
#include "tests/dvr/MemoryPipe.h"

using namespace orvela;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The machines are large; one per run, as the worker keeps one per connection.
    static std::unique_ptr<DvrPacketMachine> link(new DvrPacketMachine());
    test::MemoryPipe pipe(std::vector<uint8_t>(data, data + size));
    link->SetPipe(&pipe);

    uint8_t block[kDvrLoginBlockSize] = {'a', 'd', 'm', 'i', 'n'};
    int r = DvrSendKeyAndPassword(*link, block);
    FUZZ_CHECK(r == 0 || r == kDvrErrGetKey || r == kDvrErrPassword);
    IoMsg io;
    if (r == 0) {
        r = DvrReadIoModules(*link, io);
        FUZZ_CHECK(r == 0 || r == kDvrErrIoInfo);
        FUZZ_CHECK(io.nModules <= kDvrIoMaxModules);
    }
    if (r == 0) r = DvrReady(*link);

    // Whatever follows: replies to commands, each applied as the worker applies it.
    for (int guard = 0; guard < 1000 && DvrAwaitCommandResult(*link); ++guard) {
        FUZZ_CHECK(link->Result() == kDvrResultOk);
        FUZZ_CHECK(link->Length() <= kDvrMaxData);
        FUZZ_CHECK(link->Data()[link->Length()] == 0);
        DvrCameraSelect sel;
        (void)DecodeDvrCameraSelect(link->Data(), link->Length(), sel);
        std::array<uint8_t, kDvrCameraListSize> list{};
        std::memcpy(list.data(), link->Data(),
                    link->Length() < list.size() ? link->Length() : list.size());
        const int ch = DvrChannelOfEntry(list.data(), int(link->Length() % 40));
        FUZZ_CHECK(ch >= 0 && ch <= kDvrChannels);
        char name[kDvrCameraNameSize];
        DvrCameraName(list.data(), ch, name);
        FUZZ_CHECK(std::strlen(name) < kDvrCameraNameSize);
        int w = 0, h = 0;
        if (link->Length() >= 4) (void)DvrPictureSize(link->Data()[0], link->Data()[1] & 1, w, h);
    }
    FUZZ_CHECK(pipe.Consumed() <= size);
    link->SetPipe(nullptr);
    return 0;
}
