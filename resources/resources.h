// The main window's resources: menu 300, accelerator table 100 and icon 200.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/menu.h"

const std::vector<plat::MenuDef>& MainMenuDefinition();
const std::vector<plat::Accel>& MainAccelerators();
// The icon as 32 by 32 ARGB pixels.
const std::vector<uint32_t>& MainIconPixels();
constexpr int MAIN_ICON_SIZE = 32;
