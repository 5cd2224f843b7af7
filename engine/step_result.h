// What a step of the install gives back: whether the run goes on. A step
// that stops has shown its own message already. Callers compare with the
// names; the values are the 1 (go on) and 0 (end the run) of the steps'
// interface.
#pragma once

enum StepResult : int {
  kStop = 0,
  kGoOn = 1,
};
