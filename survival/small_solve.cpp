/*
 * Solves matrix * x = v, the matrix m by m and row after row, by Gaussian elimination with row
 * exchanges, and returns the product of v and x, so the inverse is never formed.
 */
#include "survival/small_solve.h"

#include <cmath>
#include <limits>
#include <utility>

double QuadraticFormOfInverse(std::vector<double> matrix, std::vector<double> v, int m)
{
    // Elimination and back substitution overwrite v, but the final product needs it as given.
    const std::vector<double> original = v;
    double largest = 0.0;
    for (double value : matrix)
        largest = std::fmax(largest, std::fabs(value));
    // A pivot this small against the matrix is rounding left of a zero.
    const double tiny = largest * 1e-13;
    for (int k = 0; k < m; ++k) {
        int pivot = k;
        for (int i = k + 1; i < m; ++i)
            if (std::fabs(matrix[i * m + k]) > std::fabs(matrix[pivot * m + k]))
                pivot = i;
        // Negated so that a NaN pivot, or an all-zero matrix with tiny at 0, also returns NaN.
        if (!(std::fabs(matrix[pivot * m + k]) > tiny))
            return std::numeric_limits<double>::quiet_NaN();
        if (pivot != k) {
            for (int j = 0; j < m; ++j)
                std::swap(matrix[k * m + j], matrix[pivot * m + j]);
            std::swap(v[k], v[pivot]);
        }
        for (int i = k + 1; i < m; ++i) {
            const double factor = matrix[i * m + k] / matrix[k * m + k];
            if (factor == 0.0)
                continue;
            for (int j = k; j < m; ++j)
                matrix[i * m + j] -= factor * matrix[k * m + j];
            v[i] -= factor * v[k];
        }
    }
    // From the last row up, v[k + 1] onward already holds the solution. Matrix {2, 1, 1, 3} with v
    // {1, 2} gives x = {0.2, 0.6} and the form 1.4; m = 0 gives 0.
    for (int k = m - 1; k >= 0; --k) {
        double sum = v[k];
        for (int j = k + 1; j < m; ++j)
            sum -= matrix[k * m + j] * v[j];
        v[k] = sum / matrix[k * m + k];
    }
    double form = 0.0;
    for (int k = 0; k < m; ++k)
        form += original[k] * v[k];
    return form;
}
