// riskfit's survival curves and model checks against R.
#include "tests/survival/survival_reference.h"
