#include "platform/credentials/Credentials.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/credentials/SecretService.h"
#include "platform/kernel/CredentialFile.h"

namespace plat {

namespace {

// One lock for both stores: the file is rewritten whole, and an entry moves between them.
std::mutex g_Lock;
int g_nServiceAvailable = -1;  // guarded by g_Lock; probed at first use

bool UseServiceLocked()
{
    if (const char* forced = std::getenv("ORVELA_CREDENTIALS");
        forced && std::strcmp(forced, "file") == 0)
        return false;
    if (g_nServiceAvailable < 0) g_nServiceAvailable = SecretService::Probe() ? 1 : 0;
    return g_nServiceAvailable == 1;
}

}  // namespace

bool StoreCredential(std::u16string_view key, std::u16string_view secret)
{
    std::lock_guard lock(g_Lock);
    if (UseServiceLocked() && SecretService::Store(key, secret)) {
        // An older copy in the file must not outlive the one in the service.
        (void)CredentialFile::Delete(key);
        return true;
    }
    // The service refused (locked, dismissed prompt): keep the entry rather than lose it.
    return CredentialFile::Store(key, secret);
}

bool LoadCredential(std::u16string_view key, std::u16string& secret)
{
    std::lock_guard lock(g_Lock);
    if (UseServiceLocked() && SecretService::Load(key, secret)) return true;
    return CredentialFile::Load(key, secret);
}

bool DeleteCredential(std::u16string_view key)
{
    std::lock_guard lock(g_Lock);
    const bool serviceOk = !UseServiceLocked() || SecretService::Delete(key);
    return CredentialFile::Delete(key) && serviceOk;
}

}  // namespace plat
