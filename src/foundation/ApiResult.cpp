/*
 * Maps API result codes to message text and to coarse ErrorKind values through two boost::system
 * error categories. make_error_code tags a code with the "qx:api" category. That category's
 * default_error_condition looks the code up in the kind table and yields a condition in the
 * "qx:kind" category, which getKind reads back. Message text comes from a map built once from the
 * message table. The conversions between ErrorKind and QXErrorKind_enum assume that both enums
 * number the same ten kinds from 0 to 9.
 */
#include "foundation/ApiResult.hpp"

#include <unordered_map>
#include <utility>

namespace vexil {
namespace {

using MessageRow = std::pair<QXResult_enum, const char*>;

// One text per result code; any other value reads "Unknown error code".
constexpr MessageRow kApiMessages[] = {
    {static_cast<QXResult_enum>(0x0000), "Success (no error)"},
    {static_cast<QXResult_enum>(0x4000), "Warning (general)"},
    {static_cast<QXResult_enum>(0x4001), "FIFO underrun"},
    {static_cast<QXResult_enum>(0x4002), "FIFO overflow"},
    {static_cast<QXResult_enum>(0x4003), "Value or node not found"},
    {static_cast<QXResult_enum>(0x4005), "Keyword could not be resolved"},
    {static_cast<QXResult_enum>(0x8000), "Error (general)"},
    {static_cast<QXResult_enum>(0x8001), "USB communication failed"},
    {static_cast<QXResult_enum>(0x8002), "Memory allocation failed"},
    {static_cast<QXResult_enum>(0x8003), "Unable to initialize mutex"},
    {static_cast<QXResult_enum>(0x8004), "Unable to destroy mutex"},
    {static_cast<QXResult_enum>(0x8005), "Unable to lock mutex"},
    {static_cast<QXResult_enum>(0x8006), "Unable to unlock mutex"},
    {static_cast<QXResult_enum>(0x8007), "Unable to start thread"},
    {static_cast<QXResult_enum>(0x8008), "Unable to join thread"},
    {static_cast<QXResult_enum>(0x8009), "Unable to initialize socket"},
    {static_cast<QXResult_enum>(0x800A), "Unable to connect to socket"},
    {static_cast<QXResult_enum>(0x800B), "Hostname not found"},
    {static_cast<QXResult_enum>(0x800C), "Connection invalid"},
    {static_cast<QXResult_enum>(0x800D), "Command timed out"},
    {static_cast<QXResult_enum>(0x800E), "Command failed internally"},
    {static_cast<QXResult_enum>(0x800F), "Command failed on the server"},
    {static_cast<QXResult_enum>(0x8010), "Provided buffer is too small"},
    {static_cast<QXResult_enum>(0x8011), "Unable to open file or read from it"},
    {static_cast<QXResult_enum>(0x8012), "There is already a similar item"},
    {static_cast<QXResult_enum>(0x8013), "Attempt to set a read-only node"},
    {static_cast<QXResult_enum>(0x8014), "Device is not visible to the server"},
    {static_cast<QXResult_enum>(0x8015), "Device is already connected to a different server"},
    {static_cast<QXResult_enum>(0x8016), "Device does not support the specified interface"},
    {static_cast<QXResult_enum>(0x8017), "Device connection attempt timed out"},
    {static_cast<QXResult_enum>(0x8018), "Device already connected over a different interface"},
    {static_cast<QXResult_enum>(0x8019), "Device needs a firmware upgrade"},
    {static_cast<QXResult_enum>(0x801A),
     "Data type mismatch. Trying to get data from a poll event with wrong target data type"},
    {static_cast<QXResult_enum>(0x801B), "Device not found"},
    {static_cast<QXResult_enum>(0x801C),
     "Command or provided arguments combination is not supported within this context"},
    {static_cast<QXResult_enum>(0x801D),
     "The maximum number of allowed simultaneous sessions (32) exceeded. Ensure unused sessions "
     "are closed"},
    {static_cast<QXResult_enum>(0x801E), "This functionality is not supported on ORL devices"},
    {static_cast<QXResult_enum>(0x801F), "Invalid argument received"},
    {static_cast<QXResult_enum>(0x8020), "Attempt to get a write-only node"},
    {static_cast<QXResult_enum>(0x9000),
     "No NACK error - this may indicate a problem in FW or SW, please report"},
    {static_cast<QXResult_enum>(0x9001),
     "Requested block address does not belong to any known aperture"},
    {static_cast<QXResult_enum>(0x9002),
     "Requested block address belongs to an aperture, but the offset is above the active range"},
    {static_cast<QXResult_enum>(0x9003),
     "Requested block address belongs to an aperture, but the offset+length is above the active "
     "range"},
    {static_cast<QXResult_enum>(0x9004),
     "Write access attempted to a read-only aperture or a read-only node"},
    {static_cast<QXResult_enum>(0x9005),
     "Access to the requested register cannot be handled by the firmware (firmware configuration "
     "error)"},
    {static_cast<QXResult_enum>(0x9006),
     "Number of indices requested on a non-indexed vector node"},
    {static_cast<QXResult_enum>(0x9007),
     "Vector transfer header error: received less data than the header size"},
    {static_cast<QXResult_enum>(0x9008),
     "Vector transfer header error: indicated frame index is greater than the indicated frame "
     "count"},
    {static_cast<QXResult_enum>(0x9009),
     "Vector transfer header error: the indicated offset and payload length exceeds the indicated "
     "overall length"},
    {static_cast<QXResult_enum>(0x900A),
     "Vector transfer header error: the indicated number of extra words exceeds the indicated "
     "overall length"},
    {static_cast<QXResult_enum>(0x900B),
     "Received out-of-sequence frame (may never be reported if we keep the agreement, that the "
     "entire vector transfer has to be ACKed in case its first frame was ACKed)"},
    {static_cast<QXResult_enum>(0x900C),
     "Vector transfer error: accessing indexed element outside the current active range"},
    {static_cast<QXResult_enum>(0x900D),
     "Vector transfer error: data have different type than expected"},
    {static_cast<QXResult_enum>(0x900E),
     "Vector transfer error: data have different length than expected"},
    {static_cast<QXResult_enum>(0x900F),
     "Vector transfer error: data have different extra length than expected"},
    {static_cast<QXResult_enum>(0x9010),
     "Postponed command execution timeout (e.g. oldest sync command answered on sync queue "
     "overflow)"},
    {static_cast<QXResult_enum>(0x9011),
     "The accessed resource is not active (should not be needed)"},
    {static_cast<QXResult_enum>(0x9012),
     "The accessed resource is busy (e.g. blocked ELF upload during waveform download)"},
    {static_cast<QXResult_enum>(0x9013),
     "The requested action could not be executed for an unknown reason (e.g. filesystem access "
     "error on ELF upload, or device update, broken link to update server...)"},
    {static_cast<QXResult_enum>(0x9014),
     "The requested vector read could not be started as there was not enough space in the "
     "intermediate queue"},
    {static_cast<QXResult_enum>(0x9015), "The device is busy processing the current request"},
    {static_cast<QXResult_enum>(0x9101), "NACK without payload"},
    {static_cast<QXResult_enum>(0x9102),
     "Too many pending downstream blocks - should not result in error, please report"},
};

// The kind of every code that is not Unknown.
constexpr std::pair<QXResult_enum, ErrorKind> kApiKinds[] = {
    {QX_SUCCESS, ErrorKind::Ok},
    {QX_WARNING_NOT_FOUND, ErrorKind::NotFound},
    {QX_ERROR_TOO_MANY_SESSIONS, ErrorKind::Overwhelmed},
    {QX_WARNING_INVALID_KEYWORD, ErrorKind::BadRequest},
    {QX_ERROR_READ_ONLY, ErrorKind::BadRequest},
    {QX_ERROR_ZIEVENT_DATATYPE_MISMATCH, ErrorKind::BadRequest},
    {QX_ERROR_NOT_SUPPORTED, ErrorKind::BadRequest},
    {QX_ERROR_NOT_ON_ORL, ErrorKind::BadRequest},
    {QX_ERROR_INVALID_ARGUMENT, ErrorKind::BadRequest},
    {QX_ERROR_WRITE_ONLY, ErrorKind::BadRequest},
    {QX_ERROR_MALLOC, ErrorKind::Internal},
    {QX_ERROR_COMMAND, ErrorKind::Internal},
    {QX_ERROR_SERVER_INTERNAL, ErrorKind::Internal},
    {QX_ERROR_LENGTH, ErrorKind::Internal},
    {QX_ERROR_DUPLICATE, ErrorKind::Internal},
    {QX_ERROR_DEVICE_NOT_VISIBLE, ErrorKind::Unavailable},
    {QX_ERROR_DEVICE_IN_USE, ErrorKind::Unavailable},
    {QX_ERROR_DEVICE_DIFFERENT_INTERFACE, ErrorKind::Unavailable},
    {QX_ERROR_DEVICE_NEEDS_FW_UPGRADE, ErrorKind::Unavailable},
    {QX_ERROR_DEVICE_NOT_FOUND, ErrorKind::Unavailable},
    {QX_ERROR_TIMEOUT, ErrorKind::Timeout},
};

// Indexed by an ErrorKind's numeric value, so the order must follow the enum, from "Ok" at 0 to
// "Timeout" at 9. Its length, ten, sets kKindCount, which bounds every kind conversion below.
constexpr const char* kKindMessages[] = {
    "Ok",          "Cancelled",     "Unknown",  "Not Found",   "Overwhelmed",
    "Bad Request", "Unimplemented", "Internal", "Unavailable", "Timeout",
};
constexpr unsigned kKindCount = sizeof(kKindMessages) / sizeof(kKindMessages[0]);

// Built when the module is loaded and only read afterwards.
const std::unordered_map<int, std::string> apiErrorMessages = [] {
  std::unordered_map<int, std::string> map;
  // emplace keeps the first text if a code appeared twice in the table.
  for (const auto& [code, text] : kApiMessages) map.emplace(code, text);
  return map;
}();
// getApiErrorMessage returns this by reference, so it must live as long as the program.
const std::string unknownError = "Unknown error code";

// Linear search of the kind table. Codes that are absent from it, such as QX_ERROR_USB or any
// 0x9000-range NACK code, give Unknown.
ErrorKind kindOfApiCode(int value) {
  for (const auto& [code, kind] : kApiKinds)
    if (code == value) return kind;
  return ErrorKind::Unknown;
}

class QxApiErrorCategory final : public boost::system::error_category {
 public:
  const char* name() const noexcept override { return "qx:api"; }
  // Lets an api error_code compare equal to an ErrorKind. For example code 0x800D yields Timeout
  // in the kind category, so `ec == ErrorKind::Timeout` holds through the default equivalence
  // check.
  boost::system::error_condition default_error_condition(int value) const noexcept override {
    return make_error_condition(kindOfApiCode(value));
  }
  std::string message(int value) const override {
    return getApiErrorMessage(static_cast<QXResult_enum>(value));
  }
};

class ErrorKindCategory final : public boost::system::error_category {
 public:
  const char* name() const noexcept override { return "qx:kind"; }
  std::string message(int value) const override {
    // Values 10 and above read "Unknown". A negative value wraps through the cast, so -1 becomes
    // 65535 and also reads "Unknown".
    const auto kind = static_cast<std::uint16_t>(value);
    return kind < kKindCount ? kKindMessages[kind] : "Unknown";
  }
};

// Categories built with the default constructor compare by address, so isApiError and getKind
// depend on these single instances being the ones handed out everywhere.
const QxApiErrorCategory singleApiErrorCategory;
const ErrorKindCategory singleErrorKindCategory;

}  // namespace

const boost::system::error_category& apiErrorCategory() { return singleApiErrorCategory; }
const boost::system::error_category& errorKindCategory() { return singleErrorKindCategory; }

// Through the is_error_condition_enum specialisation in the header, an ErrorKind converts
// implicitly to a condition in the kind category.
boost::system::error_condition make_error_condition(ErrorKind kind) {
  return {static_cast<int>(kind), singleErrorKindCategory};
}

// A code missing from the table returns unknownError. The reference stays valid because both the
// map and the fallback are namespace-scope objects.
const std::string& getApiErrorMessage(QXResult_enum code) {
  const auto it = apiErrorMessages.find(code);
  return it == apiErrorMessages.end() ? unknownError : it->second;
}

// Classifies by range only. 0x4000 to 0x4005 give QX_WARNING_GENERAL, so 0x4003 becomes a general
// warning. Every other nonzero value, including 0x9001, negative numbers and 0x4006 upward, gives
// QX_ERROR_GENERAL.
QXResult_enum getApiErrorBase(QXResult_enum code) {
  if (code == QX_SUCCESS) return QX_SUCCESS;
  if (code >= QX_WARNING_GENERAL && code <= QX_WARNING_INVALID_KEYWORD) return QX_WARNING_GENERAL;
  return QX_ERROR_GENERAL;
}

// Compares category identity. The RemoteErrorCode overload below can only compare the category
// name text.
bool isApiError(const boost::system::error_code& code) {
  return code.category() == singleApiErrorCategory;
}

bool isApiError(const RemoteErrorCode& code) { return code.category == "qx:api"; }

// An api code's condition is always in the kind category, so it gives its table kind or Unknown. A
// code in the kind category itself gives its own value through the base default_error_condition.
// Codes of other categories whose conditions stay in their own category give Unknown.
ErrorKind getKind(const boost::system::error_code& code) {
  const auto condition = code.default_error_condition();
  if (condition.category() != singleErrorKindCategory) return ErrorKind::Unknown;
  return static_cast<ErrorKind>(condition.value());
}

// Copies the number across unchanged. For example Timeout (9) becomes QX_KIND_TIMEOUT, and a value
// of 12 from a bad cast becomes QX_KIND_UNKNOWN.
QXErrorKind_enum toQXErrorKind(ErrorKind kind) {
  const auto value = static_cast<unsigned>(kind);
  return value < kKindCount ? static_cast<QXErrorKind_enum>(value) : QX_KIND_UNKNOWN;
}

// Mirrors toQXErrorKind. A value outside 0 to 9, negative ones included after the unsigned cast,
// becomes ErrorKind::Unknown.
ErrorKind fromQXErrorKind(QXErrorKind_enum kind) {
  const auto value = static_cast<unsigned>(kind);
  return value < kKindCount ? static_cast<ErrorKind>(value) : ErrorKind::Unknown;
}

// Only three kinds have a code of their own, so the conversion loses information. NotFound becomes
// QX_ERROR_GENERAL rather than QX_WARNING_NOT_FOUND, so getKind followed by toApiCode does not
// give back the original code.
QXResult_enum toApiCode(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Ok: return QX_SUCCESS;
    case ErrorKind::BadRequest: return QX_ERROR_INVALID_ARGUMENT;
    case ErrorKind::Timeout: return QX_ERROR_TIMEOUT;
    default: return QX_ERROR_GENERAL;
  }
}

}  // namespace vexil

// With the is_error_code_enum specialisation, a plain result code converts implicitly. For example
// `boost::system::error_code ec = QX_ERROR_TIMEOUT;` gives value 0x800D in the "qx:api" category.
boost::system::error_code make_error_code(QXResult_enum code) {
  return {static_cast<int>(code), vexil::apiErrorCategory()};
}
