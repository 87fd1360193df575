#pragma once
// The platform under the framework, chosen when linking: every executable links
// exactly one platform, which defines these two functions.
#include "Registry.h"
#include "Windowing.h"

namespace fw::port {

WindowingPort& Windowing();
RegistryPort& Registry();

} // namespace fw::port
