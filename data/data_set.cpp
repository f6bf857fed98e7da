/*
 * Gives storage to the state that data_set.h declares; it starts at zero, null or empty, so there
 * are no variables or records until the loading steps fill it in. The one function keeps a
 * caller's thread choice as a pointer, null meaning none was made.
 */
#include "data/data_set.h"

int16_t VariableCount = 0;
std::string VariableNames[MaxVariables + 1];
int32_t MaxRecordsOption = 0;
int32_t RecordCount = 0;
int32_t RecordCapacity = 0;
std::string DataFileName;
float** RecordStore = nullptr;

int16_t TimeVariable = 0;
int16_t CensorVariable = 0;
float ResponseValue = 0.0f;
std::string Title;

uint8_t* EventFlags = nullptr;
EventGroupTable EventGroups = {nullptr, nullptr};
int32_t GroupCount = 0;

float MissingValue[MaxVariables + 1];
uint32_t RecordsGeneration = 0;
uint32_t KeyVariablesGeneration = 0;
uint32_t MissingValueGeneration[MaxVariables + 1];
int (*DataThreadChoice)() = nullptr;
uint8_t CategoryCount[MaxVariables + 1];
float Cutpoints[MaxVariables + 1][CutpointSlots + 1];
uint8_t ContrastKind[MaxVariables + 1];
uint32_t DesignGeneration[MaxVariables + 1];

std::string DictionaryFileName;

void SetDataThreadChoice(int (*choose)())
{
    DataThreadChoice = choose;
}
