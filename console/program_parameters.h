// The program parameters: defaults set by the full reset at start-up,
// changed only through the parameters menu.
#pragma once

#include <cstdint>

struct ProgramParameterTable {
    int16_t IterationLimit;
    double ConvergenceCriterion;
    double InversionTolerance;
    int16_t ConfidenceLevel;
    double ConfidenceZ;
    double EntryCriterion;
    double RiskFloor;
};

extern ProgramParameterTable ProgramParameters;

void SetDefaultProgramParameters();
