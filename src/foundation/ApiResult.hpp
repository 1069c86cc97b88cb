#pragma once
// API result codes, the coarse kinds of failure, and the two error categories
// ("qx:api" and "qx:kind") that tie them together.

#include <cstdint>
#include <string>

#include <boost/system/error_code.hpp>

// Result codes of the product API. Global and unscoped: callers across the
// product compare raw numbers against them.
enum QXResult_enum : std::int32_t {
  QX_SUCCESS = 0x0000,
  QX_WARNING_GENERAL = 0x4000,
  QX_WARNING_UNDERRUN = 0x4001,
  QX_WARNING_OVERFLOW = 0x4002,
  QX_WARNING_NOT_FOUND = 0x4003,
  QX_WARNING_INVALID_KEYWORD = 0x4005,
  QX_ERROR_GENERAL = 0x8000,
  QX_ERROR_USB = 0x8001,
  QX_ERROR_MALLOC = 0x8002,
  QX_ERROR_MUTEX_INIT = 0x8003,
  QX_ERROR_MUTEX_DESTROY = 0x8004,
  QX_ERROR_MUTEX_LOCK = 0x8005,
  QX_ERROR_MUTEX_UNLOCK = 0x8006,
  QX_ERROR_THREAD_START = 0x8007,
  QX_ERROR_THREAD_JOIN = 0x8008,
  QX_ERROR_SOCKET_INIT = 0x8009,
  QX_ERROR_SOCKET_CONNECT = 0x800A,
  QX_ERROR_HOSTNAME = 0x800B,
  QX_ERROR_CONNECTION = 0x800C,
  QX_ERROR_TIMEOUT = 0x800D,
  QX_ERROR_COMMAND = 0x800E,
  QX_ERROR_SERVER_INTERNAL = 0x800F,
  QX_ERROR_LENGTH = 0x8010,
  QX_ERROR_FILE = 0x8011,
  QX_ERROR_DUPLICATE = 0x8012,
  QX_ERROR_READ_ONLY = 0x8013,
  QX_ERROR_DEVICE_NOT_VISIBLE = 0x8014,
  QX_ERROR_DEVICE_IN_USE = 0x8015,
  QX_ERROR_DEVICE_INTERFACE = 0x8016,
  QX_ERROR_DEVICE_CONNECTION_TIMEOUT = 0x8017,
  QX_ERROR_DEVICE_DIFFERENT_INTERFACE = 0x8018,
  QX_ERROR_DEVICE_NEEDS_FW_UPGRADE = 0x8019,
  QX_ERROR_ZIEVENT_DATATYPE_MISMATCH = 0x801A,
  QX_ERROR_DEVICE_NOT_FOUND = 0x801B,
  QX_ERROR_NOT_SUPPORTED = 0x801C,
  QX_ERROR_TOO_MANY_SESSIONS = 0x801D,
  QX_ERROR_NOT_ON_ORL = 0x801E,
  QX_ERROR_INVALID_ARGUMENT = 0x801F,
  QX_ERROR_WRITE_ONLY = 0x8020,
  QX_NACK_NO_ERROR = 0x9000,
  QX_NACK_UNKNOWN_APERTURE = 0x9001,
  QX_NACK_OFFSET_ABOVE_RANGE = 0x9002,
  QX_NACK_LENGTH_ABOVE_RANGE = 0x9003,
  QX_NACK_READ_ONLY = 0x9004,
  QX_NACK_FIRMWARE_CONFIGURATION = 0x9005,
  QX_NACK_NOT_INDEXED = 0x9006,
  QX_NACK_HEADER_TOO_SHORT = 0x9007,
  QX_NACK_FRAME_INDEX = 0x9008,
  QX_NACK_PAYLOAD_LENGTH = 0x9009,
  QX_NACK_EXTRA_WORDS = 0x900A,
  QX_NACK_OUT_OF_SEQUENCE = 0x900B,
  QX_NACK_INDEX_OUT_OF_RANGE = 0x900C,
  QX_NACK_WRONG_TYPE = 0x900D,
  QX_NACK_WRONG_LENGTH = 0x900E,
  QX_NACK_WRONG_EXTRA_LENGTH = 0x900F,
  QX_NACK_POSTPONED_TIMEOUT = 0x9010,
  QX_NACK_NOT_ACTIVE = 0x9011,
  QX_NACK_BUSY = 0x9012,
  QX_NACK_UNKNOWN_REASON = 0x9013,
  QX_NACK_QUEUE_FULL = 0x9014,
  QX_NACK_DEVICE_BUSY = 0x9015,
  QX_NACK_NO_PAYLOAD = 0x9101,
  QX_NACK_TOO_MANY_PENDING = 0x9102,
};

// The same ten kinds as vexil::ErrorKind, for callers outside the namespace.
enum QXErrorKind_enum : std::int32_t {
  QX_KIND_OK = 0,
  QX_KIND_CANCELLED,
  QX_KIND_UNKNOWN,
  QX_KIND_NOT_FOUND,
  QX_KIND_OVERWHELMED,
  QX_KIND_BAD_REQUEST,
  QX_KIND_UNIMPLEMENTED,
  QX_KIND_INTERNAL,
  QX_KIND_UNAVAILABLE,
  QX_KIND_TIMEOUT,
};

// Found by argument-dependent lookup for a QXResult_enum argument.
boost::system::error_code make_error_code(QXResult_enum code);

namespace boost::system {
template <>
struct is_error_code_enum<QXResult_enum> : std::true_type {};
}  // namespace boost::system

namespace vexil {

enum class ErrorKind : std::uint16_t {
  Ok = 0,
  Cancelled = 1,
  Unknown = 2,
  NotFound = 3,
  Overwhelmed = 4,
  BadRequest = 5,
  Unimplemented = 6,
  Internal = 7,
  Unavailable = 8,
  Timeout = 9,
};

// An error code that names its category by text (as one received from a peer).
struct RemoteErrorCode {
  std::string category;
  int value = 0;
};

boost::system::error_condition make_error_condition(ErrorKind kind);

const std::string& getApiErrorMessage(QXResult_enum code);
QXResult_enum getApiErrorBase(QXResult_enum code);
bool isApiError(const boost::system::error_code& code);
bool isApiError(const RemoteErrorCode& code);
ErrorKind getKind(const boost::system::error_code& code);
QXErrorKind_enum toQXErrorKind(ErrorKind kind);
ErrorKind fromQXErrorKind(QXErrorKind_enum kind);
QXResult_enum toApiCode(ErrorKind kind);

const boost::system::error_category& apiErrorCategory();
const boost::system::error_category& errorKindCategory();

}  // namespace vexil

namespace boost::system {
template <>
struct is_error_condition_enum<vexil::ErrorKind> : std::true_type {};
}  // namespace boost::system
