#pragma once

// The input queue between the backends (or tests) and the message loops.
#include <functional>

#include "platform/gfx/UiTypes.h"

namespace plat::detail {

struct ThreadQueue;

struct InputEvent {
    enum class Kind { KeyDown, KeyUp, Char, SoftKey, Choose, Tap, Call } kind = Kind::Call;
    UINT value = 0;  // key code, character, soft key index or menu id
    int x = 0;
    int y = 0;
    // The topmost window when the event was queued: a press belongs to what the user saw, so
    // once that window is gone the event is dropped rather than handed to the next window.
    std::uint32_t window = 0;
    std::function<void()> fn;
};

void PushInput(InputEvent event);
// Takes and handles one event when q's thread owns the topmost window (or no window is shown)
// and something is queued; 1 when it did.
bool TakeInput(ThreadQueue& q);
// Whether the thread of q may take input now.
bool InputWaitingFor(const ThreadQueue& q);

}  // namespace plat::detail
