/*
 * Declares the exception family, in which every type derives from Exception. Exception holds a
 * Boost error code and a message and, as a boost::exception, can also carry error information such
 * as a throw location or a nested exception. Most derived types come from two macros and differ
 * only in their class name and default code. QXAPIException and QXIOException add constructors
 * that take an explicit result code, and QXIOException also takes a numeric status. getKind and
 * special::toApiCode turn an exception's code into an error kind or an API result.
 */
#pragma once
// The product-wide exception family: every failure carries an API result code
// and a message; the derived classes name the failure by their type.

#include <cstdint>
#include <string>

#include <boost/exception/exception.hpp>
#include <boost/system/error_code.hpp>

#include "foundation/ApiResult.hpp"

namespace vexil {

// Derives from both bases so it can be caught as std::exception and can carry the Boost error
// information that info() reads.
class Exception : public std::exception, public boost::exception {
 public:
  Exception();
  explicit Exception(std::string message);
  explicit Exception(const boost::system::error_code& code);
  Exception(const boost::system::error_code& code, std::string message);
  // Accepts any enum registered as an error-code enum and converts it with its make_error_code.
  template <typename E, typename = std::enable_if_t<boost::system::is_error_code_enum<E>::value>>
  Exception(E code, std::string message) : Exception(make_error_code(code), std::move(message)) {}

  ~Exception() override;

  // Points into message_, so a later append can invalidate a pointer taken earlier.
  const char* what() const noexcept override { return message_.c_str(); }
  // Extends the message in place; the code stays unchanged.
  void append(const std::string& text) { message_ += text; }
  boost::system::error_code code() const { return code_; }
  // The message, with the throw location on a second line when there is one.
  std::string info() const;

 private:
  boost::system::error_code code_;
  std::string message_;
};

ErrorKind getKind(const Exception& e);

namespace special {
QXResult_enum toApiCode(const Exception& e);
}

// A member of the family: default message is the class name, default code fixed.
#define VEXIL_DECLARE_EXCEPTION(Name, DefaultCode)                       \
  class Name : public Exception {                                        \
   public:                                                               \
    Name() : Exception(make_error_code(DefaultCode), #Name) {}           \
    explicit Name(std::string message)                                   \
        : Exception(make_error_code(DefaultCode), std::move(message)) {} \
  }

// A member that is only ever built with a message.
#define VEXIL_DECLARE_MESSAGE_EXCEPTION(Name, DefaultCode)               \
  class Name : public Exception {                                        \
   public:                                                               \
    explicit Name(std::string message)                                   \
        : Exception(make_error_code(DefaultCode), std::move(message)) {} \
  }

class QXAPIException : public Exception {
 public:
  QXAPIException() : Exception(make_error_code(QX_ERROR_GENERAL), "QXAPIException") {}
  explicit QXAPIException(std::string message)
      : Exception(make_error_code(QX_ERROR_GENERAL), std::move(message)) {}
  // Lets a caller set a specific result code in place of the general one.
  QXAPIException(std::string message, QXResult_enum code)
      : Exception(make_error_code(code), std::move(message)) {}
};

class QXIOException : public Exception {
 public:
  QXIOException() : Exception(make_error_code(QX_ERROR_GENERAL), "QXIOException") {}
  explicit QXIOException(std::string message)
      : Exception(make_error_code(QX_ERROR_GENERAL), std::move(message)) {}
  // The status goes into the message only; the code stays general.
  explicit QXIOException(std::uint64_t status)
      : Exception(make_error_code(QX_ERROR_GENERAL),
                  "QXIOException with status code: " + std::to_string(status)) {}
  QXIOException(std::string message, QXResult_enum code)
      : Exception(make_error_code(code), std::move(message)) {}
};

// Types built with the general code are told apart by their type alone, not by their code.
VEXIL_DECLARE_EXCEPTION(QXDeviceException, QX_ERROR_GENERAL);
VEXIL_DECLARE_EXCEPTION(QXSocketException, QX_ERROR_GENERAL);
VEXIL_DECLARE_EXCEPTION(QXOverflowException, QX_ERROR_GENERAL);
VEXIL_DECLARE_EXCEPTION(QXUnderrunException, QX_ERROR_GENERAL);
VEXIL_DECLARE_EXCEPTION(QXTimeoutException, QX_ERROR_GENERAL);
// Message-only types have no default constructor, so each throw must supply its own text.
VEXIL_DECLARE_MESSAGE_EXCEPTION(QXReadOnlyException, QX_ERROR_READ_ONLY);
VEXIL_DECLARE_MESSAGE_EXCEPTION(QXWriteOnlyException, QX_ERROR_WRITE_ONLY);
VEXIL_DECLARE_EXCEPTION(QXNotFoundException, QX_ERROR_GENERAL);
VEXIL_DECLARE_MESSAGE_EXCEPTION(QXInvalidKeywordException, QX_WARNING_INVALID_KEYWORD);
VEXIL_DECLARE_EXCEPTION(QXTypeMismatchException, QX_ERROR_GENERAL);
VEXIL_DECLARE_EXCEPTION(QXOutOfRangeException, QX_ERROR_GENERAL);
VEXIL_DECLARE_EXCEPTION(QXInterruptException, QX_ERROR_GENERAL);
VEXIL_DECLARE_EXCEPTION(QXInternalException, QX_ERROR_SERVER_INTERNAL);
VEXIL_DECLARE_EXCEPTION(QXDeviceNotVisibleException, QX_ERROR_DEVICE_NOT_VISIBLE);
VEXIL_DECLARE_EXCEPTION(QXDeviceNotFoundException, QX_ERROR_DEVICE_NOT_FOUND);
VEXIL_DECLARE_EXCEPTION(QXDeviceInUseException, QX_ERROR_DEVICE_IN_USE);
VEXIL_DECLARE_EXCEPTION(QXDeviceInterfaceException, QX_ERROR_DEVICE_INTERFACE);
VEXIL_DECLARE_EXCEPTION(QXDeviceConnectionTimeoutException, QX_ERROR_DEVICE_CONNECTION_TIMEOUT);
VEXIL_DECLARE_EXCEPTION(QXDeviceDifferentInterfaceException, QX_ERROR_DEVICE_DIFFERENT_INTERFACE);
VEXIL_DECLARE_EXCEPTION(QXDeviceFWException, QX_ERROR_DEVICE_NEEDS_FW_UPGRADE);
VEXIL_DECLARE_EXCEPTION(QXAWGCompilerException, QX_ERROR_GENERAL);
VEXIL_DECLARE_EXCEPTION(QXAWGOptimizerException, QX_ERROR_GENERAL);
VEXIL_DECLARE_EXCEPTION(QXVersionException, QX_ERROR_GENERAL);
VEXIL_DECLARE_EXCEPTION(QXIllegalPathException, QX_ERROR_GENERAL);

#undef VEXIL_DECLARE_EXCEPTION
#undef VEXIL_DECLARE_MESSAGE_EXCEPTION

}  // namespace vexil
