/*
 * Checks the device description layer: parsing type text into a family and a model code, family
 * masks and names, serial-number ranges, option spellings that depend on the family, the option
 * set, and DeviceType itself. A DeviceType is built from a type text plus options, given either as
 * newline-separated text or as a list. Its code and family are derived separately from the same
 * text, its options are parsed and refused ones are dropped, and equality and ordering look only
 * at the model code. optionsOf flattens an option set in iteration order so it can be compared
 * with a vector.
 */
#include "device/DeviceType.hpp"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <boost/exception/get_error_info.hpp>
#include <boost/throw_exception.hpp>

#include "foundation/Exception.hpp"

namespace vexil {
namespace {

using Strings = std::vector<std::string>;

std::vector<DeviceOption> optionsOf(const DeviceOptionSet& set) {
  return std::vector<DeviceOption>(set.begin(), set.end());
}

// ---- families ----

TEST(DeviceFamilyTest, FromTypeText) {
  // Family matching is case sensitive and accepts longer texts: "RASKTEX" is RASK and "DEFAULT" is
  // ORL, but "KEL", "rask" and "NONE" are Unknown. KELMPU4 and KELMPU2 belong to KELMXA while
  // KELMPU8 stays in KELM.
  const std::vector<std::pair<std::string, DeviceFamily>> cases{
      {"", DeviceFamily::None},           {"none", DeviceFamily::None},
      {"DEFAULT", DeviceFamily::ORL},     {"ORLKA", DeviceFamily::ORL},
      {"RASKTE", DeviceFamily::RASK},     {"RASKTEX", DeviceFamily::RASK},
      {"PIMNE", DeviceFamily::PIM},       {"VANTOR8", DeviceFamily::VANTOR},
      {"KELMFO", DeviceFamily::KELM},     {"KELMPU4", DeviceFamily::KELMXA},
      {"KELMPU2", DeviceFamily::KELMXA},  {"KELMXA", DeviceFamily::KELMXA},
      {"KELMPU8", DeviceFamily::KELM},    {"TOVAN", DeviceFamily::TOVAN},
      {"DIDAVU", DeviceFamily::DIDAVU},   {"NURRKA", DeviceFamily::NURR},
      {"MERVANO", DeviceFamily::MERVANO}, {"rask", DeviceFamily::Unknown},
      {"AAA", DeviceFamily::Unknown},     {"ZZZ", DeviceFamily::Unknown},
      {"KEL", DeviceFamily::Unknown},     {"NONE", DeviceFamily::Unknown},
  };
  for (const auto& [text, family] : cases) EXPECT_EQ(toDeviceFamily(text), family) << text;
}

TEST(DeviceFamilyTest, FromNumberAndNames) {
  // The numeric lookup maps 8 to VANTOR and 0 to None, while 3 and 1024 are not accepted as
  // families and give Unknown.
  EXPECT_EQ(toDeviceFamily(8u), DeviceFamily::VANTOR);
  EXPECT_EQ(toDeviceFamily(0u), DeviceFamily::None);
  EXPECT_EQ(toDeviceFamily(3u), DeviceFamily::Unknown);
  EXPECT_EQ(toDeviceFamily(1024u), DeviceFamily::Unknown);
  // None prints as an empty string, while both Unknown and the invalid value 3 print "unknown".
  EXPECT_EQ(toString(DeviceFamily::None), "");
  EXPECT_EQ(toString(DeviceFamily::KELMXA), "KELMXA");
  EXPECT_EQ(toString(DeviceFamily::Unknown), "unknown");
  EXPECT_EQ(toString(static_cast<DeviceFamily>(3)), "unknown");
  EXPECT_EQ(toStrings({DeviceFamily::PIM, DeviceFamily::ORL}), (Strings{"PIM", "ORL"}));
}

TEST(DeviceFamilyTest, Expand) {
  using F = DeviceFamily;
  // expand splits a mask into single families, and bits with no family of their own become one
  // Unknown entry. So 2048 gives only Unknown, 1024|1 gives ORL then Unknown, and an all-ones mask
  // gives the ten named families plus Unknown, which is 11.
  EXPECT_TRUE(expand(F::None).empty());
  EXPECT_EQ(expand(F::VANTOR), std::vector<F>{F::VANTOR});
  EXPECT_EQ(expand(F::VANTOR | F::KELM), (std::vector<F>{F::VANTOR, F::KELM}));
  EXPECT_EQ(expand(static_cast<F>(2048)), std::vector<F>{F::Unknown});
  EXPECT_EQ(expand(static_cast<F>(1024 | 1)), (std::vector<F>{F::ORL, F::Unknown}));
  EXPECT_EQ(expand(static_cast<F>(0xFFFFFFFF)).size(), 11u);
}

TEST(DeviceFamilyTest, SerialRanges) {
  // The ranges are checked only at chosen edges. ORL covers 1999 and also 18000 but not 2000, so
  // one family can own more than one block of serials.
  EXPECT_TRUE(isOrlSerial(0));
  EXPECT_TRUE(isOrlSerial(1999));
  EXPECT_FALSE(isOrlSerial(2000));
  EXPECT_TRUE(isOrlSerial(18000));
  EXPECT_TRUE(isRaskSerial(2999));
  EXPECT_TRUE(isRaskSerial(21999));
  EXPECT_TRUE(isPimSerial(3000));
  EXPECT_TRUE(isVantorSerial(9999));
  EXPECT_TRUE(isTovanSerial(10000));
  EXPECT_TRUE(isKelmSerial(13999));
  EXPECT_TRUE(isKelmxaSerial(16000));
  EXPECT_TRUE(isNurrSerial(23999));
  EXPECT_TRUE(isLirrSerial(24000));
  // These serials lie in gaps that belong to no family, so every predicate must reject them.
  for (unsigned n : {14000u, 15999u, 26000u, 100000u}) {
    EXPECT_FALSE(isOrlSerial(n) || isRaskSerial(n) || isPimSerial(n) || isVantorSerial(n) ||
                 isTovanSerial(n) || isKelmSerial(n) || isKelmxaSerial(n) || isNurrSerial(n) ||
                 isLirrSerial(n))
        << n;
  }
}

// ---- model codes ----

TEST(DeviceTypeCodeTest, SpellingsRoundTrip) {
  // Every listed code must survive printing and parsing back. allDevices holds 29 codes, from ORL
  // first to MERVANO last.
  for (DeviceTypeCode code : allDevices()) {
    EXPECT_EQ(toDeviceTypeCode(toString(code)), code) << toString(code);
  }
  EXPECT_EQ(allDevices().size(), 29u);
  EXPECT_EQ(*allDevices().begin(), DeviceTypeCode::ORL);
  EXPECT_EQ(*allDevices().rbegin(), DeviceTypeCode::MERVANO);
}

TEST(DeviceTypeCodeTest, SpecialTexts) {
  EXPECT_EQ(toDeviceTypeCode(""), DeviceTypeCode::None);
  EXPECT_EQ(toDeviceTypeCode("none"), DeviceTypeCode::None);
  EXPECT_EQ(toDeviceTypeCode("unknown"), DeviceTypeCode::Unknown);
  // Model parsing is exact: lowercase text or a trailing space gives Unknown, and only the empty
  // text or "none" gives None.
  EXPECT_EQ(toDeviceTypeCode("vantor8"), DeviceTypeCode::Unknown);
  EXPECT_EQ(toDeviceTypeCode("VANTOR8 "), DeviceTypeCode::Unknown);
  EXPECT_EQ(toDeviceTypeCode("KELMPU4"), DeviceTypeCode::KELMPU4);
  EXPECT_EQ(toString(DeviceTypeCode::None), "");
  EXPECT_EQ(toString(DeviceTypeCode::Unknown), "unknown");
  EXPECT_EQ(toString(static_cast<DeviceTypeCode>(99)), "unknown");
  EXPECT_EQ(toString(DeviceTypeCode::VANTOR8), "VANTOR8");
}

// ---- options ----

TEST(DeviceOptionTest, Spellings) {
  // PIM and RT take a K suffix only when the family is exactly ORL; a mask that merely includes
  // ORL uses the plain spelling. Value 30 lies past the options tested below and prints as empty.
  EXPECT_EQ(toString(DeviceOption::PIM, DeviceFamily::ORL), "PIMK");
  EXPECT_EQ(toString(DeviceOption::PIM, DeviceFamily::ORL | DeviceFamily::RASK), "PIM");
  EXPECT_EQ(toString(DeviceOption::RT, DeviceFamily::ORL), "RTK");
  EXPECT_EQ(toString(DeviceOption::RT, DeviceFamily::RASK), "RT");
  EXPECT_EQ(toString(DeviceOption::E10G, DeviceFamily::ORL), "10G");
  EXPECT_EQ(toString(DeviceOption::QA, DeviceFamily::KELM), "QA");
  EXPECT_EQ(toString(DeviceOption::W16, DeviceFamily::KELM), "16W");
  EXPECT_EQ(toString(static_cast<DeviceOption>(30), DeviceFamily::KELM), "");
  // Both spellings of every option from 0 to 29 parse back to that option, so the parser accepts
  // the K form as well as the plain form.
  for (std::uint32_t value = 0; value < 30; ++value) {
    const auto option = static_cast<DeviceOption>(value);
    EXPECT_EQ(toDeviceOption(toString(option, DeviceFamily::RASK)), option);
    EXPECT_EQ(toDeviceOption(toString(option, DeviceFamily::ORL)), option);
  }
}

TEST(DeviceOptionTest, RefusedTextsThrowWithLocation) {
  // Empty text and unknown text throw with different messages. Parsing neither trims nor folds
  // case, so "me" and "ME " are both refused.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"", "Empty device option string."},
      {"me", "Unknown device option 'me'."},
      {"ME ", "Unknown device option 'ME '."},
  };
  for (const auto& [text, message] : cases) {
    try {
      toDeviceOption(text);
      ADD_FAILURE() << "accepted '" << text << "'";
    } catch (const Exception& e) {
      EXPECT_EQ(e.what(), message);
      EXPECT_NE(boost::get_error_info<boost::throw_line>(e), nullptr);
    }
  }
}

TEST(DeviceOptionTest, Split) {
  // The text is trimmed of whitespace at both ends and then split on '\n' only. Inner spaces and
  // '\r' stay inside items, blank lines in the middle become empty items, and text made only of
  // whitespace gives no items.
  const std::vector<std::pair<std::string, Strings>> cases{
      {"", {}},
      {" \t\n\r\v\f", {}},
      {"ME", {"ME"}},
      {"PIM\n\nME", {"PIM", "", "ME"}},
      {" PIM \nME", {"PIM ", "ME"}},
      {"\nME\n", {"ME"}},
      {"A\r\nB", {"A\r", "B"}},
  };
  for (const auto& [text, items] : cases) EXPECT_EQ(splitDeviceOptions(text), items) << text;
}

TEST(DeviceOptionSetTest, IteratesBySpellingAndComparesByOptions) {
  // Iteration follows spelling order, not insertion order. For the rask set below, "10G" for E10G
  // sorts before "AWG", and PIM comes before RT here. The family used for spelling is chosen per
  // toString call.
  DeviceOptionSet orl({DeviceOption::RT, DeviceOption::PIM}, DeviceFamily::ORL);
  EXPECT_EQ(optionsOf(orl), (std::vector<DeviceOption>{DeviceOption::PIM, DeviceOption::RT}));
  EXPECT_EQ(toString(orl, DeviceFamily::RASK, ","), "PIM,RT");
  EXPECT_EQ(toString(orl, DeviceFamily::ORL, ", "), "PIMK, RTK");

  DeviceOptionSet rask({DeviceOption::ME, DeviceOption::QC2CH, DeviceOption::AWG,
                        DeviceOption::E10G, DeviceOption::AWG},
                       DeviceFamily::RASK);
  // Five options with AWG given twice leave four entries, because duplicates are dropped.
  EXPECT_EQ(rask.size(), 4u);
  EXPECT_EQ(optionsOf(rask), (std::vector<DeviceOption>{DeviceOption::E10G, DeviceOption::AWG,
                                                        DeviceOption::ME, DeviceOption::QC2CH}));
  EXPECT_TRUE(rask.contains(DeviceOption::ME));
  EXPECT_FALSE(rask.contains(DeviceOption::PIM));
  EXPECT_EQ(toString(DeviceOptionSet(DeviceFamily::RASK), DeviceFamily::RASK, ","), "");

  // Equality compares only the options, so sets built for ORL and for KELM with the same two
  // options are equal.
  EXPECT_TRUE(orl == DeviceOptionSet({DeviceOption::PIM, DeviceOption::RT}, DeviceFamily::KELM));
  EXPECT_FALSE(orl == rask);
}

TEST(DeviceOptionSetTest, FromTextsDropsRefusedOnes) {
  // The empty text, "me" and "bogus" are dropped without throwing, "PIMK" parses as PIM, and the
  // repeated ME counts once, which leaves two options.
  const DeviceOptionSet set =
      toDeviceOptions({"ME", "", "me", "PIMK", "bogus", "ME"}, DeviceFamily::VANTOR);
  EXPECT_EQ(set.size(), 2u);
  EXPECT_TRUE(set.contains(DeviceOption::ME));
  EXPECT_TRUE(set.contains(DeviceOption::PIM));
  EXPECT_EQ(set.family(), DeviceFamily::VANTOR);
}

// ---- device types ----

TEST(DeviceTypeTest, FromTypeAndOptionTexts) {
  const DeviceType vantor("VANTOR8", "ME");
  EXPECT_EQ(vantor.code(), DeviceTypeCode::VANTOR8);
  EXPECT_EQ(vantor.family(), DeviceFamily::VANTOR);
  EXPECT_TRUE(vantor.hasOption(DeviceOption::ME));
  EXPECT_TRUE(vantor.belongsTo(DeviceFamily::VANTOR));
  EXPECT_TRUE(vantor.belongsTo(DeviceFamily::VANTOR | DeviceFamily::KELM));
  EXPECT_FALSE(vantor.belongsTo(DeviceFamily::KELM));
  EXPECT_FALSE(vantor.belongsTo(DeviceFamily::None));
  EXPECT_EQ(vantor.toString(), "VANTOR8");

  // The empty item that splitting keeps between PIM and ME is dropped rather than stored, which
  // leaves two options.
  const DeviceType blankLines("RASKKA", "PIM\n\nME");
  EXPECT_EQ(blankLines.options().size(), 2u);
  EXPECT_TRUE(blankLines.hasOption(DeviceOption::PIM));

  // Splitting leaves "PIM " with its trailing space, which is refused and dropped, so only ME
  // remains.
  const DeviceType untrimmed("RASKKA", " PIM \nME");
  EXPECT_EQ(optionsOf(untrimmed.options()), std::vector<DeviceOption>{DeviceOption::ME});

  // List items are not trimmed, so " ME" is refused and only IA remains.
  const DeviceType list("RASKKA", Strings{" ME", "IA"});
  EXPECT_EQ(optionsOf(list.options()), std::vector<DeviceOption>{DeviceOption::IA});
}

TEST(DeviceTypeTest, ModelAndFamilyAreDerivedIndependently) {
  // The code needs an exact model name while the family accepts broader text. So "RASKTEX" and
  // "DEFAULT" get a family but an Unknown code, and "unknown" gives Unknown for both.
  const std::vector<std::tuple<std::string, DeviceTypeCode, DeviceFamily>> cases{
      {"", DeviceTypeCode::None, DeviceFamily::None},
      {"none", DeviceTypeCode::None, DeviceFamily::None},
      {"RASKTEX", DeviceTypeCode::Unknown, DeviceFamily::RASK},
      {"DEFAULT", DeviceTypeCode::Unknown, DeviceFamily::ORL},
      {"KELMPU4", DeviceTypeCode::KELMPU4, DeviceFamily::KELMXA},
      {"unknown", DeviceTypeCode::Unknown, DeviceFamily::Unknown},
  };
  for (const auto& [text, code, family] : cases) {
    const DeviceType device(text, "ME");
    EXPECT_EQ(device.code(), code) << text;
    EXPECT_EQ(device.family(), family) << text;
  }
  EXPECT_TRUE(DeviceType("RASKTEX", "").belongsTo(DeviceFamily::RASK));
}

TEST(DeviceTypeTest, NoModelIgnoresOptionsAndBelongsToNoFamily) {
  // With no model, the options are ignored, the device belongs only to None, and isDefined is
  // false.
  for (const char* text : {"", "none"}) {
    const DeviceType device(text, "ME\nPIM");
    EXPECT_TRUE(device.options().empty()) << text;
    EXPECT_TRUE(device.belongsTo(DeviceFamily::None));
    EXPECT_FALSE(device.belongsTo(DeviceFamily::RASK));
    EXPECT_FALSE(isDefined(device));
  }
  EXPECT_FALSE(DeviceType("RASKKA", "").belongsTo(DeviceFamily::None));
  EXPECT_TRUE(isDefined(DeviceType("RASKKA", "")));
}

TEST(DeviceTypeTest, FromFamily) {
  EXPECT_EQ(DeviceType(DeviceFamily::None).code(), DeviceTypeCode::None);
  // A value that names no single family gives Unknown for both code and family, while a known
  // family gives the code of the same name with no options.
  const DeviceType unknown(static_cast<DeviceFamily>(3));
  EXPECT_EQ(unknown.code(), DeviceTypeCode::Unknown);
  EXPECT_EQ(unknown.family(), DeviceFamily::Unknown);
  const DeviceType kelm(DeviceFamily::KELM);
  EXPECT_EQ(kelm.code(), DeviceTypeCode::KELM);
  EXPECT_TRUE(kelm.belongsTo(DeviceFamily::KELM));
  EXPECT_TRUE(kelm.options().empty());
}

TEST(DeviceTypeTest, ValueSemantics) {
  DeviceType original("VANTOR8", "ME");
  DeviceType copy(original);
  EXPECT_EQ(copy.code(), DeviceTypeCode::VANTOR8);
  EXPECT_TRUE(copy.hasOption(DeviceOption::ME));
  // Each copy owns separate storage, so the address returned by deviceType() differs from the
  // original's.
  EXPECT_NE(&copy.deviceType(), &original.deviceType());

  DeviceType assigned("RASKKA", "");
  assigned = original;
  EXPECT_EQ(assigned.code(), DeviceTypeCode::VANTOR8);
  assigned = assigned;  // self-assignment keeps the device
  EXPECT_EQ(assigned.code(), DeviceTypeCode::VANTOR8);

  DeviceType moved(std::move(copy));
  EXPECT_TRUE(moved.hasOption(DeviceOption::ME));
  copy = DeviceType("KELMFO", "");  // a moved-from device can be assigned again
  EXPECT_EQ(copy.code(), DeviceTypeCode::KELMFO);

  // swap exchanges the full contents of the two devices.
  copy.swap(moved);
  EXPECT_EQ(copy.code(), DeviceTypeCode::VANTOR8);
  EXPECT_EQ(moved.code(), DeviceTypeCode::KELMFO);
}

TEST(DeviceTypeTest, EqualityAndOrderByModelOnly) {
  // Options play no part in == or <, so devices that differ only in options are equal and neither
  // sorts before the other. Stream output likewise prints only the model.
  EXPECT_TRUE(DeviceType("VANTOR8", "ME") == DeviceType("VANTOR8", ""));
  EXPECT_TRUE(DeviceType("RASKKA", "") < DeviceType("VANTOR8", ""));
  EXPECT_FALSE(DeviceType("VANTOR8", "") < DeviceType("VANTOR8", "ME"));
  // Options are spelt for the device's own family, so the ORL model ORLKA gets the K forms, joined
  // by the separator in spelling order.
  EXPECT_EQ(getOptionsAsString(DeviceType("ORLKA", "RT\nPIM"), "|"), "PIMK|RTK");
  std::ostringstream out;
  out << DeviceType("KELMDI8", "ME");
  EXPECT_EQ(out.str(), "KELMDI8");
}

TEST(DeviceTypeTest, ModelPredicates) {
  // isKelmte accepts KELMFO as well as KELMTE2, but not KELMDI4.
  EXPECT_TRUE(isKelmte(DeviceType("KELMFO", "")));
  EXPECT_TRUE(isKelmte(DeviceType("KELMTE2", "")));
  EXPECT_FALSE(isKelmte(DeviceType("KELMDI4", "")));
  EXPECT_TRUE(isKelmdi(DeviceType("KELMDI8", "")));
  EXPECT_TRUE(isKelmfo(DeviceType("KELMFO", "")));
  EXPECT_TRUE(isKelmpu(DeviceType("KELMPU2", "")));
  EXPECT_TRUE(isKelmka(DeviceType("KELMKA", "")));
  EXPECT_TRUE(isNurrka(DeviceType("NURRKA", "")));
  EXPECT_TRUE(isPimne(DeviceType("PIMNE", "")));
  EXPECT_TRUE(isRaskte(DeviceType("RASKTE", "")));
  EXPECT_FALSE(isRaskte(DeviceType("RASKKA", "")));
}

TEST(DeviceTypeTest, ImpedanceAnalyserAndPim) {
  // The IA option counts for RASKKA and for an unknown model but not for VANTOR8, while PIMNE and
  // RASKNE count as IA without any option.
  EXPECT_TRUE(isIa(DeviceType("RASKKA", "IA")));
  EXPECT_FALSE(isIa(DeviceType("RASKKA", "")));
  EXPECT_FALSE(isIa(DeviceType("VANTOR8", "IA")));
  EXPECT_TRUE(isIa(DeviceType("PIMNE", "")));
  EXPECT_TRUE(isIa(DeviceType("RASKNE", "")));
  EXPECT_TRUE(isIa(DeviceType("unknown", "IA")));

  // PIMKA reports PIM with only MD listed but not with PIM listed. RASKKA reports it with PIM and
  // ORLKA with PIMK, while RASKKA with only MD does not.
  EXPECT_TRUE(hasPim(DeviceType("PIMKA", "MD")));
  EXPECT_FALSE(hasPim(DeviceType("PIMKA", "PIM")));
  EXPECT_TRUE(hasPim(DeviceType("RASKKA", "PIM")));
  EXPECT_TRUE(hasPim(DeviceType("ORLKA", "PIMK")));
  EXPECT_FALSE(hasPim(DeviceType("RASKKA", "MD")));
}

}  // namespace
}  // namespace vexil
