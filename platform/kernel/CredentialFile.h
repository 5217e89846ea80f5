#pragma once

#include <string>
#include <string_view>

namespace plat {

// The credential store's fallback: one private file under the storage root holding every
// entry, replaced whole on each change so a crash leaves the old or the new file, never half.
// Layout: "OVCR", u32 version 1, u32 count, then per entry u32 key length, key units,
// u32 secret length, secret units (little-endian, lengths in UTF-16 units). Callers serialise.
namespace CredentialFile {

[[nodiscard]] std::string Folder();
[[nodiscard]] bool Store(std::u16string_view key, std::u16string_view secret);
[[nodiscard]] bool Load(std::u16string_view key, std::u16string& secret);
[[nodiscard]] bool Delete(std::u16string_view key);

}  // namespace CredentialFile

}  // namespace plat
