#pragma once

// Menu lookups shared by the menu and popup code; callers hold the UI lock.
#include <cstddef>
#include <cstdint>

#include "platform/ui/UiState.h"

namespace plat::detail {

struct ItemRef {
    std::uint32_t menu = 0;
    std::size_t index = 0;
};

Menu* FindMenuLocked(std::uint32_t id);
// By command the search goes depth first through the popups.
bool FindItemLocked(std::uint32_t menuId, UINT item, bool byPosition, ItemRef& out, int depth);
MenuItem* ItemAtLocked(const ItemRef& ref);
// Open popups repaint and the screen counts as changed.
void MenusChangedLocked();

}  // namespace plat::detail
