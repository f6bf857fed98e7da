// The rank-k update of the blocked pass, one template over the lanes of a
// vector unit; each unit's kernel file (pass_kernels_*.cpp) instantiates it
// with its own vectors, compiled for that unit.
//
// triangle += alpha * rows' rows over the tiles that hold the lower
// triangle; rows are RowStride apart and zero from p up to the columns the
// tiles reach (ColumnsReached), and alpha is 1 or -1. The triangle is cut
// into strips of Unit::StripRows rows, each into tiles of StripRows x
// TileVectors vectors (their sums stay in registers over all the rows),
// then one tile of fewer vectors up to the diagonal; the last strip only as
// many rows as are left, so that a narrow model does not pay for rows past
// p. A tile's upper part lands in the unused upper triangle.
//
// Every element is summed over the rows in their order with the unit's
// multiply-add, from zero, then added to the triangle: its bits do not
// depend on the tiles' shape.
//
// A unit gives: Vector (Lanes doubles), StripRows, TileVectors,
// NarrowParameters (0, or see RankUpdate), and Zero(), Load(address),
// Broadcast(address), MultiplyAdd(x, b, sum) and AddScaled(address, scale,
// sum) (*address += scale * sum).
//
// Everything here is in a nameless namespace: each kernel file's copy is
// its own, compiled for its unit, and no other file can link to it.
#pragma once

#if !defined(RISKFIT_COPROCESSOR)

#include "estimation/pass_state.h"

namespace {

template <class Unit, int Rows, int Vectors>
inline __attribute__((always_inline)) void UpdateTile(const double* rows, int count, int i0, int j0,
                                                      typename Unit::Vector scale, double* triangle)
{
    typedef typename Unit::Vector Vector;
    constexpr int Lanes = Unit::Lanes;
    Vector s[Rows][Vectors];
#pragma GCC unroll 8
    for (int a = 0; a < Rows; ++a)
#pragma GCC unroll 4
        for (int v = 0; v < Vectors; ++v)
            s[a][v] = Unit::Zero();
    for (int r = 0; r < count; ++r) {
        const double* y = rows + r * RowStride;
        Vector b[Vectors];
#pragma GCC unroll 4
        for (int v = 0; v < Vectors; ++v)
            b[v] = Unit::Load(y + j0 + v * Lanes);
#pragma GCC unroll 8
        for (int a = 0; a < Rows; ++a) {
            const Vector x = Unit::Broadcast(y + i0 + a);
#pragma GCC unroll 4
            for (int v = 0; v < Vectors; ++v)
                s[a][v] = Unit::MultiplyAdd(x, b[v], s[a][v]);
        }
    }
    double* c = triangle + i0 * Stride + j0;
#pragma GCC unroll 8
    for (int a = 0; a < Rows; ++a)
#pragma GCC unroll 4
        for (int v = 0; v < Vectors; ++v)
            Unit::AddScaled(c + a * Stride + v * Lanes, scale, s[a][v]);
}

// The tile of `vectors` vectors (fewer than TileVectors) up to the diagonal.
template <class Unit, int Rows, int Vectors = Unit::TileVectors - 1>
inline __attribute__((always_inline)) void UpdateLastTile(int vectors, const double* rows, int count, int i0, int j0,
                                                          typename Unit::Vector scale, double* triangle)
{
    if constexpr (Vectors >= 1) {
        if (vectors == Vectors)
            UpdateTile<Unit, Rows, Vectors>(rows, count, i0, j0, scale, triangle);
        else
            UpdateLastTile<Unit, Rows, Vectors - 1>(vectors, rows, count, i0, j0, scale, triangle);
    }
}

// Rows i0 .. i0 + Rows - 1, columns 0 up to the diagonal.
template <class Unit, int Rows>
inline __attribute__((always_inline)) void UpdateStrip(const double* rows, int count, int i0,
                                                       typename Unit::Vector scale, double* triangle)
{
    constexpr int Lanes = Unit::Lanes, Wide = Unit::TileVectors * Lanes;
    const int columns = i0 + Rows;
    int j0 = 0;
    for (; j0 + Wide - Lanes < columns; j0 += Wide)
        UpdateTile<Unit, Rows, Unit::TileVectors>(rows, count, i0, j0, scale, triangle);
    UpdateLastTile<Unit, Rows>((columns - j0 + Lanes - 1) / Lanes, rows, count, i0, j0, scale, triangle);
}

// The last strip, of `left` rows (fewer than StripRows).
template <class Unit, int Rows = Unit::StripRows - 1>
inline __attribute__((always_inline)) void UpdateLastStrip(int left, const double* rows, int count, int i0,
                                                           typename Unit::Vector scale, double* triangle)
{
    if constexpr (Rows >= 1) {
        if (left == Rows)
            UpdateStrip<Unit, Rows>(rows, count, i0, scale, triangle);
        else
            UpdateLastStrip<Unit, Rows - 1>(left, rows, count, i0, scale, triangle);
    }
}

template <class Unit> void RankUpdate(const double* rows, int count, int p, double alpha, double* triangle)
{
    if (count <= 0)
        return;
    // A unit may hand the models of at most NarrowParameters parameters to
    // a narrower one whose vectors they fill: the same elements, each
    // summed the same way.
    if constexpr (Unit::NarrowParameters > 0)
        if (p <= Unit::NarrowParameters) {
            Unit::NarrowUpdate(rows, count, p, alpha, triangle);
            return;
        }
    const typename Unit::Vector scale = Unit::Broadcast(&alpha);
    int i0 = 0;
    for (; i0 + Unit::StripRows <= p; i0 += Unit::StripRows)
        UpdateStrip<Unit, Unit::StripRows>(rows, count, i0, scale, triangle);
    UpdateLastStrip<Unit>(p - i0, rows, count, i0, scale, triangle);
}

} // namespace

#endif
