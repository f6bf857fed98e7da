// FitState and the Cox estimation: likelihood pass, Newton-Raphson fit,
// inversion, distribution functions, fitted-model report, covariance listing.
#pragma once

#include <cstdint>

constexpr int PackedSize = 1830; // 60 * 61 / 2
constexpr double NotDetermined = 1e30;

extern double Coefficients[61];                 // [1..ParameterCount]
extern double InformationMatrix[PackedSize + 1]; // packed lower triangle, [1..p(p+1)/2]
extern double InitialLogLikelihood;
extern double PreviousLikelihoodRatio;
extern int16_t PreviousParameterCount;

// Position of element (i, j), j <= i, in a packed lower triangle.
inline int PackedIndex(int i, int j) { return i * (i - 1) / 2 + j; }

void FitModel(bool showReport);
void ListCovariance();

double NormalTail(double x);
double ChiSquareTail(double x, int df);
double UpperLimit(double b, double se);
double LowerLimit(double b, double se);

// Likelihood pass at the current Coefficients: L and U (score, [1..p]) to the
// caller, the information matrix left in InformationMatrix.
void LikelihoodPass(int cycle, double& logLikelihood, double* score);

// Packed symmetric inversion; singularityCode 0, -1, or k - 1 for the first
// column k whose pivot failed the tolerance.
void CholeskyFactor(double* matrix, int n, double tolerance, int16_t& singularityCode);
void InvertSymmetric(double* matrix, int n, double tolerance, int16_t& singularityCode);

void NewtonRaphson(int16_t& cycle, int16_t& singularityCode, double& logLikelihood, double& scoreStatistic);
void ReportFit(bool showReport, int32_t t0, int32_t t1, double logLikelihood, double scoreStatistic, int16_t cycle);
