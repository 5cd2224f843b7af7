#include "platform/services.h"

#include <cstdlib>

namespace platform {
namespace {
Services* current = nullptr;
}

Services& Os() {
  // Using the services before any were installed is a programming error.
  if (current == nullptr) std::abort();
  return *current;
}

void SetServices(Services* services) { current = services; }

}  // namespace platform
