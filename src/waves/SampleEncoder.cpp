#include "waves/SampleEncoder.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "foundation/ParallelSlices.hpp"
#include "waves/WaveUtil.hpp"

#if defined(__x86_64__) && defined(__SSE2__) && defined(__GNUC__)
#include <immintrin.h>
#define VESL_ENCODE_X86 1
#endif

namespace vexil::encoding {

namespace {

// ---- one word at a time -----------------------------------------------------

// Words are made in blocks on the stack and copied out as bytes, least
// significant first whatever the machine's order.
constexpr std::size_t kBlockWords = 2048;

void storeLittleEndian(uint16_t* words, std::size_t count, uint8_t* out) {
  if constexpr (std::endian::native == std::endian::big) {
    for (std::size_t k = 0; k < count; ++k) {
      words[k] = static_cast<uint16_t>((words[k] >> 8) | (words[k] << 8));
    }
  }
  std::memcpy(out, words, count * sizeof(uint16_t));
}

// Words of `count` samples; markers[k] for each, or 0 where `markers` is null.
template <int Scale, int MarkerBits>
void encodeWordByWord(const double* samples, const uint8_t* markers, std::size_t count,
                      uint8_t* out) {
  uint16_t words[kBlockWords];
  for (std::size_t start = 0; start < count; start += kBlockWords) {
    const std::size_t block = std::min(kBlockWords, count - start);
    for (std::size_t k = 0; k < block; ++k) {
      const uint32_t marker = markers != nullptr ? markers[start + k] : 0;
      words[k] = util::wave::detail::encode<Scale, MarkerBits>(samples[start + k], marker);
    }
    storeLittleEndian(words, block, out + 2 * start);
  }
}

#if defined(VESL_ENCODE_X86)

// ---- eight words at a time ---------------------------------------------------
// The steps of util::wave::detail::encode on several samples at once, each
// the same IEEE operation on the same values, so every word is the one the
// word-by-word loop makes: a NaN becomes 0, the value is limited to ±1,
// scaled, cut to an integer, and moved one up or down where the cut-off part
// is a half or more; the integers, within ±32767, narrow to 16 bits exactly.
// The machine is little-endian, so words are stored as they are.

// Marker bits of eight samples as 16-bit lanes; none where `markers` is null.
template <int MarkerBits>
__m128i markerLanes(const uint8_t* markers) {
  if (MarkerBits == 0 || markers == nullptr) return _mm_setzero_si128();
  const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(markers));
  return _mm_and_si128(_mm_unpacklo_epi8(bytes, _mm_setzero_si128()),
                       _mm_set1_epi16((1 << MarkerBits) - 1));
}

// Eight 32-bit sample integers, in two halves, to eight words with their markers.
template <int MarkerBits>
__m128i wordsOf(__m128i low, __m128i high, __m128i markers) {
  const __m128i samples = _mm_packs_epi32(low, high);
  return _mm_or_si128(_mm_slli_epi16(samples, MarkerBits), markers);
}

template <int Scale>
__m128i integersSse2(const double* samples) {
  const __m128d one = _mm_set1_pd(1.0);
  __m128d x = _mm_loadu_pd(samples);
  x = _mm_and_pd(x, _mm_cmpord_pd(x, x));
  x = _mm_max_pd(_mm_min_pd(x, one), _mm_set1_pd(-1.0));
  const __m128d value = _mm_mul_pd(x, _mm_set1_pd(static_cast<double>(Scale)));
  const __m128d whole = _mm_cvtepi32_pd(_mm_cvttpd_epi32(value));
  const __m128d fraction = _mm_sub_pd(value, whole);
  const __m128d up = _mm_and_pd(_mm_cmpge_pd(fraction, _mm_set1_pd(0.5)), one);
  const __m128d down = _mm_and_pd(_mm_cmple_pd(fraction, _mm_set1_pd(-0.5)), one);
  return _mm_cvttpd_epi32(_mm_sub_pd(_mm_add_pd(whole, up), down));
}

// Two integers in the low lanes of each argument, four in the result.
__m128i joined(__m128i first, __m128i second) { return _mm_unpacklo_epi64(first, second); }

template <int Scale, int MarkerBits>
std::size_t encodeSse2(const double* samples, const uint8_t* markers, std::size_t count,
                       uint8_t* out) {
  std::size_t k = 0;
  for (; k + 8 <= count; k += 8) {
    const double* at = samples + k;
    const __m128i low = joined(integersSse2<Scale>(at), integersSse2<Scale>(at + 2));
    const __m128i high = joined(integersSse2<Scale>(at + 4), integersSse2<Scale>(at + 6));
    const __m128i words = wordsOf<MarkerBits>(
        low, high, markerLanes<MarkerBits>(markers != nullptr ? markers + k : nullptr));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * k), words);
  }
  return k;
}

template <int Scale>
__attribute__((target("avx2"))) __m128i integersAvx2(const double* samples) {
  const __m256d one = _mm256_set1_pd(1.0);
  __m256d x = _mm256_loadu_pd(samples);
  x = _mm256_and_pd(x, _mm256_cmp_pd(x, x, _CMP_ORD_Q));
  x = _mm256_max_pd(_mm256_min_pd(x, one), _mm256_set1_pd(-1.0));
  const __m256d value = _mm256_mul_pd(x, _mm256_set1_pd(static_cast<double>(Scale)));
  const __m256d whole = _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(value));
  const __m256d fraction = _mm256_sub_pd(value, whole);
  const __m256d up = _mm256_and_pd(_mm256_cmp_pd(fraction, _mm256_set1_pd(0.5), _CMP_GE_OQ), one);
  const __m256d down =
      _mm256_and_pd(_mm256_cmp_pd(fraction, _mm256_set1_pd(-0.5), _CMP_LE_OQ), one);
  return _mm256_cvttpd_epi32(_mm256_sub_pd(_mm256_add_pd(whole, up), down));
}

template <int Scale, int MarkerBits>
__attribute__((target("avx2"))) std::size_t encodeAvx2(const double* samples,
                                                       const uint8_t* markers, std::size_t count,
                                                       uint8_t* out) {
  std::size_t k = 0;
  for (; k + 8 <= count; k += 8) {
    const __m128i words =
        wordsOf<MarkerBits>(integersAvx2<Scale>(samples + k), integersAvx2<Scale>(samples + k + 4),
                            markerLanes<MarkerBits>(markers != nullptr ? markers + k : nullptr));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * k), words);
  }
  return k;
}

// Encodes what it can eight at a time and returns how many it encoded.
template <int Scale, int MarkerBits>
std::size_t encodeVectors(const double* samples, const uint8_t* markers, std::size_t count,
                          uint8_t* out, VectorUnits units) {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  switch (units) {
    case VectorUnits::None: return 0;
    case VectorUnits::Narrowest: return encodeSse2<Scale, MarkerBits>(samples, markers, count, out);
    case VectorUnits::Widest: break;
  }
  return avx2 ? encodeAvx2<Scale, MarkerBits>(samples, markers, count, out)
              : encodeSse2<Scale, MarkerBits>(samples, markers, count, out);
}

#else

template <int Scale, int MarkerBits>
std::size_t encodeVectors(const double*, const uint8_t*, std::size_t, uint8_t*, VectorUnits) {
  return 0;
}

#endif

// Samples [first, last) with markers[k] or, where `markers` is null, none.
template <int Scale, int MarkerBits>
void encodeRun(const double* samples, const uint8_t* markers, std::size_t first, std::size_t last,
               uint8_t* out, VectorUnits units) {
  if (first >= last) return;
  const std::size_t count = last - first;
  const uint8_t* const runMarkers =
      MarkerBits != 0 && markers != nullptr ? markers + first : nullptr;
  const std::size_t done =
      encodeVectors<Scale, MarkerBits>(samples + first, runMarkers, count, out + 2 * first, units);
  encodeWordByWord<Scale, MarkerBits>(samples + first + done,
                                      runMarkers != nullptr ? runMarkers + done : nullptr,
                                      count - done, out + 2 * (first + done));
}

template <int Scale, int MarkerBits>
void encodeAll(const double* samples, std::size_t count, const uint8_t* markers,
               std::size_t markerCount, uint8_t* out, VectorUnits units) {
  parallel::forSlices(count, parallel::kCheapSlice, [&](std::size_t first, std::size_t last) {
    // Those with a marker byte, then those past the marker bytes.
    const std::size_t marked = std::clamp(markerCount, first, last);
    encodeRun<Scale, MarkerBits>(samples, markers, first, marked, out, units);
    encodeRun<Scale, MarkerBits>(samples, nullptr, marked, last, out, units);
  });
}

}  // namespace

void encodeWords(WordForm form, const double* samples, std::size_t count, const uint8_t* markers,
                 std::size_t markerCount, uint8_t* out, VectorUnits units) {
  markerCount = markers != nullptr ? std::min(markerCount, count) : 0;
  switch (form) {
    case WordForm::TwoMarkers:
      encodeAll<8191, 2>(samples, count, markers, markerCount, out, units);
      break;
    case WordForm::OneMarker:
      encodeAll<16383, 1>(samples, count, markers, markerCount, out, units);
      break;
    case WordForm::NoMarkers:
      encodeAll<32767, 0>(samples, count, markers, markerCount, out, units);
      break;
  }
}

void encodeWords(WordForm form, const double* samples, std::size_t count, const uint8_t* markers,
                 std::size_t markerCount, uint8_t* out) {
  encodeWords(form, samples, count, markers, markerCount, out, VectorUnits::Widest);
}

}  // namespace vexil::encoding
