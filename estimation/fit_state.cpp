/*
 * Defines the shared fit state, which starts as all zeros.
 */
#include "estimation/fit_state.h"

double Coefficients[MaxParameters + 1];
double InformationMatrix[PackedSize + 1];
double InitialLogLikelihood = 0.0;
double PreviousLikelihoodRatio = 0.0;
int16_t PreviousParameterCount = 0;
