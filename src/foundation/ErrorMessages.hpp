#pragma once
// The compiler's numbered diagnostic texts. Each text may hold the
// placeholders "%1%" to "%4%"; `format` fills them strictly: an unknown id,
// a missing or a surplus argument throws, a shortened text is never returned.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vexil {

// The number of a diagnostic text (0 to 256; 47 and 53 are unassigned).
enum ErrorMessageT : std::int32_t {};

class ErrorMessages {
 public:
  // The unformatted text; std::out_of_range for an id without a text.
  const std::string& operator[](int id) const;

  template <typename... Args>
  static std::string format(int id, const Args&... args) {
    return formatPrinted(id, {printArgument(args)...});
  }

  static const std::map<ErrorMessageT, std::string> messages;

 private:
  // Each argument as a default-configured output stream prints it.
  static std::string printArgument(const std::string& value) { return value; }
  static std::string printArgument(std::string_view value) { return std::string(value); }
  static std::string printArgument(const char* value) { return value != nullptr ? value : ""; }
  static std::string printArgument(char value) { return std::string(1, value); }
  static std::string printArgument(bool value);
  static std::string printArgument(short value);
  static std::string printArgument(unsigned short value);
  static std::string printArgument(int value);
  static std::string printArgument(unsigned int value);
  static std::string printArgument(long value);
  static std::string printArgument(unsigned long value);
  static std::string printArgument(long long value);
  static std::string printArgument(unsigned long long value);
  static std::string printArgument(float value);
  static std::string printArgument(double value);

  static std::string formatPrinted(int id, const std::vector<std::string>& printed);
};

extern const ErrorMessages errMsg;

}  // namespace vexil
