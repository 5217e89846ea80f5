// The first bytes of a password file as `orvela snapshot --password-file` reads them: any
// bytes, any length around the bound. The password is the first line only, never longer than
// the bytes it came from, and only a file without a line end within the bound is refused.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/CliSupport.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using orvela::cli::kMaxPasswordFileBytes;
    // The reader never hands over more than this.
    if (size > kMaxPasswordFileBytes + 1) size = kMaxPasswordFileBytes + 1;
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    std::u16string password = u"untouched";
    const bool ok = orvela::cli::PasswordFileLine(content, password);
    const size_t lineEnd = content.find('\n');
    FUZZ_CHECK(ok == (lineEnd != std::string_view::npos || size <= kMaxPasswordFileBytes));
    if (!ok) {
        FUZZ_CHECK(password.empty());
        return 0;
    }
    FUZZ_CHECK(password.size() <= (lineEnd == std::string_view::npos ? size : lineEnd));
    FUZZ_CHECK(password.find(u'\n') == std::u16string::npos);
    return 0;
}
