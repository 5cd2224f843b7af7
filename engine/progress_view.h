// What the extraction run reports to: the progress dialog implements this.
// The engine sees only this interface, so it builds without the window kit.
#pragma once

class ProgressView {
 public:
  // An entry's output file has just been opened: the entry count (the
  // bar's maximum) and the file's full path.
  virtual void SetCurrentFile(unsigned count, const char* path) = 0;
  // Entries handled so far, skipped and failed ones included.
  virtual void SetProgressPos(int done) = 0;

  // The run's long steps (reading, expanding and writing a large entry)
  // call this between their pieces, every few tens of milliseconds (see
  // engine/answer_pacer.h), so that the windows keep answering their
  // messages.
  virtual void AnswerMessages() {}

 protected:
  // Never deleted through the interface: no virtual destructor.
  ~ProgressView() = default;
};
