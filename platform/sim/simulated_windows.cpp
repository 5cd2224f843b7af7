#include "platform/sim/simulated_windows.h"
