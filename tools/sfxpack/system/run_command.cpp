#include "tools/sfxpack/system/run_command.h"

namespace sfxpack {

bool SplitCommand(const std::string& text, std::vector<std::string>* words, std::string* error) {
  words->clear();
  std::string word;
  bool inWord = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ' || c == '\t') {
      if (inWord) words->push_back(word);
      word.clear();
      inWord = false;
      continue;
    }
    inWord = true;
    if (c == '\'') {
      const size_t close = text.find('\'', i + 1);
      if (close == std::string::npos) {
        *error = "a quote (') is not closed";
        return false;
      }
      word.append(text, i + 1, close - i - 1);
      i = close;
    } else if (c == '"') {
      for (++i;; ++i) {
        if (i >= text.size()) {
          *error = "a quote (\") is not closed";
          return false;
        }
        if (text[i] == '"') break;
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\'))
          ++i;
        word += text[i];
      }
    } else if (c == '\\') {
      if (i + 1 >= text.size()) {
        *error = "the command ends with a backslash";
        return false;
      }
      word += text[++i];
    } else {
      word += c;
    }
  }
  if (inWord) words->push_back(word);
  return true;
}

std::string DescribeEnd(const CommandResult& result) {
  if (!result.started) return "not started: " + result.error;
  if (result.exitedNormally) return "exit status " + std::to_string(result.exitStatus);
  return "killed by signal " + std::to_string(result.exitStatus);
}

}  // namespace sfxpack
