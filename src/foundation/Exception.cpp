/*
 * Builds the messages, descriptions and API result codes of the exception family. All constructors
 * route to the one that takes a code and a message. info() rethrows the exception to walk, through
 * innermost, down the chain of nested exceptions held as Boost error information. It then
 * describes the innermost exception by its type, and describe adds the throw location that Boost
 * recorded.
 */
#include "foundation/Exception.hpp"

#include <boost/exception/errinfo_nested_exception.hpp>
#include <boost/exception/exception.hpp>
#include <boost/exception_ptr.hpp>

#include "foundation/CanonicalSourceFileName.hpp"

namespace vexil {

Exception::Exception() : Exception(make_error_code(QX_ERROR_GENERAL), "QXException") {}

Exception::Exception(std::string message)
    : Exception(make_error_code(QX_ERROR_GENERAL), std::move(message)) {}

Exception::Exception(const boost::system::error_code& code)
    : Exception(code, "QXException with status code: " + code.to_string()) {}

Exception::Exception(const boost::system::error_code& code, std::string message)
    : code_(code), message_(std::move(message)) {}

Exception::~Exception() = default;

namespace {

// Bounds the walk so that an endlessly long chain still ends; the exception reached at that point
// is returned.
constexpr int kMaxNestingSteps = 512;

// Follows nested exceptions attached as Boost error information to the innermost one.
boost::exception_ptr innermost(boost::exception_ptr held) {
  for (int step = 0; step < kMaxNestingSteps; ++step) {
    // Rethrowing is the only way to test the type behind an exception_ptr.
    try {
      boost::rethrow_exception(held);
    } catch (const boost::exception& e) {
      const auto* nested = boost::get_error_info<boost::errinfo_nested_exception>(e);
      // Stops at an exception that holds no nested exception or holds an empty pointer.
      if (nested == nullptr || !*nested) return held;
      held = *nested;
    } catch (...) {
      // An exception that is not a Boost exception cannot hold a nested one, so the walk ends
      // there.
      return held;
    }
  }
  return held;
}

// The message, and the throw location on a second line when one was recorded.
std::string describe(const Exception& e) {
  std::string text = e.what();
  const auto* file = boost::get_error_info<boost::throw_file>(e);
  const auto* line = boost::get_error_info<boost::throw_line>(e);
  // The location is added only when a file name and a line other than -1 were recorded.
  if (file != nullptr && *file != nullptr && line != nullptr && *line != -1)
    text +=
        "\nSource: " + logging::makeCanonicalSourceFileName(*file) + ":" + std::to_string(*line);
  return text;
}

}  // namespace

std::string Exception::info() const {
  try {
    // copy_exception wraps a copy of this exception so it can be rethrown for the type tests
    // below.
    boost::rethrow_exception(innermost(boost::copy_exception(*this)));
  } catch (const Exception& e) {
    return "Exception: " + describe(e);
  } catch (const std::exception& e) {
    return std::string("Exception: ") + e.what();
  } catch (...) {
    return "Exception: <unknown exception type>";
  }
}

ErrorKind getKind(const Exception& e) { return getKind(e.code()); }

QXResult_enum special::toApiCode(const Exception& e) {
  // A code that is already an API result passes through as its value; any other code is mapped
  // through its kind.
  if (isApiError(e.code())) return static_cast<QXResult_enum>(e.code().value());
  return toApiCode(getKind(e.code()));
}

}  // namespace vexil
