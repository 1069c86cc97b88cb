#pragma once
// Reads text waveform files (comma-separated values and similar tables) into the
// samples of a waveform. Layouts: a plain table (one column per channel, or one
// line per channel when there are fewer data lines than columns), time/value
// pairs, and a time column followed by one column per channel; the last two are
// announced by a comment line holding "% Time (s)".

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "device/AwgDeviceType.hpp"
#include "waves/CachedParser.hpp"
#include "waves/CsvException.hpp"
#include "waves/Waveform.hpp"

namespace vexil {

// ",", ";", blank and tab.
bool isCsvSeparator(char c);

class CsvParser {
 public:
  // A cache size of 0 (or below) reads every file; see CachedParser.
  CsvParser(int32_t cacheSize, std::string cacheFolder)
      : cachedParser_(cacheSize > 0 ? static_cast<std::size_t>(cacheSize) : 0,
                      std::move(cacheFolder)) {}

  // Fills the waveform's signal from its file. Throws CsvException.
  template <typename W>
  void csvFileToWaveform(const std::shared_ptr<W>& waveform, AwgDeviceType target) {
    load(waveform.get(), target);
  }
  // The data lines of the file (comments and empty lines removed); decides the
  // layout, orientation and value form and sets the channel count.
  template <typename W>
  std::vector<std::string> getLineVector(const std::shared_ptr<W>& waveform) {
    return readDataLines(waveform.get());
  }
  // Converts one plain-table field into sample `row` of channel `col`.
  template <typename W>
  void setSampleFromString(const std::string& field, const std::shared_ptr<W>& waveform,
                           AwgDeviceType target, std::size_t row, std::size_t col) {
    storeField(field, waveform.get(), target, row, col);
  }

 private:
  // What the first pass over a file found.
  struct Scan {
    std::size_t dataLines = 0;
    // Fields of the first data line of a plain table.
    std::size_t firstLineFields = 0;
  };
  // Where one load writes its samples (taken once, not per field).
  struct SampleWriter {
    Samples& samples;
    MarkerBytes& markers;
    MarkerBitsPerChannel& markerBits;
  };

  void load(Waveform* waveform, AwgDeviceType target);
  // Decides layout, orientation, value form and channels; collects the data lines if asked.
  Scan scanFile(Waveform& waveform, std::vector<std::string>* lines);
  std::vector<std::string> readDataLines(Waveform* waveform);
  void readPlainTable(const Scan& scan, Waveform& waveform, AwgDeviceType target);
  void readTimeValuePairs(const Scan& scan, Waveform& waveform);
  void readTimeColumnTable(const Scan& scan, Waveform& waveform);
  void storeField(const std::string& field, Waveform* waveform, AwgDeviceType target,
                  std::size_t row, std::size_t col);
  static void storeField(std::string_view field, Waveform& waveform, AwgDeviceType target,
                         std::size_t row, std::size_t col, SampleWriter& out);

  CachedParser cachedParser_;
};

// Reads the samples of a CSV waveform on first use (a reserve-only one gets its zero
// samples first); waveforms of other sources and ones that hold samples are left alone.
// A reading failure is rethrown as WavetableException with the same text.
void loadWaveformOnFirstUse(CsvParser& parser, const std::shared_ptr<Waveform>& waveform,
                            AwgDeviceType target);

}  // namespace vexil
