/*
 * Checks the exception family: each class's default text and code, the constructors that take a
 * message, an error code or a status number, how `append` and `info()` build their text, and the
 * helpers that map an exception to an API code or an `ErrorKind`. One parameterized test body runs
 * over a table of factories, so every class is checked the same way. The last tests throw through
 * `BOOST_THROW_EXCEPTION` and attach Boost error info, to show when `info()` adds a source line or
 * reports a nested exception instead of its own message.
 */
#include "foundation/Exception.hpp"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <boost/exception/errinfo_nested_exception.hpp>
#include <boost/exception/info.hpp>
#include <boost/exception_ptr.hpp>
#include <boost/throw_exception.hpp>

namespace vexil {
namespace {

using Factory = std::function<std::unique_ptr<Exception>()>;
using MessageFactory = std::function<std::unique_ptr<Exception>(std::string)>;

// One table row: the class name as it is spelled, which is also the expected default `what()`
// text, the code every instance of the class carries, and factories that build it with and without
// a message.
struct FamilyMember {
  const char* name;
  int defaultCode;
  Factory withoutMessage;  // empty for the classes that always need a message
  MessageFactory withMessage;
};

// Each factory returns `unique_ptr<Exception>`, which hides the concrete class, so rows for
// different classes fit in one array.
template <typename E>
Factory defaultFactory() {
  return [] { return std::make_unique<E>(); };
}
template <typename E>
MessageFactory messageFactory() {
  return [](std::string message) { return std::make_unique<E>(std::move(message)); };
}
// `#E` turns the class name into the row's name, so the expected default text can never drift from
// the class. MESSAGE_ONLY leaves `withoutMessage` empty, and the test body checks for that before
// calling it.
#define MEMBER(E, code) \
  FamilyMember { #E, code, defaultFactory < E>(), messageFactory < E>() }
#define MESSAGE_ONLY(E, code) \
  FamilyMember { #E, code, Factory{}, messageFactory < E>() }

// Most rows expect 0x8000, the general code that the base class reports in BaseConstructors. The
// other rows carry codes of their own. The row name is also used as the generated test name and
// must stay a valid identifier.
const FamilyMember kFamily[] = {
    MEMBER(QXAPIException, 0x8000),
    MEMBER(QXIOException, 0x8000),
    MEMBER(QXDeviceException, 0x8000),
    MEMBER(QXSocketException, 0x8000),
    MEMBER(QXOverflowException, 0x8000),
    MEMBER(QXUnderrunException, 0x8000),
    MEMBER(QXTimeoutException, 0x8000),
    MESSAGE_ONLY(QXReadOnlyException, 0x8013),
    MESSAGE_ONLY(QXWriteOnlyException, 0x8020),
    MEMBER(QXNotFoundException, 0x8000),
    MESSAGE_ONLY(QXInvalidKeywordException, 0x4005),
    MEMBER(QXTypeMismatchException, 0x8000),
    MEMBER(QXOutOfRangeException, 0x8000),
    MEMBER(QXInterruptException, 0x8000),
    MEMBER(QXInternalException, 0x800F),
    MEMBER(QXDeviceNotVisibleException, 0x8014),
    MEMBER(QXDeviceNotFoundException, 0x801B),
    MEMBER(QXDeviceInUseException, 0x8015),
    MEMBER(QXDeviceInterfaceException, 0x8016),
    MEMBER(QXDeviceConnectionTimeoutException, 0x8017),
    MEMBER(QXDeviceDifferentInterfaceException, 0x8018),
    MEMBER(QXDeviceFWException, 0x8019),
    MEMBER(QXAWGCompilerException, 0x8000),
    MEMBER(QXAWGOptimizerException, 0x8000),
    MEMBER(QXVersionException, 0x8000),
    MEMBER(QXIllegalPathException, 0x8000),
};
#undef MEMBER
#undef MESSAGE_ONLY

class ExceptionFamilyTest : public testing::TestWithParam<FamilyMember> {};

TEST_P(ExceptionFamilyTest, DefaultMessageAndCode) {
  const auto& member = GetParam();
  // MESSAGE_ONLY rows are skipped here, because calling an empty `std::function` would throw
  // `bad_function_call`.
  if (member.withoutMessage) {
    const auto e = member.withoutMessage();
    EXPECT_STREQ(e->what(), member.name);
    EXPECT_EQ(e->code().value(), member.defaultCode);
    EXPECT_TRUE(isApiError(e->code()));
  }
  const auto e = member.withMessage("custom text");
  EXPECT_STREQ(e->what(), "custom text");
  EXPECT_EQ(e->code().value(), member.defaultCode);
  // An empty message stays empty; it does not fall back to the class name.
  EXPECT_STREQ(member.withMessage("")->what(), "");
}

INSTANTIATE_TEST_SUITE_P(AllClasses, ExceptionFamilyTest, testing::ValuesIn(kFamily),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExceptionTest, BaseConstructors) {
  const Exception plain;
  EXPECT_STREQ(plain.what(), "QXException");
  EXPECT_EQ(plain.code().value(), 0x8000);
  EXPECT_STREQ(plain.code().category().name(), "qx:api");
  EXPECT_EQ(plain.code().message(), "Error (general)");

  // A code without a message builds "QXException with status code: ", then the category name, a
  // colon and the numeric value in decimal.
  EXPECT_STREQ(Exception(make_error_code(QX_ERROR_TOO_MANY_SESSIONS)).what(),
               "QXException with status code: qx:api:32797");
  const Exception typed(QX_ERROR_FILE, "no file");
  EXPECT_STREQ(typed.what(), "no file");
  EXPECT_EQ(typed.code(), make_error_code(QX_ERROR_FILE));
}

TEST(ExceptionTest, SpecialConstructorsOfTheFamily) {
  // The `uint64_t` constructor puts the number into the text, but the code stays the general
  // 0x8000.
  const QXIOException status(std::uint64_t{42});
  EXPECT_STREQ(status.what(), "QXIOException with status code: 42");
  EXPECT_EQ(status.code().value(), 0x8000);
  // With a message and an explicit code, the code overrides the class default. Here it matches the
  // code of the QXReadOnlyException row.
  const QXAPIException api("refused", QX_ERROR_READ_ONLY);
  EXPECT_STREQ(api.what(), "refused");
  EXPECT_EQ(api.code().value(), 0x8013);
}

TEST(ExceptionTest, AppendExtendsTheMessage) {
  Exception e("first");
  e.append(" second");
  EXPECT_STREQ(e.what(), "first second");
  // `info()` puts "Exception: " in front of the message, and appended text shows up in both
  // `what()` and `info()`.
  EXPECT_EQ(e.info(), "Exception: first second");
}

TEST(ExceptionTest, Classification) {
  // A family class yields its own code and a warning code passes through unchanged. A code from
  // another category, here a system errc, falls back to 0x8000.
  EXPECT_EQ(special::toApiCode(QXDeviceNotFoundException()), 0x801B);
  EXPECT_EQ(special::toApiCode(Exception(make_error_code(QX_WARNING_UNDERRUN))), 0x4001);
  EXPECT_EQ(special::toApiCode(Exception(make_error_code(boost::system::errc::io_error))), 0x8000);

  // Kinds follow the code: a firmware device code is Unavailable, the internal code is Internal,
  // the general 0x8000 is Unknown, and an invalid-argument code is BadRequest.
  EXPECT_EQ(getKind(QXDeviceFWException()), ErrorKind::Unavailable);
  EXPECT_EQ(getKind(QXInternalException()), ErrorKind::Internal);
  EXPECT_EQ(getKind(QXAWGCompilerException("any")), ErrorKind::Unknown);
  EXPECT_EQ(getKind(Exception(make_error_code(QX_ERROR_INVALID_ARGUMENT))), ErrorKind::BadRequest);
}

TEST(ExceptionInfoTest, PlainThrowHasNoSourceLine) {
  try {
    // A plain `throw` records no file or line, so `info()` has no "Source:" part.
    throw QXAWGCompilerException("plain");
  } catch (const Exception& e) {
    EXPECT_EQ(e.info(), "Exception: plain");
  }
}

TEST(ExceptionInfoTest, LocatedThrowShowsTheRepositoryPath) {
  int line = 0;
  try {
    // This must stay on the line directly above the macro, because the expected "Source:" line
    // number is computed from it. The expected path is relative to the repository, so moving this
    // file changes the expectation.
    line = __LINE__ + 1;
    BOOST_THROW_EXCEPTION(Exception("located"));
  } catch (const Exception& e) {
    EXPECT_EQ(e.info(), "Exception: located\nSource: tests/unit/foundation/ExceptionTest.cpp:" +
                            std::to_string(line));
  }
}

TEST(ExceptionInfoTest, FileWithoutLineIsNoLocation) {
  Exception e("half a location");
  // Boost records a throw file but no line, and `info()` needs both before it prints a location.
  e << boost::throw_file("somewhere.cpp");
  EXPECT_EQ(e.info(), "Exception: half a location");
}

TEST(ExceptionInfoTest, NestedExceptionIsReportedInstead) {
  Exception e("outer");
  // When a nested exception is attached, `info()` shows the inner exception's text in place of
  // "outer".
  e << boost::errinfo_nested_exception(boost::copy_exception(std::runtime_error("inner")));
  EXPECT_EQ(e.info(), "Exception: inner");
}

TEST(ExceptionInfoTest, LocatedThrowIsCaughtByEveryBase) {
  // `BOOST_THROW_EXCEPTION` throws a wrapper derived from the thrown class. The catches below show
  // it is still caught as the concrete class, as `Exception` and as `std::exception`, and that
  // `what()` is unchanged each time.
  const auto throwIt = [] { BOOST_THROW_EXCEPTION(QXAWGCompilerException("abort")); };
  EXPECT_THROW(throwIt(), QXAWGCompilerException);
  try {
    throwIt();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "abort");
  }
  try {
    throwIt();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "abort");
  }
}

}  // namespace
}  // namespace vexil
