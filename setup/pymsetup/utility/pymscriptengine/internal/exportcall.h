// The x86 call of a DLL export with any number of 32-bit arguments, safe against a wrong convention or count.
#pragma once

#include <cstdint>

extern "C" {
// Pushes args[count - 1] .. args[0] (so args[0] is the first parameter), calls fn and returns its EAX.
// The caller's stack pointer is restored from a saved frame afterwards, whatever the callee removed, and
// zeroed slack lies above the arguments so a callee that expects more of them reads and writes only that.
uint32_t PymCallExport(const void* fn, const uint32_t* args, uint32_t count);
}
