#pragma once
// The error of reading an ELF file. Its text always starts with "ELF Exception",
// followed by ": " and the message when there is one.

#include <exception>
#include <string>

class ElfException : public std::exception {
 public:
  explicit ElfException(const std::string& message = {});
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};
