// The one way a message reaches the user: a message box with no owner and
// the application's title as caption.
#pragma once

#include "engine/step_result.h"

// The caption of every message box, "ｶﾙﾃﾞﾛ".
extern const char* const kApplicationTitle;

// type is kMbOk (0) or kMbYesNo (4); returns the button's identifier
// (kIdYes is 6).
int ShowMessage(const char* text, unsigned type);

// Shows `text` with an OK button and gives kStop: the way a step ends the
// run with a message, kept in one place so that each call site is short.
StepResult StopWithMessage(const char* text);
