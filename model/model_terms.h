// The model: the TermTable and its parser, the ParameterLayout, the design
// variables and the design-row builder. Terms and parameters count from 1.
#pragma once

#include <cstdint>
#include <string>

#include "data/data_set.h"
#include "model/parameter_limit.h"

constexpr int MaxTerms = 60;
constexpr int DesignRows = 70;

enum TermKind : uint8_t {
    Continuous = 0,
    ContinuousByContinuous = 1,
    ContinuousByFactor = 2,
    Factor = 3,
    FactorByContinuous = 4,
    FactorByFactor = 5,
};

struct ModelTerm {
    uint8_t FirstVariable;
    uint8_t SecondVariable; // 0: a single-variable term
    uint8_t TermKind;
};

struct TermTableState {
    int16_t TermCount;
    ModelTerm Terms[MaxTerms + 1]; // [1..TermCount]
    uint8_t AddingTerms;
    int16_t PreviousTermCount;
};
extern TermTableState TermTable;

enum ParameterKind : uint8_t {
    Plain = 0,
    BaselineDummy = 1,
    PrecedingDummy = 2,
    InteractionDummy = 3,
};

struct ParameterLayoutState {
    int16_t ParameterCount;
    std::string TermLabel[MaxParameters + 1];     // [1..ParameterCount], at most 20 characters
    std::string CutpointLabel[MaxParameters + 1]; // "SINGLE", "INTER." or a cut point
    uint8_t ParameterKind[MaxParameters + 1];
};
extern ParameterLayoutState ParameterLayout;

// CodingMatrix[kind][category 1..10][dummy 1..9], kind Baseline or Preceding.
extern int16_t CodingMatrix[3][CutpointSlots + 1][MaxCategories + 1];
// DesignRowBuffer[row 0..69][column 0..59]: row r-1, column k-1.
extern float DesignRowBuffer[DesignRows][MaxParameters];

// The state of a session cleared: the data set's description, the model and
// the destination; full, also the program parameters, the coding matrices
// and the page count (at start-up).
void ResetState(bool full);

// Terms [1..count] as NAME or NAME*NAME, each followed by a blank.
std::string TermListText(const ModelTerm* terms, int count);

// Model entry.
bool EnterModel(); // true on failure
// true on failure, with the lines of the message for the console (empty on
// success); ParseModelLine without a message writes them there itself.
bool ParseModelLine(const char* line, int length, std::string& message);
bool ParseModelLine(const char* line, int length);
bool CheckModelTerms(std::string& message);
void ClassifyTerms();

// Parameter layout.
int16_t CountParameters();
// The parameters of the model terms [1..termCount].
int ParameterCountOf(const ModelTerm* terms, int termCount);
void LayOutParameters();

// Design rows.
void FillCodingMatrices(); // the two constant dummy-code tables, once at start-up
int CategoryOf(float value, int variable);
void BuildDesignRows(int first, int last);
// The same rows into a buffer of the caller's (threads each have their own);
// only the run's rows are cleared and written.
void BuildDesignRowsInto(int first, int last, float (*rows)[MaxParameters]);
// Only the columns of terms firstTerm.. of the TermTable; those of the terms
// before it are left as they are.
void BuildDesignColumnsInto(int first, int last, float (*rows)[MaxParameters], int firstTerm);
// The same for the model terms [1..termCount] given instead of the TermTable's.
void BuildTermColumnsInto(const ModelTerm* terms, int termCount, int first, int last, float (*rows)[MaxParameters],
                          int firstTerm);
// The same into rows rowFloats apart, of which the columns up to
// min(rowFloats, MaxParameters) are the design's.
void BuildTermColumnsInto(const ModelTerm* terms, int termCount, int first, int last, float* rows, int rowFloats,
                          int firstTerm);

// The complete-case filter of the model's variables and the fit preparation
// (WAIT marker on): the records complete on the model's variables first,
// RecordCount narrowed to them, ordered and regrouped. PrepareFit returns
// the RecordCount to write back when the fit is done.
bool ModelUsesMissingValues();
int32_t CompleteCaseFilter();
int32_t PrepareFit();

// Main-menu item 8: the case selection, after which the model is dropped.
void SelectCases();

// Design variables (main-menu item 6).
void DefineDesignVariables();
