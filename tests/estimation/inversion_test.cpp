/*
 * Checks the in-place inversion and Cholesky factoring of symmetric matrices held as a packed
 * lower triangle. Packed turns a full matrix into that form, the routine under test overwrites it,
 * and At reads the result back as if it were full. The returned code is tested as closely as the
 * numbers: 0 for success, -1 for a matrix that is not positive definite, and otherwise the first
 * column that misses the tolerance, less one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "estimation/fit_state.h"

namespace {

// Packed lower triangle, [0] unused, from a full symmetric matrix.
std::vector<double> Packed(const std::vector<std::vector<double>>& a)
{
    const int n = static_cast<int>(a.size());
    // Order n needs n(n+1)/2 elements plus the unused slot 0; for n = 3 that is 7.
    std::vector<double> packed(n * (n + 1) / 2 + 1, 0.0);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j)
            packed[PackedIndex(i, j)] = a[i - 1][j - 1];
    return packed;
}

// Only elements with row >= column are stored, so a request above the diagonal is answered by its
// mirror image.
double At(const std::vector<double>& packed, int i, int j)
{
    return i >= j ? packed[PackedIndex(i, j)] : packed[PackedIndex(j, i)];
}

struct InversionCase {
    const char* name;
    std::vector<std::vector<double>> matrix;
    int16_t code;
};

TEST(InvertSymmetric, CodesOfTheTable)
{
    // A pivot is compared with the tolerance times its own diagonal element. Thus 1e-7 alone on
    // the diagonal passes, but in {{1, 1}, {1, 1 + 1e-8}} the second pivot is about 1e-8 against a
    // bound of about 1e-5, which gives code 2 - 1 = 1.
    const InversionCase cases[] = {
        {"one by one", {{4}}, 0},
        {"small last diagonal passes the relative test", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1e-7}}, 0},
        {"all ones: second pivot zero", {{1, 1}, {1, 1}}, -1},
        {"second pivot below tolerance", {{1, 1}, {1, 1 + 1e-8}}, 1},
        {"negative diagonal", {{-2}}, -1},
        {"not positive definite", {{1, 2}, {2, 1}}, -1},
        {"first failure at column 3, another at 5",
         {{1, 0, 1, 0, 0}, {0, 1, 0, 0, 1}, {1, 0, 1 + 1e-8, 0, 0}, {0, 0, 0, 2, 0}, {0, 1, 0, 0, 1 + 1e-9}},
         2},
    };
    for (const InversionCase& c : cases) {
        std::vector<double> m = Packed(c.matrix);
        // 99 is a code no case expects, so a call that leaves the code unset is noticed.
        int16_t code = 99;
        InvertSymmetric(m.data(), static_cast<int>(c.matrix.size()), 1e-5, code);
        EXPECT_EQ(code, c.code) << c.name;
    }

    std::vector<double> m = {0, 4};
    int16_t code = 99;
    InvertSymmetric(m.data(), 1, 1e-5, code);
    EXPECT_EQ(m[1], 0.25);

    m = Packed({{1, 0, 0}, {0, 1, 0}, {0, 0, 1e-7}});
    InvertSymmetric(m.data(), 3, 1e-5, code);
    EXPECT_NEAR(At(m, 3, 3), 1e7, 1e-3);
    EXPECT_EQ(At(m, 3, 1), 0.0);

    // A failing tolerance still leaves the inverse.
    m = Packed({{1, 1}, {1, 1 + 1e-8}});
    InvertSymmetric(m.data(), 2, 1e-5, code);
    // For d = 1e-8 the exact inverse is {{1 + d, -1}, {-1, 1}} / d, so element (2, 2) is 1e8 and
    // (2, 1) is -1e8; scaling by d makes the tolerance relative.
    EXPECT_NEAR(At(m, 2, 2) * 1e-8, 1.0, 1e-6);
    EXPECT_NEAR(At(m, 2, 1) * 1e-8, -1.0, 1e-6);

    // Order below 1 and a NaN pivot are not positive definite.
    InvertSymmetric(m.data(), 0, 1e-5, code);
    EXPECT_EQ(code, -1);
    m = {0, std::nan("")};
    InvertSymmetric(m.data(), 1, 1e-5, code);
    EXPECT_EQ(code, -1);
}

TEST(InvertSymmetric, ColumnOneFailureGoesUnreported)
{
    // With a tolerance of 1 column 1 fails the test but the code stays 0,
    // so a later failing column still reports itself.
    std::vector<double> m = Packed({{2, 0, 0}, {0, 3, 0}, {0, 0, 5}});
    int16_t code = 99;
    InvertSymmetric(m.data(), 3, 1.0, code);
    EXPECT_EQ(code, 0 + 1); // column 2 fails too: w = 3 is not above 3
    m = Packed({{2}});
    InvertSymmetric(m.data(), 1, 1.0, code);
    // Column 1 failing would be reported as 1 - 1 = 0, the same as success, so a code of 0 does
    // not show that the first column met the tolerance.
    EXPECT_EQ(code, 0);
    EXPECT_DOUBLE_EQ(m[1], 0.5);
}

TEST(InvertSymmetric, InverseOfAGeneralMatrix)
{
    // A = B B' + I for a fixed B, inverted and multiplied back.
    const int n = 7;
    std::vector<std::vector<double>> a(n, std::vector<double>(n, 0.0));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            for (int k = 0; k < n; ++k)
                a[i][j] += std::sin(1.0 + i * 7 + k) * std::sin(1.0 + j * 7 + k);
            if (i == j)
                a[i][j] += 1.0;
        }
    std::vector<double> m = Packed(a);
    int16_t code = 99;
    InvertSymmetric(m.data(), n, 1e-5, code);
    ASSERT_EQ(code, 0);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) {
            // The full matrix a is left untouched by the inversion, so it can be multiplied with
            // the inverse here; the product has to be the unit matrix.
            double product = 0.0;
            for (int k = 1; k <= n; ++k)
                product += a[i - 1][k - 1] * At(m, k, j);
            EXPECT_NEAR(product, i == j ? 1.0 : 0.0, 1e-12) << i << "," << j;
        }
}

TEST(CholeskyFactor, FactorInPlace)
{
    // The matrix is chosen to give a factor of whole numbers: its last row follows from 2 = 1*2, 3
    // = 1*1 + 1*2 and 6 = 1 + 1 + 4.
    std::vector<double> m = Packed({{4, 2, 2}, {2, 5, 3}, {2, 3, 6}});
    int16_t code = 99;
    CholeskyFactor(m.data(), 3, 1e-5, code);
    ASSERT_EQ(code, 0);
    // L = [[2], [1, 2], [1, 1, 2]]
    const double expected[] = {0, 2, 1, 2, 1, 1, 2};
    for (int k = 1; k <= 6; ++k)
        EXPECT_DOUBLE_EQ(m[k], expected[k]) << k;
}

} // namespace
