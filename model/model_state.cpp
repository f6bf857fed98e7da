#include "model/model_terms.h"

TermTableState TermTable;
ParameterLayoutState ParameterLayout;

uint8_t CategoryCount[MaxVariables + 1];
float Cutpoints[MaxVariables + 1][CutpointSlots + 1];
uint8_t ContrastKind[MaxVariables + 1];

int16_t CodingMatrix[3][CutpointSlots + 1][MaxCategories + 1];
float DesignRowBuffer[DesignRows][MaxParameters];
