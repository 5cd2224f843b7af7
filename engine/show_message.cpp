#include "engine/show_message.h"

#include "platform/services.h"

const char* const kApplicationTitle = "ｶﾙﾃﾞﾛ";

int ShowMessage(const char* text, unsigned type) {
  return platform::Os().MessageBoxA(nullptr, text, kApplicationTitle, type);
}

__attribute__((noinline)) StepResult StopWithMessage(const char* text) {
  ShowMessage(text, platform::kMbOk);
  return kStop;
}
