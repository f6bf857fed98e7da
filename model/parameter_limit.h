// The largest number of parameters a model may have, and the sizes the
// estimation derives from it: the model and the estimation both size their
// tables by it.
#pragma once

constexpr int MaxParameters = 60;
// Elements of a packed lower triangle of MaxParameters rows.
constexpr int PackedSize = MaxParameters * (MaxParameters + 1) / 2;
static_assert(PackedSize == 1830, "the packed triangle of 60 parameters holds 1830 elements");
