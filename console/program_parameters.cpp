/*
 * Holds the one shared parameter table, all zero until the defaults are filled in.
 */
#include "console/program_parameters.h"

ProgramParameterTable ProgramParameters;

void SetDefaultProgramParameters()
{
    ProgramParameters.ConfidenceLevel = 95;
    // The two-sided normal quantile for 95 percent, so it must change together with
    // ConfidenceLevel.
    ProgramParameters.ConfidenceZ = 1.96;
    ProgramParameters.InversionTolerance = 1e-5;
    ProgramParameters.ConvergenceCriterion = 1e-5;
    ProgramParameters.IterationLimit = 15;
    ProgramParameters.EntryCriterion = 0.1;
    ProgramParameters.RiskFloor = 1e-6;
}
