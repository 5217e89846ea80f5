#pragma once

#include <atomic>

namespace orvela {

// Owner of one TCP socket of a Video Server channel. The descriptor is atomic because
// the stopping thread shuts it down while a reader thread is blocked on it; it is
// closed only after that reader has been joined.
class ChannelSocket {
public:
    static constexpr int kInvalid = -1;

    ChannelSocket() = default;
    ~ChannelSocket() { Close(); }
    ChannelSocket(const ChannelSocket&) = delete;
    ChannelSocket& operator=(const ChannelSocket&) = delete;

    [[nodiscard]] int Fd() const { return m_nFd.load(); }
    [[nodiscard]] bool IsValid() const { return m_nFd.load() != kInvalid; }
    void Reset(int fd);
    // Both directions; a blocked send or receive on it returns at once.
    void Shutdown() const;
    void Close();

private:
    std::atomic<int> m_nFd{kInvalid};
};

}  // namespace orvela
