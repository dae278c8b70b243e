// Path checker for the pixel, SAD and variance kernels: every entry each
// instruction set installs in the kernel table must reproduce the portable
// reference exactly, on random data and on the inputs where SIMD code tends
// to go wrong (0/255 extremes, saturation, lengths that are not a whole number
// of vectors, unaligned buffers and plane rows, positions at the picture
// edges, the largest plane with several pitches). Output buffers carry margins
// on both sides, so a write past either end shows up as a mismatch.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "kernel_tables.h"

namespace vomex {
namespace {

// Outputs start 48 elements or more into their vector and are followed by 48 more. The reference
// and path copies begin identical, and the comparison covers the whole vector, so a write that
// changes either margin is caught even when n is 0.
constexpr int kMargin = 48;  // elements around every output buffer

// A new value also needs an entry in kFills, a case in fill_name and a case in both generators.
// The generators have no default case, so an unhandled value would leave the buffer at the zeros
// it was constructed with.
enum class Fill { random, zero, max, alternate, extremes, narrow };
constexpr Fill kFills[] = {Fill::random,    Fill::zero,     Fill::max,
                           Fill::alternate, Fill::extremes, Fill::narrow};

std::string fill_name(Fill f) {
    switch (f) {
        case Fill::random:
            return "random";
        case Fill::zero:
            return "zero";
        case Fill::max:
            return "max";
        case Fill::alternate:
            return "alternate";
        case Fill::extremes:
            return "extremes";
        case Fill::narrow:
            return "narrow";
    }
    return "?";
}

// Bytes: extremes are 0 and 255; narrow keeps values near 128 (small SADs).
std::vector<std::uint8_t> make_bytes(std::size_t n, Fill fill, std::mt19937& rng) {
    std::vector<std::uint8_t> v(n);
    // Both bounds are inclusive, so two narrow bytes differ by at most 136 - 120 = 16, and the SAD
    // of two narrow 256-byte blocks is at most 4096.
    std::uniform_int_distribution<int> bit(0, 1), near(120, 136);
    for (std::size_t i = 0; i < n; ++i) {
        switch (fill) {
            case Fill::random:
                // The generator yields 32 bits; the shift keeps the top eight, which cover 0 ...
                // 255 evenly.
                v[i] = static_cast<std::uint8_t>(rng() >> 24);
                break;
            case Fill::zero:
                v[i] = 0;
                break;
            case Fill::max:
                v[i] = 255;
                break;
            case Fill::alternate:
                // The parity is that of the vector index, not of the kernel's first element: with
                // a start of 48 the kernel sees 0 first, with 49 it sees 255 first.
                v[i] = (i & 1) ? 255 : 0;
                break;
            case Fill::extremes:
                v[i] = bit(rng) ? 255 : 0;
                break;
            case Fill::narrow:
                v[i] = static_cast<std::uint8_t>(near(rng));
                break;
        }
    }
    return v;
}

// Words: extremes are the int16 limits; narrow straddles the 0 ... 255 clamp.
std::vector<std::int16_t> make_words(std::size_t n, Fill fill, std::mt19937& rng) {
    std::vector<std::int16_t> v(n);
    // About a third of the narrow words are negative and more than a third lie above 255, so
    // packing them exercises both ends of the clamp and the values that pass through unchanged.
    std::uniform_int_distribution<int> bit(0, 1), near(-300, 600);
    for (std::size_t i = 0; i < n; ++i) {
        switch (fill) {
            case Fill::random:
                v[i] = static_cast<std::int16_t>(rng() >> 16);
                break;
            case Fill::zero:
                v[i] = 0;
                break;
            case Fill::max:
                v[i] = 32767;
                break;
            case Fill::alternate:
                // Neighbours are 65535 apart, so a sum or difference that is formed in 16 bits
                // overflows with many operands.
                v[i] = (i & 1) ? 32767 : -32768;
                break;
            case Fill::extremes:
                v[i] = bit(rng) ? 32767 : -32768;
                break;
            case Fill::narrow:
                v[i] = static_cast<std::int16_t>(near(rng));
                break;
        }
    }
    return v;
}

// Lengths: whole vectors, odd remainders, and the plane sizes the callers use
// (64, 256, 384, 720x480 chroma 86 400, 352x288 luma, 720x576 luma).
const std::vector<int>& lengths() {
    // The list is built on the first call and shared from then on. A test that needs further
    // lengths must take a copy, as SadBuffer does.
    static const std::vector<int> n = {0,   1,   7,    8,    15,   16,    17,     31,    32,
                                       33,  63,  64,   65,   100,  128,   255,    256,   257,
                                       384, 512, 1000, 4096, 4111, 86400, 101376, 414720};
    return n;
}

// Small lengths get every fill and constant, large ones a few, to keep the
// run short.
constexpr int kLarge = 4111;

std::vector<Fill> fills_for(int n) {
    // The limit is inclusive: 4111 = 4096 + 15 still gets all six fills, while 86400, 101376 and
    // 414720 get two.
    if (n <= kLarge) return {std::begin(kFills), std::end(kFills)};
    return {Fill::random, Fill::extremes};
}

std::vector<int> constants_for(int n, std::vector<int> all) {
    // Only the first two constants survive for large n, so callers put the ones that matter most
    // in front: {128, 255, 0, ...} becomes {128, 255}. The list must hold at least two, because
    // resize would pad a shorter one with zeros.
    if (n > kLarge) all.resize(2);
    return all;
}

// Compares whole vectors, margins included, and reports the first difference. The index counts
// from the start of the vector, so subtract the start offset to get the kernel's own element
// number.
template <typename T>
::testing::AssertionResult same(const std::vector<T>& expected, const std::vector<T>& actual) {
    // The sizes must match before std::mismatch runs, since it takes its length from expected
    // alone and would read past the end of a shorter actual.
    if (expected.size() != actual.size()) return ::testing::AssertionFailure() << "size differs";
    const auto it = std::mismatch(expected.begin(), expected.end(), actual.begin());
    if (it.first == expected.end()) return ::testing::AssertionSuccess();
    // The unary plus promotes a byte to int; without it the stream would print the byte as a
    // character.
    return ::testing::AssertionFailure() << "element " << (it.first - expected.begin())
                                         << ": expected " << +*it.first << ", got " << +*it.second;
}

// Every test follows one pattern: installs() asks whether the set under test supplies a kernel,
// then ref() and path() run the same call on equal inputs and the results are compared exactly.
class PixelPathTest : public test::KernelPathTest {
  protected:
    // GoogleTest builds a new fixture for each test and parameter, so every one starts from this
    // seed. A failure therefore repeats when its test is run alone, and adding draws to one test
    // does not disturb the others.
    std::mt19937 rng{20240611};

    // A random misalignment of 0 ... 15 bytes for a buffer start.
    int shift() { return std::uniform_int_distribution<int>(0, 15)(rng); }
};

// --- Element-wise arithmetic ------------------------------------------------

TEST_P(PixelPathTest, ByteConstantKernels) {
    using Kernel = DspKernels::ByteConstant;
    // Both kernels have the same signature, so pointers to table members let one loop body serve
    // them. The name is kept only for the failure message.
    const struct {
        const char* name;
        Kernel DspKernels::*kernel;
    } kernels[] = {{"add_byte_constant", &DspKernels::add_byte_constant},
                   {"subtract_byte_constant", &DspKernels::subtract_byte_constant}};
    for (const auto& k : kernels) {
        // Only this kernel is passed over; the set may still install the other one, so the test
        // itself is not skipped.
        if (!installs(k.kernel)) continue;
        for (int n : lengths()) {
            for (Fill fill : fills_for(n)) {
                for (int v : constants_for(n, {128, 255, 0, 1, 127, 129})) {
                    // The start lies between 48 and 63, which varies the alignment while keeping
                    // the full front margin.
                    const int at = kMargin + shift();
                    // The kernels work in place, so the buffer is input and output at once. It
                    // must be filled before it is copied, or the two paths would start from
                    // different data. The size n + at + kMargin leaves exactly 48 elements behind
                    // the output.
                    std::vector<std::uint8_t> expected = make_bytes(n + at + kMargin, fill, rng);
                    std::vector<std::uint8_t> actual = expected;
                    (ref().*k.kernel)(expected.data() + at, static_cast<std::uint8_t>(v), n);
                    (path().*k.kernel)(actual.data() + at, static_cast<std::uint8_t>(v), n);
                    ASSERT_TRUE(same(expected, actual))
                        << k.name << " n=" << n << " v=" << v << " " << fill_name(fill);
                }
            }
        }
    }
}

// Same scheme as for bytes. fill_words ignores what the buffer held before, so the varied fills
// matter to it mainly as a background against which an unwritten element stands out.
TEST_P(PixelPathTest, WordConstantKernels) {
    using Kernel = DspKernels::WordConstant;
    const struct {
        const char* name;
        Kernel DspKernels::*kernel;
    } kernels[] = {{"add_word_constant", &DspKernels::add_word_constant},
                   {"fill_words", &DspKernels::fill_words}};
    for (const auto& k : kernels) {
        if (!installs(k.kernel)) continue;
        for (int n : lengths()) {
            for (Fill fill : fills_for(n)) {
                // The first two constants are the ones used for large n. With -32768 the sum can
                // leave the int16 range, as in -32768 + -32768 = -65536, and the path must then
                // give the same result as the reference.
                for (int v : constants_for(n, {2, -32768, 0, 1, -1, 255, 32767})) {
                    // The offset counts elements here, so the start moves in steps of two bytes,
                    // by 0 ... 30, and the buffer stays aligned for int16.
                    const int at = kMargin + shift();
                    std::vector<std::int16_t> expected = make_words(n + at + kMargin, fill, rng);
                    std::vector<std::int16_t> actual = expected;
                    (ref().*k.kernel)(expected.data() + at, static_cast<std::int16_t>(v), n);
                    (path().*k.kernel)(actual.data() + at, static_cast<std::int16_t>(v), n);
                    ASSERT_TRUE(same(expected, actual))
                        << k.name << " n=" << n << " v=" << v << " " << fill_name(fill);
                }
            }
        }
    }
}

TEST_P(PixelPathTest, WordPairKernels) {
    using Kernel = DspKernels::WordsWithWords;
    const struct {
        const char* name;
        Kernel DspKernels::*kernel;
    } kernels[] = {{"add_words", &DspKernels::add_words},
                   {"subtract_words", &DspKernels::subtract_words}};
    for (const auto& k : kernels) {
        if (!installs(k.kernel)) continue;
        for (int n : lengths()) {
            for (Fill fill_a : fills_for(n)) {
                // The second operand uses only fills that provoke large results: 32767 + 32767 =
                // 65534 and -32768 - 32767 = -65535 both lie outside int16.
                for (Fill fill_b : {Fill::random, Fill::extremes, Fill::max}) {
                    const int at = kMargin + shift();
                    // Sixteen spare elements cover the largest start offset, 15. This operand is
                    // const and shared by both calls, so it needs no margins or second copy.
                    const std::vector<std::int16_t> b = make_words(n + 16, fill_b, rng);
                    // Drawn separately from the destination offset, so the two operands are often
                    // misaligned by different amounts and aligning one does not align the other.
                    const int b_at = shift();
                    std::vector<std::int16_t> expected = make_words(n + at + kMargin, fill_a, rng);
                    std::vector<std::int16_t> actual = expected;
                    (ref().*k.kernel)(expected.data() + at, b.data() + b_at, n);
                    (path().*k.kernel)(actual.data() + at, b.data() + b_at, n);
                    ASSERT_TRUE(same(expected, actual))
                        << k.name << " n=" << n << " " << fill_name(fill_a) << "/"
                        << fill_name(fill_b);
                }
            }
        }
    }
}

TEST_P(PixelPathTest, ShiftWordsRight2) {
    if (!installs(&DspKernels::shift_words_right_2)) GTEST_SKIP();
    for (int n : lengths()) {
        for (Fill fill : fills_for(n)) {
            const int at = kMargin + shift();
            // An arithmetic and a logical shift differ only on negative words, which the random,
            // alternate and extremes fills supply.
            std::vector<std::int16_t> expected = make_words(n + at + kMargin, fill, rng);
            std::vector<std::int16_t> actual = expected;
            ref().shift_words_right_2(expected.data() + at, n);
            path().shift_words_right_2(actual.data() + at, n);
            ASSERT_TRUE(same(expected, actual)) << "n=" << n << " " << fill_name(fill);
        }
    }
}

// Three kernels share the loops but are tested independently, since a set may install any subset
// of them. Unlike the arithmetic kernels they have a separate source and destination, each with
// its own offset.
TEST_P(PixelPathTest, CopyWidenAndPack) {
    for (int n : lengths()) {
        for (Fill fill : fills_for(n)) {
            const int src_at = shift();
            const int at = kMargin + shift();

            const std::vector<std::uint8_t> bytes = make_bytes(n + 16, fill, rng);
            if (installs(&DspKernels::copy_bytes)) {
                // The destination starts with random bytes, not with the fill under test. An
                // element the path fails to write then keeps a value that most likely differs from
                // what the reference stored there.
                std::vector<std::uint8_t> copied_ref =
                    make_bytes(n + at + kMargin, Fill::random, rng);
                std::vector<std::uint8_t> copied = copied_ref;
                ref().copy_bytes(bytes.data() + src_at, copied_ref.data() + at, n);
                path().copy_bytes(bytes.data() + src_at, copied.data() + at, n);
                ASSERT_TRUE(same(copied_ref, copied))
                    << "copy_bytes n=" << n << " " << fill_name(fill);
            }

            if (installs(&DspKernels::widen_bytes_to_words)) {
                std::vector<std::int16_t> widened_ref =
                    make_words(n + at + kMargin, Fill::random, rng);
                std::vector<std::int16_t> widened = widened_ref;
                ref().widen_bytes_to_words(bytes.data() + src_at, widened_ref.data() + at, n);
                path().widen_bytes_to_words(bytes.data() + src_at, widened.data() + at, n);
                ASSERT_TRUE(same(widened_ref, widened))
                    << "widen_bytes_to_words n=" << n << " " << fill_name(fill);
            }

            if (installs(&DspKernels::pack_words_to_bytes)) {
                // Packing reads words, so it needs a source of its own. src_at now counts words,
                // and the 16 spare elements still cover it.
                const std::vector<std::int16_t> words = make_words(n + 16, fill, rng);
                std::vector<std::uint8_t> packed_ref =
                    make_bytes(n + at + kMargin, Fill::random, rng);
                std::vector<std::uint8_t> packed = packed_ref;
                ref().pack_words_to_bytes(words.data() + src_at, packed_ref.data() + at, n);
                path().pack_words_to_bytes(words.data() + src_at, packed.data() + at, n);
                ASSERT_TRUE(same(packed_ref, packed))
                    << "pack_words_to_bytes n=" << n << " " << fill_name(fill);
            }
        }
    }
}

TEST_P(PixelPathTest, AverageBytes) {
    using Kernel = DspKernels::AverageBytes;
    // These kernels take no length argument; n is fixed by each kernel and serves here only to
    // size the buffers and label failures.
    const struct {
        int n;
        Kernel DspKernels::*kernel;
    } kernels[] = {{64, &DspKernels::average_bytes_64}, {256, &DspKernels::average_bytes_256}};
    for (const auto& k : kernels) {
        if (!installs(k.kernel)) continue;
        for (int trial = 0; trial < 500; ++trial) {
            // The trial number is read as two base-6 digits, so 36 trials in a row cover every
            // pair of fills. Trial 13 gives 13 % 6 = 1, zero, for the first operand and 13 / 6 =
            // 2, max, for the second.
            const Fill fill_a = kFills[trial % std::size(kFills)];
            const Fill fill_b = kFills[(trial / std::size(kFills)) % std::size(kFills)];
            const int at = kMargin + shift();
            const int b_at = shift();
            const std::vector<std::uint8_t> b = make_bytes(k.n + 16, fill_b, rng);
            std::vector<std::uint8_t> expected = make_bytes(k.n + at + kMargin, fill_a, rng);
            std::vector<std::uint8_t> actual = expected;
            (ref().*k.kernel)(expected.data() + at, b.data() + b_at);
            (path().*k.kernel)(actual.data() + at, b.data() + b_at);
            ASSERT_TRUE(same(expected, actual)) << "average_bytes n=" << k.n << " "
                                                << fill_name(fill_a) << "/" << fill_name(fill_b);
        }
    }
}

// --- Measures on contiguous buffers ------------------------------------------

TEST_P(PixelPathTest, SadBuffer) {
    if (!installs(&DspKernels::sad_buffer)) GTEST_SKIP();
    // This must be a copy, because the loop below appends to it. Some lengths, such as 128 and
    // 4096, then occur twice, with fresh data each time.
    std::vector<int> ns = lengths();
    // Every multiple of 128 up to 4096 (odd multiples leave a final 128 bytes).
    for (int n = 128; n <= 4096; n += 128) ns.push_back(n);
    for (int n : ns) {
        for (Fill fill_a : fills_for(n)) {
            // The pairs make 36 combinations for small lengths and 4 for large ones. The largest
            // possible sum, 414720 * 255 = 105753600, fits in the 32-bit result.
            for (Fill fill_b : fills_for(n)) {
                const std::vector<std::uint8_t> a = make_bytes(n + 16, fill_a, rng);
                const std::vector<std::uint8_t> b = make_bytes(n + 16, fill_b, rng);
                const int a_at = shift();
                const int b_at = shift();
                // The two results start different, and neither start value is a possible SAD, so a
                // path that never stores its result fails the comparison.
                std::int32_t expected = -1;
                std::int32_t actual = -2;
                ref().sad_buffer(a.data() + a_at, b.data() + b_at, n, expected);
                path().sad_buffer(a.data() + a_at, b.data() + b_at, n, actual);
                ASSERT_EQ(expected, actual)
                    << "n=" << n << " " << fill_name(fill_a) << "/" << fill_name(fill_b);
            }
        }
    }
}

TEST_P(PixelPathTest, BlockMeasures) {
    for (int trial = 0; trial < 3000; ++trial) {
        const Fill fill_a = kFills[trial % std::size(kFills)];
        const Fill fill_b = kFills[(trial / std::size(kFills)) % std::size(kFills)];
        // The first buffer is the larger because block_variance reads it too; the second is used
        // only by the 8x8 measures. Each has 16 spare bytes for its start offset.
        const std::vector<std::uint8_t> a = make_bytes(256 + 16, fill_a, rng);
        const std::vector<std::uint8_t> b = make_bytes(64 + 16, fill_b, rng);
        const int a_at = shift();
        const int b_at = shift();

        std::int32_t expected = -1;
        std::int32_t actual = -2;
        // A set may install any of the three measures, so each has its own check and the trial
        // goes on to the next.
        if (installs(&DspKernels::sad_block_8x8)) {
            ref().sad_block_8x8(a.data() + a_at, b.data() + b_at, expected);
            path().sad_block_8x8(a.data() + a_at, b.data() + b_at, actual);
            ASSERT_EQ(expected, actual)
                << "sad_block_8x8 " << fill_name(fill_a) << "/" << fill_name(fill_b);
        }
        if (installs(&DspKernels::sse_block_8x8)) {
            ref().sse_block_8x8(a.data() + a_at, b.data() + b_at, expected);
            path().sse_block_8x8(a.data() + a_at, b.data() + b_at, actual);
            ASSERT_EQ(expected, actual)
                << "sse_block_8x8 " << fill_name(fill_a) << "/" << fill_name(fill_b);
        }
        if (installs(&DspKernels::block_variance)) {
            ref().block_variance(a.data() + a_at, expected);
            path().block_variance(a.data() + a_at, actual);
            ASSERT_EQ(expected, actual) << "block_variance " << fill_name(fill_a);
        }
    }
}

// --- Plane kernels -----------------------------------------------------------

struct PlaneShape {
    int width;
    int height;
    // Elements from one row to the next, at least width; the rest of the row is padding. A pitch
    // of 721 moves the alignment by one element per row, so consecutive rows of one block are
    // aligned differently.
    int pitch;
};

// The largest picture with tight and padded pitches, a 720x576 chroma plane
// (width 360: rows not 16-byte aligned), CIF luma, and the smallest planes.
constexpr PlaneShape kShapes[] = {{720, 576, 720}, {720, 576, 736}, {720, 576, 1024},
                                  {720, 576, 721}, {360, 288, 360}, {352, 288, 352},
                                  {16, 16, 16},    {24, 16, 24},    {16, 16, 17}};

// A plane whose last byte is the last byte of its allocation, so that a read
// past the end reaches memory the sanitizer build watches.
struct Plane {
    std::vector<std::uint8_t> storage;
    // Points into storage, so it follows a move but not a copy: a copied Plane still points into
    // the original's buffer until data is set again.
    std::uint8_t* data;
};

Plane make_plane(const PlaneShape& s, int base_shift, Fill fill, std::mt19937& rng) {
    // The last row keeps its padding, so with a pitch wider than the picture the allocation ends
    // with padding. The base_shift bytes are extra and go in front.
    const std::size_t size = static_cast<std::size_t>(s.pitch) * s.height;
    Plane p{make_bytes(size + base_shift, fill, rng), nullptr};
    p.data = p.storage.data() + base_shift;
    return p;
}

// The four corners, then random positions inside the plane.
std::vector<std::pair<int, int>> positions(const PlaneShape& s, int block, int step, int count,
                                           std::mt19937& rng) {
    // Rounds down to a whole step: width 360 with a 16-wide block gives 344 for step 1 but 336 for
    // step 16. The block must fit in the plane, or the limits go negative.
    const int max_x = (s.width - block) / step * step;
    const int max_y = s.height - block;
    // When the block is as large as the plane, all four corners are (0, 0). The duplicates stay in
    // the list.
    std::vector<std::pair<int, int>> at = {{0, 0}, {max_x, 0}, {0, max_y}, {max_x, max_y}};
    // Columns are drawn in units of step and multiplied back, so a kernel that accepts only
    // multiples of 16 never gets another x. Rows are not restricted.
    std::uniform_int_distribution<int> xs(0, max_x / step), ys(0, max_y);
    for (int i = 0; i < count; ++i) at.emplace_back(xs(rng) * step, ys(rng));
    return at;
}

std::string shape_name(const PlaneShape& s) {
    return std::to_string(s.width) + "x" + std::to_string(s.height) + "/" + std::to_string(s.pitch);
}

TEST_P(PixelPathTest, SadAt) {
    if (!installs(&DspKernels::sad_at)) GTEST_SKIP();
    for (const PlaneShape& shape : kShapes) {
        for (Fill fill : {Fill::random, Fill::extremes, Fill::narrow, Fill::max}) {
            const Plane plane = make_plane(shape, shift(), fill, rng);
            for (auto [x, y] : positions(shape, 16, 1, 600, rng)) {
                // Derives the block's fill from the position, which mixes all six fills into one
                // run over the plane without another loop.
                const Fill block_fill = kFills[(x + y) % std::size(kFills)];
                // The block is passed from the start of its vector; only the plane side is
                // misaligned, by the base shift, x and the pitch. The sum is at most 256 * 255 =
                // 65280.
                const std::vector<std::uint8_t> block = make_bytes(256, block_fill, rng);
                std::int32_t expected = -1;
                std::int32_t actual = -2;
                ref().sad_at(plane.data, x, y, shape.pitch, block.data(), expected);
                path().sad_at(plane.data, x, y, shape.pitch, block.data(), actual);
                ASSERT_EQ(expected, actual) << shape_name(shape) << " (" << x << ", " << y << ") "
                                            << fill_name(fill) << "/" << fill_name(block_fill);
            }
        }
    }
}

// Positions whose 18x18 neighbourhood lies inside the plane: its corners,
// then random ones.
TEST_P(PixelPathTest, HalfSampleSads) {
    if (!installs(&DspKernels::half_sample_sads)) GTEST_SKIP();
    for (const PlaneShape& shape : kShapes) {
        // The neighbourhood needs 18 rows and 18 columns, so the three shapes that are 16 rows
        // high drop out.
        if (shape.width < 18 || shape.height < 18) continue;
        for (Fill fill : {Fill::random, Fill::extremes, Fill::narrow, Fill::max}) {
            const Plane plane = make_plane(shape, shift(), fill, rng);
            // Shrinking the plane by 2 and adding 1 to each position leaves a one-sample border
            // around the block. For width 720 the largest x is 702, so the block covers columns
            // 703 ... 718 and its right neighbour is 719, the last column.
            const PlaneShape inner{shape.width - 2, shape.height - 2, shape.pitch};
            for (auto [x, y] : positions(inner, 16, 1, 300, rng)) {
                const Fill block_fill = kFills[(x + y) % std::size(kFills)];
                const std::vector<std::uint8_t> block = make_bytes(256, block_fill, rng);
                // One call yields nine sums. Holding them in arrays lets a single assertion
                // compare and print them all, and the different start values expose any entry left
                // unwritten.
                std::array<std::int32_t, 9> expected;
                std::array<std::int32_t, 9> actual;
                expected.fill(-1);
                actual.fill(-2);
                ref().half_sample_sads(plane.data, x + 1, y + 1, shape.pitch, block.data(),
                                       expected.data());
                path().half_sample_sads(plane.data, x + 1, y + 1, shape.pitch, block.data(),
                                        actual.data());
                ASSERT_EQ(expected, actual)
                    << shape_name(shape) << " (" << x + 1 << ", " << y + 1 << ") "
                    << fill_name(fill) << "/" << fill_name(block_fill);
            }
        }
    }
}

TEST_P(PixelPathTest, FetchBlocks) {
    using Kernel = DspKernels::FetchBytes;
    // x_step carries each kernel's condition on x: fetch_block_16x16 is called only at multiples
    // of 16, the other two at any column.
    const struct {
        const char* name;
        Kernel DspKernels::*kernel;
        int size;
        int x_step;
    } kernels[] = {{"fetch_block_8x8", &DspKernels::fetch_block_8x8, 8, 1},
                   {"fetch_block_16x16", &DspKernels::fetch_block_16x16, 16, 16},
                   {"fetch_block_16x16_any", &DspKernels::fetch_block_16x16_any, 16, 1}};
    for (const auto& k : kernels) {
        if (!installs(k.kernel)) continue;
        for (const PlaneShape& shape : kShapes) {
            const Plane plane = make_plane(shape, shift(), Fill::random, rng);
            for (auto [x, y] : positions(shape, k.size, k.x_step, 300, rng)) {
                const int bytes = k.size * k.size;
                // The margins around the fetched block reveal a row copied too wide or one row too
                // many. Random plane data makes a wrong row or column visible as well.
                std::vector<std::uint8_t> expected =
                    make_bytes(bytes + 2 * kMargin, Fill::random, rng);
                std::vector<std::uint8_t> actual = expected;
                (ref().*k.kernel)(plane.data, expected.data() + kMargin, x, y, shape.pitch);
                (path().*k.kernel)(plane.data, actual.data() + kMargin, x, y, shape.pitch);
                ASSERT_TRUE(same(expected, actual))
                    << k.name << " " << shape_name(shape) << " (" << x << ", " << y << ")";
            }
        }
    }
}

TEST_P(PixelPathTest, FetchWords8x8) {
    if (!installs(&DspKernels::fetch_words_8x8)) GTEST_SKIP();
    for (const PlaneShape& shape : kShapes) {
        const std::size_t size = static_cast<std::size_t>(shape.pitch) * shape.height;
        const int base = shift();
        // Plane holds bytes, so the word plane is built by hand in the same way: the shift in
        // front and the last element at the end of the allocation. Pitch and base count words
        // here.
        const std::vector<std::int16_t> storage = make_words(size + base, Fill::random, rng);
        for (auto [x, y] : positions(shape, 8, 1, 300, rng)) {
            std::vector<std::int16_t> expected = make_words(64 + 2 * kMargin, Fill::random, rng);
            std::vector<std::int16_t> actual = expected;
            ref().fetch_words_8x8(storage.data() + base, expected.data() + kMargin, x, y,
                                  shape.pitch);
            path().fetch_words_8x8(storage.data() + base, actual.data() + kMargin, x, y,
                                   shape.pitch);
            ASSERT_TRUE(same(expected, actual))
                << shape_name(shape) << " (" << x << ", " << y << ")";
        }
    }
}

TEST_P(PixelPathTest, StoreBlocks) {
    using Kernel = DspKernels::StoreBytes;
    const struct {
        const char* name;
        Kernel DspKernels::*kernel;
        int size;
        int x_step;
    } kernels[] = {{"store_block_8x8", &DspKernels::store_block_8x8, 8, 1},
                   {"store_block_16x16", &DspKernels::store_block_16x16, 16, 16}};
    for (const auto& k : kernels) {
        if (!installs(k.kernel)) continue;
        for (const PlaneShape& shape : kShapes) {
            // The same sequence of stores into two copies of one plane; after
            // each store the two planes must still agree everywhere.
            const int base = shift();
            Plane expected = make_plane(shape, base, Fill::random, rng);
            Plane actual = expected;
            // The copy above duplicated the pointer too, so it still refers to expected.storage.
            // Without this line both kernels would write into the same plane and actual.storage
            // would never change.
            actual.data = actual.storage.data() + base;
            // Stores accumulate and may overlap, so later blocks land on data written by earlier
            // ones, the same in both planes.
            for (auto [x, y] : positions(shape, k.size, k.x_step, 60, rng)) {
                const std::vector<std::uint8_t> block =
                    make_bytes(k.size * k.size, Fill::random, rng);
                (ref().*k.kernel)(expected.data, block.data(), x, y, shape.pitch);
                (path().*k.kernel)(actual.data, block.data(), x, y, shape.pitch);
                // Compares the whole allocation, including row padding and the bytes before the
                // plane, so a stray write anywhere in it is found. That is up to 1024 * 576 =
                // 589824 bytes and the shift for each store.
                ASSERT_TRUE(same(expected.storage, actual.storage))
                    << k.name << " " << shape_name(shape) << " (" << x << ", " << y << ")";
            }
        }
    }
}

// GoogleTest reports a failure for a parameterized suite that produces no tests. That happens when
// simd_kernel_tables() returns an empty list, and this line permits it.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PixelPathTest);
// Each table in the list gets its own instance of every test above, so a failure names the set it
// belongs to.
INSTANTIATE_TEST_SUITE_P(Sets, PixelPathTest, ::testing::ValuesIn(test::simd_kernel_tables()),
                         test::table_name);

}  // namespace
}  // namespace vomex
