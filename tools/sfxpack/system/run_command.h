// Runs another program (a signing tool) with a list of arguments, without a
// shell: the words are handed to the program as they are, so no text in
// them can start a second command, expand a variable or redirect a file.
// Its standard input is empty; what it writes to its standard output and
// error is collected for the message when it fails.
#pragma once

#include <string>
#include <vector>

namespace sfxpack {

struct CommandResult {
  bool started = false;     // false: `error` says why it could not be started
  bool exitedNormally = false;
  int exitStatus = 0;       // the exit code, or the signal that ended it (POSIX)
  std::string output;       // its standard output and error (UTF-8; on Windows from the
                            // OEM code page unless it already was UTF-8)
  std::string error;
};

// `words[0]` is the program, looked up in PATH when it holds no slash (on
// Windows as CreateProcess looks it up); the rest are its arguments.
CommandResult RunCommand(const std::vector<std::string>& words);

// Splits a command given as one text into words: blanks (spaces, tabs)
// separate words; '...' keeps everything inside as it is; "..." keeps
// blanks, and a backslash in it escapes only " and \; a backslash outside
// quotes takes the next character as it is. Nothing else is special (no
// variables, globs or redirections). False with `error` for an unclosed
// quote or a trailing backslash.
bool SplitCommand(const std::string& text, std::vector<std::string>* words, std::string* error);

// A one-line description of how the command ended, for messages:
// "exit status 1", "killed by signal 9".
std::string DescribeEnd(const CommandResult& result);

}  // namespace sfxpack
