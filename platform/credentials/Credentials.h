#pragma once

#include <string>
#include <string_view>

namespace plat {

// Protected storage for the connection passwords: one entry per settings file, the key
// being the settings file's device path. Kept in the desktop's Secret Service when the
// session offers one, otherwise in a file of the storage root that only the user can read
// (<root>/.credentials/, folder 0700, file 0600). ORVELA_CREDENTIALS=file forces the file.
// Secrets are never traced and never written to a settings file. Safe from any thread.
[[nodiscard]] bool StoreCredential(std::u16string_view key, std::u16string_view secret);
// 0 when there is no entry for the key.
[[nodiscard]] bool LoadCredential(std::u16string_view key, std::u16string& secret);
// 1 when no entry is left for the key (also when there was none).
[[nodiscard]] bool DeleteCredential(std::u16string_view key);

}  // namespace plat
