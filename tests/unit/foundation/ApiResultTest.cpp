/*
 * Tests the API result codes: the texts from getApiErrorMessage, the ErrorKind each code maps to,
 * the "qx:api" and "qx:kind" categories, getApiErrorBase, and the conversions between codes, kinds
 * and QXErrorKind values. make_error_code turns codes into boost::system error codes. getKind and
 * isApiError keep codes of other categories apart from API ones.
 */
#include "foundation/ApiResult.hpp"

#include <cerrno>
#include <set>

#include <gtest/gtest.h>

namespace vexil {
namespace {

TEST(ApiResultTest, MessagesOfKnownAndUnknownCodes) {
  // 0x4004 sits inside the warning group yet has no text, and 0x9100 falls between the 0x9000 and
  // 0x9101 groups.
  EXPECT_EQ(getApiErrorMessage(static_cast<QXResult_enum>(0x4004)), "Unknown error code");
  EXPECT_EQ(getApiErrorMessage(static_cast<QXResult_enum>(0x9100)), "Unknown error code");
  EXPECT_EQ(getApiErrorMessage(QX_ERROR_NOT_ON_ORL),
            "This functionality is not supported on ORL devices");
  EXPECT_EQ(getApiErrorMessage(QX_SUCCESS), "Success (no error)");
  EXPECT_EQ(getApiErrorMessage(QX_NACK_TOO_MANY_PENDING),
            "Too many pending downstream blocks - should not result in error, please report");
}

TEST(ApiResultTest, EveryCodeOfTheFourGroupsHasItsOwnText) {
  std::set<std::string> texts;
  int count = 0;
  // Walks an inclusive code range, skipping 0x4004, and requires each code to have a known text.
  // Collecting the texts in a set also shows whether two codes share one.
  const auto visit = [&](int first, int last) {
    for (int code = first; code <= last; ++code) {
      if (code == 0x4004) continue;
      const auto& text = getApiErrorMessage(static_cast<QXResult_enum>(code));
      EXPECT_NE(text, "Unknown error code") << std::hex << code;
      texts.insert(text);
      ++count;
    }
  };
  visit(0, 0);
  visit(0x4000, 0x4005);
  visit(0x8000, 0x8020);
  visit(0x9000, 0x9015);
  visit(0x9101, 0x9102);
  // 1 + 6 + 33 + 22 + 2 visited codes, minus the skipped 0x4004, gives 63. A set of 63 texts means
  // every text is distinct.
  EXPECT_EQ(count, 63);
  EXPECT_EQ(texts.size(), 63u);
}

struct KindCase {
  int code;
  ErrorKind kind;
};

class ApiKindTest : public testing::TestWithParam<KindCase> {};

TEST_P(ApiKindTest, CodeMapsToItsKind) {
  // Checks both directions: getKind returns the kind, and the error code compares equal to that
  // kind's error condition.
  const auto code = make_error_code(static_cast<QXResult_enum>(GetParam().code));
  EXPECT_EQ(getKind(code), GetParam().kind) << std::hex << GetParam().code;
  EXPECT_TRUE(code == make_error_condition(GetParam().kind));
}

// Codes without a kind of their own map to Unknown, such as 0x8000, or 0x1234, which lies outside
// every group.
INSTANTIATE_TEST_SUITE_P(
    Table, ApiKindTest,
    testing::Values(
        KindCase{0, ErrorKind::Ok}, KindCase{0x4003, ErrorKind::NotFound},
        KindCase{0x801D, ErrorKind::Overwhelmed}, KindCase{0x4005, ErrorKind::BadRequest},
        KindCase{0x8013, ErrorKind::BadRequest}, KindCase{0x801A, ErrorKind::BadRequest},
        KindCase{0x801C, ErrorKind::BadRequest}, KindCase{0x801E, ErrorKind::BadRequest},
        KindCase{0x801F, ErrorKind::BadRequest}, KindCase{0x8020, ErrorKind::BadRequest},
        KindCase{0x8002, ErrorKind::Internal}, KindCase{0x800E, ErrorKind::Internal},
        KindCase{0x800F, ErrorKind::Internal}, KindCase{0x8010, ErrorKind::Internal},
        KindCase{0x8012, ErrorKind::Internal}, KindCase{0x8014, ErrorKind::Unavailable},
        KindCase{0x8015, ErrorKind::Unavailable}, KindCase{0x8018, ErrorKind::Unavailable},
        KindCase{0x8019, ErrorKind::Unavailable}, KindCase{0x801B, ErrorKind::Unavailable},
        KindCase{0x800D, ErrorKind::Timeout}, KindCase{0x8017, ErrorKind::Unknown},
        KindCase{0x8016, ErrorKind::Unknown}, KindCase{0x4001, ErrorKind::Unknown},
        KindCase{0x8000, ErrorKind::Unknown}, KindCase{0x8011, ErrorKind::Unknown},
        KindCase{0x9005, ErrorKind::Unknown}, KindCase{0x1234, ErrorKind::Unknown}));

TEST(ApiResultTest, CodeProperties) {
  const auto timeout = make_error_code(QX_ERROR_TIMEOUT);
  EXPECT_EQ(timeout.message(), "Command timed out");
  EXPECT_STREQ(timeout.category().name(), "qx:api");
  // A device connection timeout is a separate code from the command timeout and does not match the
  // Timeout condition.
  EXPECT_FALSE(make_error_code(QX_ERROR_DEVICE_CONNECTION_TIMEOUT) ==
               make_error_condition(ErrorKind::Timeout));

  // A warning code still reports failed(); only QX_SUCCESS does not.
  EXPECT_TRUE(make_error_code(QX_WARNING_UNDERRUN).failed());
  EXPECT_FALSE(make_error_code(QX_SUCCESS).failed());
}

TEST(ApiResultTest, Base) {
  // Worked cases: 0 keeps base 0, 0x4004 and 0x4005 give 0x4000, and 0x4006, 0x9001 and -1 fall
  // back to 0x8000.
  const std::pair<int, int> cases[] = {{0, 0},           {0x4004, 0x4000}, {0x4005, 0x4000},
                                       {0x4006, 0x8000}, {0x9001, 0x8000}, {-1, 0x8000}};
  for (const auto& [code, base] : cases)
    EXPECT_EQ(getApiErrorBase(static_cast<QXResult_enum>(code)), base) << std::hex << code;
}

TEST(ApiResultTest, ForeignCategoriesAreUnknown) {
  const boost::system::error_code system(ENOENT, boost::system::system_category());
  const boost::system::error_code generic(ENOENT, boost::system::generic_category());
  EXPECT_EQ(getKind(system), ErrorKind::Unknown);
  EXPECT_EQ(getKind(generic), ErrorKind::Unknown);
  EXPECT_FALSE(isApiError(system));
  EXPECT_TRUE(isApiError(make_error_code(QX_ERROR_GENERAL)));
  // Value 9 of the kind category is Timeout, so a code in that category maps straight back to its
  // kind.
  EXPECT_EQ(getKind(boost::system::error_code(9, errorKindCategory())), ErrorKind::Timeout);
}

TEST(ApiResultTest, KindConversions) {
  // toApiCode gives one code per kind. Cancelled and Unavailable have no code of their own and use
  // 0x8000.
  const std::pair<ErrorKind, int> toApi[] = {{ErrorKind::Ok, 0},
                                             {ErrorKind::BadRequest, 0x801F},
                                             {ErrorKind::Timeout, 0x800D},
                                             {ErrorKind::Cancelled, 0x8000},
                                             {ErrorKind::Unavailable, 0x8000}};
  for (const auto& [kind, code] : toApi) EXPECT_EQ(toApiCode(kind), code);
  // Mapping a code to its kind and back loses the detail.
  EXPECT_EQ(toApiCode(getKind(make_error_code(QX_WARNING_NOT_FOUND))), 0x8000);
  EXPECT_EQ(toApiCode(getKind(make_error_code(QX_ERROR_READ_ONLY))), 0x801F);

  // Values outside the known enums map to the unknown kind in either direction.
  EXPECT_EQ(fromQXErrorKind(static_cast<QXErrorKind_enum>(-1)), ErrorKind::Unknown);
  EXPECT_EQ(fromQXErrorKind(QX_KIND_TIMEOUT), ErrorKind::Timeout);
  EXPECT_EQ(toQXErrorKind(static_cast<ErrorKind>(12)), QX_KIND_UNKNOWN);
  EXPECT_EQ(toQXErrorKind(ErrorKind::NotFound), QX_KIND_NOT_FOUND);
}

TEST(ApiResultTest, KindCategoryMessages) {
  const auto& category = errorKindCategory();
  EXPECT_STREQ(category.name(), "qx:kind");
  EXPECT_EQ(category.message(5), "Bad Request");
  EXPECT_EQ(category.message(10), "Unknown");
  // Adding bit 16 to 9 still gives Timeout's text, while 10 and -1 fall back to "Unknown".
  EXPECT_EQ(category.message(9 + (1 << 16)), "Timeout");
  EXPECT_EQ(category.message(-1), "Unknown");
}

TEST(ApiResultTest, RemoteCategoryByName) {
  // The category is matched by its exact name, so "qx:apix" and other names are not API errors.
  EXPECT_TRUE(isApiError(RemoteErrorCode{"qx:api", 1}));
  EXPECT_FALSE(isApiError(RemoteErrorCode{"qx:kind", 1}));
  EXPECT_FALSE(isApiError(RemoteErrorCode{"qx:apix", 1}));
  EXPECT_FALSE(isApiError(RemoteErrorCode{"", 1}));
}

}  // namespace
}  // namespace vexil
