// The temporary exit to the command interpreter.
#pragma once

#include <cstdint>
#include <string>

void TemporaryExit();
int16_t ExecuteCommand(const std::string& command, bool useInterpreter, void (*progress)(uint8_t stage, uint32_t kilobytes));
void ShellProgress(uint8_t stage, uint32_t kilobytes);
