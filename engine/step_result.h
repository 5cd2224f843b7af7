// What a step of the install gives back: whether the run goes on. A step
// that stops has shown its own message already. The values stay 1 and 0,
// as the callers of the steps compare with them.
#pragma once

enum StepResult : int {
  kStop = 0,
  kGoOn = 1,
};
