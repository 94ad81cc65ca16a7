#pragma once

// The overlay's two looks, stored under "overlayStyle" by the settings screen.
enum class HUDStyle { mini, card };
