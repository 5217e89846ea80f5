#pragma once

// The ring of queued DVR video frames: 32 slots of 16384 bytes, each with its frame length
// and capture time.
//
// Threads: one producer (the DVR worker) and one consumer (the display timer on the window
// thread). The producer fills the slot of the write count completely and then advances the
// write count; the consumer uses the slot of the read count and then advances the read count.
// Each count has exactly one writer; both are atomics, so a slot's bytes are published by the
// count that follows them. Reset only while no consumer runs (before the display timer
// starts).

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/kernel/Clock.h"

namespace orvela {

inline constexpr uint32_t kDvrRingSlots = 32;
inline constexpr size_t kDvrSlotSize = 16384;

struct DvrFrameSlot {
    uint16_t nLength = 0;
    plat::SystemTime captureTime;
    std::array<uint8_t, kDvrSlotSize> bytes{};
};

class DvrFrameRing {
public:
    DvrFrameRing() = default;
    DvrFrameRing(const DvrFrameRing&) = delete;
    DvrFrameRing& operator=(const DvrFrameRing&) = delete;

    // Allocates the slots; false when memory is short.
    [[nodiscard]] bool Allocate();
    [[nodiscard]] bool Allocated() const { return m_pSlots != nullptr; }

    void Reset();
    [[nodiscard]] bool Empty() const { return m_nWrite.load() == m_nRead.load(); }
    [[nodiscard]] bool Full() const { return m_nWrite.load() - m_nRead.load() >= kDvrRingSlots; }
    [[nodiscard]] uint32_t Queued() const { return m_nWrite.load() - m_nRead.load(); }

    // Producer: the slot of the write count, then Commit to queue it.
    [[nodiscard]] DvrFrameSlot& WriteSlot() { return (*m_pSlots)[m_nWrite.load() % kDvrRingSlots]; }
    void Commit() { m_nWrite.fetch_add(1); }
    // Consumer: the slot of the read count, then Consume to free it.
    [[nodiscard]] const DvrFrameSlot& ReadSlot() const
    {
        return (*m_pSlots)[m_nRead.load() % kDvrRingSlots];
    }
    void Consume() { m_nRead.fetch_add(1); }

    [[nodiscard]] uint32_t WriteCount() const { return m_nWrite.load(); }
    [[nodiscard]] uint32_t ReadCount() const { return m_nRead.load(); }

private:
    std::unique_ptr<std::array<DvrFrameSlot, kDvrRingSlots>> m_pSlots;
    std::atomic<uint32_t> m_nWrite{0};
    std::atomic<uint32_t> m_nRead{0};
};

}  // namespace orvela
