// The parts of the fitted-model report that the condensed report of the
// forward addition writes as well: the fields of a parameter's row and the
// likelihood and test lines of the closing block. Texts end their lines
// with "\n" where said.
#pragma once

#include <cstdint>
#include <string>

struct ParameterRow {
    double Coefficient, StandardError, ZScore, PValue, RelativeRisk, Lower, Upper;
};
// Parameter k of the last fit, from Coefficients and the covariance matrix.
ParameterRow RowOf(int k);

std::string Fixed4(double value, int width = 12);
// A table's field of 4 decimals: Fixed4, or exponent form where that would
// fill the field (FieldText).
std::string Field4(double value, int width = 12);
// The ratio format of relative risks and limits, 12 columns: 3 decimals
// inside [0.001, 10000000) by magnitude, else " d.dddE+eeee".
std::string RatioText(double value);
// RatioText, or "ND" in 12 for an undetermined or unrepresentable value.
std::string RatioOrNotDetermined(double value);
// "BASELINE", "PRECEDING" or "INT.TERM." in 15; nothing at all for Plain.
std::string ReferenceField(int k);
// CutpointLabel in 12 and TermLabel in 18.
std::string CutpointAndTerm(int k);
// Coefficient, standard error, Z-score and P-value, 12:4 each (Field4).
std::string EstimateFields(const ParameterRow& row);
const std::string& CoefficientHeadings();   // "COEFF." .. "P-VALUE", 12 each
const std::string& CoefficientUnderlines(); // their underlines
// The headings and underlines of the wide table, ten columns from CUTPOINT
// to REF.CATEG., the underlines not ended.
std::string WideTableHeadings();

// The two log-likelihood lines, an empty line and the -2 log-likelihood line.
std::string LikelihoodLines(double logLikelihood, int16_t cycle);
// The test table's heading and underline lines, with or without VARIABLES.
std::string TestHeadings(bool withVariables);
// A test line without its end: name, statistic 12:4, d.f. in 7 and the
// chi-square P-value 11:4, the numbers as table fields (Field4).
std::string TestLine(const char* name, double statistic, int degreesOfFreedom);
