#pragma once

#include <string>
#include <string_view>

namespace plat {

// The desktop's Secret Service (through libsecret), one item per key.
namespace SecretService {

// Whether a Secret Service answers on the session bus right now. Gives up after about two
// seconds, so a session bus that does not answer cannot hang the caller.
[[nodiscard]] bool Probe();
[[nodiscard]] bool Store(std::u16string_view key, std::u16string_view secret);
[[nodiscard]] bool Load(std::u16string_view key, std::u16string& secret);
[[nodiscard]] bool Delete(std::u16string_view key);

}  // namespace SecretService

}  // namespace plat
