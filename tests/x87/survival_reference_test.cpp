// riskfit87's survival curves and model checks against R: the same numbers.
#include "tests/survival/survival_reference.h"
