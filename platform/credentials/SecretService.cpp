/*
 * Keeps connection passwords in the desktop's Secret Service through libsecret's blocking calls.
 * Store, Load and Delete find an entry by the same pair, Schema() and the UTF-8 key as its one
 * attribute, and turn a failure into false, dropping the error text. They do not call Probe
 * themselves: Credentials.cpp asks it once, keeps the answer and otherwise uses its file.
 */
#include "platform/credentials/SecretService.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include <libsecret/secret.h>

#include "platform/kernel/Text.h"
#include "platform/kernel/Thread.h"

namespace plat {

namespace {

constexpr uint32_t kProbeLimitMs = 2000;
constexpr int kCallLimitMs = 1000;
constexpr const char* kAttribute = "settings";

// Entries are matched by schema name and attribute, so changing either hides passwords already
// stored. The zeroed rest of the attribute array ends the list for libsecret.
const SecretSchema* Schema()
{
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "org.orvela.ConnectionPassword";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0].name = kAttribute;
        s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return s;
    }();
    return &schema;
}

// Asks the bus daemon, not the service itself, so a service that is installed but not running
// counts as absent.
bool NameHasOwner(GDBusConnection* bus, GCancellable* cancel)
{
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, kCallLimitMs, cancel, &error);
    g_clear_error(&error);
    if (!reply) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned != FALSE;
}

}  // namespace

namespace SecretService {

bool Probe()
{
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address) return false;

    // The bus connection itself has no time limit, so a watchdog cancels it. The cancellable's
    // wake-up descriptor is made here, before the watchdog starts, rather than lazily by the
    // bus code while the watchdog may already be cancelling: glib orders the two with a lock
    // of its own, which the thread sanitizer cannot see.
    GCancellable* cancel = g_cancellable_new();
    GPollFD wakeup{};
    const bool haveWakeup = g_cancellable_make_pollfd(cancel, &wakeup) != FALSE;
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    Thread watchdog;
    const bool watched = watchdog.Start([&] {
        std::unique_lock guard(lock);
        // Testing done keeps an early notification from being lost: a bus answering in 5 ms may
        // finish before this thread waits. After 2000 ms the cancel makes the blocked call return
        // with an error, and Probe gives false.
        if (!finished.wait_for(guard, std::chrono::milliseconds(kProbeLimitMs),
                               [&] { return done; }))
            g_cancellable_cancel(cancel);
        return 0u;
    });

    bool available = false;
    // Without the watchdog nothing would bound the connection, so the bus is not tried.
    if (watched) {
        GError* error = nullptr;
        if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, cancel, &error)) {
            available = NameHasOwner(bus, cancel);
            g_object_unref(bus);
        }
        g_clear_error(&error);
        {
            std::lock_guard guard(lock);
            done = true;
        }
        finished.notify_all();
        // The thread refers to this function's locals, cancel among them, so it must end before
        // they go.
        watchdog.Join();
    }
    if (haveWakeup) g_cancellable_release_fd(cancel);
    g_object_unref(cancel);
    return available;
}

bool Store(std::u16string_view key, std::u16string_view secret)
{
    const std::string k = ToUtf8(key);
    const std::string s = ToUtf8(secret);
    const std::string label = "Orvela connection password (" + k + ")";
    GError* error = nullptr;
    const gboolean ok =
        secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), s.c_str(),
                                   nullptr, &error, kAttribute, k.c_str(), nullptr);
    g_clear_error(&error);
    return ok != FALSE;
}

bool Load(std::u16string_view key, std::u16string& secret)
{
    const std::string k = ToUtf8(key);
    GError* error = nullptr;
    gchar* found =
        secret_password_lookup_sync(Schema(), nullptr, &error, kAttribute, k.c_str(), nullptr);
    g_clear_error(&error);
    // A missing entry and a failed lookup both end here, with secret left as it was.
    if (!found) return false;
    secret = FromUtf8(found);
    secret_password_free(found);
    return true;
}

bool Delete(std::u16string_view key)
{
    const std::string k = ToUtf8(key);
    GError* error = nullptr;
    secret_password_clear_sync(Schema(), nullptr, &error, kAttribute, k.c_str(), nullptr);
    // The clear call also returns false when nothing matched, so the error decides: deleting an
    // absent key succeeds.
    const bool ok = error == nullptr;
    g_clear_error(&error);
    return ok;
}

}  // namespace SecretService

}  // namespace plat
