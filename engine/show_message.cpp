#include "engine/show_message.h"

#include "platform/services.h"

const char* const kApplicationTitle = "ｶﾙﾃﾞﾛ";

int ShowMessage(const char* text, unsigned type) {
  return platform::Os().MessageBoxA(nullptr, text, kApplicationTitle, type);
}
