// Inversion of a symmetric positive definite matrix held as its packed lower
// triangle (element (i, j), j <= i, at PackedIndex(i, j), counted from 1),
// in place: Cholesky factor, inverse of the factor, then (L^-1)' L^-1.
// No workspace beyond a few scalars.
#include <cmath>

#include "estimation/fit_state.h"

void CholeskyFactor(double* matrix, int n, double tolerance, int16_t& singularityCode)
{
    if (n < 1) {
        singularityCode = -1;
        return;
    }
    singularityCode = 0;
    for (int c = 1; c <= n; ++c) {
        const int rowC = c * (c - 1) / 2; // (c, m) is at rowC + m
        // Column c's diagonal is still the one passed in: earlier columns
        // write only their own column.
        const double x = std::fabs(tolerance * matrix[rowC + c]);
        double inversePivot = 0.0;
        for (int r = c; r <= n; ++r) {
            const int rowR = r * (r - 1) / 2;
            double w = matrix[rowR + c];
            for (int m = c - 1; m >= 1; --m)
                w -= matrix[rowC + m] * matrix[rowR + m];
            if (r == c) {
                if (!(w - x > 0.0)) {
                    if (!(w > 0.0)) { // also a NaN pivot
                        singularityCode = -1;
                        return;
                    }
                    if (singularityCode <= 0)
                        singularityCode = static_cast<int16_t>(c - 1);
                }
                const double pivot = std::sqrt(w);
                matrix[rowC + c] = pivot;
                inversePivot = 1.0 / pivot;
            } else {
                matrix[rowR + c] = w * inversePivot;
            }
        }
    }
}

void InvertSymmetric(double* matrix, int n, double tolerance, int16_t& singularityCode)
{
    CholeskyFactor(matrix, n, tolerance, singularityCode);
    if (singularityCode < 0)
        return;

    // Inverse of the factor, last column first: the rows below c already
    // hold the inverse, column c still holds the factor.
    for (int c = n; c >= 1; --c) {
        const int rowC = c * (c - 1) / 2;
        const double diagonal = 1.0 / matrix[rowC + c];
        matrix[rowC + c] = diagonal;
        for (int r = n; r >= c + 1; --r) {
            const int rowR = r * (r - 1) / 2;
            double sum = 0.0;
            for (int m = c + 1; m <= r; ++m)
                sum += matrix[rowR + m] * matrix[m * (m - 1) / 2 + c];
            matrix[rowR + c] = -diagonal * sum;
        }
    }

    // A^-1 = M' M with M = L^-1, column by column; (j, i) is read by no later
    // step of column i, and the columns beyond i still hold M.
    for (int i = 1; i <= n; ++i) {
        for (int j = i; j <= n; ++j) {
            double sum = 0.0;
            for (int m = j; m <= n; ++m) {
                const int rowM = m * (m - 1) / 2;
                sum += matrix[rowM + i] * matrix[rowM + j];
            }
            matrix[j * (j - 1) / 2 + i] = sum;
        }
    }
}
