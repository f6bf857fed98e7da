// Inside survival/ only: the quadratic forms of the tests.
#pragma once

#include <vector>

// v' M^-1 v for the m x m matrix M (row after row), by elimination with
// partial pivoting; NaN when M is singular.
double QuadraticFormOfInverse(std::vector<double> matrix, std::vector<double> v, int m);
